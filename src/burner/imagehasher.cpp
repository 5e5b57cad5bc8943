/*
 * Computes an MD5 for each file of an ISO 9660 image, either following the image while it is
 * written or over given pieces of a finished one. In follow mode a finder thread reads the
 * descriptors and directory records through ReadAt, publishes the pieces under the mutex and wakes
 * the workers. Each worker claims indices from m_next and stores each digest in its own slot of
 * m_results, while m_left counts what is still to hash. m_stop makes reads fail and workers leave;
 * the destructor sets it through Stop and joins every thread.
 */
#include "burner/imagehasher.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_set>
#include <unistd.h>

namespace fardello {

namespace {

constexpr qint64 BlockBytes = 2048;
constexpr qint64 ChunkBytes = 1 << 20;
// How long a reader waits for the writer before it looks again.
constexpr auto Poll = std::chrono::milliseconds(10);

quint32 Le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

} // namespace

ImageHasher::ImageHasher(int fd, Done done) : m_fd(fd), m_done(std::move(done))
{
    m_threads.emplace_back([this] { Work(true); });
}

ImageHasher::ImageHasher(int fd, std::vector<ImagePiece> pieces, int threads, Done done)
    : m_fd(fd), m_done(std::move(done)), m_pieces(std::move(pieces))
{
    m_results.resize(m_pieces.size());
    m_left = m_pieces.size();
    // The image is already whole, so workers do not wait for pieces, and a short read is its end.
    m_ready = true;
    m_complete = true;
    if (m_pieces.empty()) {
        // With nothing to hash, Done is still called, and on a worker thread as for any other
        // hasher.
        m_threads.emplace_back([this] { Finished(0); });
        return;
    }
    for (int t = 0; t < std::max(1, threads); ++t)
        m_threads.emplace_back([this] { Work(false); });
}

ImageHasher::~ImageHasher()
{
    Stop();
    for (std::thread& t : m_threads)
        t.join();
}

void ImageHasher::Complete(int threads)
{
    m_complete = true;
    // Counts the threads already running, the finder included: Complete(4) after the follow
    // constructor adds three workers.
    while (int(m_threads.size()) < threads)
        m_threads.emplace_back([this] { Work(false); });
}

void ImageHasher::Stop()
{
    // Set before locking, so a woken waiter sees it. The lock keeps the notify from falling
    // between a waiter's check and its sleep.
    m_stop = true;
    const std::lock_guard lock(m_mutex);
    m_found.notify_all();
}

QByteArray ImageHasher::Error() const
{
    const std::lock_guard lock(m_mutex);
    return m_error;
}

void ImageHasher::Finished(size_t count)
{
    // The thread that finishes the last piece tells; none after Stop().
    if (count == 0 && !m_stop)
        m_done();
}

void ImageHasher::Work(bool finder)
{
    if (finder) {
        std::vector<ImagePiece> pieces =
            FindImagePieces([this](qint64 offset, char* into, qint64 length) { return ReadAt(offset, into, length); });
        {
            const std::lock_guard lock(m_mutex);
            m_pieces = std::move(pieces);
            m_results.resize(m_pieces.size());
            m_left = m_pieces.size();
            m_ready = true;
        }
        m_found.notify_all();
        if (m_pieces.empty()) {
            Finished(0);
            return;
        }
    } else {
        std::unique_lock lock(m_mutex);
        m_found.wait(lock, [this] { return m_ready || m_stop; });
    }
    std::vector<char> buffer(ChunkBytes);
    // m_next hands each index to one thread only. After Stop no new piece is taken, and the piece
    // in progress fails in ReadAt.
    for (size_t i; !m_stop && (i = m_next++) < m_pieces.size();) {
        m_results[i] = Hash(m_pieces[i], buffer);
        // --m_left returns the new count, so only the thread that hashes the last piece sees 0.
        Finished(--m_left);
    }
}

bool ImageHasher::ReadAt(qint64 offset, char* into, qint64 length)
{
    while (length > 0 && !m_stop) {
        // Whether the image was complete before this read: then a short read is its end.
        const bool complete = m_complete;
        const ssize_t n = ::pread(m_fd, into, size_t(length), offset);
        const int error = errno;
        if (n > 0) {
            into += n;
            offset += n;
            length -= n;
        } else if (n == 0 && !complete) {
            // A zero-byte read before completion means the writer has not got that far yet: wait
            // and try again.
            std::this_thread::sleep_for(Poll);
        } else if (n < 0 && error == EINTR) {
            continue;
        } else {
            const std::lock_guard lock(m_mutex);
            if (m_error.isEmpty())
                m_error = n == 0 ? QByteArray("the image ends at byte ") + QByteArray::number(offset) +
                                       " before the data of its files"
                                 : QByteArray(std::strerror(error));
            return false;
        }
    }
    return length == 0;
}

std::optional<archive::Md5> ImageHasher::Hash(const ImagePiece& piece, std::vector<char>& buffer)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    for (auto [offset, length] : piece.spans) {
        while (length > 0) {
            // A span is read in chunks of the buffer's size: 2.5 MiB takes 1, 1 and 0.5 MiB.
            const qint64 part = std::min<qint64>(length, qint64(buffer.size()));
            if (!ReadAt(offset, buffer.data(), part))
                return std::nullopt;
            md5.addData(QByteArrayView(buffer.data(), part));
            offset += part;
            length -= part;
        }
    }
    const QByteArray sum = md5.result();
    archive::Md5 result{};
    std::memcpy(result.data(), sum.constData(), result.size());
    return result;
}

std::vector<ImagePiece> FindImagePieces(const ImageReader& read)
{
    // The primary volume descriptor, among those from block 16 to the terminator.
    char block[BlockBytes];
    std::optional<std::pair<qint64, qint64>> root;
    // Descriptors start at block 16; at most 64 are looked at, and the loop ends at the primary
    // one.
    for (qint64 lba = 16; lba < 16 + 64 && !root; ++lba) {
        // A failed read, a missing signature, or the terminator reached before any primary
        // descriptor means there is no layout.
        if (!read(lba * BlockBytes, block, BlockBytes) || std::memcmp(block + 1, "CD001", 5) != 0 ||
            quint8(block[0]) == 255)
            return {};
        // The root directory record sits at byte 156 of the primary descriptor; its extent block
        // is at byte 2 of the record and its length at byte 10.
        if (block[0] == 1)
            root = {Le32(block + 156 + 2), Le32(block + 156 + 10)};
    }
    if (!root)
        return {};

    std::vector<std::pair<qint64, qint64>> files; // offset, bytes
    std::vector<std::pair<qint64, qint64>> folders{*root};
    // A directory extent already queued is not queued again, so a record pointing back up cannot
    // loop.
    std::unordered_set<qint64> seen{root->first};
    while (!folders.empty()) {
        const auto [lba, bytes] = folders.back();
        folders.pop_back();
        // The extents of a file of 4 GiB or more are hashed together afterwards.
        bool inMultiExtent = false;
        // A record never crosses the end of a block: one block at a time.
        for (qint64 done = 0; done < bytes; done += BlockBytes) {
            if (!read((lba * BlockBytes) + done, block, BlockBytes))
                return {};
            const qint64 used = std::min(BlockBytes, bytes - done);
            for (qint64 at = 0; at < used;) {
                const char* r = block + at;
                const int length = quint8(r[0]);
                if (length == 0) // the rest of this block is empty
                    break;
                // A record shorter than the minimum, one running past the used part of the block,
                // or a name longer than its record makes the whole layout unusable.
                if (length < 34 || at + length > used || 33 + quint8(r[32]) > length)
                    return {};
                const qint64 extent = Le32(r + 2);
                const qint64 size = Le32(r + 10);
                const int flags = quint8(r[25]);
                const bool self = quint8(r[32]) == 1 && quint8(r[33]) <= 1; // "." and ".."
                at += length;
                if (self)
                    continue;
                if (flags & 0x02) {
                    if (seen.insert(extent).second)
                        folders.emplace_back(extent, size);
                    continue;
                }
                const bool multiExtent = flags & 0x80;
                // Bit 0x80 says another extent of the same file follows. That record and the final
                // one after it are both skipped, leaving such files to be hashed afterwards; empty
                // files are skipped too.
                if (!multiExtent && !inMultiExtent && size > 0)
                    files.emplace_back(extent * BlockBytes, size);
                inMultiExtent = multiExtent;
            }
        }
    }
    // In the order of their data, each once (hard links share theirs).
    std::sort(files.begin(), files.end());
    // Identical offset and length pairs, as hard links give, become one piece.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    std::vector<ImagePiece> pieces;
    pieces.reserve(files.size());
    for (const auto& span : files)
        pieces.push_back(ImagePiece{{span}});
    return pieces;
}

} // namespace fardello
