/*
 * Implements a positioned file stream whose reads go through a read-ahead buffer that grows while
 * reading moves forward. Every read and write names its own offset from m_position, so Seek only
 * changes that number and makes no system call. A write drops the buffer and the cached size, so
 * later reads and Size see the new bytes; otherwise Size keeps its first successful fstat answer.
 * A failure to open raises an exception, while Read and Write answer short counts.
 */
#include "audio/wfilestream.h"

#include "audio/exceptions.h"
#include "util/namecodec.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace fardello {

namespace {
constexpr qint64 kMaxFill = 64 * 1024;
}

TWFileStream::TWFileStream(const QString& fileName, quint16 mode) : TWFileStream(fileName, mode, 0) {}

TWFileStream::TWFileStream(const QString& fileName, quint16 mode, quint32 rights) : m_fileName(fileName)
{
    // Any rights value other than 0 is refused with an exception before anything is opened.
    if (rights != 0)
        throw EAssertionFailed(QStringLiteral("Wrong rights (U_SpannedFileStream)"));
    if (mode == fmCreate) {
        m_handle = WideFileCreate(fileName, GENERIC_READ | GENERIC_WRITE, 0, CreateDisposition::CreateAlways,
                                  FILE_ATTRIBUTE_NORMAL);
        if (m_handle < 0)
            throw EFCreateError(QStringLiteral("Impossible de créer le fichier %1").arg(fileName));
    } else {
        // Only regular files are opened: a folder has no bytes, and opening a pipe or a
        // device could wait forever.
        struct stat st;
        const bool regular = ::stat(EncodeFileName(fileName).constData(), &st) == 0 && S_ISREG(st.st_mode);
        // An access value of 3 in bits 0-1 is refused just as anything that is not a regular file
        // is.
        m_handle = (!regular || (mode & 3) == 3) ? InvalidHandle : WideFileOpen(fileName, mode);
        if (m_handle < 0)
            throw EFOpenError(QStringLiteral("Impossible d'ouvrir le fichier %1").arg(fileName));
    }
}

TWFileStream::~TWFileStream()
{
    if (m_handle >= 0)
        WideFileClose(m_handle);
}

qint64 TWFileStream::ReadFromFile(void* buffer, qint64 count, qint64 at) const
{
    return FileReadAt(m_handle, at, buffer, count);
}

qint64 TWFileStream::Read(void* buffer, qint64 count)
{
    if (count <= 0 || m_handle < 0)
        return 0;
    char* out = static_cast<char*>(buffer);
    qint64 done = 0;
    while (done < count) {
        // Serve what the buffer holds.
        if (m_position >= m_bufferStart && m_position < m_bufferStart + m_bufferLength) {
            // Takes as much as the buffer holds from m_position on, so a read that crosses the
            // buffer's end takes the buffered part first and loops for the rest.
            const qint64 n = std::min(count - done, m_bufferStart + m_bufferLength - m_position);
            std::memcpy(out + done, m_buffer.data() + (m_position - m_bufferStart), size_t(n));
            done += n;
            m_position += n;
            continue;
        }
        const qint64 wanted = count - done;
        // Requests of kMaxFill (64 KiB) or more skip the buffer and read straight into the
        // caller's memory; a short count here is returned as it is, with no second try.
        if (wanted >= kMaxFill) {
            const qint64 got = ReadFromFile(out + done, wanted, m_position);
            done += got;
            m_position += got;
            break;
        }
        // Grow the read-ahead while reading goes forward (reading on, or skipping a little,
        // as the frame walk does).
        const qint64 bufferEnd = m_bufferStart + m_bufferLength;
        // Forward means the position lies past the buffered range by less than the last fill size.
        // Example: after fills of 4096 and 8192, a forward read asks for 16384, then 32768, then
        // stays at 65536; a backward jump or a far skip starts again at 4096.
        const bool sequential = m_bufferLength > 0 && m_position >= bufferEnd && m_position - bufferEnd < m_nextFill;
        m_nextFill = sequential ? std::min(m_nextFill * 2, kMaxFill) : 4096;
        // A request bigger than the current step is still filled whole: 10000 bytes wanted with a
        // step of 4096 fills 10000.
        const qint64 fill = std::max(m_nextFill, wanted);
        if (qint64(m_buffer.size()) < fill)
            m_buffer.resize(size_t(fill));
        m_bufferStart = m_position;
        m_bufferLength = ReadFromFile(m_buffer.data(), fill, m_position);
        // Zero bytes read means the end of the file or an error; the loop stops with what was
        // served so far.
        if (m_bufferLength == 0)
            break;
    }
    return done;
}

qint64 TWFileStream::Write(const void* buffer, qint64 count)
{
    if (count <= 0 || m_handle < 0)
        return 0;
    // Written bytes may overlap buffered ones, so the buffer is dropped; the file may also grow,
    // so the cached size is forgotten.
    DropBuffer();
    m_knownSize = -1;
    const qint64 done = FileWriteAt(m_handle, m_position, buffer, count);
    m_position += done;
    return done;
}

void TWFileStream::ReadBuffer(void* buffer, qint64 count)
{
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TWFileStream::WriteBuffer(const void* buffer, qint64 count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError(QStringLiteral("Stream write error"));
}

qint64 TWFileStream::Seek(qint64 offset, TSeekOrigin origin)
{
    qint64 base = 0;
    switch (origin) {
    case soBeginning:
        base = 0;
        break;
    case soCurrent:
        base = m_position;
        break;
    case soEnd:
        base = Size();
        break;
    }
    // Refuse what would wrap or go before the start, as the system call does.
    if ((offset > 0 && base > std::numeric_limits<qint64>::max() - offset) || base + offset < 0)
        return -1;
    m_position = base + offset;
    return m_position;
}

qint64 TWFileStream::Size() const
{
    // Asked before every frame of a walk: the answer is kept until this stream writes.
    if (m_knownSize >= 0)
        return m_knownSize;
    struct stat st;
    if (m_handle < 0 || ::fstat(m_handle, &st) != 0)
        return 0;
    // Cached only on success; a failed fstat answers 0 and asks again on the next call.
    m_knownSize = qint64(st.st_size);
    return m_knownSize;
}

void TWFileStream::SetSize(qint64 size)
{
    DropBuffer();
    m_knownSize = -1;
    // Seek moves the position to the new end before the file is cut or extended; a negative size
    // already fails at Seek.
    if (Seek(size, soBeginning) < 0 || ::ftruncate(m_handle, off_t(size)) != 0)
        throw EOSError(QStringLiteral("System error: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
}

qint64 GetFileSizeByName(const QByteArray& fileName)
{
    FindData found;
    // Works by name and needs no open stream; a search that finds nothing answers 0.
    const SearchHandle search = WideFindFirst(QString::fromUtf8(fileName), found);
    if (!search)
        return 0;
    return found.size;
}

} // namespace fardello
