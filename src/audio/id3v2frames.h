#pragma once

// The frames of an ID3v2 tag that become items, by identifier, and the decoding of
// their values.

#include "audio/bytes.h"

#include <QByteArray>
#include <QString>

#include <span>

namespace fardello::id3v2 {

enum FrameKind { fkText = 2, fkUserText = 3, fkUrl = 4, fkUserUrl = 5, fkComment = 13 };

struct FrameInfo {
    const char* id;
    const char* item;
    FrameKind kind;
};

// The frame with this identifier (3 letters for version 2.2, 4 for 2.3 and 2.4) when it
// is one that is read; null for every other frame.
const FrameInfo* FindReadFrame22(const char id[3]);
const FrameInfo* FindReadFrame23(const char id[4]);

// The frames of versions 2.3 and 2.4 that are read, in table order.
std::span<const FrameInfo> ReadFrames23();

// A text in one of the four encodings, with its terminator (UTF-16 with a byte-order mark
// for encoding 1).
QByteArray EncodeText(int encoding, const QString& text);

// The value of a frame body of the given kind.
QString DecodeFrameValue(FrameKind kind, bytes::View body);

} // namespace fardello::id3v2
