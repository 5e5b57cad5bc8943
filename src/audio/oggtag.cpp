/*
 * Reads the Vorbis comment of an Ogg file by driving libogg and libvorbis directly rather than a
 * decoder. File bytes go in 4096-byte chunks into an ogg sync state, pages come out of it, packets
 * come out of a stream state for the first page's serial number, and vorbis_synthesis_headerin
 * takes the three header packets in turn. HeaderReading owns that library state and clears it in
 * its destructor, so every early return in Read releases it. The vendor and comments are copied
 * out only after all three headers have been accepted.
 */
#include "audio/oggtag.h"

#include "audio/exceptions.h"
#include "audio/platform/vorbislibraries.h"
#include "audio/wfilestream.h"

#include <memory>

namespace fardello {

namespace {

constexpr long kReadChunk = 4096;

// The library state of one reading, released however the reading ends.
class HeaderReading {
public:
    // The sync, info and comment states are always initialised here, so the destructor may clear
    // them unconditionally.
    HeaderReading(const TOggLibrary& ogg, const TVorbisLibrary& vorbis) : m_ogg(ogg), m_vorbis(vorbis)
    {
        m_ogg.ogg_sync_init(&sync);
        m_vorbis.vorbis_info_init(&info);
        m_vorbis.vorbis_comment_init(&comment);
    }
    ~HeaderReading()
    {
        // The stream state is initialised only by StartStream, once the first page's serial is
        // known, so it is cleared only then.
        if (m_streamStarted)
            m_ogg.ogg_stream_clear(&stream);
        m_vorbis.vorbis_comment_clear(&comment);
        m_vorbis.vorbis_info_clear(&info);
        m_ogg.ogg_sync_clear(&sync);
    }
    HeaderReading(const HeaderReading&) = delete;
    HeaderReading& operator=(const HeaderReading&) = delete;

    // Hands up to 4096 more bytes of the file to the sync state; answers how many.
    qint64 Feed(TWFileStream& file)
    {
        // The sync state hands out room for kReadChunk bytes; ogg_sync_wrote then records only
        // what the file delivered, which is 0 at end of file.
        char* buffer = m_ogg.ogg_sync_buffer(&sync, kReadChunk);
        if (!buffer)
            return 0;
        const qint64 got = file.Read(buffer, kReadChunk);
        m_ogg.ogg_sync_wrote(&sync, long(got));
        return got;
    }

    void StartStream(int serial)
    {
        m_ogg.ogg_stream_init(&stream, serial);
        m_streamStarted = true;
    }

    ogg_sync_state sync {};
    ogg_stream_state stream {};
    vorbis_info info {};
    vorbis_comment comment {};

private:
    const TOggLibrary& m_ogg;
    const TVorbisLibrary& m_vorbis;
    bool m_streamStarted = false;
};

} // namespace

TOggTag::TOggTag(const QString& fileName) : FFileName(fileName) {}

bool TOggTag::Read(const TOggVorbisLibraries& libraries)
{
    FFound = false;
    FVendor.clear();
    FComments.clear();
    const TOggLibrary& ogg = libraries.ogg;
    if (!ogg.Available() || !libraries.vorbis.Available())
        return false;
    // Opening the file throws when it fails; that is turned into a false answer here.
    std::unique_ptr<TWFileStream> file;
    try {
        file = std::make_unique<TWFileStream>(FFileName, kModeReadShareAll);
    } catch (const Exception&) {
        return false;
    }
    HeaderReading r(ogg, libraries.vorbis);
    const auto headerIn = libraries.vorbis.vorbis_synthesis_headerin;

    // The identification header is the first packet of the first page.
    r.Feed(*file);
    ogg_page page {};
    // Answer 1 means a whole page; 0 (more data needed) or -1 (bytes skipped) both end the
    // reading, so the first page must start the file and lie within the first 4096 bytes.
    if (ogg.ogg_sync_pageout(&r.sync, &page) != 1)
        return false;
    r.StartStream(ogg.ogg_page_serialno(&page));
    ogg_packet packet {};
    // Accepting this packet as the identification header fills r.info.
    if (ogg.ogg_stream_pagein(&r.stream, &page) < 0 || ogg.ogg_stream_packetout(&r.stream, &packet) != 1
        || headerIn(&r.info, &r.comment, &packet) < 0)
        return false;

    // The comment and setup headers follow, over as many pages as they need. Pages of other
    // streams are refused by the stream state; a gap between pages is skipped.
    int headers = 0;
    while (headers < 2) {
        const int pageResult = ogg.ogg_sync_pageout(&r.sync, &page);
        // 0 means the sync state needs more bytes; a file that runs out before both headers is not
        // read.
        if (pageResult == 0) {
            if (r.Feed(*file) == 0)
                return false;
            continue;
        }
        // -1 means bytes were skipped to regain page capture; asking again gives the next page.
        if (pageResult < 0)
            continue;
        ogg.ogg_stream_pagein(&r.stream, &page);
        // One page may carry both remaining headers, or one header may span pages, so packets are
        // drained before the next page is taken.
        while (headers < 2) {
            const int packetResult = ogg.ogg_stream_packetout(&r.stream, &packet);
            if (packetResult == 0)
                break;
            // A negative packet result marks a gap inside the stream; headerIn fails on a packet
            // that is not the expected header.
            if (packetResult < 0 || headerIn(&r.info, &r.comment, &packet) < 0)
                return false;
            ++headers;
        }
    }

    if (r.comment.vendor)
        FVendor = QByteArray(r.comment.vendor);
    for (int i = 0; i < r.comment.comments; ++i) {
        const char* text = r.comment.user_comments[i];
        const int length = r.comment.comment_lengths[i];
        // Comments are taken by their stored length rather than up to a NUL and decoded as UTF-8.
        if (text && length >= 0)
            FComments << QString::fromUtf8(text, length);
    }
    // Set only here, after every header was accepted.
    FFound = true;
    return true;
}

} // namespace fardello
