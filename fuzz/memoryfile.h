#pragma once

// The fuzz input as a file in memory: one memfd per process, refilled for every input and
// opened by the parsers under its /proc/self/fd/N name. A file on disk per input runs at a
// few hundred inputs a second; this runs at thousands. Parsers that pick their reader by the
// file's name see it through a symbolic link with the name they need.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

class MemoryFile {
public:
    MemoryFile()
    {
        m_fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
        if (m_fd < 0 || !m_folder.isValid()) {
            std::perror("memfd_create");
            std::abort();
        }
        m_path = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the file's content with the input.
    void Load(const std::uint8_t* data, std::size_t size)
    {
        if (::ftruncate(m_fd, 0) != 0)
            std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(m_fd, data + done, size - done, off_t(done));
            if (n <= 0)
                std::abort();
            done += std::size_t(n);
        }
    }

    const QString& Path() const { return m_path; }

    // A name in a private folder that leads to the memory file: `name` there, made once.
    QString LinkNamed(const QString& name)
    {
        const QString link = m_folder.filePath(name);
        if (::access(QFile::encodeName(link).constData(), F_OK) != 0
            && ::symlink(QFile::encodeName(m_path).constData(), QFile::encodeName(link).constData()) != 0) {
            std::perror("symlink");
            std::abort();
        }
        return link;
    }
    const QString Folder() const { return m_folder.path(); }

private:
    int m_fd = -1;
    QString m_path;
    QTemporaryDir m_folder;
};
