/*
 * Tests TStorefile, a file made of a signature, a record count and a chain of records, walked
 * forward and back from a current record. Each record is framed by a leading length, a tag, the
 * payload and a trailing length. Writes only append at the end and go to a working copy, which
 * Close puts in place of the named file, so that file stays whole until then. Read-only opens
 * refuse writes, and a file that cannot be written opens read-only. Readers share a file while a
 * writer keeps every other opener out. Damaged counts or lengths must never lead to reads past the
 * file, and copies left by killed writers disappear on a later open.
 */
#include "lang/storefile.h"
#include "support/tempdir.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <functional>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fardello;

namespace {

QByteArray Int32(qint32 value)
{
    char raw[4];
    qToLittleEndian<qint32>(value, raw);
    return QByteArray(raw, 4);
}

// The leading length counts the length field, the tag and the payload; the trailing one counts the
// whole record. For Record(7, "xyz") these are 11 and 15, and the record is 15 bytes long.
QByteArray Record(qint32 tag, const QByteArray& payload)
{
    return Int32(qint32(payload.size()) + 8) + Int32(tag) + payload +
           Int32(qint32(payload.size()) + 12);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // An unreadable or missing file reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens in the constructor. The tests rely on leaving the scope to close the file and put a
// written copy in place.
struct Store {
    explicit Store(const QString& path, const QByteArray& signature = "AB", bool readOnly = false)
    {
        file.setFilename(path);
        file.setSignature(signature);
        file.setReadOnly(readOnly);
        file.Open();
    }
    TStorefile file;
};

// A file of three records, tags 10, 11, 12 and payloads of 1, 2 and 3 bytes.
QString ThreeRecords(const TestDir& dir)
{
    // The file is 2 + 4 + 13 + 14 + 15 = 48 bytes long.
    return dir.write("three.lng",
                     "AB" + Int32(3) + Record(10, "a") + Record(11, "bb") + Record(12, "ccc"));
}

} // namespace

TEST(TStorefile, NewFileHoldsSignatureAndCountOnly)
{
    TestDir dir;
    const QString path = dir.file("new.lng");
    {
        Store s(path);
        ASSERT_TRUE(s.file.IsOpen());
        EXPECT_EQ(s.file.RecordCount(), 0);
        EXPECT_TRUE(s.file.Eof());
        EXPECT_FALSE(s.file.ReadOnly());
        // The file is there under its own name from Open on, whole, and nothing beside it.
        EXPECT_EQ(ReadFile(path), QByteArray("AB\0\0\0\0", 6));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"new.lng"});
    }
    EXPECT_EQ(ReadFile(path), QByteArray("AB\0\0\0\0", 6));
}

TEST(TStorefile, OneRecordFileIsExactly21Bytes)
{
    TestDir dir;
    const QString path = dir.write("one.lng", QByteArray("AB\0\0\0\0", 6));
    Store s(path);
    ASSERT_TRUE(s.file.IsOpen());
    // Write calls return the new record count, or 0 when refused. Afterwards the position stays at
    // the end.
    EXPECT_EQ(s.file.WriteData(7, "xyz", 3), 1);
    EXPECT_TRUE(s.file.Eof());
    // The file under its name stays whole until Close puts the new one in its place.
    EXPECT_EQ(ReadFile(path), QByteArray("AB\0\0\0\0", 6));
    s.file.Close();

    // The file is 2 bytes of signature, 4 of count, and one 15-byte record holding a 3-byte
    // payload, 21 bytes in all.
    const QByteArray expected =
        QByteArray("AB") + Int32(1) + Int32(11) + Int32(7) + "xyz" + Int32(15);
    EXPECT_EQ(expected.size(), 21);
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no working copy left";

    s.file.Open();
    EXPECT_EQ(s.file.RecordCount(), 1);
    EXPECT_EQ(s.file.DataSize(), 3);
    QByteArray data;
    qint32 size = -1;
    // A size of -1 reads the whole payload and reports its length in size. The return value is the
    // tag, and true moves on to the next record.
    EXPECT_EQ(s.file.ReadData(data, size, true), 7);
    EXPECT_EQ(data, QByteArray("xyz"));
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(s.file.Eof());
}

TEST(TStorefile, WalksBothWays)
{
    TestDir dir;
    Store s(ThreeRecords(dir));
    ASSERT_TRUE(s.file.IsOpen());
    ASSERT_EQ(s.file.RecordCount(), 3);
    QByteArray text;

    ASSERT_TRUE(s.file.Last());
    EXPECT_EQ(s.file.RecordIndex(), 2);
    ASSERT_TRUE(s.file.Prior());
    EXPECT_EQ(s.file.RecordIndex(), 1);
    EXPECT_EQ(s.file.ReadString(text, false), 11);
    EXPECT_EQ(text, QByteArray("bb"));

    s.file.GoTo(0);
    EXPECT_EQ(s.file.ReadString(text, true), 10);
    EXPECT_EQ(text, QByteArray("a"));
    s.file.GoTo(2);
    EXPECT_EQ(s.file.ReadString(text, true), 12);
    EXPECT_TRUE(s.file.Eof());
    EXPECT_FALSE(s.file.Next());
    // From the end, Prior reaches the last record; numbers outside the file are ignored.
    ASSERT_TRUE(s.file.Prior());
    EXPECT_EQ(s.file.ReadString(text, false), 12);
    // GoTo with 3 or -1 lies outside the three records and leaves the position at 2.
    s.file.GoTo(3);
    s.file.GoTo(-1);
    EXPECT_EQ(s.file.RecordIndex(), 2);
    ASSERT_TRUE(s.file.First());
    EXPECT_FALSE(s.file.Prior());

    qint32 tags = 0;
    int steps = 0;
    for (s.file.First(); !s.file.Eof(); s.file.Next(), ++steps) {
        qint32 size = 0;
        tags += s.file.ReadData(text, size, false);
    }
    EXPECT_EQ(steps, 3);
    // The tags are 10 + 11 + 12.
    EXPECT_EQ(tags, 33);
}

TEST(TStorefile, ReadsAreCutToThePayload)
{
    TestDir dir;
    Store s(dir.write("data.lng", "AB" + Int32(3) + Record(1, "hello") + Record(2, "\x2a\x01") +
                                      Record(3, "xyzw")));
    ASSERT_TRUE(s.file.IsOpen());
    QByteArray data;

    qint32 size = 2;
    // size 2 cuts the five-byte "hello" to "he". DataSize reports the payload size of the current
    // record without moving.
    EXPECT_EQ(s.file.ReadData(data, size, true), 1);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(data, QByteArray("he"));
    // A short read still moves on to the next record.
    EXPECT_EQ(s.file.RecordIndex(), 1);
    EXPECT_EQ(s.file.DataSize(), 2);
    EXPECT_EQ(s.file.RecordIndex(), 1);

    // A 2-byte payload read as an integer fills the low bytes only.
    qint32 value = -1;
    EXPECT_EQ(s.file.ReadInteger(value, true), 2);
    // The payload bytes 0x2a 0x01 are read little-endian, and the upper bytes are cleared even
    // though value started at -1.
    EXPECT_EQ(value, 0x012a);

    size = 100;
    // With false the position stays on record 2. A size larger than the payload is cut back to 4.
    EXPECT_EQ(s.file.ReadData(data, size, false), 3);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(data, QByteArray("xyzw"));
    EXPECT_EQ(s.file.RecordIndex(), 2);

    s.file.Next();
    size = 10;
    // At the end, reads give tag 0, size 0 and empty data.
    EXPECT_EQ(s.file.ReadData(data, size, true), 0);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(s.file.DataSize(), 0);
}

TEST(TStorefile, AppendsOnlyAtTheEnd)
{
    TestDir dir;
    const QString path = ThreeRecords(dir);
    const QByteArray before = ReadFile(path);
    {
        Store s(path);
        ASSERT_TRUE(s.file.First());
        // A write is refused while the position is on record 0, not at the end. The file is left
        // byte for byte as it was.
        EXPECT_EQ(s.file.WriteInteger(5, 42), 0);
        EXPECT_EQ(s.file.RecordCount(), 3);
    }
    EXPECT_EQ(ReadFile(path), before);

    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    {
        Store s(path);
        s.file.GoTo(2);
        // Next from the last record reaches the end, where appending is allowed.
        s.file.Next();
        EXPECT_EQ(s.file.WriteInteger(5, 42), 4);
        EXPECT_EQ(s.file.WriteString(6, "text"), 5);
        EXPECT_EQ(s.file.RecordIndex(), 5);
    }
    // The count at byte 2 goes from 3 to 5, the old records from byte 6 on are kept, and the two
    // new records follow.
    EXPECT_EQ(ReadFile(path),
              "AB" + Int32(5) + before.mid(6) + Record(5, Int32(42)) + Record(6, "text"));
    // The file put in place keeps the permissions of the one it replaces.
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    Store s(path);
    qint32 value = 0;
    s.file.GoTo(3);
    EXPECT_EQ(s.file.ReadInteger(value, true), 5);
    EXPECT_EQ(value, 42);
}

TEST(TStorefile, ReadOnlyRefusesEveryWrite)
{
    TestDir dir;
    const QString path = ThreeRecords(dir);
    const QByteArray before = ReadFile(path);
    Store s(path, "AB", true);
    ASSERT_TRUE(s.file.IsOpen());
    EXPECT_TRUE(s.file.OpenedReadOnly());
    EXPECT_TRUE(s.file.ReadOnly());
    s.file.GoTo(2);
    s.file.Next();
    try {
        s.file.WriteData(1, "x", 1);
        FAIL() << "no exception";
    } catch (const EStorefileError& e) {
        EXPECT_STREQ(e.what(), "Attempt to write a data while in ReadOnly mode");
    }
    EXPECT_THROW(s.file.WriteString(1, "x"), EStorefileError);
    EXPECT_THROW(s.file.WriteInteger(1, 1), EStorefileError);
    // Erase is refused as well as every write.
    EXPECT_THROW(s.file.Erase(), EStorefileError);
    s.file.Close();
    // Close clears OpenedReadOnly.
    EXPECT_FALSE(s.file.OpenedReadOnly());
    EXPECT_EQ(ReadFile(path), before);
}

TEST(TStorefile, FileThatCannotBeWrittenOpensReadOnly)
{
    // No one may open a running program for writing, root included (the system answers
    // "text file busy"), so this test program itself is such a file. Its first bytes make
    // a valid signature; the count that follows is nonsense and the "records" are damaged.
    const QString self = QCoreApplication::applicationFilePath();
    // If the program can be opened for writing here, the premise of the test fails and it is
    // skipped.
    const int probe = ::open(QFile::encodeName(self).constData(), O_RDWR | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "this system lets a running program be opened for writing";
    }
    // The hash taken before and after shows that nothing was written to the program file.
    const QByteArray hashBefore =
        QCryptographicHash::hash(ReadFile(self), QCryptographicHash::Sha256);
    {
        // The signature is the program file's first four bytes, so Open accepts it.
        Store s(self, "\x7f"
                      "ELF");
        ASSERT_TRUE(s.file.IsOpen());
        EXPECT_TRUE(s.file.OpenedReadOnly());
        EXPECT_TRUE(s.file.ReadOnly());
        EXPECT_THROW(s.file.WriteData(1, "x", 1), EStorefileError);
        // Walking a damaged chain ends at the end of the file.
        int steps = 0;
        // The walk must end even though the count and lengths come from unrelated bytes.
        while (s.file.Next())
            ++steps;
        EXPECT_TRUE(s.file.Eof());
        s.file.GoTo(s.file.RecordCount() - 1);
        s.file.Last();
        s.file.First();
        QByteArray data;
        qint32 size = -1;
        s.file.ReadData(data, size, true);
        // A whole-payload read must not return more bytes than the file holds.
        EXPECT_LE(qint64(data.size()), QFileInfo(self).size());
    }
    EXPECT_EQ(QCryptographicHash::hash(ReadFile(self), QCryptographicHash::Sha256), hashBefore);
}

TEST(TStorefile, ForeignOrShortFilesStayClosed)
{
    TestDir dir;
    const QByteArray foreign = "XY" + Int32(1) + Record(7, "xyz");
    // A wrong signature, a file shorter than the signature, and one shorter than signature plus
    // count. Each must stay closed and untouched, with every read and write giving 0.
    for (const QByteArray& content : {foreign, QByteArray("A"), QByteArray("AB\0", 3)}) {
        const QString path = dir.write("other.lng", content);
        Store s(path);
        EXPECT_FALSE(s.file.IsOpen());
        EXPECT_FALSE(s.file.ReadOnly());
        EXPECT_EQ(s.file.RecordCount(), 0);
        EXPECT_TRUE(s.file.Eof());
        QByteArray data;
        EXPECT_EQ(s.file.ReadString(data, true), 0);
        EXPECT_EQ(s.file.WriteData(1, "x", 1), 0);
        EXPECT_FALSE(s.file.First());
        EXPECT_FALSE(s.file.Last());
        s.file.Close();
        EXPECT_EQ(ReadFile(path), content);
    }
}

TEST(TStorefile, DamagedLengthsNeverReadPastTheFile)
{
    struct Case {
        const char* what;
        QByteArray content;
        int readable; // records that read before the damage
    };
    const QByteArray good = Record(1, "one");
    // Each case has one good record followed by damage. The walk follows the lengths rather than
    // the stored count, so a huge or negative count still reads exactly one record.
    const Case cases[] = {
        {"huge count", "AB" + Int32(0x7FFFFFFF) + good, 1},
        {"negative count", "AB" + Int32(-5) + good, 1},
        {"huge length", "AB" + Int32(2) + good + Int32(0x7FFFFFF0) + Int32(2) + "xx" + Int32(14),
         1},
        {"negative length", "AB" + Int32(2) + good + Int32(-100) + Int32(2) + "xx" + Int32(14), 1},
        {"length below the header", "AB" + Int32(2) + good + Int32(4) + Int32(2) + "xx" + Int32(14),
         1},
        {"payload cut off", "AB" + Int32(2) + good + Int32(10) + Int32(2) + "x", 1},
        {"trailing bytes", "AB" + Int32(2) + good + "zz", 1},
    };
    TestDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.write("damaged.lng", c.content);
        Store s(path);
        ASSERT_TRUE(s.file.IsOpen());
        int read = 0;
        QByteArray data;
        while (!s.file.Eof()) {
            qint32 size = -1;
            if (s.file.ReadData(data, size, true) != 0)
                ++read;
            // This stops a walk that would otherwise run on through damaged records.
            ASSERT_LE(read, 2);
        }
        EXPECT_EQ(read, c.readable);
        EXPECT_EQ(s.file.DataSize(), 0);
        // Moves and backward steps over the damage must not fail the test. After them, First must
        // still read the good record.
        s.file.GoTo(s.file.RecordCount() - 1);
        s.file.GoTo(1);
        s.file.Last();
        while (s.file.Prior()) {
        }
        EXPECT_TRUE(s.file.First());
        qint32 size = -1;
        EXPECT_EQ(s.file.ReadData(data, size, false), 1);
        EXPECT_EQ(data, QByteArray("one"));
    }
}

TEST(TStorefile, DamagedTrailerStopsBackwardSteps)
{
    TestDir dir;
    // The second record's leading length, 9, is correct, but its trailer 0x7FFFFFFF is not the
    // expected 13.
    Store s(dir.write("t.lng", "AB" + Int32(2) + Record(1, "a") + Int32(9) + Int32(2) + "b" +
                                   Int32(0x7FFFFFFF)));
    ASSERT_TRUE(s.file.IsOpen());
    // Last fails because it steps back from the end by the trailer. GoTo(1) walks forward and
    // still reaches the record.
    EXPECT_FALSE(s.file.Last());
    s.file.GoTo(1);
    EXPECT_EQ(s.file.RecordIndex(), 1);
    QByteArray text;
    EXPECT_EQ(s.file.ReadString(text, true), 2);
    EXPECT_EQ(text, QByteArray("b"));
    ASSERT_TRUE(s.file.Eof());
    // The trailer of the last record is damaged: no step back from the end.
    EXPECT_FALSE(s.file.Prior());
    EXPECT_TRUE(s.file.Eof());
}

TEST(TStorefile, NameWithoutFolderIsTakenFromTheWorkingDirectory)
{
    TestDir dir;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    TStorefile file;
    file.setFilename(QStringLiteral("pack.lng"));
    // A bare name is made absolute from the working directory. The empty default signature leaves
    // just a four-byte zero count.
    file.Open();
    // A relative name with a folder stays as given, but the file is the one meant at Open.
    TStorefile nested;
    nested.setFilename(QStringLiteral("sub/pack.lng"));
    // The relative name keeps its folder part, and the missing "sub" folder is created. The test
    // expects both files under the folder that was current at Open, even though Close runs after
    // the working directory is restored.
    nested.Open();
    QDir::setCurrent(before);
    EXPECT_EQ(QFileInfo(QFileInfo(file.Filename()).absolutePath()).canonicalFilePath(),
              QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_EQ(QFileInfo(file.Filename()).fileName(), QStringLiteral("pack.lng"));
    EXPECT_EQ(nested.Filename(), QStringLiteral("sub/pack.lng"));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(nested.WriteInteger(1, 2), 1);
    file.Close();
    nested.Close();
    EXPECT_EQ(ReadFile(dir.file("pack.lng")), QByteArray("\0\0\0\0", 4));
    EXPECT_EQ(ReadFile(dir.file("sub/pack.lng")), Int32(1) + Record(1, Int32(2)));
}

TEST(TStorefile, CreatesMissingFolders)
{
    TestDir dir;
    const QString path = dir.file("a/b/new.lng");
    {
        // With an empty signature the file starts straight with the count, and the missing folders
        // a and b are created.
        Store s(path, "");
        ASSERT_TRUE(s.file.IsOpen());
        EXPECT_EQ(s.file.WriteString(3, "q"), 1);
    }
    EXPECT_EQ(ReadFile(path), Int32(1) + Record(3, "q"));
}

TEST(TStorefile, EraseStartsAgainEmpty)
{
    TestDir dir;
    const QString path = ThreeRecords(dir);
    {
        Store s(path);
        // Erase on an open file empties it and leaves it open for writing.
        s.file.Erase();
        ASSERT_TRUE(s.file.IsOpen());
        EXPECT_EQ(s.file.RecordCount(), 0);
        EXPECT_EQ(s.file.WriteString(9, "n"), 1);
    }
    EXPECT_EQ(ReadFile(path), "AB" + Int32(1) + Record(9, "n"));

    TStorefile closed;
    closed.setFilename(path);
    // Erase on a file that is not open deletes the file and leaves the object closed.
    closed.Erase();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(closed.IsOpen());
}

namespace {

QStringList FilesIn(const TestDir& dir)
{
    // Sorting makes a working copy, named after its file plus a suffix, come right after that
    // file.
    QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// Runs work in a child process, which work ends by killing it; answers whether it died so.
bool RunAndKill(const std::function<void()>& work)
{
    // The child runs work and is expected to kill itself with SIGKILL. If work returns instead,
    // _exit(0) ends the child and the answer is false.
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    if (child < 0)
        return false;
    int status = 0;
    // The parent polls every 10 ms, up to 1000 times. On a timeout it kills the child itself and
    // answers false.
    for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
        if (waited > 1000) { // ten seconds
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        QThread::msleep(10);
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

TEST(TStorefile, AWriterThatDiedLeavesNothingForLong)
{
    TestDir dir;
    const QString path = ThreeRecords(dir);
    const QByteArray before = ReadFile(path);
    ASSERT_TRUE(RunAndKill([&] {
        TStorefile file;
        file.setFilename(path);
        file.setSignature("AB");
        file.Open();
        file.GoTo(2);
        file.Next();
        file.WriteString(13, "never closed");
        ::raise(SIGKILL); // before Close
    }));
    // The file is as it was; the dead writer's copy lies beside it.
    EXPECT_EQ(ReadFile(path), before);
    const QStringList left = FilesIn(dir);
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
    // A working copy is named as the file, a dot, eight hexadecimal digits and ".tmp". left.at(1)
    // is that copy, because it sorts after three.lng.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^three\\.lng\\.[0-9a-f]{8}\\.tmp$"))
                    .match(left.at(1))
                    .hasMatch())
        << left.at(1).toStdString();

    // Look-alikes of other files, or not quite of this form, are not this file's to delete.
    for (const char* name : {"three.lng.0123abcd.tmp.keep", "three.lng.xyz.tmp",
                             "other.lng.0123abcd.tmp", "three.lng.0123abc.tmp"})
        dir.write(QLatin1String(name), "x");
    // A writer that is alive keeps its copy.
    const QString live = dir.write("live.lng", "AB" + Int32(0));
    Store writer(live);
    ASSERT_EQ(writer.file.WriteString(1, "in progress"), 1);
    const QStringList withLive = FilesIn(dir);

    {
        // Opening three.lng again removes the dead writer's copy. The live writer's copy and the
        // look-alikes stay, as the comparison below shows.
        Store reader(path, "AB", true);
        EXPECT_EQ(reader.file.RecordCount(), 3);
    }
    Store other(live, "AB", true);
    EXPECT_FALSE(other.file.IsOpen()) << "a writer keeps readers out";
    QStringList expected = withLive;
    expected.removeOne(left.at(1));
    EXPECT_EQ(FilesIn(dir), expected);
    writer.file.Close();
    EXPECT_EQ(ReadFile(live), "AB" + Int32(1) + Record(1, "in progress"));
}

TEST(TStorefile, ReadersShareAndAWriterIsAlone)
{
    TestDir dir;
    const QString path = ThreeRecords(dir);
    struct Case {
        bool firstReadOnly;
        bool secondReadOnly;
        bool secondOpen;
        bool secondReadOnlyAnswer;
    };
    // Each case gives first read-only, second read-only, whether second opens, and what second's
    // ReadOnly reports. A writer asking after a reader is let in read-only. After a writer, a
    // reader is refused but still reports read-only, and a second writer is refused outright.
    for (const Case& c : {Case{true, true, true, true}, Case{true, false, true, true},
                          Case{false, true, false, true}, Case{false, false, false, false}}) {
        SCOPED_TRACE(::testing::Message() << c.firstReadOnly << c.secondReadOnly);
        Store first(path, "AB", c.firstReadOnly);
        ASSERT_TRUE(first.file.IsOpen());
        Store second(path, "AB", c.secondReadOnly);
        EXPECT_EQ(second.file.IsOpen(), c.secondOpen);
        EXPECT_EQ(second.file.ReadOnly(), c.secondReadOnlyAnswer);
        // An object that did not open reports 0 records.
        EXPECT_EQ(second.file.RecordCount(), c.secondOpen ? 3 : 0);
        // Once the first one closes, the file is free again.
        first.file.Close();
        second.file.Close();
        second.file.setReadOnly(false);
        second.file.Open();
        EXPECT_TRUE(second.file.IsOpen());
        EXPECT_FALSE(second.file.ReadOnly());
    }

    // A writer that has appended still keeps others out until its Close has put the new file
    // in place; then they see the new record.
    Store writer(path);
    writer.file.GoTo(2);
    writer.file.Next();
    ASSERT_EQ(writer.file.WriteString(20, "d"), 4);
    // The temporary Store opens and closes within this line, and is refused while the writer is
    // open.
    EXPECT_FALSE(Store(path, "AB", true).file.IsOpen());
    writer.file.Close();
    // After Close puts the new file in place, the appended record is counted.
    EXPECT_EQ(Store(path, "AB", true).file.RecordCount(), 4);
}
