#include "support/tempdir.h"
#include "util/runningmarker.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace fardello;

namespace {

class RunningMarkerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved = qgetenv("XDG_RUNTIME_DIR");
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved); }

    TestDir dir;
    QByteArray saved;
};

TEST_F(RunningMarkerTest, HeldFromAcquireToReleaseAndNeverTwice)
{
    EXPECT_EQ(RunningMarkerPath(), dir.file("PYREBURN_RUNNING"));
    EXPECT_FALSE(RunningMarkerHeld());
    {
        RunningMarker first;
        ASSERT_TRUE(first.Acquire());
        EXPECT_TRUE(first.Held());
        EXPECT_TRUE(RunningMarkerHeld());
        // A second burner gives up once its wait is over.
        RunningMarker second;
        EXPECT_FALSE(second.Acquire(50));
        EXPECT_FALSE(second.Held());
        // Probing does not take the marker away from its holder.
        EXPECT_TRUE(RunningMarkerHeld());
        first.Release();
        EXPECT_FALSE(RunningMarkerHeld());
        EXPECT_TRUE(second.Acquire(0));
    }
    // Gone with its owner.
    EXPECT_FALSE(RunningMarkerHeld());
}

TEST_F(RunningMarkerTest, ARuntimeFolderOthersCanEnterIsNotUsed)
{
    // A runtime folder open to other users could let them hold or plant the marker.
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(dir.mkdir("tmp")));
    const QString folder = RuntimeFolder();
    qputenv("TMPDIR", savedTmp);
    EXPECT_TRUE(folder.startsWith(dir.file("tmp/fardello-runtime-"))) << folder.toStdString();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}

} // namespace
