/*
 * Maps a file name to a format code by the first matching mask, builds that format's reader, and
 * wraps it in a TAudioFile that stacks a resampling filter and a compressor on top of the reader.
 * SetFileName must come before Open, because Open builds the chain from the stored type and name,
 * and the name cannot change while the file is open. Close and the destructor release the chain
 * compressor first, then filter, then reader, the reverse of how each one wraps the last.
 */
#include "audio/audiofile.h"

#include "audio/ac3file.h"
#include "audio/apefile.h"
#include "audio/filemask.h"
#include "audio/flacfile.h"
#include "audio/mpcfile.h"
#include "audio/mpegaudiofile.h"
#include "audio/oggfile.h"
#include "audio/opusfile.h"
#include "audio/rsmpfilter.h"
#include "audio/wavaudiofile.h"
#include "audio/wmaaudiofile.h"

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
    {"*.opus", aftOpus},
};

} // namespace

// Masks ignore letter case, so "song.MP2" matches "*.mp[123]" and gives aftMpeg. A name that
// matches no mask gives aftNone.
quint8 AudioFileTypeFromName(const QString& fileName)
{
    for (const NameMask& m : kNameMasks)
        if (MatchesMask(fileName, QLatin1String(m.mask)))
            return m.type;
    return aftNone;
}

// Each known code passes the name to that format's constructor. Any other code answers null.
std::unique_ptr<TAbstractAudioFile> CreateAudioReader(quint8 fileType, const QString& fileName)
{
    switch (fileType) {
    case aftWav:
        return std::make_unique<TWavAudioFile>(fileName);
    case aftMpeg:
        return std::make_unique<TMpegAudioFile>(fileName);
    case aftWma:
        return std::make_unique<TWMAAudioFile>(fileName);
    case aftOgg:
        return std::make_unique<TOggFile>(fileName);
    case aftApe:
        return std::make_unique<TApeFile>(fileName);
    case aftAc3:
        return std::make_unique<TAc3File>(fileName);
    case aftMpc:
        return std::make_unique<TMpcFile>(fileName);
    case aftFlac:
        return std::make_unique<TFLACFile>(fileName);
    case aftOpus:
        return std::make_unique<TOpusFile>(fileName);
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
    // 0 is the no-format code, and it is rejected before anything is built.
    if (FFileType == 0)
        return false;
    std::unique_ptr<TAbstractAudioFile> reader = CreateAudioReader(FFileType, FFileName);
    if (!reader)
        return false;
    // The filter takes the reader by reference and is built with the façade's channels and rate (2
    // and 44100 unless changed). The compressor likewise holds the filter, so each part must
    // outlive the one built on it.
    auto filter = std::make_unique<TRsmpFilter>(*reader, FChannels, FSampleRate);
    auto compressor = std::make_unique<TCompressor>(*filter);
    compressor->Enabled = FCompress;
    compressor->AutoLevel = true;
    // The members take ownership only after all three parts are built, so a constructor that
    // throws leaves the façade closed and its members untouched.
    FReader = std::move(reader);
    FFilter = std::move(filter);
    FCompressor = std::move(compressor);
    FOpened = true;
    return true;
}

TDateTime TAudioFile::GetDuration()
{
    // Opens on demand and answers 0.0 days when there is no format or no reader.
    if (!Open())
        return 0.0;
    return FReader->GetDuration();
}

bool TAudioFile::Close()
{
    if (FOpened) {
        // The parts go in reverse order of construction: the compressor refers to the filter, and
        // the filter to the reader.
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
