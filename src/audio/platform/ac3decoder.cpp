#include "audio/platform/ac3decoder.h"

namespace fardello::ac3 {

namespace {

// The decoder's process-wide state; used from one thread.
struct DecoderState {
    bool initialised = false;
    TAc3Settings settings;
};
DecoderState g_decoder;

} // namespace

int Init()
{
    if (g_decoder.initialised)
        return 1;
    g_decoder = DecoderState {true, TAc3Settings {}};
    return 0;
}

void Free()
{
    g_decoder = DecoderState {};
}

int RegSettings(const TAc3Settings& settings)
{
    // Mono to 5.1, the layouts an AC-3 stream can carry.
    if (!g_decoder.initialised || settings.outputChannels < 1 || settings.outputChannels > 6)
        return 1;
    g_decoder.settings = settings;
    return 0;
}

int GetChannels()
{
    return g_decoder.initialised ? g_decoder.settings.outputChannels : 0;
}

const char* Copyright()
{
    return "Fardello AC-3 header reader";
}

} // namespace fardello::ac3
