#pragma once

// AC-3 synchronisation frames: the header codes of a frame and the tables they index.

#include <QtGlobal>

#include <optional>

namespace fardello {

class TWFileStream;

// Sample rate in Hz by sample-rate code (3 is reserved: 0).
qint32 Ac3SampleRate(int sampleRateCode);
// Nominal bitrate in kbit/s by frame-size code; 0 past the table.
qint32 Ac3Bitrate(int frameSizeCode);
// Bytes of one frame; 0 for codes outside the tables.
qint32 Ac3FrameBytes(int frameSizeCode, int sampleRateCode);

struct TAc3FrameHeader {
    qint64 offset = 0; // of the sync word
    int sampleRateCode = 0;
    int frameSizeCode = 0;
};

// The first frame of the stream: the first sync word (the bytes 0B 77) at an even offset
// whose header codes lie inside the tables. A sync word followed by reserved codes is a
// chance match in other data, and the search goes on after it.
std::optional<TAc3FrameHeader> FindFirstAc3Frame(TWFileStream& stream);

} // namespace fardello
