/*
 * Wraps a Monkey's Audio decoder handle as a reader. The decoder counts sizes and positions in
 * blocks, and each query turns them into bytes by multiplying by BlockAlign, the bytes of one
 * block across all channels. Tags of all three kinds are read once, at construction.
 */
#include "audio/apefile.h"

#include "audio/exceptions.h"
#include "audio/platform/apedecompress.h"

namespace fardello {

TApeFile::TApeFile(const QString& fileName) : TAbstractAudioFile(fileName)
{
    int error = 0;
    FHandle = TApeDecompress::Create(fileName, error);
    if (!FHandle)
        throw Exception(QStringLiteral("\"%1\" is not a Monkey's Audio file (error %2)").arg(fileName).arg(error));
    // The ID3v2 size, if any, is kept as the offset where the audio starts.
    FAudioOffset = ReadTags(ttId3v1 | ttId3v2 | ttApeV2);
}

TApeFile::~TApeFile() = default;

qint64 TApeFile::BlockAlign() const
{
    // Example: 2 channels of 16 bits give 4 bytes per block.
    return FHandle->GetInfo(APE_INFO_CHANNELS) * FHandle->GetInfo(APE_INFO_BITS_PER_SAMPLE) / 8;
}

qint32 TApeFile::GetBitrate() { return qint32(FHandle->GetInfo(APE_DECOMPRESS_AVERAGE_BITRATE)); }
qint32 TApeFile::GetChannels() { return qint32(FHandle->GetInfo(APE_INFO_CHANNELS)); }
qint64 TApeFile::GetFileSize() { return FHandle->GetInfo(APE_INFO_APE_TOTAL_BYTES); }
qint64 TApeFile::GetPosition() { return BlockAlign() * FHandle->GetInfo(APE_DECOMPRESS_CURRENT_BLOCK); }
qint64 TApeFile::GetSize() { return BlockAlign() * FHandle->GetInfo(APE_INFO_TOTAL_BLOCKS); }
qint32 TApeFile::GetSampleRate() { return qint32(FHandle->GetInfo(APE_INFO_SAMPLE_RATE)); }
qint32 TApeFile::GetBitsPerSample() { return qint32(FHandle->GetInfo(APE_INFO_BITS_PER_SAMPLE)); }
quint8 TApeFile::GetFileType() { return aftApe; }
bool TApeFile::CanSeek() { return true; }

void TApeFile::Seek(qint64 position)
{
    FHandle->Seek(position / BlockAlign());
}

bool TApeFile::Read(void* buffer, qint32& count)
{
    qint64 retrieved = 0;
    // count is rounded down to whole blocks. A count below one block asks for nothing, and Read
    // then answers false.
    FHandle->GetData(static_cast<char*>(buffer), count / BlockAlign(), retrieved);
    count = qint32(retrieved * BlockAlign());
    return count > 0;
}

} // namespace fardello
