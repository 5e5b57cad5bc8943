#pragma once

// Debian's Ogg Vorbis libraries, loaded by name the first time they are asked for. Each
// counts as available only when it loaded and every entry point below was found; the Ogg
// reader needs libvorbisfile, its comment reader libogg and libvorbis. The records passed to
// them have the layouts of the libraries' own headers, which are used for the types only.

#include "audio/platform/sharedlibrary.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

namespace fardello {

inline constexpr const char* kOggLibraryName = "libogg.so.0";
inline constexpr const char* kVorbisLibraryName = "libvorbis.so.0";
inline constexpr const char* kVorbisFileLibraryName = "libvorbisfile.so.3";

class TOggLibrary {
public:
    explicit TOggLibrary(const char* fileName = kOggLibraryName);
    bool Available() const { return m_available; }
    const QString& FileName() const { return m_library.FileName(); }

    decltype(&::ogg_sync_init) ogg_sync_init = nullptr;
    decltype(&::ogg_sync_clear) ogg_sync_clear = nullptr;
    decltype(&::ogg_sync_buffer) ogg_sync_buffer = nullptr;
    decltype(&::ogg_sync_wrote) ogg_sync_wrote = nullptr;
    decltype(&::ogg_sync_pageout) ogg_sync_pageout = nullptr;
    decltype(&::ogg_stream_init) ogg_stream_init = nullptr;
    decltype(&::ogg_stream_clear) ogg_stream_clear = nullptr;
    decltype(&::ogg_stream_pagein) ogg_stream_pagein = nullptr;
    decltype(&::ogg_stream_packetout) ogg_stream_packetout = nullptr;
    decltype(&::ogg_page_serialno) ogg_page_serialno = nullptr;

private:
    TSharedLibrary m_library;
    bool m_available = false;
};

class TVorbisLibrary {
public:
    explicit TVorbisLibrary(const char* fileName = kVorbisLibraryName);
    bool Available() const { return m_available; }
    const QString& FileName() const { return m_library.FileName(); }

    decltype(&::vorbis_info_init) vorbis_info_init = nullptr;
    decltype(&::vorbis_info_clear) vorbis_info_clear = nullptr;
    decltype(&::vorbis_comment_init) vorbis_comment_init = nullptr;
    decltype(&::vorbis_comment_clear) vorbis_comment_clear = nullptr;
    decltype(&::vorbis_synthesis_headerin) vorbis_synthesis_headerin = nullptr;

private:
    TSharedLibrary m_library;
    bool m_available = false;
};

class TVorbisFileLibrary {
public:
    explicit TVorbisFileLibrary(const char* fileName = kVorbisFileLibraryName);
    bool Available() const { return m_available; }
    const QString& FileName() const { return m_library.FileName(); }

    decltype(&::ov_open_callbacks) ov_open_callbacks = nullptr;
    decltype(&::ov_info) ov_info = nullptr;
    decltype(&::ov_pcm_total) ov_pcm_total = nullptr;
    decltype(&::ov_pcm_tell) ov_pcm_tell = nullptr;
    decltype(&::ov_pcm_seek) ov_pcm_seek = nullptr;
    decltype(&::ov_read) ov_read = nullptr;
    decltype(&::ov_clear) ov_clear = nullptr;

private:
    TSharedLibrary m_library;
    bool m_available = false;
};

// The three libraries as the program found them, loaded once (libogg first, libvorbisfile
// last, as each needs the one before) and kept until the program ends.
struct TOggVorbisLibraries {
    TOggVorbisLibraries(const char* oggName = kOggLibraryName, const char* vorbisName = kVorbisLibraryName,
                        const char* vorbisfileName = kVorbisFileLibraryName)
        : ogg(oggName), vorbis(vorbisName), vorbisfile(vorbisfileName)
    {
    }

    TOggLibrary ogg;
    TVorbisLibrary vorbis;
    TVorbisFileLibrary vorbisfile;

    static const TOggVorbisLibraries& Instance();
};

} // namespace fardello
