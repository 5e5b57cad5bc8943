#pragma once

// The MD5 of each file's data in an ISO 9660 image, read from the image file itself.
//
// Following an image while xorriso writes it: its directory records, which come before the
// files' data, tell where each file lies, and each file is hashed as soon as its data is in the
// file. The writer keeps one processor busy and leaves the other mostly idle, so the read-back
// costs little beyond the writing. The places found here only say what to hash early: what the
// image is checked against is the layout xorriso reads back from the finished image, and a file
// found nowhere here is hashed afterwards (a second hasher over given pieces). So is every file
// of an image whose volume descriptors are not written first (xorriso without "no_emul_toc"
// writes them last).
//
// Work is shared among threads that each take the next file; a hasher is stopped and its
// threads joined when it is destroyed.

#include "archive/catalog.h"

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace fardello {

// The bytes of one file in the image: spans of (offset, length), hashed in order.
struct ImagePiece {
    std::vector<std::pair<qint64, qint64>> spans;
};

// Reads length bytes at offset into a buffer; false when it cannot.
using ImageReader = std::function<bool(qint64 offset, char* into, qint64 length)>;
// The pieces of an image's files of one extent, from its primary volume's directory records, in
// the order of their data; none when the records cannot be read or make no sense.
std::vector<ImagePiece> FindImagePieces(const ImageReader& read);

class ImageHasher {
  public:
    // Called once, on a worker thread, when every piece is hashed (not after Stop()).
    using Done = std::function<void()>;

    // Follows the image being written to fd (open for reading): finds its files in its
    // directory records and hashes each one once its data is there, with one thread.
    ImageHasher(int fd, Done done);
    // Hashes these pieces of the complete image with `threads` threads.
    ImageHasher(int fd, std::vector<ImagePiece> pieces, int threads, Done done);
    ~ImageHasher();
    ImageHasher(const ImageHasher&) = delete;
    ImageHasher& operator=(const ImageHasher&) = delete;

    // The image is complete: nothing more is waited for, and `threads` threads in all take
    // what is left. Data the image does not hold then fails its piece.
    void Complete(int threads);
    void Stop();

    // After Done: the pieces and, in the same order, their MD5s (none for a piece whose data
    // could not be read).
    const std::vector<ImagePiece>& Pieces() const { return m_pieces; }
    const std::vector<std::optional<archive::Md5>>& Results() const { return m_results; }
    // Why some piece could not be read, empty when all were.
    QByteArray Error() const;

  private:
    void Work(bool finder);
    // Reads length bytes at offset, waiting for the writer while the image is not complete;
    // false when they cannot be had (or on Stop()).
    bool ReadAt(qint64 offset, char* into, qint64 length);
    std::optional<archive::Md5> Hash(const ImagePiece& piece, std::vector<char>& buffer);
    void Finished(size_t count);

    int m_fd;
    Done m_done;
    std::vector<ImagePiece> m_pieces;
    std::vector<std::optional<archive::Md5>> m_results;
    std::atomic<size_t> m_next{0};
    std::atomic<size_t> m_left{0};
    std::atomic<bool> m_complete{false};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_found; // m_ready set
    bool m_ready = false;             // m_pieces are known
    QByteArray m_error;
    std::vector<std::thread> m_threads;
};

} // namespace fardello
