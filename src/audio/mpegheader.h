#pragma once

// One MPEG audio frame header: validation, frame length and duration, and the search
// for frames in a stream.
//
// Header word (first byte most significant):
//   31-21 frame sync (all ones)       20 0 = MPEG 2.5
//   19    ID: 1 MPEG-1, 0 MPEG-2/2.5  18-17 layer: 3 = I, 2 = II, 1 = III, 0 reserved
//   16    protection (0 = CRC follows) 15-12 bit-rate index
//   11-10 sample-rate index           9 padding   8 private
//   7-6   channel mode (3 = mono)     5-4 mode extension   3-0 copyright, original, emphasis

#include <QtGlobal>

namespace fardello {

class TWFileStream;

class TMpegHeader {
public:
    // Stores and validates the word; afterwards the word, the length and the main-data
    // size are either all valid or all 0.
    void SetHeaderWord(quint32 word);
    // Finds the first frame from the stream's position (next false), or the frame after
    // the one this header describes (next true).
    bool FindFrame(TWFileStream& stream, bool next);
    // Reads the header at an offset (and the CRC word of a protected frame).
    bool ReadAt(TWFileStream& stream, qint64 offset);

    bool IsValid() const { return FHeader != 0; }
    quint32 Word() const { return FHeader; }
    qint32 FrameSize() const { return FFrameSize; }
    qint32 MainDataSize() const { return FMainDataSize; }
    qint64 Offset() const { return FOffset; }
    quint16 Crc() const { return FCrc; }
    bool Skipped() const { return FSkipped; }
    // Describes a known frame (used to continue a search after it).
    void SetPlace(qint64 offset, qint32 frameSize) { FOffset = offset; FFrameSize = frameSize; }

    // Fields of the stored word.
    bool IsMpeg25() const { return ((FHeader >> 20) & 1) == 0; }
    // Bit 20 and the ID bit both clear: the half-rate extension of MPEG-2.
    bool IsTrueMpeg25() const;
    int IdBit() const { return int((FHeader >> 19) & 1); }
    // 0 = Layer I, 1 = Layer II, 2 = Layer III, 3 = reserved.
    int LayerIndex() const { return 3 - int((FHeader >> 17) & 3); }
    bool Protected() const { return ((FHeader >> 16) & 1) == 0; }
    int BitrateIndex() const { return int((FHeader >> 12) & 15); }
    int SampleRateIndex() const { return int((FHeader >> 10) & 3); }
    int Padding() const { return int((FHeader >> 9) & 1); }
    int ChannelMode() const { return int((FHeader >> 6) & 3); }

    qint32 Bitrate() const;    // bits per second; 0 for free format and index 15
    qint32 SampleRate() const; // 44100/48000/32000 or 22050/24000/16000; index 3 gives 1
    qint32 Channels() const { return ChannelMode() == 3 ? 1 : 2; }
    qint32 SamplesPerFrame() const;
    // The rate the samples are actually played at: half the listed rate for MPEG 2.5.
    // (SampleRate keeps answering the listed rate.)
    qint32 TrueSampleRate() const;
    // Playing time of one frame in milliseconds.
    double DurationMs() const;

private:
    quint32 FHeader = 0;
    qint32 FFrameSize = 0;
    qint32 FMainDataSize = 0;
    qint64 FOffset = 0;
    quint16 FCrc = 0;
    bool FSkipped = false;
};

// Length in bytes of a frame with this word's fields, header included (no validation).
qint32 MpegFrameLength(quint32 word, qint32 bitrate, qint32 sampleRate);

} // namespace fardello
