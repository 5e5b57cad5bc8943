#include "audio/audiofile.h"

#include "audio/filemask.h"
#include "audio/mpegaudiofile.h"
#include "audio/rsmpfilter.h"
#include "audio/wavaudiofile.h"

namespace fardello {

namespace {

struct NameMask {
    const char* mask;
    quint8 type;
};

// Tried in this order; the first match decides.
constexpr NameMask kNameMasks[] = {
    {"*.wav", aftWav}, {"*.mp[123]", aftMpeg}, {"*.wma", aftWma}, {"*.asf", aftWma}, {"*.ogg", aftOgg},
    {"*.ape", aftApe}, {"*.ac3", aftAc3},      {"*.mpc", aftMpc}, {"*.flac", aftFlac},
};

} // namespace

quint8 AudioFileTypeFromName(const QString& fileName)
{
    for (const NameMask& m : kNameMasks)
        if (MatchesMask(fileName, QLatin1String(m.mask)))
            return m.type;
    return aftNone;
}

std::unique_ptr<TAbstractAudioFile> CreateAudioReader(quint8 fileType, const QString& fileName)
{
    switch (fileType) {
    case aftWav:
        return std::make_unique<TWavAudioFile>(fileName);
    case aftMpeg:
        return std::make_unique<TMpegAudioFile>(fileName);
    // The readers of these formats come later; until then their files are not opened.
    case aftWma:
    case aftOgg:
    case aftApe:
    case aftAc3:
    case aftMpc:
    case aftFlac:
    default:
        return nullptr;
    }
}

TAudioFile::TAudioFile() = default;

TAudioFile::~TAudioFile()
{
    WaitIdle();
    Close();
}

void TAudioFile::SetFileName(const QString& fileName)
{
    // While open, the name, the type and the reader belong together.
    if (FOpened)
        return;
    FFileName = fileName;
    FFileType = AudioFileTypeFromName(fileName);
}

bool TAudioFile::Open()
{
    if (FOpened)
        return true;
    if (FFileType == 0)
        return false;
    std::unique_ptr<TAbstractAudioFile> reader = CreateAudioReader(FFileType, FFileName);
    if (!reader)
        return false;
    auto filter = std::make_unique<TRsmpFilter>(*reader, FChannels, FSampleRate);
    auto compressor = std::make_unique<TCompressor>(*filter);
    compressor->Enabled = FCompress;
    compressor->AutoLevel = true;
    FReader = std::move(reader);
    FFilter = std::move(filter);
    FCompressor = std::move(compressor);
    FOpened = true;
    return true;
}

TDateTime TAudioFile::GetDuration()
{
    if (!Open())
        return 0.0;
    return FReader->GetDuration();
}

bool TAudioFile::Close()
{
    if (FOpened) {
        FCompressor.reset();
        FFilter.reset();
        FReader.reset();
        FOpened = false;
    }
    return true;
}

bool TAudioFile::WaitIdle()
{
    const bool wasBusy = FBusy;
    return wasBusy;
}

} // namespace fardello
