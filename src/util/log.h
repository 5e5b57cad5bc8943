#pragma once

#include <QByteArray>
#include <QString>

#include <ctime>
#include <deque>

namespace fardello {

// The diagnostic log: time-stamped 8-bit lines, newest first, bounded, written on request
// (Save, ShowFile) or, in debug mode, after every line. Going away writes nothing: a program
// that ends leaves the file as the user last asked for it.
class TKLog {
public:
    enum Level { Verbose = 0, Info = 1, Error = 2 };

    TKLog(const QString& fileName, bool debugMode, int maxLines, bool loadExisting);
    TKLog(const TKLog&) = delete;
    TKLog& operator=(const TKLog&) = delete;

    void Add(const QByteArray& message, int level);
    void Add(const QString& message, int level) { Add(message.toUtf8(), level); }
    // Writes the lines to the file; every failure is swallowed.
    void Save() const;
    // Saves, then opens the file in the desktop's default program for it.
    void ShowFile() const;

    int ErrorCount() const { return m_errorCount; }
    const std::deque<QByteArray>& Lines() const { return m_lines; }
    const QString& FileName() const { return m_fileName; }
    int MaxLines() const { return m_maxLines; }
    bool DebugMode() const { return m_debugMode; }

private:
    int m_errorCount = 0;
    std::deque<QByteArray> m_lines;
    QString m_fileName;
    int m_maxLines;
    bool m_debugMode;
    std::time_t m_stampTime = 0;
    QByteArray m_stamp;
};

// A caller without a log may still log: nothing happens then.
inline void LogAdd(TKLog* log, const QByteArray& message, int level)
{
    if (log)
        log->Add(message, level);
}

} // namespace fardello
