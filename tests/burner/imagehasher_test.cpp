// The hasher that reads an image back behind its writer, on images real xorriso writes.

#include "burner/burnfixture.h"
#include "burner/imagehasher.h"
#include "burner/xorrisotext.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <chrono>
#include <future>

namespace fardello {
namespace {

using namespace burntest;

archive::Md5 Md5Of(const QByteArray& data)
{
    const QByteArray sum = QCryptographicHash::hash(data, QCryptographicHash::Md5);
    archive::Md5 md5{};
    std::copy(sum.begin(), sum.end(), md5.begin());
    return md5;
}

QByteArray Noise(qsizetype bytes, quint32 seed)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& c : data)
        c = char(random.generate());
    return data;
}

// Tells when the hasher is done, and whether it told more than once.
struct DoneSignal {
    std::promise<void> promise;
    std::atomic<int> calls{0};
    ImageHasher::Done Callback()
    {
        return [this] {
            if (calls++ == 0)
                promise.set_value();
        };
    }
    bool Wait() { return promise.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready; }
};

class ImageHasherTest : public ::testing::Test {
  protected:
    int OpenImage(const QString& path)
    {
        if (!QFileInfo::exists(path))
            dir.write(QFileInfo(path).fileName(), {});
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        return fd;
    }
    void TearDown() override
    {
        if (fd >= 0)
            ::close(fd);
    }
    TestDir dir;
    int fd = -1;
};

// Followed while xorriso writes it, the image gives every file's data once (hard links share
// theirs, empty files have none), with the MD5 of its source, across folders of many names.
TEST_F(ImageHasherTest, FollowsAnImageAsXorrisoWritesIt)
{
    QHash<QString, QByteArray> sources{
        {"a.bin", Noise(300 * 1024 + 7, 1)},
        {"sub/deep/b.bin", Noise(3 * 1024 * 1024, 2)},
        {"empty", {}},
    };
    for (int i = 0; i < 60; ++i)
        sources.insert(QStringLiteral("many/a rather long name to fill the blocks %1.txt").arg(i),
                       Noise(1 + i * 97, quint32(10 + i)));
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        dir.write("src/" + it.key(), it.value());
    ASSERT_EQ(::link(QFile::encodeName(dir.file("src/a.bin")).constData(),
                     QFile::encodeName(dir.file("src/a link")).constData()),
              0);
    sources.insert("a link", sources.value("a.bin"));

    const QString iso = dir.file("x.iso");
    DoneSignal done;
    ImageHasher hasher(OpenImage(iso), done.Callback());
    // As the burner writes: the volume descriptors at the start, not at the end.
    const Outcome wrote = RunProgram("xorriso", {"-no_rc", "-md5", "on", "-hardlinks", "on",
                                                 "-compliance", "no_emul_toc", "-outdev", "stdio:" + iso, "-map", dir.file("src"),
                                                 "/src", "-commit", "-end"});
    ASSERT_EQ(wrote.code, 0) << wrote.err.toStdString();
    hasher.Complete(2);
    ASSERT_TRUE(done.Wait());
    EXPECT_TRUE(hasher.Error().isEmpty()) << hasher.Error().constData();

    QHash<QPair<qint64, qint64>, archive::Md5> found;
    for (size_t i = 0; i < hasher.Pieces().size(); ++i) {
        ASSERT_EQ(hasher.Pieces()[i].spans.size(), 1u);
        ASSERT_TRUE(hasher.Results()[i]);
        found.insert(hasher.Pieces()[i].spans.front(), *hasher.Results()[i]);
    }
    const Outcome listed = RunProgram("xorriso", {"-no_rc", "-indev", "stdio:" + iso, "-find", "/",
                                                  "-type", "f", "-exec", "report_lba", "--"});
    QSet<QPair<qint64, qint64>> used;
    int files = 0;
    for (const QString& line : listed.out.split('\n')) {
        const auto extent = ParseXorrisoLba(line.toUtf8());
        if (!extent)
            continue;
        ++files;
        const QByteArray data = sources.value(QString::fromUtf8(extent->path.mid(5)), "missing");
        ASSERT_EQ(extent->bytes, data.size()) << extent->path.constData();
        if (data.isEmpty())
            continue;
        const QPair<qint64, qint64> span{extent->lba * 2048, extent->bytes};
        ASSERT_TRUE(found.contains(span)) << extent->path.constData();
        EXPECT_EQ(found.value(span), Md5Of(data)) << extent->path.constData();
        used.insert(span);
    }
    EXPECT_EQ(files, sources.size());
    EXPECT_EQ(used.size(), found.size()) << "pieces that are no file's data";
    EXPECT_EQ(done.calls, 1);
}

// Given pieces are hashed across their spans in order; one beyond the end of the complete
// image has no MD5 and says why; data that is no image has no files to find.
TEST_F(ImageHasherTest, HashesGivenPiecesAndTellsWhatCannotBeRead)
{
    const QByteArray data = Noise(10000, 3);
    const QString path = dir.write("data", data);
    {
        DoneSignal done;
        ImageHasher hasher(OpenImage(path),
                           {ImagePiece{{{0, 10}, {20, 5}}}, ImagePiece{{{9990, 20}}},
                            ImagePiece{{{4096, 5904}}}},
                           2, done.Callback());
        ASSERT_TRUE(done.Wait());
        ASSERT_EQ(hasher.Results().size(), 3u);
        EXPECT_EQ(hasher.Results()[0], Md5Of(data.mid(0, 10) + data.mid(20, 5)));
        EXPECT_FALSE(hasher.Results()[1]);
        EXPECT_EQ(hasher.Results()[2], Md5Of(data.mid(4096)));
        EXPECT_TRUE(hasher.Error().contains("ends at byte 10000")) << hasher.Error().constData();
    }
    {
        DoneSignal done;
        ImageHasher hasher(fd, done.Callback());
        hasher.Complete(1);
        ASSERT_TRUE(done.Wait());
        EXPECT_TRUE(hasher.Pieces().empty());
    }
}

// A writer that never comes: the hasher waits, and stopping it ends the wait without a word.
TEST_F(ImageHasherTest, StopsWhileWaitingForTheWriter)
{
    DoneSignal done;
    {
        ImageHasher hasher(OpenImage(dir.file("never.iso")), done.Callback());
        QThread::msleep(50);
    }
    EXPECT_EQ(done.calls, 0);
}

} // namespace
} // namespace fardello
