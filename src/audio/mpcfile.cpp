/*
 * Opens a Musepack file and answers the format questions from the parameters MpcReadBasicData
 * returns. The PCM size comes from the total sample count at 2 bytes per sample per channel, and
 * tags are read through ReadTags. Position, Seek and Read deliver nothing.
 */
#include "audio/mpcfile.h"

#include "audio/exceptions.h"
#include "audio/wfilestream.h"

#include <cmath>

namespace fardello {

TMpcFile::TMpcFile(const QString& fileName) : TAbstractAudioFile(fileName)
{
    {
        // The stream lives in its own block, so it is closed before ReadTags runs.
        TWFileStream stream(fileName, kModeReadShareAll);
        if (MpcReadBasicData(stream, FBasicData) != 0)
            throw Exception(QStringLiteral("\"%1\" is not a MPC bitstream").arg(fileName));
    }
    FTotalBytes = CheckedPcmSize(FBasicData.totalSamples, 2 * qint64(FBasicData.channels));
    ReadTags(ttId3v1 | ttId3v2 | ttApeV2);
    FAudioOffset = FBasicData.streamStart;
}

// The bitrate is capped at the largest qint32 before rounding, so the cast stays in range.
qint32 TMpcFile::GetBitrate() { return qint32(std::lround(qMin(FBasicData.bitrate, 2147483647.0))); }
qint32 TMpcFile::GetChannels() { return FBasicData.channels; }
qint64 TMpcFile::GetFileSize() { return FBasicData.fileSize; }
qint64 TMpcFile::GetPosition() { return 0; }
qint64 TMpcFile::GetSize() { return FTotalBytes; }
qint32 TMpcFile::GetSampleRate() { return qint32(std::lround(FBasicData.sampleRate)); }
qint32 TMpcFile::GetBitsPerSample() { return 16; }
quint8 TMpcFile::GetFileType() { return aftMpc; }
void TMpcFile::Seek(qint64) {}
bool TMpcFile::CanSeek() { return true; }

bool TMpcFile::Read(void* buffer, qint32& count)
{
    Q_UNUSED(buffer);
    count = 0;
    return false;
}

} // namespace fardello
