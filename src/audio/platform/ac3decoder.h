#pragma once

// What the AC-3 reader asks of the format's decoder library: initialisation, the settings,
// the output channel count, release, and its name. The library keeps one decoder for the
// whole process, so a second initialisation before the release fails. Decoding is not
// built: there is never a frame to hand out.

namespace fardello::ac3 {

// The settings a caller registers; they decide the output layout.
struct TAc3Settings {
    int outputChannels = 2; // down-mixed to stereo
};

// 0 on success; non-zero when the decoder is already in use.
int Init();
// Releases the decoder; nothing when it is not initialised.
void Free();
// 0 on success; non-zero when the decoder is not initialised or the layout is not one it offers.
int RegSettings(const TAc3Settings& settings);
// The output channel count under the registered settings.
int GetChannels();
const char* Copyright();

} // namespace fardello::ac3
