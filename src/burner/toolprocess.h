#pragma once

// One external tool (xorriso, cdrskin, ffmpeg) run with an argument vector, its output cut into
// whole lines. The tool is told to stop when the burner dies, and a missing tool is an outcome
// the caller checks, not a crash.

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <functional>

namespace fardello {

class ToolProcess : public QObject {
    Q_OBJECT
  public:
    // Which output is cut into lines; the other one (raw) is handed over as it comes.
    enum class Lines { StandardOutput, StandardError };

    explicit ToolProcess(QObject* parent = nullptr, Lines lines = Lines::StandardOutput);
    ~ToolProcess() override;

    void Start(const QString& program, const QStringList& arguments);
    // Sends the standard output of this tool (started after this call) to next's input.
    void PipeTo(ToolProcess& next);
    void Write(const QByteArray& bytes);
    void CloseInput();
    // Asks the tool to stop (SIGTERM), then kills it if it lingers.
    void Stop();
    bool Running() const;

    // The other stream's bytes (ffmpeg's decoded audio); its lines are ignored when this is set.
    std::function<void(const QByteArray&)> OnRaw;

  signals:
    // A whole line, without its end; a carriage return ends a line too (progress lines).
    void Line(const QByteArray& line);
    // The tool ended: normally with an exit code, or it could not start or crashed
    // (failedToStart says which: then the program is missing or not executable).
    void Ended(bool normalExit, int exitCode, bool failedToStart);

  private:
    void ReadLines(QByteArray& pending, const QByteArray& chunk);

    QProcess m_process;
    Lines m_lines;
    // Each stream keeps its own unfinished line.
    QByteArray m_pendingLines;
    QByteArray m_pendingOther;
    bool m_ended = false;
};

// The error text of a tool that ended badly: its last problem lines, else its exit code. A tool
// that ended with 0 but left its work undone is said to have done so, never "exit code 0".
QString ToolFailureText(const QString& tool, const QStringList& problems, bool normalExit,
                        int exitCode, bool failedToStart);

} // namespace fardello
