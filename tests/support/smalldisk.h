#pragma once

#include "support/tempdir.h"

#include <QString>

// A real, small file system: a tmpfs of the given size mounted on a fresh folder, in a mount
// namespace of this test program's own (so nothing outside the program sees it). Needs root,
// as CI has; elsewhere Ok() is false and error says why.
class SmallDisk {
  public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    const QString& path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return m_dir.file(relative); }
    // Takes every free byte, so that the next write of any size fails with ENOSPC.
    void Fill() const;

  private:
    TestDir m_dir;
    QString m_error;
    bool m_mounted = false;
};
