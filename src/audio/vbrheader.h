#pragma once

// The "Xing" and "VBRI" headers that encoders of variable-bitrate files put into the
// first frame: they carry the number of audio frames of the file.

#include "audio/bytes.h"

#include <QtGlobal>

#include <optional>

namespace fardello {

class TMpegHeader;

// What a Xing or VBRI header in the first bytes of a Layer III frame (`frame` starts at the
// frame header) says: the number of audio frames and, when it carries one, the number of
// bytes of the stream. "Info" headers of constant-bitrate files and headers without a frame
// count give nothing.
struct VbrInfo {
    quint32 frames = 0;
    std::optional<quint32> bytes;
};
std::optional<VbrInfo> ReadVbrInfo(const TMpegHeader& header, bytes::View frame);

// The frame count of the header when it can be believed for a stream of dataSize bytes from
// the first frame on. A count describes the file it was written for: joined to another one
// (cat a.mp3 b.mp3), the stream holds more than the count says. So it is taken only when the
// header's byte count (or, without one, the frames it allows) agrees with the data within
// about 10 %; otherwise the caller estimates, which is never as short as half the file.
std::optional<quint32> VbrFrameCount(const TMpegHeader& header, bytes::View frame, qint64 dataSize);

} // namespace fardello
