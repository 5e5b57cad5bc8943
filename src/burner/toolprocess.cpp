/*
 * Wraps a QProcess for one external tool. One output stream is cut into Line signals; the other
 * goes raw to OnRaw, or is cut into lines too. The end is reported once through Ended. Start
 * resets the per-run state so that an object can run again, Stop escalates from SIGTERM to a kill,
 * and destruction kills a tool that is still running.
 */
#include "burner/toolprocess.h"

#include "burner/burntexts.h"

#include <QTimer>
#include <csignal>
#include <sys/prctl.h>

namespace fardello {

ToolProcess::ToolProcess(QObject* parent, Lines lines) : QObject(parent), m_lines(lines)
{
    // A burner killed outright must not leave a tool writing on.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    auto lineStream = [this] {
        return m_lines == Lines::StandardOutput ? m_process.readAllStandardOutput()
                                                : m_process.readAllStandardError();
    };
    auto rawStream = [this] {
        return m_lines == Lines::StandardOutput ? m_process.readAllStandardError()
                                                : m_process.readAllStandardOutput();
    };
    // Which stream is the line stream picks the signal each handler follows, so the two handlers
    // never read the same stream.
    auto lineSignal = m_lines == Lines::StandardOutput ? &QProcess::readyReadStandardOutput
                                                       : &QProcess::readyReadStandardError;
    auto rawSignal = m_lines == Lines::StandardOutput ? &QProcess::readyReadStandardError
                                                      : &QProcess::readyReadStandardOutput;
    connect(&m_process, lineSignal, this,
            [this, lineStream] { ReadLines(m_pendingLines, lineStream()); });
    connect(&m_process, rawSignal, this, [this, rawStream] {
        const QByteArray bytes = rawStream();
        if (OnRaw)
            OnRaw(bytes);
        else
            ReadLines(m_pendingOther, bytes);
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // m_ended keeps Ended to a single emission, whichever of the two signals comes first.
        if (error == QProcess::FailedToStart && !m_ended) {
            m_ended = true;
            emit Ended(false, -1, true);
        }
    });
    connect(&m_process, &QProcess::finished, this,
            [this, lineStream, rawStream](int code, QProcess::ExitStatus status) {
                // Whatever is still buffered is read first; then any unterminated last line of
                // either stream is emitted before Ended.
                ReadLines(m_pendingLines, lineStream());
                const QByteArray rest = rawStream();
                if (OnRaw)
                    OnRaw(rest);
                else
                    ReadLines(m_pendingOther, rest);
                for (QByteArray* pending : {&m_pendingLines, &m_pendingOther})
                    if (!pending->isEmpty())
                        emit Line(std::exchange(*pending, QByteArray()));
                if (m_ended)
                    return;
                m_ended = true;
                emit Ended(status == QProcess::NormalExit, code, false);
            });
}

ToolProcess::~ToolProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

void ToolProcess::Start(const QString& program, const QStringList& arguments)
{
    m_pendingLines.clear();
    m_pendingOther.clear();
    m_ended = false;
    m_process.start(program, arguments);
}

void ToolProcess::PipeTo(ToolProcess& next)
{
    // Qt needs this set before either process starts in order to connect the pipe.
    m_process.setStandardOutputProcess(&next.m_process);
}

void ToolProcess::Write(const QByteArray& bytes)
{
    m_process.write(bytes);
}

void ToolProcess::CloseInput()
{
    m_process.closeWriteChannel();
}

void ToolProcess::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The kill comes three seconds later, and only if the tool still runs. The timer is tied to
    // this object, so it does not fire once the object is gone.
    QTimer::singleShot(3000, this, [this] {
        if (m_process.state() != QProcess::NotRunning)
            m_process.kill();
    });
}

bool ToolProcess::Running() const
{
    return m_process.state() != QProcess::NotRunning;
}

void ToolProcess::ReadLines(QByteArray& pending, const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    pending += chunk;
    qsizetype start = 0;
    // Both "\r\n" and a lone "\r" end a line, and the empty piece between "\r" and "\n" is
    // skipped: "a\r\nb" emits "a" and keeps "b" pending.
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const char c = pending[i];
        if (c != '\n' && c != '\r')
            continue;
        if (i > start)
            emit Line(pending.mid(start, i - start));
        start = i + 1;
    }
    // Only the unterminated tail stays for the next chunk.
    pending.remove(0, start);
}

QString ToolFailureText(const QString& tool, const QStringList& problems, bool normalExit,
                        int exitCode, bool failedToStart)
{
    if (failedToStart)
        return BurnText("%1 could not be started. Is it installed?").arg(tool);
    // At most the last three problem lines: of five, the third to the fifth.
    if (!problems.isEmpty())
        return problems.mid(std::max<qsizetype>(0, problems.size() - 3)).join(QLatin1Char('\n'));
    if (!normalExit)
        return BurnText("%1 stopped unexpectedly.").arg(tool);
    if (exitCode == 0)
        return BurnText("%1 ended without finishing its work.").arg(tool);
    return BurnText("%1 failed (exit code %2).").arg(tool).arg(exitCode);
}

} // namespace fardello
