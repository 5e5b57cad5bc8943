#include "lang/storefile.h"

#include "util/fileops.h"
#include "util/namecodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fardello {

namespace {

// T and L together with the tag: a record is never smaller than its 12 bytes of framing.
constexpr qint64 RecordFraming = 12;

bool ReadAll(int fd, qint64 offset, char* buffer, qint64 length)
{
    return FileReadAt(fd, offset, buffer, length) == length;
}

bool WriteAll(int fd, qint64 offset, const char* buffer, qint64 length)
{
    return FileWriteAt(fd, offset, buffer, length) == length;
}

void AppendInt32(QByteArray& bytes, qint32 value)
{
    char raw[4];
    qToLittleEndian<qint32>(value, raw);
    bytes.append(raw, 4);
}

bool IsExistingFile(const QString& path)
{
    struct stat st {};
    return ::stat(EncodeFileName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Whether the open file is the one the name leads to now.
bool IsNamed(int fd, const QByteArray& native)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(native.constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Opens a new file beside target under a name nobody holds, locked for as long as it is
// open, so that no clean-up takes it for a leftover; -1 when none can be made.
int CreateSibling(const QString& target, mode_t mode, QString& path)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        path = target + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                      QLatin1Char('0'));
        const QByteArray native = EncodeFileName(path);
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return -1;
        if (fd < 0)
            continue;
        // Another opener's clean-up may have taken it between the creation and the lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && IsNamed(fd, native))
            return fd;
        ::close(fd);
    }
    return -1;
}

// Working copies are named after their file: the file's name, a dot, 8 hex digits, ".tmp".
bool IsWorkingCopyOf(const QByteArray& name, const QByteArray& fileName)
{
    const qsizetype n = fileName.size();
    if (name.size() != n + 13 || !name.startsWith(fileName) || name[n] != '.' ||
        !name.endsWith(".tmp"))
        return false;
    for (qsizetype i = n + 1; i < n + 9; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Deletes the working copies of target that nobody holds: what a writer left behind when
// it died before Close. A live writer holds its copy locked until Close.
void RemoveStaleWorkingCopies(const QString& target)
{
    const QFileInfo info(target);
    const QByteArray fileName = EncodeFileName(info.fileName());
    const int folder =
        ::open(EncodeFileName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsWorkingCopyOf(QByteArray(entry->d_name), fileName))
            continue;
        const int fd =
            ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(folder, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Opens the file with the lock its use needs: shared to read (others may read, nobody may
// write), exclusive to write. -1 when it cannot be opened or someone holds it against that.
int OpenLocked(const QByteArray& native, int access, int lock)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_NONBLOCK keeps a FIFO under that name from blocking; only regular files are read.
        const int fd = ::open(native.constData(), access | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return -1;
        if (::flock(fd, lock | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        // A writer's Close may have put a new file under the name before the lock was had.
        if (IsNamed(fd, native))
            return fd;
        ::close(fd);
    }
    return -1;
}

} // namespace

// Writes go to a working copy beside the file; Close renames it into place, so a failure
// or a crash half-way never leaves a half-written file under the real name.

TStorefile::~TStorefile()
{
    Close();
}

void TStorefile::ClearState()
{
    m_handle = -1;
    m_bufferHandle = -1;
    m_heldHandle = -1;
    m_workingPath.clear();
    m_open = false;
    m_count = 0;
    m_first = 0;
    m_position = 0;
    m_index = 0;
    m_end = 0;
}

void TStorefile::Open()
{
    if (m_open || m_filename.isEmpty())
        return;
    if (!m_filename.contains(QLatin1Char('/')))
        m_filename = QDir::currentPath() + QLatin1Char('/') + m_filename;
    // Later steps must not depend on the working directory of the moment.
    m_targetPath = QFileInfo(m_filename).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(m_targetPath).absolutePath()))
        return;
    RemoveStaleWorkingCopies(m_targetPath);
    // A second round when another opener created the file first.
    for (int round = 0; round < 2 && !m_open; ++round) {
        if (IsExistingFile(m_targetPath)) {
            OpenExisting();
            return;
        }
        if (!CreateNew())
            return;
    }
}

void TStorefile::OpenExisting()
{
    const QByteArray native = EncodeFileName(m_targetPath);
    int fd = -1;
    if (!m_readOnly)
        fd = OpenLocked(native, O_RDWR, LOCK_EX);
    if (fd < 0) {
        fd = OpenLocked(native, O_RDONLY, LOCK_SH);
        m_openedReadOnly = true;
    }
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        m_openedReadOnly = false;
        return;
    }
    const qint64 signatureSize = m_signature.size();
    const qint64 size = st.st_size;
    QByteArray head(signatureSize + 4, Qt::Uninitialized);
    // A file too short for its header or of another kind stays closed.
    if (size < head.size() || !ReadAll(fd, 0, head.data(), head.size()) ||
        head.left(signatureSize) != m_signature) {
        ::close(fd);
        m_openedReadOnly = false;
        return;
    }
    m_handle = fd;
    m_count = qFromLittleEndian<qint32>(head.constData() + signatureSize);
    m_first = m_position = signatureSize + 4;
    m_index = 0;
    m_end = size;
    m_open = true;
}

bool TStorefile::CreateNew()
{
    // The new file comes whole under its name, header included, or not at all; it stays
    // locked for writing from the start.
    QString working;
    const int fd = CreateSibling(m_targetPath, 0666, working);
    if (fd < 0)
        return false;
    const QByteArray nativeWorking = EncodeFileName(working);
    const QByteArray native = EncodeFileName(m_targetPath);
    QByteArray head = m_signature;
    AppendInt32(head, 0);
    bool published = WriteAll(fd, 0, head.constData(), head.size()) && ::fsync(fd) == 0;
    if (published) {
        // link() never replaces a file someone else created meanwhile; where the file system
        // has no hard links, rename() still puts the whole file in place.
        const int linked = ::link(nativeWorking.constData(), native.constData());
        if (linked != 0 && errno == EEXIST)
            published = false;
        else if (linked != 0)
            published = ::rename(nativeWorking.constData(), native.constData()) == 0;
    }
    ::unlink(nativeWorking.constData());
    if (!published) {
        ::close(fd);
        return IsExistingFile(m_targetPath); // lost to another creator: open theirs
    }
    if (m_readOnly)
        ::flock(fd, LOCK_SH); // made, not to be written: others may read it too
    m_handle = fd;
    m_count = 0;
    m_first = m_position = m_end = head.size();
    m_index = 0;
    m_open = true;
    return true;
}

void TStorefile::DiscardWorkingCopy()
{
    if (!m_workingPath.isEmpty())
        ::unlink(EncodeFileName(m_workingPath).constData());
    m_workingPath.clear();
}

void TStorefile::Close()
{
    if (m_open) {
        if (!m_workingPath.isEmpty()) {
            char raw[4];
            qToLittleEndian<qint32>(m_count, raw);
            const bool written = WriteAll(m_handle, m_first - 4, raw, 4) && ::fsync(m_handle) == 0;
            // Still holding both files: nobody reads the old one half-replaced.
            if (!written || ::rename(EncodeFileName(m_workingPath).constData(),
                                     EncodeFileName(m_targetPath).constData()) != 0)
                DiscardWorkingCopy();
        }
        ::close(m_handle);
        if (m_heldHandle >= 0)
            ::close(m_heldHandle);
        ClearState();
    }
    m_openedReadOnly = false;
}

bool TStorefile::EnsureWorkingCopy()
{
    if (!m_workingPath.isEmpty())
        return true;
    struct stat st {};
    if (::fstat(m_handle, &st) != 0)
        return false;
    QString working;
    const int fd = CreateSibling(m_targetPath, 0600, working);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (qint64 offset = 0; ok && offset < m_end; offset += chunk.size()) {
        const qint64 n = qMin<qint64>(chunk.size(), m_end - offset);
        ok = ReadAll(m_handle, offset, chunk.data(), n) &&
             WriteAll(fd, offset, chunk.constData(), n);
    }
    if (!ok) {
        ::close(fd);
        ::unlink(EncodeFileName(working).constData());
        return false;
    }
    // The file itself stays open, and locked, until Close has put the copy in its place.
    m_heldHandle = m_handle;
    m_handle = fd;
    m_workingPath = working;
    return true;
}

bool TStorefile::Eof() const
{
    return !m_open || m_position >= m_end;
}

bool TStorefile::ReadBuffered(qint64 offset, char* buffer, qint64 length) const
{
    // Records are small and read in order: one read of a block serves hundreds of them.
    constexpr qint64 BlockSize = 64 * 1024;
    if (length > BlockSize)
        return ReadAll(m_handle, offset, buffer, length);
    if (m_bufferHandle != m_handle || offset < m_bufferOffset ||
        offset + length > m_bufferOffset + m_buffer.size()) {
        m_buffer.resize(BlockSize);
        const qint64 got = FileReadAt(m_handle, offset, m_buffer.data(), BlockSize);
        m_buffer.resize(got < 0 ? 0 : qsizetype(got));
        m_bufferOffset = offset;
        m_bufferHandle = m_handle;
        if (got < length)
            return false;
    }
    std::memcpy(buffer, m_buffer.constData() + (offset - m_bufferOffset), size_t(length));
    return true;
}

bool TStorefile::ReadInt32At(qint64 offset, qint32& value) const
{
    char raw[4];
    if (!m_open || offset < 0 || offset > m_end - 4 || !ReadBuffered(offset, raw, 4))
        return false;
    value = qFromLittleEndian<qint32>(raw);
    return true;
}

// The record at position, when all of it (framing and payload) lies inside the file.
bool TStorefile::RecordAt(qint64 position, Record& record) const
{
    qint32 length = 0;
    if (position < m_first || !ReadInt32At(position, length) ||
        !ReadInt32At(position + 4, record.tag))
        return false;
    const qint64 payload = qint64(length) - 8;
    if (payload < 0 || payload > m_end - position - RecordFraming)
        return false;
    record.payloadOffset = position + 8;
    record.payloadSize = qint32(payload);
    return true;
}

bool TStorefile::First()
{
    if (!m_open)
        return false;
    m_index = 0;
    m_position = m_first;
    return true;
}

bool TStorefile::Last()
{
    if (!m_open)
        return false;
    if (m_count <= 0)
        return First();
    qint32 total = 0;
    if (!ReadInt32At(m_end - 4, total) || total < RecordFraming || m_end - total < m_first)
        return false;
    m_position = m_end - total;
    m_index = m_count - 1;
    return true;
}

bool TStorefile::Next()
{
    if (Eof())
        return false;
    Record record;
    if (!RecordAt(m_position, record)) {
        // What follows is damaged: treat it as the end so that every walk finishes.
        m_position = m_end;
        return false;
    }
    m_position = record.payloadOffset + record.payloadSize + 4;
    ++m_index;
    return true;
}

bool TStorefile::Prior()
{
    if (!m_open || m_index <= 0)
        return false;
    qint32 total = 0;
    if (!ReadInt32At(m_position - 4, total) || total < RecordFraming ||
        m_position - total < m_first)
        return false;
    m_position -= total;
    --m_index;
    return true;
}

void TStorefile::GoTo(qint32 index)
{
    if (!m_open || index < 0 || index >= m_count)
        return;
    // Start from whichever of the current record, the first and the last is nearest.
    const qint64 fromCurrent = qAbs(qint64(index) - m_index);
    const qint64 fromFirst = index;
    const qint64 fromLast = qint64(m_count) - 1 - index;
    if (fromFirst <= fromCurrent && fromFirst <= fromLast)
        First();
    else if (fromLast < fromCurrent && !Last())
        First();
    // Each step either moves towards the record or stops the walk.
    while (m_index < index)
        if (!Next())
            break;
    while (m_index > index)
        if (!Prior())
            break;
}

qint32 TStorefile::ReadData(QByteArray& data, qint32& size, bool advance)
{
    data.clear();
    Record record;
    if (Eof() || !RecordAt(m_position, record)) {
        if (advance && !Eof())
            m_position = m_end; // damaged: nothing more can be read
        size = 0;
        return 0;
    }
    const qint32 count = size < 0 ? record.payloadSize : qMin(size, record.payloadSize);
    data.resize(count);
    if (!ReadBuffered(record.payloadOffset, data.data(), count)) {
        data.clear();
        size = 0;
        return 0;
    }
    size = count;
    if (advance) {
        m_position = record.payloadOffset + record.payloadSize + 4;
        ++m_index;
    }
    return record.tag;
}

qint32 TStorefile::DataSize() const
{
    Record record;
    if (Eof() || !RecordAt(m_position, record))
        return 0;
    return record.payloadSize;
}

qint32 TStorefile::ReadString(QByteArray& text, bool advance)
{
    qint32 size = -1;
    return ReadData(text, size, advance);
}

qint32 TStorefile::ReadInteger(qint32& value, bool advance)
{
    QByteArray bytes;
    qint32 size = 4;
    const qint32 tag = ReadData(bytes, size, advance);
    char raw[4] = {0, 0, 0, 0};
    std::copy(bytes.cbegin(), bytes.cend(), raw);
    value = qFromLittleEndian<qint32>(raw);
    return tag;
}

void TStorefile::ThrowIfReadOnly() const
{
    if (ReadOnly())
        throw EStorefileError("Attempt to write a data while in ReadOnly mode");
}

qint32 TStorefile::WriteData(qint32 tag, const char* data, qint32 count)
{
    ThrowIfReadOnly();
    if (!m_open || m_position != m_end)
        return 0;
    if (count < 0 || (count > 0 && data == nullptr) || count > INT32_MAX - RecordFraming ||
        m_count == INT32_MAX)
        return 0;
    DropReadBuffer();
    if (!EnsureWorkingCopy())
        return 0;
    QByteArray record;
    record.reserve(count + RecordFraming);
    AppendInt32(record, count + 8);
    AppendInt32(record, tag);
    record.append(data, count);
    AppendInt32(record, count + 12);
    if (!WriteAll(m_handle, m_end, record.constData(), record.size())) {
        // Keep the working copy as it was: the record is all or nothing.
        if (::ftruncate(m_handle, off_t(m_end)) != 0) {
            ::close(m_handle);
            DiscardWorkingCopy();
            ClearState();
        }
        return 0;
    }
    ++m_count;
    ++m_index;
    m_end += record.size();
    m_position = m_end;
    return m_count;
}

qint32 TStorefile::WriteString(qint32 tag, const QByteArray& text)
{
    return WriteData(tag, text.constData(), qint32(qMin<qsizetype>(text.size(), INT32_MAX)));
}

qint32 TStorefile::WriteInteger(qint32 tag, qint32 value)
{
    char raw[4];
    qToLittleEndian<qint32>(value, raw);
    return WriteData(tag, raw, 4);
}

void TStorefile::Erase()
{
    DropReadBuffer();
    ThrowIfReadOnly();
    if (m_open) {
        DiscardWorkingCopy();
        ::close(m_handle);
        if (m_heldHandle >= 0)
            ::close(m_heldHandle);
        ClearState();
        m_openedReadOnly = false;
        ::unlink(EncodeFileName(m_targetPath).constData());
        Open();
    } else if (!m_filename.isEmpty()) {
        ::unlink(EncodeFileName(m_filename).constData());
    }
}

} // namespace fardello
