// "Leave room for the file system": media planned by fardello-pack give images pyreburn can
// write within their capacity; planned by bytes alone, the first medium does not fit.

#include "burnfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

using namespace fardello;
using namespace fardello::burntest;

namespace {

// Folders of small files (1 byte to 5 KiB) with names of the given length; answers the folders.
QStringList SmallFiles(const TestDir& dir, int folders, int perFolder, int nameLength,
                       int folderNameLength)
{
    QStringList made;
    quint32 seed = 12345;
    const QByteArray data(5120, 'd');
    for (int f = 0; f < folders; ++f) {
        const QString folder = dir.mkdir(QStringLiteral("tree/%1")
                                             .arg(f, 3, 10, QLatin1Char('0'))
                                             .leftJustified(folderNameLength, 'g'));
        const QByteArray base = QFile::encodeName(folder) + '/';
        for (int i = 0; i < perFolder; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int size = 1 + int((seed >> 8) % 5120);
            const QByteArray name =
                QByteArray::number(f * perFolder + i).leftJustified(nameLength, 'n');
            const int fd =
                ::open((base + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(::write(fd, data.constData(), size_t(size)), size);
            ::close(fd);
        }
        made << folder;
    }
    return made;
}

// Packs the folders on media of capacity bytes and answers the project files written.
QStringList Plan(const TestDir& dir, const QStringList& folders, qint64 capacity, bool room,
                 const QString& into)
{
    dir.mkdir(into);
    QStringList args{"--size", QString::number(capacity), "--save-project", dir.file(into)};
    if (room)
        args << "--fs-room";
    const Outcome pack = RunProgram(BuiltProgram("src/cli/fardello-pack"), args + folders);
    EXPECT_EQ(pack.code, 0) << pack.err.toStdString();
    QStringList projects;
    for (const QString& name :
         QDir(dir.file(into)).entryList({"CD *.pwp"}, QDir::Files, QDir::Name))
        projects << dir.file(into + '/' + name);
    return projects;
}

// Every image pyreburn writes fits the capacity.
void ExpectEveryImageFits(const QStringList& projects, qint64 capacity)
{
    for (const QString& project : projects) {
        QString iso = project;
        iso.replace(".pwp", ".iso");
        const Outcome r = RunPyreburn(
            {"/datafl", project, "/isoonly=" + iso, "/capacity=" + QString::number(capacity)});
        EXPECT_EQ(r.code, 0) << project.toStdString() << ": " << r.err.toStdString();
        EXPECT_LE(QFileInfo(iso).size(), capacity) << iso.toStdString();
        QFile::remove(iso);
    }
}

TEST(FileSystemRoomFit, TwentyThousandSmallFilesFitTheirMediaOnlyWithRoomLeft)
{
    QElapsedTimer clock;
    clock.start();
    TestDir dir;
    const QStringList folders = SmallFiles(dir, 100, 200, 8, 3);
    const qint64 capacity = 32 * 1024 * 1024;

    const QStringList planned = Plan(dir, folders, capacity, true, "room");
    EXPECT_GE(planned.size(), 2);
    ExpectEveryImageFits(planned, capacity);

    // By bytes alone the same files go on fewer media, and the first one does not fit.
    const QStringList byBytes = Plan(dir, folders, capacity, false, "bytes");
    ASSERT_FALSE(byBytes.isEmpty());
    EXPECT_LT(byBytes.size(), planned.size());
    const Outcome refused =
        RunPyreburn({"/datafl", byBytes.first(), "/isoonly=" + dir.file("bytes/CD 0.iso"),
                     "/capacity=" + QString::number(capacity)});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(
        "but the medium holds 33554432 bytes. Turn on \"Leave room for the file system\""))
        << refused.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file("bytes/CD 0.iso")));
    std::printf("[ timing   ] 20,000 files made, planned twice and burnt to images in %lld ms\n",
                static_cast<long long>(clock.elapsed()));
}

TEST(FileSystemRoomFit, LongNamesInLongFoldersFitToo)
{
    // The allowances' worst case: long names in long-named folders. (Some folders of many long
    // names make xorriso 1.5.4 fail to write any image at all; these sizes are not among them.)
    TestDir dir;
    const QStringList folders = SmallFiles(dir, 8, 150, 180, 180);
    const qint64 capacity = 2 * 1024 * 1024;
    const QStringList planned = Plan(dir, folders, capacity, true, "room");
    EXPECT_GE(planned.size(), 2);
    ExpectEveryImageFits(planned, capacity);
}

} // namespace
