#include "audio/wavaudiofile.h"

#include "audio/bytes.h"
#include "audio/exceptions.h"
#include "audio/id3v1tag.h"
#include "audio/id3v2tag.h"
#include "audio/wfilestream.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace fardello {

namespace {

struct KnownChunk {
    const char* id;
    int compared; // "fmt" is recognised by its first three bytes
};
constexpr KnownChunk kKnownChunks[] = {
    {"RIFF", 4}, {"LIST", 4}, {"fmt", 3}, {"data", 4}, {"fact", 4}, {"DISP", 4}, {"PAD ", 4},
};

// How much four bytes look like a chunk identifier: 2 for one of the table, 1 for four
// letters, digits or spaces (the identifiers of other chunks), 0 for anything else.
int IdentifierLikeness(const char* id)
{
    for (const KnownChunk& known : kKnownChunks)
        if (std::memcmp(id, known.id, size_t(known.compared)) == 0)
            return 2;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(id[i]);
        if (!std::isalnum(c) && c != ' ')
            return 0;
    }
    return 1;
}

} // namespace

bool TWaveChunk::ReadHeader(TWFileStream& stream)
{
    std::array<std::uint8_t, 8> header {};
    const qint64 got = stream.Read(header.data(), 8);
    std::memcpy(Identifier.data(), header.data(), 4);
    Size = bytes::LE32(bytes::View(header.data(), header.size()), 4);
    Kind = ckNone;
    // A header cut short by the end of the file is no chunk.
    if (got == 8) {
        for (int k = 0; k < int(std::size(kKnownChunks)); ++k) {
            if (std::memcmp(Identifier.data(), kKnownChunks[k].id, size_t(kKnownChunks[k].compared)) == 0) {
                Kind = k;
                break;
            }
        }
    }
    FormType = {};
    if (Kind == ckRiff || Kind == ckList)
        stream.Read(FormType.data(), 4);
    DataStart = stream.Position();
    return Kind != ckNone;
}

TWavAudioFile::TWavAudioFile(const QString& fileName) : TAbstractAudioFile(fileName)
{
    qint64 start = 0;
    {
        TId3V2Tag v2;
        if (v2.LoadFromFile(fileName) && v2.Found()) {
            FTags = v2.Items();
            start = v2.Size();
        } else {
            TId3V1Tag v1;
            if (v1.LoadFromFile(fileName) && v1.Found())
                FTags = v1.Items();
        }
    }
    FStream = std::make_unique<TWFileStream>(fileName, kModeReadShareAll);
    FStream->Seek(start, soBeginning);
    FChunk = std::make_unique<TWaveChunk>();

    if (!FChunk->ReadHeader(*FStream))
        Fail("Bad .wav format. RIFF chunk not found");
    if (FChunk->Kind != TWaveChunk::ckRiff)
        Fail("Bad .wav format. 1st chunk is not an RIFF chunk");

    const qint64 fileSize = FStream->Size();
    do {
        FChunk->ReadHeader(*FStream);
        const qint64 size = FChunk->Size;
        qint64 skip = 0;
        switch (FChunk->Kind) {
        case TWaveChunk::ckFmt: {
            std::array<std::uint8_t, 18> fmt {};
            const qint64 wanted = std::min<qint64>(size, 18);
            FStream->Read(fmt.data(), wanted);
            const bytes::View f(fmt.data(), fmt.size());
            FFormatTag = bytes::LE16(f, 0);
            FChannels = bytes::LE16(f, 2);
            FSampleRate = bytes::LE32(f, 4);
            FAvgBytesPerSec = bytes::LE32(f, 8);
            FBlockAlign = bytes::LE16(f, 12);
            FBitsPerSample = bytes::LE16(f, 14);
            FExtraSize = bytes::LE16(f, 16);
            skip = size - wanted;
            break;
        }
        case TWaveChunk::ckData:
            break;
        case TWaveChunk::ckRiff:
        case TWaveChunk::ckList:
            // The form type already read counts within the size.
            skip = std::max<qint64>(size - 4, 0);
            break;
        default:
            skip = size;
            break;
        }
        if (FChunk->Kind == TWaveChunk::ckData)
            break;
        FStream->Seek(skip, soCurrent);
        // A chunk of odd size is followed by a pad byte, which some writers do not zero.
        // Others leave it out and put the next identifier there instead: the pad is kept
        // only when an identifier stands right here and none one byte further on.
        if (size & 1) {
            std::array<char, 5> next {};
            const qint64 got = FStream->Read(next.data(), 5);
            FStream->Seek(-got, soCurrent);
            const bool unpadded = got >= 4 && IdentifierLikeness(next.data()) > (got == 5 ? IdentifierLikeness(next.data() + 1) : 0);
            if (!unpadded)
                FStream->Seek(1, soCurrent);
        }
    } while (FStream->Position() < fileSize);

    if (FFormatTag == 0)
        Fail("Bad .wav format. Can't find FMT chunk");
    if (FFormatTag != 1)
        Fail("Bad .wav format. Only PCM data is supported");
    if (FChunk->Kind != TWaveChunk::ckData)
        Fail("Bad .wav format. Can't find audio data");
    // Writers that stream to a pipe cannot go back to fill in the size and leave a placeholder
    // (0x7FFFF000, 0xFFFFFFFF); a cut file holds less than it says. Either way the audio is
    // what the file holds, and a 5 s file must not weigh hours.
    FDataSize = std::min<qint64>(qint64(FChunk->Size), std::max<qint64>(fileSize - FChunk->DataStart, 0));
    FStream->Seek(FChunk->DataStart, soBeginning);
}

TWavAudioFile::~TWavAudioFile() = default;

void TWavAudioFile::Fail(const char* message)
{
    FChunk.reset();
    FStream.reset();
    throw Exception(QString::fromLatin1(message));
}

qint32 TWavAudioFile::GetBitrate() { return qint32(quint32(FChannels) * FSampleRate * FBitsPerSample); }
qint32 TWavAudioFile::GetChannels() { return FChannels; }
qint64 TWavAudioFile::GetFileSize() { return FStream->Size(); }
qint64 TWavAudioFile::GetPosition() { return FStream->Position() - FChunk->DataStart; }
qint64 TWavAudioFile::GetSize() { return FDataSize; }
qint32 TWavAudioFile::GetSampleRate() { return qint32(FSampleRate); }
qint32 TWavAudioFile::GetBitsPerSample() { return FBitsPerSample; }
quint8 TWavAudioFile::GetFileType() { return aftWav; }
bool TWavAudioFile::CanSeek() { return true; }
qint64 TWavAudioFile::StreamPosition() const { return FStream->Position(); }

void TWavAudioFile::Seek(qint64 position)
{
    const qint64 block = (qint64(FChannels) * FBitsPerSample) / 8;
    if (block <= 0 || position < 0)
        return;
    FStream->Seek(FChunk->DataStart + (position / block) * block, soBeginning);
}

bool TWavAudioFile::Read(void* buffer, qint32& count)
{
    if (count <= 0) {
        count = 0;
        return false;
    }
    const qint64 got = FStream->Read(buffer, count);
    if (got < count)
        std::memset(static_cast<char*>(buffer) + got, 0, size_t(count - got));
    count = qint32(got);
    return count > 0;
}

} // namespace fardello
