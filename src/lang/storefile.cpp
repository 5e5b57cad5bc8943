#include "lang/storefile.h"

#include "util/fileops.h"
#include "util/namecodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>
#include <cerrno>
#include <fcntl.h>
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

// Opens a new file beside target under a name nobody holds; -1 when none can be made.
int CreateSibling(const QString& target, mode_t mode, QString& path)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        path = target + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                      QLatin1Char('0'));
        const int fd = ::open(EncodeFileName(path).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool IsExistingFile(const QString& path)
{
    struct stat st {};
    return ::stat(EncodeFileName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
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
    const QByteArray native = EncodeFileName(m_targetPath);
    const qint64 signatureSize = m_signature.size();

    if (IsExistingFile(m_targetPath)) {
        // O_NONBLOCK keeps a FIFO under that name from blocking; only regular files are read.
        const int flags = O_CLOEXEC | O_NONBLOCK;
        int fd = -1;
        if (m_readOnly) {
            fd = ::open(native.constData(), O_RDONLY | flags);
            m_openedReadOnly = true;
        } else {
            fd = ::open(native.constData(), O_RDWR | flags);
        }
        if (fd < 0) {
            fd = ::open(native.constData(), O_RDONLY | flags);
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
        return;
    }

    const QString folder = QFileInfo(m_targetPath).absolutePath();
    if (!QDir().mkpath(folder))
        return;
    QString working;
    const int fd = CreateSibling(m_targetPath, 0666, working);
    if (fd < 0)
        return;
    QByteArray head = m_signature;
    AppendInt32(head, 0);
    if (!WriteAll(fd, 0, head.constData(), head.size())) {
        ::close(fd);
        ::unlink(EncodeFileName(working).constData());
        return;
    }
    m_handle = fd;
    m_workingPath = working;
    m_count = 0;
    m_first = m_position = m_end = signatureSize + 4;
    m_index = 0;
    m_open = true;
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
            ::close(m_handle);
            if (!written || ::rename(EncodeFileName(m_workingPath).constData(),
                                     EncodeFileName(m_targetPath).constData()) != 0)
                DiscardWorkingCopy();
        } else {
            ::close(m_handle);
        }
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
    ::close(m_handle);
    m_handle = fd;
    m_workingPath = working;
    return true;
}

bool TStorefile::Eof() const
{
    return !m_open || m_position >= m_end;
}

bool TStorefile::ReadInt32At(qint64 offset, qint32& value) const
{
    char raw[4];
    if (!m_open || offset < 0 || offset > m_end - 4 || !ReadAll(m_handle, offset, raw, 4))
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
    if (!ReadAll(m_handle, record.payloadOffset, data.data(), count)) {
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
    ThrowIfReadOnly();
    if (m_open) {
        ::close(m_handle);
        DiscardWorkingCopy();
        ClearState();
        m_openedReadOnly = false;
        ::unlink(EncodeFileName(m_targetPath).constData());
        Open();
    } else if (!m_filename.isEmpty()) {
        ::unlink(EncodeFileName(m_filename).constData());
    }
}

} // namespace fardello
