#pragma once

// Debian's libopusfile, loaded by name the first time it is asked for; available only when
// it loaded and every entry point below was found. Its header gives the types only.

#include "audio/platform/sharedlibrary.h"

#include <opusfile.h>

namespace fardello {

inline constexpr const char* kOpusFileLibraryName = "libopusfile.so.0";

class TOpusFileLibrary {
public:
    explicit TOpusFileLibrary(const char* fileName = kOpusFileLibraryName);
    bool Available() const { return m_available; }
    const QString& FileName() const { return m_library.FileName(); }

    // Loaded once and kept until the program ends.
    static const TOpusFileLibrary& Instance();

    decltype(&::op_open_callbacks) op_open_callbacks = nullptr;
    decltype(&::op_free) op_free = nullptr;
    decltype(&::op_pcm_total) op_pcm_total = nullptr;
    decltype(&::op_pcm_tell) op_pcm_tell = nullptr;
    decltype(&::op_pcm_seek) op_pcm_seek = nullptr;
    decltype(&::op_channel_count) op_channel_count = nullptr;
    decltype(&::op_bitrate) op_bitrate = nullptr;
    decltype(&::op_tags) op_tags = nullptr;
    decltype(&::op_read_stereo) op_read_stereo = nullptr;

private:
    TSharedLibrary m_library;
    bool m_available = false;
};

} // namespace fardello
