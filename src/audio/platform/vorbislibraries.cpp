#include "audio/platform/vorbislibraries.h"

namespace fardello {

TOggLibrary::TOggLibrary(const char* fileName) : m_library(fileName)
{
    const TSharedLibrary& l = m_library;
    m_available = l.Resolve("ogg_sync_init", ogg_sync_init) && l.Resolve("ogg_sync_clear", ogg_sync_clear)
        && l.Resolve("ogg_sync_buffer", ogg_sync_buffer) && l.Resolve("ogg_sync_wrote", ogg_sync_wrote)
        && l.Resolve("ogg_sync_pageout", ogg_sync_pageout) && l.Resolve("ogg_stream_init", ogg_stream_init)
        && l.Resolve("ogg_stream_clear", ogg_stream_clear) && l.Resolve("ogg_stream_pagein", ogg_stream_pagein)
        && l.Resolve("ogg_stream_packetout", ogg_stream_packetout)
        && l.Resolve("ogg_page_serialno", ogg_page_serialno);
}

TVorbisLibrary::TVorbisLibrary(const char* fileName) : m_library(fileName)
{
    const TSharedLibrary& l = m_library;
    m_available = l.Resolve("vorbis_info_init", vorbis_info_init) && l.Resolve("vorbis_info_clear", vorbis_info_clear)
        && l.Resolve("vorbis_comment_init", vorbis_comment_init)
        && l.Resolve("vorbis_comment_clear", vorbis_comment_clear)
        && l.Resolve("vorbis_synthesis_headerin", vorbis_synthesis_headerin);
}

TVorbisFileLibrary::TVorbisFileLibrary(const char* fileName) : m_library(fileName)
{
    const TSharedLibrary& l = m_library;
    m_available = l.Resolve("ov_open_callbacks", ov_open_callbacks) && l.Resolve("ov_info", ov_info)
        && l.Resolve("ov_pcm_total", ov_pcm_total) && l.Resolve("ov_pcm_tell", ov_pcm_tell)
        && l.Resolve("ov_pcm_seek", ov_pcm_seek) && l.Resolve("ov_read", ov_read) && l.Resolve("ov_clear", ov_clear);
}

const TOggVorbisLibraries& TOggVorbisLibraries::Instance()
{
    static const TOggVorbisLibraries libraries;
    return libraries;
}

} // namespace fardello
