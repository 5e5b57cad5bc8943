// One audio format through the façade: open, playing time, the queries a caller may ask,
// one read and one seek. FUZZ_AUDIO_NAME is the name the façade sees ("input.wav", ...).

#include "memoryfile.h"

#include "audio/audiofile.h"
#include "audio/exceptions.h"

#include <cmath>

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    static const QString name = input.LinkNamed(QStringLiteral(FUZZ_AUDIO_NAME));
    input.Load(data, size);
    TAudioFile audio;
    audio.SetFileName(name);
    try {
        if (!audio.Open())
            return 0;
        const double days = audio.GetDuration();
        // A playing time is a number of days that is neither negative nor infinite.
        if (!std::isfinite(days) || days < 0)
            __builtin_trap();
        TAbstractAudioFile* reader = audio.Reader();
        reader->GetBitrate();
        reader->GetFileSize();
        reader->GetPosition();
        reader->GetTag(QStringLiteral("title"));
        char buffer[4096];
        qint32 count = sizeof buffer;
        reader->Read(buffer, count);
        if (count < 0 || count > qint32(sizeof buffer))
            __builtin_trap();
        reader->Seek(reader->GetSize() / 2);
    } catch (const Exception&) {
        // A refusal with its message is a right answer to bad input.
    }
    return 0;
}
