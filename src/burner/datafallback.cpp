// The medium whose long names xorriso cannot lay out: written by genisoimage (into the image,
// or through xorriso's cdrecord mode onto the disc), then read back and compared file by file
// with the sources.

#include "app/core/formatting.h"
#include "burner/burntexts.h"
#include "burner/datajob.h"
#include "burner/imagefiles.h"
#include "burner/toolprocess.h"
#include "burner/xorrisoscript.h"
#include "util/namecodec.h"

#include <QDir>
#include <QRegularExpression>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace fardello {

namespace {

// genisoimage keeps a file in one extent: 4 GiB less a sector at most.
constexpr qint64 LargestGenisoimageFile = 0xFFFFF800;

// The parts of the job's progress bar.
constexpr int CopyShare = 60;

// Prefixes every '=' and '\' with a backslash, because in genisoimage's -graft-points lists '='
// splits the target from the source and backslash is the escape; for example "a=b" becomes "a\=b",
// so a name holding '=' is not cut at that point.
QByteArray GraftEscaped(const QByteArray& path)
{
    QByteArray out;
    out.reserve(path.size());
    for (const char c : path) {
        if (c == '=' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// genisoimage would put a link to a file on the disc as the link; the plan has the file.
QByteArray LinkResolved(const QByteArray& diskPath)
{
    struct stat st;
    // lstat looks at the path itself, so only a path that is a link is resolved; a plain file, a
    // missing path or a failing lstat keeps the path as it was given.
    if (::lstat(diskPath.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return diskPath;
    // With a null buffer, realpath allocates the result with malloc, which is why it is freed once
    // the bytes have been copied; it follows every link in the chain to an absolute path.
    char* real = ::realpath(diskPath.constData(), nullptr);
    if (!real)
        return diskPath;
    const QByteArray resolved(real);
    std::free(real);
    return resolved;
}

// genisoimage ends with a summary of its tables; what matters are its warnings and errors.
bool IsGenisoimageReport(const QByteArray& line)
{
    static const char* const summary[] = {"Total ", "Path table size", "Max brk space used"};
    // Blank lines and the "extents written" tally are not warnings; any other line that does not
    // start with a summary prefix counts as a report.
    if (line.trimmed().isEmpty() || line.contains(" extents written ("))
        return false;
    for (const char* s : summary)
        if (line.startsWith(s))
            return false;
    return true;
}

// "  12.34% done, estimate finish Tue Dec 17 00:38:40 2024" -> 12.34
std::optional<double> GenisoimagePercent(const QByteArray& line)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([0-9.]+)% done"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toDouble();
}

} // namespace

// Returns the first reason genisoimage cannot write the project, or an empty string when it can.
// Files are checked in plan order. A file over 0xFFFFF800 bytes does not fit one extent, and a
// target that still holds escaped bytes after decoding cannot go into Joliet. Empty folders have
// no size, so only their names are checked.
QString GenisoimageRefusal(const BurnProject& project)
{
    for (const BurnFile& f : project.files) {
        if (f.size > LargestGenisoimageFile)
            return BurnText("it holds a file of 4 GiB or more (%1)").arg(f.source);
        if (HasEscapedBytes(DecodeFileName(f.target)))
            return BurnText("a name that is not UTF-8 cannot go into its Joliet tree (%1)")
                .arg(f.source);
    }
    for (const QByteArray& folder : project.emptyFolders)
        if (HasEscapedBytes(DecodeFileName(folder)))
            return BurnText("a name that is not UTF-8 cannot go into its Joliet tree (%1)")
                .arg(DecodeFileName(folder));
    return QString();
}

// Builds one "target=source" line per entry: files first, then links, then empty folders. Links
// are given unresolved, so genisoimage keeps them as links. An empty folder is written as
// "folder/=" pointing at emptyFolder, an empty directory, so genisoimage makes the folder with
// nothing inside it.
QByteArray GenisoimagePathList(const BurnProject& project, const QByteArray& emptyFolder)
{
    QByteArray list;
    for (const BurnFile& f : project.files)
        list += GraftEscaped(f.target) + '=' + GraftEscaped(LinkResolved(f.diskPath)) + '\n';
    // genisoimage keeps a link it is given as a link, which is what these ask for.
    for (const BurnLink& l : project.links)
        list += GraftEscaped(l.target) + '=' + GraftEscaped(l.diskPath) + '\n';
    for (const QByteArray& folder : project.emptyFolders)
        list += GraftEscaped(folder) + "/=" + GraftEscaped(emptyFolder) + '\n';
    return list;
}

QStringList GenisoimageArguments(const QString& pathList, const QByteArray& volumeId,
                                 bool sizeOnly)
{
    // Rock Ridge and Joliet with long names, files up to 4 GiB, folders as deep as they are
    // (as xorriso's images have them).
    QStringList args{QStringLiteral("-R"),          QStringLiteral("-J"),
                     QStringLiteral("-joliet-long"), QStringLiteral("-iso-level"),
                     QStringLiteral("3"),           QStringLiteral("-D"),
                     QStringLiteral("-input-charset"), QStringLiteral("UTF-8"),
                     QStringLiteral("-V"),          QString::fromLatin1(volumeId),
                     QStringLiteral("-graft-points"), QStringLiteral("-path-list"),
                     pathList};
    // With -print-size and -quiet, genisoimage prints only the image size in sectors, which
    // StartSizing reads. Without them no -o is given, so the image goes to standard output for
    // StartCopy to take.
    if (sizeOnly)
        args << QStringLiteral("-print-size") << QStringLiteral("-quiet");
    return args;
}

void DataJob::StartFallback()
{
    if (m_finished)
        return;
    m_fallback = true;
    // The temporary directory stays empty and stands in for every empty folder in the path list.
    m_standIns = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pyreburn-XXXXXX"));
    m_pathList = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/pyreburn-XXXXXX.graft"));
    const QByteArray list = GenisoimagePathList(m_project, QFile::encodeName(m_standIns->path()));
    // The flush is needed because genisoimage, a separate process, reads the list from the file by
    // its name.
    if (!m_standIns->isValid() || !m_pathList->open() ||
        m_pathList->write(list) != list.size() || !m_pathList->flush()) {
        Fail(BurnText("Cannot write the list of files for genisoimage: %1")
                 .arg(m_pathList->errorString()));
        return;
    }
    // An image file needs only its size. A disc is first asked through xorriso whether it is blank
    // and how much room it has, which SizeRefusal needs.
    if (ImageFile())
        StartSizing();
    else
        StartInspect();
}

void DataJob::StartInspect()
{
    m_phase = Phase::Inspecting;
    emit Progress(0, BurnText("Looking at the disc in %1").arg(m_options.drive));
    m_tool = std::make_unique<ToolProcess>();
    connect(m_tool.get(), &ToolProcess::Line, this, [this](const QByteArray& line) {
        // Problem events are taken first; every other packet may carry the image size, media
        // space, blank status or product name that TakeMediaLine stores.
        if (const std::optional<XorrisoPacket> packet = ParseXorrisoPacket(line);
            packet && !m_finished && !TakeProblem(*packet))
            TakeMediaLine(packet->text);
    });
    connect(m_tool.get(), &ToolProcess::Ended, this,
            [this](bool normalExit, int exitCode, bool failedToStart) {
                if (m_finished)
                    return;
                if (!m_problems.isEmpty() || !normalExit || exitCode != 0) {
                    Fail(BurnText("The disc in %1 cannot be used: %2")
                             .arg(m_options.drive,
                                  ToolFailureText(QStringLiteral("xorriso"), m_problems,
                                                  normalExit, exitCode, failedToStart)));
                    return;
                }
                // The handler runs inside the Ended signal of m_tool, and StartSizing replaces
                // m_tool, so the next step is queued instead of called directly.
                QMetaObject::invokeMethod(this, &DataJob::StartSizing, Qt::QueuedConnection);
            });
    m_tool->Start(m_options.xorriso,
                  {QStringLiteral("-no_rc"), QStringLiteral("-pkt_output"), QStringLiteral("on"),
                   QStringLiteral("-outdev"), m_options.drive, QStringLiteral("-tell_media_space")});
    m_tool->CloseInput();
}

void DataJob::StartSizing()
{
    if (m_finished)
        return;
    m_phase = Phase::Sizing;
    m_sizeText.clear();
    m_tool = std::make_unique<ToolProcess>();
    // A line made only of digits is the size, and the last such line wins; any other line, a blank
    // one included, is kept as a problem.
    connect(m_tool.get(), &ToolProcess::Line, this, [this](const QByteArray& line) {
        bool digits = !line.trimmed().isEmpty();
        for (const char c : line.trimmed())
            digits = digits && c >= '0' && c <= '9';
        if (digits)
            m_sizeText = line.trimmed();
        else
            m_problems << QString::fromUtf8(line);
    });
    connect(m_tool.get(), &ToolProcess::Ended, this,
            [this](bool normalExit, int exitCode, bool failedToStart) {
                if (m_finished)
                    return;
                bool ok = false;
                // ok stays false when no line of digits came, which counts as a failure even on
                // exit code 0.
                const qint64 sectors = m_sizeText.toLongLong(&ok);
                if (!normalExit || exitCode != 0 || !ok) {
                    Fail(BurnText("genisoimage cannot lay out this medium: %1")
                             .arg(ToolFailureText(QStringLiteral("genisoimage"), m_problems,
                                                  normalExit, exitCode, failedToStart)));
                    return;
                }
                // On success these lines are only warnings: they are passed on as notes and
                // cleared, so the copy starts with no problems.
                for (const QString& line : std::as_const(m_problems))
                    emit Note(line);
                m_problems.clear();
                // The sector count feeds SizeRefusal and the tsize argument of the disc copy.
                m_imageSectors = sectors;
                DecideFallback();
            });
    m_tool->Start(m_options.genisoimage,
                  GenisoimageArguments(m_pathList->fileName(), VolumeIdFor(m_options.projectPath), true));
    m_tool->CloseInput();
}

void DataJob::DecideFallback()
{
    // For a disc, SizeRefusal relies on m_blank and m_mediaSectors set during StartInspect; for an
    // image file it compares against the configured capacity.
    const QString refusal = SizeRefusal();
    if (!refusal.isEmpty()) {
        Fail(refusal);
        return;
    }
    // A source changed since the job started: nothing is written.
    if (!SourcesUnchanged())
        return;
    // Queued for the same reason as in StartInspect: StartCopy replaces m_tool while the sizing
    // tool is still in its signal.
    QMetaObject::invokeMethod(this, &DataJob::StartCopy, Qt::QueuedConnection);
}

void DataJob::StartCopy()
{
    if (m_finished)
        return;
    m_phase = Phase::Copying;
    // Slot 0 tracks genisoimage and slot 1 tracks xorriso. m_copyOk is reset here and then ANDed
    // with each tool's outcome.
    m_copyEnded[0] = m_copyEnded[1] = false;
    m_copyOk = true;
    emit Progress(0, BurnText("Writing"));
    // genisoimage sends progress and warnings to standard error, which keeps standard output free
    // for the image bytes.
    m_feeder = std::make_unique<ToolProcess>(nullptr, ToolProcess::Lines::StandardError);
    connect(m_feeder.get(), &ToolProcess::Line, this, [this](const QByteArray& line) {
        if (const std::optional<double> percent = GenisoimagePercent(line))
            emit Progress(int(*percent * CopyShare / 100.0), BurnText("Writing"));
        else if (IsGenisoimageReport(line))
            m_problems << QString::fromUtf8(line);
    });
    // The copy is over once genisoimage has ended, and for a disc xorriso too.
    const auto watch = [this](ToolProcess& tool, const QString& name, int which) {
        connect(&tool, &ToolProcess::Ended, this,
                [this, name, which](bool normalExit, int exitCode, bool failedToStart) {
                    const bool ok = normalExit && exitCode == 0 && !failedToStart;
                    if (!ok)
                        m_problems << ToolFailureText(name, {}, normalExit, exitCode, failedToStart);
                    m_copyEnded[which] = true;
                    m_copyOk = m_copyOk && ok;
                    // The outcome is judged only once every tool that takes part has ended:
                    // genisoimage alone for an image file, both tools for a disc.
                    if (m_copyEnded[0] && (ImageFile() || m_copyEnded[1]))
                        QMetaObject::invokeMethod(this, &DataJob::OnCopyEnded, Qt::QueuedConnection);
                });
    };
    watch(*m_feeder, QStringLiteral("genisoimage"), 0);
    const QStringList args =
        GenisoimageArguments(m_pathList->fileName(), VolumeIdFor(m_options.projectPath), false);
    if (ImageFile()) {
        // OpenPartial sets m_partialFd and points m_outdev at the partial file, which StartCompare
        // reads back; OpenPartial fails the job itself.
        if (!OpenPartial())
            return;
        // The image goes through this program, which names its file by its bytes.
        m_feeder->OnRaw = [this](const QByteArray& bytes) {
            if (m_writeError || WriteWhole(m_partialFd, bytes.constData(), bytes.size()))
                return;
            m_writeError = true;
            m_problems << BurnText("Cannot write %1: %2")
                              .arg(m_options.isoOnly, QString::fromLocal8Bit(std::strerror(errno)));
        };
        m_feeder->Start(m_options.genisoimage, args);
        m_feeder->CloseInput();
        return;
    }
    // Onto the disc: xorriso's cdrecord mode takes the image from genisoimage as it comes.
    m_outdev = EncodeFileName(m_options.drive);
    m_tool = std::make_unique<ToolProcess>(nullptr, ToolProcess::Lines::StandardError);
    connect(m_tool.get(), &ToolProcess::Line, this, [this](const QByteArray& line) {
        if (const std::optional<XorrisoEvent> event = ParseXorrisoEvent(line);
            event && IsXorrisoProblem(event->severity))
            m_problems << QString::fromUtf8(event->message);
    });
    watch(*m_tool, QStringLiteral("xorriso"), 1);
    // genisoimage's standard output becomes xorriso's standard input, and the "-" track argument
    // tells cdrecord mode to read from it.
    m_feeder->PipeTo(*m_tool);
    m_tool->Start(m_options.xorriso,
                  {QStringLiteral("-as"), QStringLiteral("cdrecord"), QStringLiteral("-v"),
                   QStringLiteral("dev=") + m_options.drive,
                   QStringLiteral("tsize=%1s").arg(*m_imageSectors), QStringLiteral("-")});
    m_feeder->Start(m_options.genisoimage, args);
    m_feeder->CloseInput();
}

void DataJob::OnCopyEnded()
{
    if (m_finished)
        return;
    // For an image file, fsync must succeed so the data is on disk before it is read back.
    if (!m_copyOk || m_writeError || (ImageFile() && ::fsync(m_partialFd) != 0)) {
        // A source that changed under genisoimage is the cause to tell.
        if (!SourcesUnchanged())
            return;
        Fail(BurnText("Writing failed: %1")
                 .arg(ToolFailureText(QStringLiteral("genisoimage"), m_problems, true, 1, false)));
        return;
    }
    // The copy succeeded, so any collected lines are warnings, shown as notes and cleared before
    // reading back.
    for (const QString& line : std::as_const(m_problems))
        emit Note(line);
    m_problems.clear();
    if (!SourcesUnchanged())
        return;
    StartCompare();
}

void DataJob::StartCompare()
{
    // The listing comes first, then the comparisons.
    m_phase = Phase::Verifying;
    m_compared = 0;
    emit Progress(CopyShare, BurnText("Checking what was written"));
    XorrisoScript script;
    script.Command("-indev " + XorrisoQuote(m_outdev));
    // Everything on the medium is listed first. The "listed" mark tells OnCompareLine that the
    // listing has ended.
    script.Command("-find / -exec lsdl --");
    script.Command("-print_mark listed");
    // Each comparison is followed by a mark with the file's index. Marks are counted, so any
    // difference reported before the mark for file i belongs to file i.
    for (size_t i = 0; i < m_project.files.size(); ++i) {
        script.Compare(m_project.files[i].diskPath, m_project.files[i].target);
        script.Command("-print_mark " + QByteArray::number(qulonglong(i)));
    }
    if (!WriteCommands(script.Text()))
        return;
    m_listing.clear();
    m_differing.clear();
    m_tool = std::make_unique<ToolProcess>();
    connect(m_tool.get(), &ToolProcess::Line, this, &DataJob::OnCompareLine);
    connect(m_tool.get(), &ToolProcess::Ended, this, &DataJob::OnCompareEnded);
    // encode_output makes xorriso encode names in its output, so the paths in the listing can be
    // decoded back to their exact bytes.
    m_tool->Start(m_options.xorriso,
                  {QStringLiteral("-no_rc"), QStringLiteral("-pkt_output"), QStringLiteral("on"),
                   QStringLiteral("-backslash_codes"),
                   QStringLiteral("in_double_quotes:encode_output"),
                   QStringLiteral("-options_from_file"), m_commands->fileName()});
    m_tool->CloseInput();
}

void DataJob::OnCompareLine(const QByteArray& line)
{
    const std::optional<XorrisoPacket> packet = ParseXorrisoPacket(line);
    if (!packet || m_finished || TakeProblem(*packet))
        return;
    const QByteArray& text = packet->text;
    if (packet->channel == 'M') {
        // Once the listing ends, the count restarts and later result lines are read as comparison
        // reports.
        if (text == "listed") {
            m_compared = 0;
            m_phase = Phase::Comparing;
        } else {
            // Each mark after "listed" means one file's comparison has ended. Progress runs from
            // 60 to 100; for example, 5 of 20 files shows 70. The divisor has a minimum of 1 for
            // an empty plan.
            ++m_compared;
            const qint64 total = std::max<qint64>(1, qint64(m_project.files.size()));
            emit Progress(CopyShare + int(m_compared * (100 - CopyShare) / total),
                          BurnText("Checking what was written"));
        }
        return;
    }
    if (packet->channel != 'R')
        return;
    // In the Verifying phase, result lines are lsdl entries, keyed by path for SucceedIfListed.
    if (m_phase == Phase::Verifying) {
        if (const auto entry = ParseXorrisoLsdl(text))
            m_listing.insert(entry->path, *entry);
        return;
    }
    // What differs in size or content, or is missing; times and permissions may differ.
    const QByteArray said = text.trimmed();
    // Only a different size, different content or a missing file counts as a difference;
    // differences in times or permissions are ignored.
    const bool differs = said.startsWith("st_size") || said.startsWith("CONTENT") ||
                         (said.startsWith("? ") && said.contains("cannot find this file"));
    // m_compared is the index of the file being compared. The bound check ignores reports that
    // come after the last mark.
    if (differs && m_compared < qint64(m_project.files.size())) {
        const QString source = m_project.files[size_t(m_compared)].source;
        // A file with several differing reports is named only once, because its reports arrive one
        // after another.
        if (m_differing.isEmpty() || m_differing.last() != source)
            m_differing << source;
    }
}

void DataJob::OnCompareEnded(bool normalExit, int exitCode, bool failedToStart)
{
    if (m_finished)
        return;
    if (!m_problems.isEmpty() || !normalExit || exitCode != 0) {
        Fail(BurnText("Reading back failed: %1")
                 .arg(ToolFailureText(QStringLiteral("xorriso"), m_problems, normalExit, exitCode,
                                      failedToStart)));
        return;
    }
    if (!m_differing.isEmpty()) {
        FailDiffering(m_differing);
        return;
    }
    // Each file must have produced its mark; fewer marks means xorriso stopped before comparing
    // everything, even if it exited normally.
    if (m_compared != qint64(m_project.files.size())) {
        Fail(BurnText("Reading back failed: %1")
                 .arg(ToolFailureText(QStringLiteral("xorriso"), {}, normalExit, exitCode,
                                      failedToStart)));
        return;
    }
    // The listing still has to match the plan: every file with its size, every link and folder,
    // and no extra files.
    SucceedIfListed();
}

} // namespace fardello
