#pragma once

// What the Musepack reader asks of the format's decoder library: the basic data of a stream.
// Written from the stream headers of stream versions 7 ("MP+") and 8 ("MPCK"); decoding
// is not built.

#include <QtGlobal>

namespace fardello {

class TWFileStream;

struct TMpcBasicData {
    double sampleRate = 0;
    qint32 channels = 0;
    qint64 streamStart = 0; // offset of the stream's magic in the file
    double bitrate = 0;     // bits per second over the whole stream
    qint64 totalSamples = 0; // per channel, leading silence and the last frame's padding taken off
    qint64 fileSize = 0;
    qint32 streamVersion = 0;
};

// Reads the header of the stream after any ID3v2 tags; answers 0, or non-zero when the file
// holds no Musepack stream this reader knows.
int MpcReadBasicData(TWFileStream& stream, TMpcBasicData& data);

} // namespace fardello
