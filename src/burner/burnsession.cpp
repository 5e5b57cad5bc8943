/*
 * Runs a burn without a window. It reads the project and checks that its kind matches the switch
 * given. It refuses the project if it has any problems or nothing to write, and picks the drive
 * when none was named. It then builds the matching job and prints the job's signals to stdout and
 * stderr. Finally it runs the Qt event loop until the job reports Finished and returns the exit
 * code that the job earned.
 */
#include "burner/burnsession.h"

#include "app/core/formatting.h"
#include "app/core/media.h"
#include "burner/audiojob.h"
#include "burner/burntexts.h"
#include "burner/datajob.h"
#include "burner/drives.h"
#include "util/namecodec.h"

#include <QCoreApplication>
#include <QTimer>

namespace fardello {

std::optional<BurnProject> LoadForBurn(const BurnRequest& request, QString& error)
{
    std::optional<BurnProject> project = ReadBurnProject(request.project, error);
    if (!project)
        return std::nullopt;
    const bool audioProject = project->mode == AudioMode;
    // An audio project given with /datafl, or a data project given with /cdaudio, is refused
    // before any job is built.
    if (audioProject != (request.kind == BurnRequest::Audio)) {
        error = audioProject ? BurnText("%1 is an audio CD project: burn it with /cdaudio.")
                                   .arg(request.project)
                             : BurnText("%1 is a data disc project: burn it with /datafl.")
                                   .arg(request.project);
        return std::nullopt;
    }
    return project;
}

std::unique_ptr<BurnJob> MakeBurnJob(const BurnRequest& request, BurnProject project,
                                     const QString& drive)
{
    if (request.kind == BurnRequest::Audio) {
        AudioJobOptions o;
        o.isoOnly = request.isoOnly;
        o.drive = drive;
        o.capacity = request.capacity;
        o.projectPath = request.project;
        o.catalog = request.catalog;
        // Fields left unset in the options, such as the ffmpeg and cdrskin program names, keep
        // their defaults.
        return std::make_unique<AudioJob>(std::move(project), o);
    }
    DataJobOptions o;
    o.projectPath = request.project;
    o.isoOnly = request.isoOnly;
    o.drive = drive;
    o.capacity = request.capacity;
    o.catalog = request.catalog;
    return std::make_unique<DataJob>(std::move(project), o);
}

QString DescribeProject(const BurnRequest& request, const BurnProject& project)
{
    const qint64 count = qint64(project.files.size());
    if (request.kind == BurnRequest::Audio)
        return BurnCount(count, "Audio CD: %1 track", "Audio CD: %1 tracks");
    return BurnCount(count, "Data disc: %1 file, %2", "Data disc: %1 files, %2")
        .arg(FormatSize(project.TotalBytes()));
}

bool NothingToWrite(const BurnProject& project)
{
    // Symbolic links do not count here: a data project that holds only links has nothing to write.
    return project.files.empty() && project.emptyFolders.empty();
}

namespace {

void Print(std::FILE* f, const QString& text)
{
    // Names keep the bytes they have on disk.
    const QByteArray bytes = EncodeFileName(text) + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    // The flush makes each line appear at once, even when stdout is a pipe and each progress line
    // must reach whoever reads it as it comes.
    std::fflush(f);
}

} // namespace

int RunBatch(const BurnRequest& request, std::FILE* out, std::FILE* err,
             const std::function<void(BurnJob*)>& started, QString* outcome)
{
    // Every failure follows the same path: the reason goes to stderr with the program's name and
    // into outcome, and the exit code is BurnExitFailed.
    auto fail = [err, outcome](const QString& reason) {
        Print(err, QStringLiteral("pyreburn: ") + reason);
        if (outcome)
            *outcome = reason;
        return int(BurnExitFailed);
    };
    QString error;
    std::optional<BurnProject> project = LoadForBurn(request, error);
    if (!project)
        return fail(error);
    // A single problem refuses the whole project; each problem is printed on its own indented line
    // under the heading.
    if (!project->problems.isEmpty())
        return fail(BurnText("%1 cannot be burnt as it stands:").arg(request.project) +
                    QStringLiteral("\n  ") + project->problems.join(QStringLiteral("\n  ")));
    if (NothingToWrite(*project))
        return fail(BurnText("The project holds nothing to write."));

    QString drive = request.drive;
    // A drive is looked for only when burning with none named. Exactly one burner found is used,
    // and zero or several found end the job, naming the candidates.
    if (request.isoOnly.isEmpty() && drive.isEmpty()) {
        const std::vector<XorrisoDrive> drives = ListDrives(error);
        if (!error.isEmpty())
            return fail(error);
        if (drives.empty())
            return fail(BurnText("No drive that can burn was found."));
        if (drives.size() > 1) {
            QStringList names;
            for (const XorrisoDrive& d : drives)
                names << d.address + QStringLiteral(" (") + d.description + QLatin1Char(')');
            return fail(BurnText("Several drives were found; choose one with --drive: %1")
                            .arg(names.join(QStringLiteral(", "))));
        }
        drive = drives.front().address;
    }

    Print(out, DescribeProject(request, *project));
    std::unique_ptr<BurnJob> job = MakeBurnJob(request, std::move(*project), drive);
    int exitCode = BurnExitFailed;
    // The starting value of -2 matches no percent, not even the -1 of an untellable step, so the
    // first report is always printed.
    int shown = -2;
    QString shownText;
    QObject::connect(job.get(), &BurnJob::Progress, [&](int percent, const QString& text) {
        if (percent == shown && text == shownText)
            return;
        shown = percent;
        shownText = text;
        // Example: percent 42 with "Writing" prints " 42% Writing", because the percent is padded
        // to three places; a negative percent prints the text alone.
        Print(out, percent < 0 ? text : QStringLiteral("%1% %2").arg(percent, 3).arg(text));
    });
    QObject::connect(job.get(), &BurnJob::Note,
                     [&](const QString& line) { Print(out, QStringLiteral("  ") + line); });
    QObject::connect(job.get(), &BurnJob::NotRecorded,
                     [&](const QString& text) { Print(err, QStringLiteral("pyreburn: ") + text); });
    QObject::connect(job.get(), &BurnJob::Warning, [&](const QString& text) {
        Print(err, QStringLiteral("pyreburn: ") + BurnText("Warning: %1").arg(text));
    });
    QObject::connect(job.get(), &BurnJob::Finished, [&](bool ok, const QString& text) {
        if (ok) {
            Print(out, text);
            if (outcome)
                *outcome = text;
            exitCode = BurnExitOk;
        } else {
            // On failure exitCode stays BurnExitFailed, and the return value of fail is not used.
            fail(text);
        }
        // This ends the event loop started below; the value the function returns is exitCode, not
        // the loop's result.
        QCoreApplication::exit(0);
    });
    // The caller gets the job before it starts, for example to connect Cancel to it.
    if (started)
        started(job.get());
    // Started from the event loop, so that a job failing at once still ends the loop.
    QTimer::singleShot(0, job.get(), &BurnJob::Start);
    QCoreApplication::exec();
    return exitCode;
}

} // namespace fardello
