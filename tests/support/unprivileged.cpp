/*
 * As root, runs only the current gtest test again in a child process, started through setpriv as
 * user nobody and group nogroup with the supplementary groups cleared. The child's exit and output
 * become expectations of the calling test. The child is a copy of this test program in a fresh
 * temporary folder that others may enter. Any other user gets false and runs the test body itself,
 * as the child does.
 */
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

bool RanAsUnprivileged()
{
    // Inside the child the effective user is no longer 0, so the test body runs there instead of
    // starting yet another child.
    if (::geteuid() != 0)
        return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The build tree may lie where "nobody" cannot go: a copy of the program in a folder it can.
    QTemporaryDir copy;
    const QString program = copy.path() + QStringLiteral("/test");
    // /proc/self/exe leads to the running binary. Its folder becomes rwx for the owner and r-x for
    // others, so nobody can enter it and start the copy.
    const bool copied = QFile::copy(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), program)
        && QFile::setPermissions(copy.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther)
        && QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther);
    EXPECT_TRUE(copied) << "cannot copy the test program to " << program.toStdString();
    // True even when the copy failed, so the caller returns instead of running the test as root.
    if (!copied)
        return true;
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    // Away from root's home and working folder, which "nobody" may not read.
    run.setWorkingDirectory(QDir::tempPath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QDir::tempPath());
    run.setProcessEnvironment(env);
    // The filter names exactly this test, e.g.
    // --gtest_filter=ArchiveTest.FindShowsTheFilesOnTheMediaAsTheUserTypes.
    run.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
               QStringLiteral("--"), program,
               QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    // Waits up to two minutes for the child.
    const bool finished = run.waitForFinished(120000);
    const QString said = QString::fromLocal8Bit(run.readAll());
    EXPECT_TRUE(finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0)
        << "as the user nobody:\n" << said.toStdString();
    // A filter that matched nothing also ends with 0.
    EXPECT_TRUE(said.contains(QStringLiteral("[  PASSED  ] 1 test."))) << said.toStdString();
    // The copy and its folder go when the QTemporaryDir leaves scope here.
    return true;
}
