#pragma once

// A file of records: the signature bytes, a 32-bit record count N, then N records
// back to back. A record is L (payload length + 8), a 32-bit tag, the payload and
// T (payload length + 12), so the chain can be walked both ways. All integers are
// 32-bit little-endian, signed. Language packs are stored this way.
//
// While open, the file is locked (flock): reading shares it with other readers and keeps
// writers out, writing keeps everybody else out. Appended records go to a working copy
// "<name>.<8 hex digits>.tmp" that Close renames over the file; copies left by a process that
// died before Close are deleted by the next Open of the same name.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <stdexcept>

namespace fardello {

class EStorefileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TStorefile {
public:
    TStorefile() = default;
    ~TStorefile(); // closes
    TStorefile(const TStorefile&) = delete;
    TStorefile& operator=(const TStorefile&) = delete;

    const QByteArray& Signature() const { return m_signature; }
    void setSignature(const QByteArray& signature) { m_signature = signature; }
    const QString& Filename() const { return m_filename; }
    void setFilename(const QString& filename) { m_filename = filename; }
    // True also when the file could only be opened for reading.
    bool ReadOnly() const { return m_readOnly || m_openedReadOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    void Open();
    void Close();
    bool IsOpen() const { return m_open; }
    bool OpenedReadOnly() const { return m_openedReadOnly; }

    bool Eof() const;
    qint32 RecordCount() const { return m_open ? m_count : 0; }
    qint32 RecordIndex() const { return m_index; }

    bool First();
    bool Last();
    bool Next();
    bool Prior();
    void GoTo(qint32 index);

    // Answers the current record's tag and copies min(size, payload length) bytes of its
    // payload into data (all of it when size is negative); size becomes the count copied.
    // With advance the next record becomes the current one. At the end: 0, size 0.
    qint32 ReadData(QByteArray& data, qint32& size, bool advance);
    qint32 DataSize() const;
    qint32 ReadString(QByteArray& text, bool advance);
    qint32 ReadInteger(qint32& value, bool advance);

    // Appends a record at the end and answers the new record count; 0 when the file is not
    // open or the current record is not the end. Throws EStorefileError when read-only.
    qint32 WriteData(qint32 tag, const char* data, qint32 count);
    qint32 WriteString(qint32 tag, const QByteArray& text);
    qint32 WriteInteger(qint32 tag, qint32 value);
    void Erase();

private:
    struct Record {
        qint32 tag = 0;
        qint64 payloadOffset = 0;
        qint32 payloadSize = 0;
    };
    bool ReadInt32At(qint64 offset, qint32& value) const;
    // Reads through a block buffer of the current handle, dropped whenever the file changes.
    bool ReadBuffered(qint64 offset, char* buffer, qint64 length) const;
    void DropReadBuffer() const { m_bufferHandle = -1; }
    bool RecordAt(qint64 position, Record& record) const;
    void OpenExisting();
    // False when the file could not be made; true also when another opener made it first.
    bool CreateNew();
    bool EnsureWorkingCopy();
    void ThrowIfReadOnly() const;
    void DiscardWorkingCopy();
    void ClearState();

    QByteArray m_signature;
    QString m_filename;
    bool m_readOnly = false;

    int m_handle = -1;     // FHandle: the file, or its working copy once something was written
    int m_heldHandle = -1; // the file itself while its working copy is written, locked
    QString m_targetPath;  // the file's absolute path, taken at Open
    QString m_workingPath; // the working copy that Close renames over the file
    bool m_open = false;
    bool m_openedReadOnly = false;
    qint32 m_count = 0;    // FCount
    qint64 m_first = 0;    // FFirst
    qint64 m_position = 0; // FPosition
    qint32 m_index = 0;    // FIndex
    qint64 m_end = 0;      // FEnd
    mutable QByteArray m_buffer;     // a block of the file read ahead
    mutable qint64 m_bufferOffset = 0;
    mutable int m_bufferHandle = -1; // the handle the block came from, -1 for none
};

} // namespace fardello
