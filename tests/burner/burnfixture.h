#pragma once

// Shared by the burner tests: projects written by the program's own writer, and the real
// pyreburn run in batch mode.

#include "app/core/resultset.h"
#include "support/tempdir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fardello::burntest {

// One medium of a results tree: files under backslash-separated group paths ("" for the
// top), empty groups, then written as "CD 0.pwp" into a folder.
class Medium {
  public:
    explicit Medium(int mode = DataMode) : m_results(mode)
    {
        m_medium = m_results.FindOrCreatePath("CD 1");
    }
    void File(const QString& groups, const QString& path)
    {
        m_results.Tree().AddChild(Group(groups), path);
    }
    void EmptyGroup(const QString& groups, const QString& name)
    {
        m_results.Tree().AddChild(Group(groups), name);
    }
    // The project file's path.
    QString Write(const QString& folder) const
    {
        QString error;
        EXPECT_TRUE(m_results.WriteProjectFiles(folder + '/', "CD %d.pwp", "1.0.0.1", &error))
            << error.toStdString();
        return folder + "/CD 0.pwp";
    }

  private:
    TreeNode* Group(const QString& groups)
    {
        return groups.isEmpty() ? m_medium : m_results.FindOrCreatePath("CD 1\\" + groups);
    }
    ResultSet m_results;
    TreeNode* m_medium;
};

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

inline QString BuiltProgram(const char* relative)
{
    return qEnvironmentVariable("FARDELLO_BUILD_DIR") + QLatin1Char('/') + QLatin1String(relative);
}

inline QString Pyreburn()
{
    return BuiltProgram("src/app/ui/pyreburn");
}

inline QProcessEnvironment BatchEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C.UTF-8");
    return env;
}

inline Outcome RunProgram(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessEnvironment(BatchEnvironment());
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end in time";
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Runs the event loop until done() holds, at most ms milliseconds; answers done().
template <typename F> bool WaitFor(F&& done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// The burner records every medium it writes: a test that does not name a catalog gets one of
// the test program's own, not the one beside the built burner.
inline QString TestCatalog()
{
    static const TestDir catalogs;
    return catalogs.file(QStringLiteral("catalog.sqlite"));
}

inline QStringList WithCatalog(QStringList args)
{
    if (!args.contains(QStringLiteral("--catalog")))
        args << QStringLiteral("--catalog") << TestCatalog();
    return args;
}

inline Outcome RunPyreburn(const QStringList& args, int timeoutMs = 120000)
{
    return RunProgram(Pyreburn(), WithCatalog(args), timeoutMs);
}

// pyreburn with arguments that are bytes, such as paths that are not UTF-8 (a QProcess would
// hand them over as UTF-8 text): through a script that holds them as they are.
inline Outcome RunPyreburnBytes(const QString& folder, const QList<QByteArray>& args)
{
    QByteArray script = "exec '" + QFile::encodeName(Pyreburn()) + "'";
    QList<QByteArray> words = args;
    if (!words.contains("--catalog"))
        words << "--catalog" << QFile::encodeName(TestCatalog());
    for (QByteArray a : words)
        script += " '" + a.replace("'", "'\\''") + "'";
    const QString file = folder + QStringLiteral("/run.sh");
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(script + '\n');
    out.close();
    return RunProgram(QStringLiteral("sh"), {file});
}

// Reads a file by the bytes of its name (names that are not UTF-8 included).
inline QByteArray ReadBytes(const QByteArray& path)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<missing>");
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

inline void WriteBytes(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

// Qt cannot name what is not UTF-8, so such trees are removed by the shell's tool.
inline void RemoveTree(const QString& path)
{
    QProcess::execute("rm", {"-rf", "--", path});
}

// Extracts a medium (an image file, or "stdio:" and a pseudo drive) with xorriso and compares
// each expected file (its path on the medium, its bytes) with what came out in folder into.
inline void ExpectMediumHolds(const QString& medium, const QString& into,
                              const QList<std::pair<QByteArray, QByteArray>>& expected)
{
    const Outcome x = RunProgram(
        "xorriso", {"-no_rc", "-osirrox", "on", "-indev", medium, "-extract", "/", into});
    ASSERT_EQ(x.code, 0) << x.err.toStdString();
    const QByteArray root = QFile::encodeName(into);
    for (const auto& [path, data] : expected)
        EXPECT_EQ(ReadBytes(root + path), data) << path.constData();
}

} // namespace fardello::burntest
