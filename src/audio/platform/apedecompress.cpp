#include "audio/platform/apedecompress.h"

#include "audio/bytes.h"
#include "audio/streamstart.h"
#include "audio/wfilestream.h"

#include <algorithm>
#include <vector>

namespace fardello {

namespace {

// Format flags.
constexpr qint32 kFlag8Bit = 0x01;
constexpr qint32 kFlag24Bit = 0x08;
constexpr qint32 kCompressionExtraHigh = 4000;

// Encoders use up to 73728 × 4 blocks a frame; far more is damage.
constexpr qint64 kMaxBlocksPerFrame = 1 << 24;

// How far past the tags the decoder looks for "MAC ".
constexpr qint64 kDescriptorSearch = 1024 * 1024;

// APE_DESCRIPTOR (52 bytes): "MAC ", version (16), padding (16), descriptor bytes, header
// bytes, seek table bytes, WAV header bytes, frame data bytes (low, high), terminating bytes
// (32 each), MD5 (16 bytes). APE_HEADER (24 bytes) follows at descriptor bytes: compression
// level (16), format flags (16), blocks per frame, final frame blocks, total frames (32 each),
// bits per sample (16), channels (16), sample rate (32).
int ParseNewHeader(bytes::View h, TApeHeader& header)
{
    if (!bytes::Has(h, 0, 24))
        return kApeErrorInvalidInputFile;
    header.compressionLevel = bytes::LE16(h, 0);
    header.formatFlags = bytes::LE16(h, 2);
    header.blocksPerFrame = bytes::LE32(h, 4);
    header.finalFrameBlocks = bytes::LE32(h, 8);
    header.totalFrames = bytes::LE32(h, 12);
    header.bitsPerSample = bytes::LE16(h, 16);
    header.channels = bytes::LE16(h, 18);
    header.sampleRate = qint32(bytes::LE32(h, 20));
    return 0;
}

// The header before 3.98 (32 bytes): "MAC ", version, compression level, format flags,
// channels (16 each), sample rate, WAV header bytes, terminating bytes, total frames, final
// frame blocks (32 each). The frame length and the sample width follow from the version,
// the level and the flags.
int ParseOldHeader(bytes::View h, TApeHeader& header)
{
    if (!bytes::Has(h, 0, 32))
        return kApeErrorInvalidInputFile;
    header.compressionLevel = bytes::LE16(h, 6);
    header.formatFlags = bytes::LE16(h, 8);
    header.channels = bytes::LE16(h, 10);
    header.sampleRate = qint32(bytes::LE32(h, 12));
    header.totalFrames = bytes::LE32(h, 24);
    header.finalFrameBlocks = bytes::LE32(h, 28);
    if (header.version >= 3950)
        header.blocksPerFrame = 73728 * 4;
    else if (header.version >= 3900 || (header.version >= 3800 && header.compressionLevel == kCompressionExtraHigh))
        header.blocksPerFrame = 73728;
    else
        header.blocksPerFrame = 9216;
    header.bitsPerSample = (header.formatFlags & kFlag8Bit) ? 8 : (header.formatFlags & kFlag24Bit) ? 24 : 16;
    return 0;
}

// Offset of "MAC " at or after `from`, within the search window; -1 when there is none. Read
// in small pieces: the descriptor nearly always stands right at `from`.
qint64 FindDescriptor(TWFileStream& stream, qint64 from)
{
    constexpr qint64 kPiece = 4096;
    const char magic[] = "MAC ";
    std::vector<char> piece(static_cast<size_t>(kPiece));
    for (qint64 at = from; at - from < kDescriptorSearch; at += kPiece - 3) {
        stream.Seek(at, soBeginning);
        const qint64 got = stream.Read(piece.data(), kPiece);
        const auto end = piece.begin() + got;
        const auto hit = std::search(piece.begin(), end, magic, magic + 4);
        if (hit != end)
            return at + (hit - piece.begin());
        if (got < kPiece)
            break;
    }
    return -1;
}

} // namespace

int ReadApeHeader(TWFileStream& stream, TApeHeader& header)
{
    header = TApeHeader();
    const qint64 at = FindDescriptor(stream, SkipId3v2Tags(stream));
    if (at < 0)
        return kApeErrorInvalidInputFile;
    std::uint8_t first[52] = {};
    stream.Seek(at, soBeginning);
    const qint64 got = stream.Read(first, sizeof first);
    const bytes::View d(first, size_t(got));
    header.version = bytes::LE16(d, 4);
    int error = 0;
    if (header.version >= 3980) {
        const quint32 descriptorBytes = bytes::LE32(d, 8);
        // Up to the terminating bytes; the MD5 after them is not needed.
        if (descriptorBytes < 36 || !bytes::Has(d, 0, 36))
            return kApeErrorInvalidInputFile;
        std::uint8_t h[24] = {};
        stream.Seek(at + descriptorBytes, soBeginning);
        const qint64 hGot = stream.Read(h, sizeof h);
        error = ParseNewHeader(bytes::View(h, size_t(hGot)), header);
    } else if (header.version >= 3000) {
        error = ParseOldHeader(d, header);
    } else {
        return kApeErrorUnsupportedFileVersion;
    }
    if (error)
        return error;
    // What no encoder writes: nothing to play, no way to play it, or frames so long that the
    // sizes computed from them would pass 64 bits.
    const bool widthKnown = header.bitsPerSample == 8 || header.bitsPerSample == 16 || header.bitsPerSample == 24
        || header.bitsPerSample == 32;
    if (header.channels < 1 || header.channels > 32 || header.sampleRate <= 0 || !widthKnown
        || header.blocksPerFrame <= 0 || header.blocksPerFrame > kMaxBlocksPerFrame
        || header.finalFrameBlocks > header.blocksPerFrame)
        return kApeErrorInvalidInputFile;
    return 0;
}

std::unique_ptr<TApeDecompress> TApeDecompress::Create(const QString& fileName, int& error)
{
    TWFileStream stream(fileName, kModeReadShareAll);
    auto decoder = std::unique_ptr<TApeDecompress>(new TApeDecompress());
    error = ReadApeHeader(stream, decoder->m_header);
    if (error)
        return nullptr;
    decoder->m_fileSize = stream.Size();
    return decoder;
}

qint64 TApeDecompress::GetInfo(int field) const
{
    const TApeHeader& h = m_header;
    const qint64 totalBlocks = h.totalFrames == 0 ? 0 : (h.totalFrames - 1) * h.blocksPerFrame + h.finalFrameBlocks;
    switch (field) {
    case APE_INFO_SAMPLE_RATE:
        return h.sampleRate;
    case APE_INFO_BITS_PER_SAMPLE:
        return h.bitsPerSample;
    case APE_INFO_CHANNELS:
        return h.channels;
    case APE_INFO_APE_TOTAL_BYTES:
        return m_fileSize;
    case APE_INFO_TOTAL_BLOCKS:
        return totalBlocks;
    case APE_DECOMPRESS_CURRENT_BLOCK:
        return m_currentBlock;
    case APE_DECOMPRESS_AVERAGE_BITRATE: {
        // Bits over milliseconds.
        const qint64 lengthMs = totalBlocks / h.sampleRate * 1000 + totalBlocks % h.sampleRate * 1000 / h.sampleRate;
        return lengthMs > 0 ? m_fileSize * 8 / lengthMs : 0;
    }
    default:
        return 0;
    }
}

int TApeDecompress::GetData(char* buffer, qint64 blocks, qint64& retrieved)
{
    Q_UNUSED(buffer);
    Q_UNUSED(blocks);
    retrieved = 0;
    return 0;
}

int TApeDecompress::Seek(qint64 block)
{
    m_currentBlock = std::max<qint64>(block, 0);
    return 0;
}

} // namespace fardello
