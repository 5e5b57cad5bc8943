/*
 * Exercises TWFileStream and GetFileSizeByName against files made in a TestDir. It covers open and
 * create failures with their messages, checks on the rights and access arguments, and the refusal
 * of folders and pipes. It also covers small and large reads and seeks, writes seen by later
 * reads, size cuts, and sizes past 32 bits. Expected bytes are always taken from the content the
 * test itself wrote.
 */
#include "audio/exceptions.h"
#include "audio/wfilestream.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <future>

using namespace fardello;

TEST(WFileStream, MissingFileRaisesOpenErrorNamingTheFile)
{
    TestDir dir;
    const QString path = dir.file("absent.wav");
    try {
        TWFileStream stream(path, kModeReadShareAll);
        FAIL() << "no error raised";
    } catch (const EFOpenError& e) {
        // The message embeds the path as given, so the expectation builds it with the same arg
        // call.
        EXPECT_EQ(e.Message(), QStringLiteral("Impossible d'ouvrir le fichier %1").arg(path));
    }
}

TEST(WFileStream, CreateReplacesAnExistingFile)
{
    TestDir dir;
    const QString path = dir.write("out.bin", "old contents");
    {
        // fmCreate must truncate: the 12 old bytes exceed the 3 written, so any leftover tail
        // would show up in readAll.
        TWFileStream stream(path, fmCreate);
        stream.WriteBuffer("new", 3);
    }
    // The stream was destroyed at the end of the block above, before the file is read back here.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new"));
}

TEST(WFileStream, CreateInMissingFolderRaisesCreateError)
{
    TestDir dir;
    const QString path = dir.file("no/such/folder/out.bin");
    try {
        TWFileStream stream(path, fmCreate);
        FAIL() << "no error raised";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Impossible de créer le fichier %1").arg(path));
    }
}

TEST(WFileStream, RightsOtherThanZeroAreRefused)
{
    TestDir dir;
    const QString path = dir.write("a.bin", "x");
    EXPECT_THROW(TWFileStream(path, kModeReadShareAll, 1), EAssertionFailed);
}

TEST(WFileStream, AccessThreeIsInvalid)
{
    TestDir dir;
    const QString path = dir.write("a.bin", "x");
    // The low two bits of 0x43 are 3, the access value the test name calls invalid.
    EXPECT_THROW(TWFileStream(path, 0x43), EFOpenError);
}

TEST(WFileStream, FoldersAndPipesAreNotOpened)
{
    TestDir dir;
    const QString folder = dir.mkdir("folder.wav");
    EXPECT_THROW(TWFileStream(folder, kModeReadShareAll), EFOpenError);

    // Opening a pipe for reading would wait for a writer; it must be refused at once.
    const QString fifo = dir.file("pipe.mp3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The open runs on its own thread so that a blocking open cannot hang the test; true means
    // EFOpenError was thrown.
    auto attempt = std::async(std::launch::async, [&] {
        try {
            TWFileStream stream(fifo, kModeReadShareAll);
            return false;
        } catch (const EFOpenError&) {
            return true;
        }
    });
    ASSERT_EQ(attempt.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "opening a pipe hangs";
    EXPECT_TRUE(attempt.get());
}

TEST(WFileStream, ReadSeekAndSizeFollowTheFile)
{
    TestDir dir;
    QByteArray content;
    // Neighbouring bytes differ by 7, so a read from a wrong offset shows up.
    for (int i = 0; i < 200000; ++i)
        content.append(char(i * 7));
    const QString path = dir.write("data.bin", content);
    TWFileStream s(path, kModeReadShareAll);
    EXPECT_EQ(s.Size(), content.size());

    // Small reads in a run, then jumps back and forth: every byte comes from its offset.
    std::array<char, 5> b {};
    // Jumping back from 70000 to 3 and out to 199990, the last 10 bytes, forces each read to come
    // from its new offset.
    for (qint64 at : {qint64(0), qint64(5), qint64(70000), qint64(3), qint64(199990), qint64(131072)}) {
        ASSERT_EQ(s.Seek(at, soBeginning), at);
        ASSERT_EQ(s.Read(b.data(), 5), 5);
        EXPECT_EQ(QByteArray(b.data(), 5), content.mid(at, 5)) << "at " << at;
        EXPECT_EQ(s.Position(), at + 5);
    }
    // A large read bypasses the buffer and still lands right.
    QByteArray big(150000, '\0');
    s.Seek(1000, soBeginning);
    EXPECT_EQ(s.Read(big.data(), big.size()), big.size());
    EXPECT_EQ(big, content.mid(1000, 150000));
    // Relative and end seeks, reads at and past the end.
    EXPECT_EQ(s.Seek(-10, soEnd), content.size() - 10);
    EXPECT_EQ(s.Read(b.data(), 5), 5);
    EXPECT_EQ(s.Seek(-2, soCurrent), content.size() - 7);
    // Past the end, Read returns 0, while ReadBuffer, which needs the full count, throws.
    EXPECT_EQ(s.Seek(100, soEnd), content.size() + 100);
    EXPECT_EQ(s.Read(b.data(), 5), 0);
    EXPECT_THROW(s.ReadBuffer(b.data(), 5), EReadError);
    // A seek before the start fails and leaves the position as it was.
    s.Seek(40, soBeginning);
    EXPECT_EQ(s.Seek(-41, soCurrent), -1);
    EXPECT_EQ(s.Position(), 40);
}

TEST(WFileStream, WritesAreSeenByLaterReadsAndSetSizeCuts)
{
    TestDir dir;
    const QString path = dir.write("rw.bin", QByteArray(100, 'a'));
    TWFileStream s(path, kModeReadWrite);
    std::array<char, 4> b {};
    // The buffered bytes now cover offsets 2 and 3, which the write below must replace in what is
    // read next.
    s.Read(b.data(), 4); // fills the read-ahead
    s.Seek(2, soBeginning);
    s.WriteBuffer("XY", 2);
    s.Seek(0, soBeginning);
    ASSERT_EQ(s.Read(b.data(), 4), 4);
    EXPECT_EQ(QByteArray(b.data(), 4), QByteArray("aaXY"));
    s.SetSize(10);
    EXPECT_EQ(s.Size(), 10);
    // The last read left the position at 4; SetSize moves it to the new size.
    EXPECT_EQ(s.Position(), 10);
}

TEST(GetFileSizeByName, MissingFileIsZeroAndLargeFilesKeepTheirSize)
{
    TestDir dir;
    // A missing file reports 0 rather than an error.
    EXPECT_EQ(GetFileSizeByName(QFile::encodeName(dir.file("missing.mp3"))), 0);
    const QString path = dir.write("big.mp3", "");
    // A sparse 5 GiB file takes no room.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 5368709120LL), 0);
    EXPECT_EQ(GetFileSizeByName(QFile::encodeName(path)), 5368709120LL);
    TWFileStream s(path, kModeReadShareAll);
    EXPECT_EQ(s.Size(), 5368709120LL);
    EXPECT_EQ(s.Seek(-1, soEnd), 5368709119LL);
}
