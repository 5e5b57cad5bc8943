#pragma once

// The playing time of an MPEG audio file estimated from its first frames: the average
// time per byte over up to 256 frames, times the bytes from the first frame to the end.
// A variable-bitrate file that announces its frame count in its first frame is timed by
// that count instead, as its first frames need not be typical of the rest.

#include "audio/abstractaudiofile.h"
#include "audio/mpegheader.h"

#include <memory>

namespace fardello {

class TWFileStream;

class TFastMp3size {
public:
    explicit TFastMp3size(const QString& fileName);
    ~TFastMp3size();
    TFastMp3size(const TFastMp3size&) = delete;
    TFastMp3size& operator=(const TFastMp3size&) = delete;

    // Days; 0 when the file holds no frame.
    TDateTime GetDuration();

private:
    std::unique_ptr<TWFileStream> FStream;
    std::unique_ptr<TMpegHeader> FFrameHeader;
    qint64 FDataSize = 0;
    double FDuration = 0;
};

} // namespace fardello
