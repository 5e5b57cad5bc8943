#pragma once

// A file stream opened by a UTF-16 name through the long-path file operations.
// Reads go through a small read-ahead buffer: the frame search and the tag readers
// read a few bytes at a time, and each read would otherwise be a system call.

#include "util/fileops.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace fardello {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Open modes used by the audio library (access in bits 0-1, sharing in bits 4-7).
inline constexpr quint16 fmCreate = 0xFFFF;
inline constexpr quint16 kModeReadShareAll = 0x40;  // read; others may read and write
inline constexpr quint16 kModeReadShareRead = 0x20; // read; others may read
inline constexpr quint16 kModeReadWrite = 0x22;     // read and write; others may read

class TWFileStream {
public:
    TWFileStream(const QString& fileName, quint16 mode);
    TWFileStream(const QString& fileName, quint16 mode, quint32 rights);
    ~TWFileStream();
    TWFileStream(const TWFileStream&) = delete;
    TWFileStream& operator=(const TWFileStream&) = delete;

    // Up to count bytes; answers how many arrived (0 at the end or on an error).
    qint64 Read(void* buffer, qint64 count);
    qint64 Write(const void* buffer, qint64 count);
    // Raise EReadError / EWriteError when not every byte could be moved.
    void ReadBuffer(void* buffer, qint64 count);
    void WriteBuffer(const void* buffer, qint64 count);
    // Answers the new position, or -1 (position unchanged) when it would be negative.
    qint64 Seek(qint64 offset, TSeekOrigin origin);
    qint64 Position() const { return m_position; }
    void SetPosition(qint64 position) { Seek(position, soBeginning); }
    // The file's size as this stream last saw it (other writers' changes are not followed).
    qint64 Size() const;
    // Sets the end of the file; raises EOSError when the system refuses.
    void SetSize(qint64 size);
    FileHandle Handle() const { return m_handle; }
    const QString& FileName() const { return m_fileName; }

private:
    qint64 ReadFromFile(void* buffer, qint64 count, qint64 at) const;
    void DropBuffer() { m_bufferLength = 0; }

    QString m_fileName;
    FileHandle m_handle = InvalidHandle;
    qint64 m_position = 0;
    std::vector<char> m_buffer;
    qint64 m_bufferStart = 0;
    qint64 m_bufferLength = 0;
    qint64 m_nextFill = 4096;
    mutable qint64 m_knownSize = -1;
};

// Size of the first file a directory search finds for this name; 0 when none.
qint64 GetFileSizeByName(const QByteArray& fileName);

} // namespace fardello
