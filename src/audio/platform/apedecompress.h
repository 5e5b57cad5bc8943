#pragma once

// What the Monkey's Audio reader asks of the format's decoder library: a decoder made on a
// file, and the info fields of its published decompressor interface. Written from the file
// layout: the APE descriptor and header of version 3.98 and later, and the single older
// header before them. Decoding is not built; GetData delivers no blocks.

#include <QString>
#include <QtGlobal>

#include <memory>

namespace fardello {

class TWFileStream;

// Info field numbers of the decompressor interface that the reader asks for.
enum TApeInfoField : int {
    APE_INFO_SAMPLE_RATE = 1003,
    APE_INFO_BITS_PER_SAMPLE = 1004,
    APE_INFO_CHANNELS = 1006,
    APE_INFO_APE_TOTAL_BYTES = 1015,
    APE_INFO_TOTAL_BLOCKS = 1016,
    APE_DECOMPRESS_CURRENT_BLOCK = 2000,
    APE_DECOMPRESS_AVERAGE_BITRATE = 2005, // kbit/s
};

// Error codes a failed Create reports.
inline constexpr int kApeErrorInvalidInputFile = 1002;
inline constexpr int kApeErrorUnsupportedFileVersion = 1006;

// The header facts of one file.
struct TApeHeader {
    qint32 version = 0; // × 1000 (3.99 is 3990)
    qint32 compressionLevel = 0;
    qint32 formatFlags = 0;
    qint32 channels = 0;
    qint32 sampleRate = 0;
    qint32 bitsPerSample = 0;
    qint64 blocksPerFrame = 0;
    qint64 finalFrameBlocks = 0;
    qint64 totalFrames = 0;
};

// Reads the descriptor and header from the stream (after any ID3v2 tags); answers 0 or the
// error code.
int ReadApeHeader(TWFileStream& stream, TApeHeader& header);

class TApeDecompress {
public:
    // A decoder on the file, or null with the error code set. A file that cannot be opened
    // raises the stream's own error.
    static std::unique_ptr<TApeDecompress> Create(const QString& fileName, int& error);

    // The value of an info field (0 for one this decoder does not know).
    qint64 GetInfo(int field) const;
    // Decoding is not built: no blocks.
    int GetData(char* buffer, qint64 blocks, qint64& retrieved);
    int Seek(qint64 block);

private:
    TApeHeader m_header;
    qint64 m_fileSize = 0;
    qint64 m_currentBlock = 0;
};

} // namespace fardello
