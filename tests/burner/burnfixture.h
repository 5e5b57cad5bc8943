#pragma once

// Shared by the burner tests: projects written by the program's own writer, and the real
// pyreburn run in batch mode.

#include "app/core/resultset.h"
#include "support/tempdir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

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

inline Outcome RunPyreburn(const QStringList& args, int timeoutMs = 120000)
{
    return RunProgram(Pyreburn(), args, timeoutMs);
}

} // namespace fardello::burntest
