#include "util/log.h"

#include <QDesktopServices>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <ctime>

namespace fardello {

namespace {

const char* const LevelNames[] = {"Verbose", "Info", "Error"};

} // namespace

TKLog::TKLog(const QString& fileName, bool debugMode, int maxLines, bool loadExisting)
    : m_fileName(fileName), m_maxLines(maxLines), m_debugMode(debugMode)
{
    if (!loadExisting)
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = file.readAll();
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        m_lines.push_back(line);
    }
    // The file ends with a line break, which leaves one empty piece behind.
    if (!m_lines.empty() && m_lines.back().isEmpty())
        m_lines.pop_back();
}

void TKLog::Add(const QByteArray& message, int level)
{
    if (level <= 0 && !m_debugMode)
        return;
    level = std::clamp(level, 0, 2);
    if (level == Error)
        ++m_errorCount;
    // Bulk adds log a line per file: format the stamp once per second, not once per line.
    const std::time_t now = std::time(nullptr);
    if (now != m_stampTime || m_stamp.isEmpty()) {
        std::tm local {};
        localtime_r(&now, &local);
        char text[32];
        std::strftime(text, sizeof text, "[%y-%m-%d %H:%M:%S]", &local);
        m_stamp = text;
        m_stampTime = now;
    }
    QByteArray line;
    line.reserve(16 + m_stamp.size() + message.size());
    line.append(LevelNames[level]).append('\t').append(m_stamp).append('\t').append(message);
    m_lines.push_front(std::move(line));
    if (m_lines.size() > size_t(std::max(m_maxLines, 0)))
        m_lines.pop_back();
    if (m_debugMode)
        Save();
}

void TKLog::Save() const
{
    if (m_fileName.isEmpty())
        return;
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const QByteArray& line : m_lines) {
        file.write(line);
        file.write("\r\n", 2);
    }
    file.commit(); // a failure leaves the old file as it was
}

void TKLog::ShowFile() const
{
    Save();
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_fileName));
}

} // namespace fardello
