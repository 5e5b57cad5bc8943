/*
 * Exercises the file-operation layer on real temporary folders. It covers opening and creating
 * files with access and sharing modes, existence checks that treat wildcard characters as plain
 * characters, pattern searches, attributes, sizes above 32 bits, and path text helpers. It also
 * covers recovering names that a lossy decode mangled, whole-file writes on a full disk, and
 * cleanup of stale temporaries. Each test builds its own TestDir or SmallDisk, so files never
 * carry over between tests. Raw POSIX calls create the awkward cases that the wrapped functions
 * must then handle: non-UTF-8 names, symlinks, sparse files and ended processes.
 */
#include "support/smalldisk.h"
#include "support/tempdir.h"
#include "util/fileops.h"
#include "util/namecodec.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

using namespace fardello;

namespace {

// Collects every name a search yields for a pattern, and returns an empty set when the first call
// finds nothing.
std::set<QString> listNames(const QString& pattern)
{
    std::set<QString> names;
    FindData found;
    SearchHandle search = WideFindFirst(pattern, found);
    // A failed first search gives a null handle, so the loop below is never entered.
    if (!search)
        return names;
    // A do/while is needed because WideFindFirst already filled in the first match, which must be
    // stored before WideFindNext overwrites it.
    do
        names.insert(found.fileName);
    while (WideFindNext(*search, found));
    return names;
}

} // namespace

// Sharing is enforced between handles of this one process, so the test can open the same file
// twice and expect the second open to be refused.
TEST(FileOps, OpenModesAndSharing)
{
    TestDir dir;
    const QString file = dir.write("a.bin", "abc");

    // Access values above 2 and sharing values above 4 are refused at once.
    EXPECT_EQ(WideFileOpen(file, 3), InvalidHandle);
    EXPECT_EQ(WideFileOpen(file, 0x50), InvalidHandle);
    // An empty name gives InvalidHandle rather than opening anything.
    EXPECT_EQ(WideFileOpen(QString(), 0), InvalidHandle);
    EXPECT_EQ(WideFileOpen(dir.file("missing"), 0x40), InvalidHandle);

    // Full sharing: any number of openers.
    const FileHandle a = WideFileOpen(file, fmOpenRead | fmShareDenyNone);
    const FileHandle b = WideFileOpen(file, fmOpenRead | fmShareDenyNone);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    char buf[4] = {};
    // Reading through ::read shows that a FileHandle is a plain POSIX descriptor.
    EXPECT_EQ(::read(a, buf, 3), 3);
    EXPECT_STREQ(buf, "abc");
    WideFileClose(a);
    WideFileClose(b);

    // Deny-write readers coexist; an exclusive opener is refused while they hold the file.
    const FileHandle r1 = WideFileOpen(file, fmOpenRead | fmShareDenyWrite);
    const FileHandle r2 = WideFileOpen(file, fmOpenRead | fmShareDenyWrite);
    ASSERT_GE(r1, 0);
    ASSERT_GE(r2, 0);
    EXPECT_EQ(WideFileOpen(file, fmOpenReadWrite | fmShareExclusive), InvalidHandle);
    WideFileClose(r1);
    WideFileClose(r2);
    // Once both readers are closed, the same exclusive request succeeds, so refusal depends only
    // on handles that are still open.
    const FileHandle x = WideFileOpen(file, fmOpenReadWrite | fmShareExclusive);
    EXPECT_GE(x, 0);
    // The reverse also holds: while the exclusive handle is open, even a deny-write reader is
    // turned away.
    EXPECT_EQ(WideFileOpen(file, fmOpenRead | fmShareDenyWrite), InvalidHandle);
    WideFileClose(x);
}

TEST(FileOps, CreateDispositions)
{
    TestDir dir;
    const QString file = dir.file("new.bin");
    // A relative name is refused outright, even with CreateAlways.
    EXPECT_EQ(WideFileCreate(QStringLiteral("ab"), GENERIC_WRITE, 0, CreateDisposition::CreateAlways), InvalidHandle);
    // OpenExisting on a file that does not exist yet fails instead of creating it.
    EXPECT_EQ(WideFileCreate(file, GENERIC_READ, 0, CreateDisposition::OpenExisting), InvalidHandle);

    FileHandle h = WideFileCreate(file, GENERIC_READ | GENERIC_WRITE, 0, CreateDisposition::CreateAlways);
    ASSERT_GE(h, 0);
    EXPECT_EQ(::write(h, "hello", 5), 5);
    WideFileClose(h);
    EXPECT_EQ(FileSize64(file), 5);

    // CreateNew fails because the 5-byte file written above already exists.
    EXPECT_EQ(WideFileCreate(file, GENERIC_WRITE, 0, CreateDisposition::CreateNew), InvalidHandle);

    // A create refused because another opener holds the file leaves its bytes alone.
    const FileHandle reader = WideFileOpen(file, fmOpenRead | fmShareDenyWrite);
    ASSERT_GE(reader, 0);
    // Both truncating dispositions are tried, and the size check after the loop shows that neither
    // one emptied the file before being refused.
    for (const CreateDisposition d : {CreateDisposition::CreateAlways, CreateDisposition::TruncateExisting})
        EXPECT_EQ(WideFileCreate(file, GENERIC_WRITE, 0, d), InvalidHandle);
    WideFileClose(reader);
    EXPECT_EQ(FileSize64(file), 5);

    h = WideFileCreate(file, GENERIC_WRITE, 0, CreateDisposition::CreateAlways);
    ASSERT_GE(h, 0);
    WideFileClose(h);
    EXPECT_EQ(FileSize64(file), 0) << "create-always replaces the file";
}

TEST(FileOps, ExistenceTests)
{
    TestDir dir;
    // write creates the missing sub folder on the way, as the WideDirectoryExists(sub) check below
    // confirms.
    const QString file = dir.write("sub/song.MP3", "x");
    const QString sub = dir.file("sub");

    EXPECT_TRUE(WideFileExists(file));
    EXPECT_FALSE(WideFileExists(sub)) << "a folder is not a file";
    EXPECT_FALSE(WideFileExists(dir.file("sub/none.mp3")));
    // Names are names: '*' and '?' are characters there, not a search.
    EXPECT_FALSE(WideFileExists(sub + "/*.mp3"));
    EXPECT_FALSE(WideFileExists(sub + "/song.MP?"));
    EXPECT_FALSE(WideDirectoryExists(dir.file("su?")));
    // On POSIX, '?' in a folder name and '*' in a file name are ordinary characters, so exact
    // lookups must find both.
    const QString why = dir.write("Why?/x*.txt", "1");
    EXPECT_TRUE(WideFileExists(why));
    EXPECT_TRUE(WideDirectoryExists(dir.file("Why?")));
    // FolderDiskName returns the stored name even when it contains a wildcard character.
    EXPECT_EQ(FolderDiskName(dir.file("Why?")), "Why?");

    EXPECT_TRUE(WideDirectoryExists(sub));
    EXPECT_FALSE(WideDirectoryExists(sub + "/")) << "a trailing separator is not stripped";
    EXPECT_FALSE(WideDirectoryExists(file));
    EXPECT_FALSE(WideDirectoryExists(dir.file("nothing")));
    // The root passes as given, since "/" is already the whole path.
    EXPECT_TRUE(WideDirectoryExists(QStringLiteral("/")));
}

TEST(FileOps, SearchListsEntriesAndReportsLinks)
{
    TestDir dir;
    dir.write("a.txt", "1");
    dir.write("B.TXT", "22");
    dir.write("noext", "333");
    dir.mkdir("folder");
    TestDir outside;
    // The link points outside dir, so removing the link can be told apart from removing the folder
    // behind it.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(dir.file("link")).constData()), 0);

    EXPECT_EQ(listNames(dir.path() + "/*.txt"), (std::set<QString>{"a.txt", "B.TXT"}));
    // "*.*" also matches the dotless names noext, folder and link, and the listing includes the .
    // and .. entries.
    EXPECT_EQ(listNames(dir.path() + "/*.*"),
              (std::set<QString>{".", "..", "a.txt", "B.TXT", "noext", "folder", "link"}));
    EXPECT_TRUE(listNames(dir.path() + "/*.zip").empty());
    // A search inside a missing folder yields no entries rather than an error.
    EXPECT_TRUE(listNames(dir.file("missing") + "/*").empty());

    FindData found;
    // A path without wildcards reports just that one entry.
    ASSERT_TRUE(WideFindFirst(dir.file("link"), found));
    EXPECT_EQ(found.fileName, "link");
    // A symlink to a folder carries both the reparse-point bit and the directory bit.
    EXPECT_TRUE(found.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(found.attributes & FILE_ATTRIBUTE_DIRECTORY);

    ASSERT_TRUE(WideFindFirst(dir.file("B.TXT"), found));
    EXPECT_EQ(found.size, 2);
    // A plain regular file carries exactly the archive bit.
    EXPECT_EQ(found.attributes, FILE_ATTRIBUTE_ARCHIVE);

    // Removing a link to a folder removes the link, never the folder it points to.
    outside.write("keep.txt", "k");
    EXPECT_TRUE(WideRemoveDirectory(dir.file("link")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("link")));
    EXPECT_TRUE(QFile::exists(outside.file("keep.txt")));
}

TEST(FileOps, AttributesAndDeletion)
{
    TestDir dir;
    const QString file = dir.write("ro.txt", "r");
    EXPECT_TRUE(WideSetFileAttributes(file, FILE_ATTRIBUTE_READONLY));
    FindData found;
    ASSERT_TRUE(WideFindFirst(file, found));
    EXPECT_TRUE(found.attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(WideSetFileAttributes(file, FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(WideFindFirst(file, found));
    // Setting only ARCHIVE clears READONLY, so the call replaces the attribute set rather than
    // adding to it.
    EXPECT_EQ(found.attributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(WideDeleteFile(file));
    EXPECT_FALSE(WideFileExists(file));

    const QString sub = dir.file("new");
    EXPECT_TRUE(WideCreateDirectory(sub));
    EXPECT_FALSE(WideCreateDirectory(sub)) << "an existing folder reports failure";
    // WideDeleteFile refuses a folder; only WideRemoveDirectory removes one.
    EXPECT_FALSE(WideDeleteFile(sub));
    EXPECT_TRUE(WideRemoveDirectory(sub));
}

TEST(FileOps, SizeBeyondFourGiB)
{
    TestDir dir;
    const QString file = dir.file("sparse.bin");
    const int fd = ::open(QFile::encodeName(file).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // (5 << 30) + 7 = 5368709127 bytes, well past the 32-bit range, so any truncated size count
    // would show.
    const qint64 size = (qint64(5) << 30) + 7;
    // ftruncate sets the length without writing the data, so the test never writes 5 GiB.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    EXPECT_EQ(FileSize64(file), size);
    FindData found;
    ASSERT_TRUE(WideFindFirst(file, found));
    EXPECT_EQ(found.size, size);
    // A missing file reports size 0.
    EXPECT_EQ(FileSize64(dir.file("missing")), 0);
}

TEST(FileOps, FolderDiskName)
{
    TestDir dir;
    dir.mkdir("Music Folder");
    EXPECT_EQ(FolderDiskName(dir.file("Music Folder")), "Music Folder");
    // A trailing slash is accepted here, unlike in WideDirectoryExists.
    EXPECT_EQ(FolderDiskName(dir.file("Music Folder/")), "Music Folder");
    EXPECT_EQ(FolderDiskName(dir.file("absent")), "");
    EXPECT_EQ(FolderDiskName(dir.write("Music Folder/song.mp3", "x")), "") << "a file is no folder";
    EXPECT_EQ(FolderDiskName(dir.file("Music*")), "") << "a pattern is no folder";
}

TEST(FileOps, PathTexts)
{
    struct Case {
        const char* path;
        const char* name;
        const char* ext;
        const char* extNoDot;
    };
    // "/a.b/c" shows that a dot in the folder part is ignored, ".hidden" is taken whole as the
    // extension, and "archive.tar.gz" yields only the last part.
    const Case cases[] = {
        {"/music/song.MP3", "song.MP3", ".MP3", "MP3"},
        {"/a.b/c", "c", "", ""},
        {"song", "song", "", ""},
        {"/x/.hidden", ".hidden", ".hidden", "hidden"},
        {"/x/archive.tar.gz", "archive.tar.gz", ".gz", "gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WideExtractFileName(c.path), c.name);
        EXPECT_EQ(WideExtractFileExt(c.path), c.ext);
        EXPECT_EQ(WideExtractFileExt(c.path, true), c.extNoDot);
    }
    // An empty path stays empty instead of becoming a lone separator.
    EXPECT_EQ(WideIncludeTrailingBackslash(""), "");
    EXPECT_EQ(WideIncludeTrailingBackslash("/a"), "/a/");
    EXPECT_EQ(WideIncludeTrailingBackslash("/a/"), "/a/");
    EXPECT_EQ(WideExcludeTrailingBackslash("/a/"), "/a");
    EXPECT_EQ(WideExcludeTrailingBackslash("/a"), "/a");
    EXPECT_EQ(WideExtractFilePath("/a/b.txt"), "/a/");

    EXPECT_EQ(LongPathForm(R"(\\server\share\f.txt)"), R"(\\?\UNC\server\share\f.txt)");
    EXPECT_EQ(LongPathForm(R"(C:\x\f.txt)"), R"(\\?\C:\x\f.txt)");
}

// Qt's file dialogs hand back "caf\uFFFD" for a Latin-1 "caf\xe9": the real name is found
// again, in the folder and file parts alike, unless two names read the same.
TEST(FileOps, RecoverLossyPathFindsTheNameOnDisk)
{
    TestDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    ASSERT_EQ(::mkdir((root + "/caf\xe9").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/caf\xe9/twins").constData(), 0755), 0);
    // In twins, a\xe9 and a\xe8 both read as 'a' plus U+FFFD after a lossy decode, which makes the
    // file part ambiguous.
    for (const QByteArray& file : {QByteArray("/caf\xe9/r\xe9sum\xe9.txt"), QByteArray("/caf\xe9/twins/a\xe9"),
                                  QByteArray("/caf\xe9/twins/a\xe8")}) {
        const int fd = ::open((root + file).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // lossy decodes the raw bytes as UTF-8, so each lone \xe9 becomes U+FFFD; exact uses
    // DecodeFileName, which keeps the bytes recoverable.
    const auto lossy = [&](const QByteArray& tail) { return QString::fromUtf8(root + tail); };
    const auto exact = [&](const QByteArray& tail) { return DecodeFileName(root + tail); };

    const QString resume = RecoverLossyPath(lossy("/caf\xe9/r\xe9sum\xe9.txt"));
    EXPECT_EQ(resume, exact("/caf\xe9/r\xe9sum\xe9.txt"));
    EXPECT_TRUE(WideFileExists(resume));
    EXPECT_EQ(RecoverLossyPath(lossy("/caf\xe9")), exact("/caf\xe9"));
    // Two names that read alike: the folder part is still recovered, the file part is not.
    EXPECT_EQ(RecoverLossyPath(lossy("/caf\xe9/twins/a\xe9")), exact("/caf\xe9/twins/") + QString::fromUtf8("a\xe9"));
    // Nothing to recover, or nothing like it on disk: the path as it came.
    EXPECT_EQ(RecoverLossyPath(dir.path() + "/plain"), dir.path() + "/plain");
    // No matching entry exists on disk, so the lossy text comes back unchanged.
    EXPECT_EQ(RecoverLossyPath(lossy("/gone\xe9")), lossy("/gone\xe9"));
}

namespace {

// The id of a process that has ended (and been reaped).
pid_t EndedProcessId()
{
    // The child exits at once and waitpid reaps it, so the id returned belongs to no live process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

QByteArray Content(const QString& path)
{
    QFile f(path);
    // Returns "<missing>" instead of empty bytes, so a deleted file never compares equal to empty
    // content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(FileOps, AFullDiskKeepsTheOldFileAndSaysWhy)
{
    // A disk of 256 * 1024 bytes is small enough for Fill to use up quickly.
    SmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.Ok()) << disk.error().toStdString();
    const QString target = disk.file(QStringLiteral("settings.ini"));
    const QByteArray old = "[Settings]\nCustomSize=700\n";
    ASSERT_TRUE(WriteWholeFile(target, old));
    disk.Fill();
    // Below and above the buffer sizes of buffered writers: both must fail, not vanish.
    for (const qsizetype size : {qsizetype(1), qsizetype(100), qsizetype(64 * 1024)}) {
        SCOPED_TRACE(size);
        QString error;
        EXPECT_FALSE(WriteWholeFile(target, QByteArray(size, 'x'), &error));
        // The error text carries the system message for a full disk.
        EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
        // ReplaceWholeFile returns the errno value itself instead of a bool.
        EXPECT_EQ(ReplaceWholeFile(target, QByteArray(size, 'x')), ENOSPC);
        EXPECT_EQ(Content(target), old);
        // Only the filler and the original file remain, so a failed write leaves no temporary file
        // behind.
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral(".filler"), QStringLiteral("settings.ini")}));
    }
}

TEST(FileOps, TemporariesOfEndedWritersAreRemovedAndNothingElse)
{
    TestDir dir;
    // The ended id stands for a writer that is gone; the parent's id stands for a writer still
    // alive.
    const QByteArray ended = QByteArray::number(EndedProcessId());
    const QByteArray living = QByteArray::number(::getppid());
    // Names follow "<target>.tmp<pid>.<counter>": counters 0 and 17 qualify, while 100, x, a
    // missing counter, a missing pid or a missing target name do not.
    const struct {
        QString name;
        bool removed;
    } files[] = {
        {"CD 1.pwp.tmp" + ended + ".0", true},
        {"list.txt.tmp" + ended + ".17", true},
        {"CD 2.pwp.tmp" + living + ".0", false}, // its writer may still be writing
        {"CD 3.pwp.tmp" + ended + ".x", false},
        {"CD 4.pwp.tmp" + ended + ".100", false},
        {".tmp" + ended + ".0", false},          // no target name
        {"notes.tmp" + ended, false},
        {"CD 5.pwp.tmp.0", false},
        {QStringLiteral("CD 6.pwp"), false},
    };
    for (const auto& f : files)
        dir.write(f.name, "x");
    // Links, folders and other users' files of the same pattern stay.
    const QString link = dir.file("a.pwp.tmp" + ended + ".1");
    ASSERT_EQ(::symlink("CD 6.pwp", QFile::encodeName(link).constData()), 0);
    dir.mkdir("b.pwp.tmp" + ended + ".1");
    const QString foreign = dir.write("c.pwp.tmp" + ended + ".1", "x");
    // Only root can chown, so only as root does the file belong to another owner; otherwise it
    // stays ours and is removed.
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);

    // Two listed files are removed, plus c.pwp… when it stays ours, which gives 3; as root the
    // count is 2.
    EXPECT_EQ(RemoveStaleTemporaries(dir.path()), root ? 2 : 3);
    for (const auto& f : files)
        EXPECT_EQ(QFileInfo::exists(dir.file(f.name)), !f.removed) << f.name.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.file("b.pwp.tmp" + ended + ".1")).isDir());
    EXPECT_EQ(QFileInfo::exists(foreign), root); // without root it is ours, and goes

    // The first save into a folder clears it; the file saved is untouched.
    TestDir other;
    const QString stale = other.write("CD 1.pwp.tmp" + ended + ".0", QByteArray(1000, 'x'));
    // WriteWholeFile clears stale temporaries in the folder it writes into.
    ASSERT_TRUE(WriteWholeFile(other.file(QStringLiteral("CD 2.pwp")), "new"));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_EQ(Content(other.file(QStringLiteral("CD 2.pwp"))), QByteArray("new"));
}
