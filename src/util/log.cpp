#include "util/log.h"

#include "util/fileops.h"

#include <QDesktopServices>
#include <QFile>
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
    QList<QByteArray> lines = content.split('\n');
    // The file ends with a line break, which leaves one empty piece behind.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    // Newest first in the file: the oldest go in first, and only as many as the log keeps.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        NewEntry(-1) = line;
    }
}

QByteArray& TKLog::NewEntry(int level)
{
    m_linesMade = false;
    const size_t limit = size_t(std::max(m_maxLines, 1));
    if (m_ring.size() < limit) {
        m_ring.push_back({level, std::time(nullptr), QByteArray()});
        m_next = m_ring.size() % limit;
        return m_ring.back().message;
    }
    // Full: the oldest entry's buffer takes the new message, so that a long run of lines
    // allocates nothing.
    Entry& e = m_ring[m_next];
    m_next = (m_next + 1) % limit;
    e.level = level;
    e.time = std::time(nullptr);
    e.message.resize(0);
    return e.message;
}

void TKLog::Added()
{
    if (m_maxLines <= 0) {
        m_ring.clear();
        m_next = 0;
    }
    if (m_debugMode)
        Save();
}

void TKLog::Add(const QByteArray& message, int level)
{
    if (level <= 0 && !m_debugMode)
        return;
    level = std::clamp(level, 0, 2);
    if (level == Error)
        ++m_errorCount;
    NewEntry(level).append(message);
    Added();
}

void TKLog::Add(const char* head, std::initializer_list<QStringView> parts, int level)
{
    if (level <= 0 && !m_debugMode)
        return;
    level = std::clamp(level, 0, 2);
    if (level == Error)
        ++m_errorCount;
    QByteArray& message = NewEntry(level);
    if (head)
        message.append(head);
    for (QStringView part : parts)
        AppendEncodedFileName(message, part);
    Added();
}

const std::deque<QByteArray>& TKLog::Lines() const
{
    if (m_linesMade)
        return m_lines;
    m_lines.clear();
    // Stamps are formatted once per second of log, not once per line.
    std::time_t stampTime = 0;
    QByteArray stamp;
    for (size_t k = 0; k < m_ring.size(); ++k) {
        // Newest first: backwards from the last one written.
        const Entry& e = m_ring[(m_next + m_ring.size() - 1 - k) % m_ring.size()];
        if (e.level < 0) {
            m_lines.push_back(e.message);
            continue;
        }
        if (stamp.isEmpty() || e.time != stampTime) {
            std::tm local {};
            localtime_r(&e.time, &local);
            char text[32];
            std::strftime(text, sizeof text, "[%y-%m-%d %H:%M:%S]", &local);
            stamp = text;
            stampTime = e.time;
        }
        QByteArray line;
        line.reserve(16 + stamp.size() + e.message.size());
        line.append(LevelNames[e.level]).append('\t').append(stamp).append('\t').append(e.message);
        m_lines.push_back(std::move(line));
    }
    m_linesMade = true;
    return m_lines;
}

void TKLog::Save() const
{
    if (m_fileName.isEmpty())
        return;
    QByteArray text;
    for (const QByteArray& line : Lines())
        text.append(line).append("\r\n", 2);
    WriteWholeFile(m_fileName, text); // a failure leaves the old file as it was
}

void TKLog::ShowFile() const
{
    Save();
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_fileName));
}

} // namespace fardello
