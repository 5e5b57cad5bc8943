/*
 * Tests TKLog, an in-memory line log that can be saved to a file: level filtering, error counting,
 * line format, trimming to a maximum count with the newest line first, and when the file gets
 * written. The tests pass the file path, a debug flag, the maximum line count and a flag that
 * loads the existing file.
 */
#include "support/tempdir.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

using namespace fardello;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(Log, LevelsClampingAndErrorCount)
{
    TestDir dir;
    // With debug off, Verbose lines are dropped entirely.
    TKLog log(dir.file("x.log"), false, 100, false);
    log.Add(QByteArray("hidden detail"), TKLog::Verbose);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(log.ErrorCount(), 0);

    log.Add(QByteArray("Starting"), TKLog::Info);
    // Level 7 is stored as Error and adds to the error count, which is why the count is 2.
    log.Add(QByteArray("odd level"), 7);
    log.Add(QByteArray("failed"), TKLog::Error);
    ASSERT_EQ(log.Lines().size(), 3u);
    EXPECT_EQ(log.ErrorCount(), 2);

    // Expected line shape: the level, a tab, a bracketed two-digit date and time, a tab, then the
    // message; index 0 holds the newest line.
    const QRegularExpression shape(QStringLiteral(R"(^(Info|Error)\t\[\d\d-\d\d-\d\d \d\d:\d\d:\d\d\]\t(.*)$)"));
    const auto match = [&](size_t i) { return shape.match(QString::fromUtf8(log.Lines()[i])); };
    EXPECT_EQ(match(0).captured(1), "Error");
    EXPECT_EQ(match(0).captured(2), "failed");
    EXPECT_EQ(match(1).captured(1), "Error") << "a level above 2 counts as an error";
    EXPECT_EQ(match(2).captured(1), "Info");
    EXPECT_EQ(match(2).captured(2), "Starting");
}

TEST(Log, VerboseLinesInDebugModeAreSavedAtOnce)
{
    TestDir dir;
    const QString file = dir.file("debug.log");
    TKLog log(file, true, 100, false);
    log.Add(QByteArray("detail"), TKLog::Verbose);
    const QByteArray content = readAll(file);
    EXPECT_TRUE(content.startsWith("Verbose\t[")) << content.constData();
    EXPECT_TRUE(content.endsWith("\tdetail\r\n"));
}

TEST(Log, TrimsToMaxLinesNewestFirst)
{
    TestDir dir;
    const QString file = dir.file("trim.log");
    {
        TKLog log(file, false, 3, false);
        for (const char* m : {"one", "two", "three", "four"})
            log.Add(QByteArray(m), TKLog::Info);
        log.Save();
    }
    const QList<QByteArray> lines = readAll(file).split('\n');
    // A maximum of 3 keeps four, three and two, so "one" is dropped.
    ASSERT_EQ(lines.size(), 4); // three lines, each ended by CR LF
    EXPECT_TRUE(lines[0].endsWith("\tfour\r"));
    EXPECT_TRUE(lines[1].endsWith("\tthree\r"));
    EXPECT_TRUE(lines[2].endsWith("\ttwo\r"));
    EXPECT_TRUE(lines[3].isEmpty());

    // Loading the file back gives the same lines.
    TKLog again(file, false, 10, true);
    ASSERT_EQ(again.Lines().size(), 3u);
    EXPECT_TRUE(again.Lines()[0].endsWith("\tfour"));
}

TEST(Log, SaveIntoMissingFolderIsSilent)
{
    TestDir dir;
    const QString file = dir.file("gone/x.log");
    TKLog log(file, false, 10, false);
    log.Add(QByteArray("line"), TKLog::Info);
    // Saving into a missing folder neither creates the folder nor fails loudly.
    log.Save();
    EXPECT_FALSE(QFile::exists(file));

    // A caller without a log may log.
    LogAdd(nullptr, "nothing happens", TKLog::Error);
}

TEST(Log, GoingAwayWritesNothing)
{
    TestDir dir;
    const QString file = dir.file("exit.log");
    {
        TKLog log(file, false, 10, false);
        log.Add(QByteArray("line"), TKLog::Info);
    }
    // Destruction alone writes nothing; only Save writes the file.
    EXPECT_FALSE(QFile::exists(file));

    // A file the user asked for stays as it was written then.
    {
        TKLog log(file, false, 10, false);
        log.Add(QByteArray("asked for"), TKLog::Info);
        log.Save();
        // A line added after Save stays out of the file, because the destructor does not save
        // again.
        log.Add(QByteArray("after"), TKLog::Info);
    }
    EXPECT_TRUE(readAll(file).endsWith("\tasked for\r\n"));
}
