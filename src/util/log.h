#pragma once

#include "util/namecodec.h"

#include <QByteArray>
#include <QString>

#include <ctime>
#include <deque>
#include <initializer_list>
#include <vector>

namespace fardello {

// The diagnostic log: time-stamped 8-bit lines, newest first, bounded, written on request
// (Save, ShowFile) or, in debug mode, after every line. Going away writes nothing: a program
// that ends leaves the file as the user last asked for it.
//
// A bulk add logs a line per file, and all but the last lines fall out again before anyone
// reads them: a line is kept as its message, level and time in a ring of reused buffers, and
// made into text only when the lines are read.
class TKLog {
public:
    enum Level { Verbose = 0, Info = 1, Error = 2 };

    TKLog(const QString& fileName, bool debugMode, int maxLines, bool loadExisting);
    TKLog(const TKLog&) = delete;
    TKLog& operator=(const TKLog&) = delete;

    void Add(const QByteArray& message, int level);
    // Paths in a message keep the bytes they have on disk.
    void Add(const QString& message, int level) { Add(nullptr, {message}, level); }
    // A message made of a fixed text and texts encoded as paths ("Adding file : ", folder, "/",
    // name), written straight into the line: bulk adds log a line per file.
    void Add(const char* head, std::initializer_list<QStringView> parts, int level);
    // Writes the lines to the file; every failure is swallowed.
    void Save() const;
    // Saves, then opens the file in the desktop's default program for it.
    void ShowFile() const;

    int ErrorCount() const { return m_errorCount; }
    // The lines, newest first.
    const std::deque<QByteArray>& Lines() const;
    const QString& FileName() const { return m_fileName; }
    int MaxLines() const { return m_maxLines; }
    bool DebugMode() const { return m_debugMode; }

private:
    struct Entry {
        int level; // -1: a whole line read from the file
        std::time_t time;
        QByteArray message;
    };
    // The message buffer of a new entry: the oldest one's when the log is full.
    QByteArray& NewEntry(int level);
    void Added();

    int m_errorCount = 0;
    std::vector<Entry> m_ring; // oldest first from m_next once full
    size_t m_next = 0; // where the next entry goes
    mutable std::deque<QByteArray> m_lines; // made by Lines()
    mutable bool m_linesMade = true;
    QString m_fileName;
    int m_maxLines;
    bool m_debugMode;
};

// A caller without a log may still log: nothing happens then.
inline void LogAdd(TKLog* log, const QByteArray& message, int level)
{
    if (log)
        log->Add(message, level);
}

} // namespace fardello
