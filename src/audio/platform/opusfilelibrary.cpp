#include "audio/platform/opusfilelibrary.h"

namespace fardello {

TOpusFileLibrary::TOpusFileLibrary(const char* fileName) : m_library(fileName)
{
    const TSharedLibrary& l = m_library;
    m_available = l.Resolve("op_open_callbacks", op_open_callbacks) && l.Resolve("op_free", op_free)
        && l.Resolve("op_pcm_total", op_pcm_total) && l.Resolve("op_pcm_tell", op_pcm_tell)
        && l.Resolve("op_pcm_seek", op_pcm_seek) && l.Resolve("op_channel_count", op_channel_count)
        && l.Resolve("op_bitrate", op_bitrate) && l.Resolve("op_tags", op_tags) && l.Resolve("op_read_stereo", op_read_stereo);
}

const TOpusFileLibrary& TOpusFileLibrary::Instance()
{
    static const TOpusFileLibrary library;
    return library;
}

} // namespace fardello
