#include "cli/packcli.h"

#include "app/core/dispatchlist.h"
#include "app/core/fewestmedia.h"
#include "app/core/folderwalk.h"
#include "app/core/optimizer.h"
#include "app/core/projectloader.h"
#include "cli/packextras.h"
#include "util/fileops.h"
#include "util/log.h"

#if __has_include("util/versionblock.h")
#include "util/versionblock.h"
#define FARDELLO_HAVE_VERSION_BLOCK 1
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <unistd.h>

namespace fardello {

QString PackUsage()
{
    return QStringLiteral(
        "Usage: fardello-pack [--audio] (--media NAME | --size N[K|M|G] | --duration SECONDS)\n"
        "                     [OPTION]... [--load PROJECT]... [--files-from FILE]... [PATH]...\n"
        "Splits files over as few media as possible. Folders become groups that stay on one medium.\n"
        "  --audio              weigh audio files by playing time (Audio CD mode)\n"
        "  --media NAME         a media type of the mode, e.g. \"700Mb (80mins)\" or DVD (case ignored),\n"
        "                       or cd, cd74, cd80, cd90, cd99, dvd, dvd-dl, bd25, bd50\n"
        "  --size N[K|M|G]      a custom medium size in bytes, KiB, MiB or GiB (Data mode)\n"
        "  --duration SECONDS   a custom medium playing time (Audio mode)\n"
        "  --load PROJECT       add the items of a saved project\n"
        "  --files-from FILE    add the paths listed in FILE, one a line (- reads standard input)\n"
        "  -0, --null           names in --files-from lists and in --format paths end with NUL\n"
        "  --split-oversized    break a group larger than the medium into its parts instead of stopping\n"
        "  --list               print each top-level item's weight and text instead of packing\n"
        "  --format FORMAT      text (the default), json, paths (source paths of each medium) or\n"
        "                       graft (graft points for xorriso -as mkisofs -graft-points -path-list);\n"
        "                       media are parted by an empty line (an empty record with -0)\n"
        "  --output DIR         with --format paths or graft: one file per medium (CD 1.paths, CD 1.graft)\n"
        "  --json               the same as --format json\n"
        "  --export-text DIR    write one text file per medium (CD 1.txt, ...)\n"
        "  --save-project DIR   write one project file per medium (CD 0.pwp, ...)\n"
        "  --fewest             search for a plan with fewer media than first fit, and say whether\n"
        "                       it is proven optimal\n"
        "  --time-limit SECONDS how long --fewest may search (default 10)\n"
        "  --fs-room            leave room for the file system: weigh files by the sectors and\n"
        "                       records they take on a data disc\n"
        "  --version            print the version\n"
        "  -h, --help           print this help\n"
        "Examples:\n"
        "  fardello-pack --media dvd ~/Photos ~/Letters\n"
        "  find /srv/archive -mindepth 1 -maxdepth 1 -print0 | fardello-pack --media bd25 --files-from - -0\n"
        "  fardello-pack --media dvd --split-oversized --format graft --output lists ~/Archive\n"
        "  xorriso -as mkisofs -r -J -graft-points -path-list \"lists/CD 1.graft\" -o disc1.iso\n"
        "  fardello-pack --audio --media cd80 ~/Music/Mix\n");
}

std::optional<qint64> ParseSizeArgument(const QString& text)
{
    QString digits = text.trimmed();
    int power = 0;
    if (!digits.isEmpty()) {
        const QChar unit = digits.back().toUpper();
        power = unit == QLatin1Char('K') ? 1 : unit == QLatin1Char('M') ? 2 : unit == QLatin1Char('G') ? 3 : 0;
        if (power > 0)
            digits.chop(1);
    }
    bool ok = false;
    qint64 value = digits.toLongLong(&ok, 10);
    if (!ok || value < 0)
        return std::nullopt;
    for (int i = 0; i < power; ++i) {
        if (value > std::numeric_limits<qint64>::max() / 1024)
            return std::nullopt;
        value *= 1024;
    }
    return value;
}

std::optional<PackOptions> ParsePackArguments(const QStringList& args, QString& error)
{
    PackOptions o;
    int capacityOptions = 0;
    bool sizeGiven = false;
    bool durationGiven = false;
    bool onlyPaths = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            into = args[++i];
            return true;
        };
        if (!onlyPaths && (a == QLatin1String("-0") || a == QLatin1String("--null"))) {
            o.nul = true;
        } else if (onlyPaths || !a.startsWith(QLatin1String("--"))) {
            o.inputs.push_back({false, a});
        } else if (a == QLatin1String("--")) {
            onlyPaths = true;
        } else if (a == QLatin1String("--audio")) {
            o.audio = true;
        } else if (a == QLatin1String("--list")) {
            o.list = true;
        } else if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("--fs-room")) {
            o.fsRoom = true;
        } else if (a == QLatin1String("--split-oversized")) {
            o.splitOversized = true;
        } else if (a == QLatin1String("--format")) {
            QString v;
            if (!value(v))
                return std::nullopt;
            using F = PackOptions::Format;
            static const std::pair<const char*, F> formats[] = {
                {"text", F::Text}, {"json", F::Json}, {"paths", F::Paths}, {"graft", F::Graft}};
            const auto* found = std::find_if(std::begin(formats), std::end(formats),
                                             [&](const auto& f) { return v == QLatin1String(f.first); });
            if (found == std::end(formats)) {
                error = QStringLiteral("--format: text, json, paths or graft, not %1").arg(v);
                return std::nullopt;
            }
            o.format = found->second;
        } else if (a == QLatin1String("--output")) {
            if (!value(o.output))
                return std::nullopt;
        } else if (a == QLatin1String("--files-from")) {
            QString v;
            if (!value(v))
                return std::nullopt;
            o.inputs.push_back({false, v, true});
        } else if (a == QLatin1String("--fewest")) {
            o.fewest = true;
        } else if (a == QLatin1String("--time-limit")) {
            QString v;
            if (!value(v))
                return std::nullopt;
            bool ok = false;
            const double seconds = v.trimmed().toDouble(&ok);
            // Up to a day; a limit in milliseconds must stay far from overflowing.
            if (!ok || !(seconds > 0) || seconds > 86400) {
                error = QStringLiteral("--time-limit: not a number of seconds between 0 and 86400: ") + v;
                return std::nullopt;
            }
            o.timeLimit = seconds;
        } else if (a == QLatin1String("--media")) {
            QString v;
            if (!value(v))
                return std::nullopt;
            o.media = v;
            ++capacityOptions;
        } else if (a == QLatin1String("--size") || a == QLatin1String("--duration")) {
            QString v;
            if (!value(v))
                return std::nullopt;
            const bool size = a == QLatin1String("--size");
            std::optional<qint64> n;
            if (size) {
                n = ParseSizeArgument(v);
            } else {
                bool ok = false;
                const qint64 s = v.trimmed().toLongLong(&ok, 10);
                if (ok && s >= 0)
                    n = s;
            }
            if (!n) {
                error = QStringLiteral("%1: not a valid %2: %3").arg(a, size ? QStringLiteral("size") : QStringLiteral("number of seconds"), v);
                return std::nullopt;
            }
            o.capacity = n;
            sizeGiven |= size;
            durationGiven |= !size;
            ++capacityOptions;
        } else if (a == QLatin1String("--export-text")) {
            if (!value(o.exportText))
                return std::nullopt;
        } else if (a == QLatin1String("--save-project")) {
            if (!value(o.saveProject))
                return std::nullopt;
        } else if (a == QLatin1String("--load")) {
            QString v;
            if (!value(v))
                return std::nullopt;
            o.inputs.push_back({true, v});
        } else {
            error = QStringLiteral("unknown option ") + a;
            return std::nullopt;
        }
    }
    if (capacityOptions > 1) {
        error = QStringLiteral("give only one of --media, --size and --duration");
        return std::nullopt;
    }
    if (capacityOptions == 0 && !o.list) {
        error = QStringLiteral("give one of --media, --size and --duration");
        return std::nullopt;
    }
    if (sizeGiven && o.audio) {
        error = QStringLiteral("--size measures bytes; in Audio mode use --duration");
        return std::nullopt;
    }
    if (durationGiven && !o.audio) {
        error = QStringLiteral("--duration measures playing time; add --audio");
        return std::nullopt;
    }
    if (o.fsRoom && o.audio) {
        error = QStringLiteral("--fs-room is for data discs; audio CDs have no file system");
        return std::nullopt;
    }
    using F = PackOptions::Format;
    if (o.json)
        o.format = F::Json;
    o.json = o.format == F::Json;
    const bool lists = o.format == F::Paths || o.format == F::Graft;
    if (!o.output.isEmpty() && !lists) {
        error = QStringLiteral("--output writes the lists of --format paths or graft");
        return std::nullopt;
    }
    if (o.format == F::Graft && o.audio) {
        error = QStringLiteral("--format graft lays out data discs; it does not go with --audio");
        return std::nullopt;
    }
    if (o.list && lists) {
        error = QStringLiteral("--list does not pack: --format paths and graft need packing");
        return std::nullopt;
    }
    if (o.timeLimit && !o.fewest) {
        error = QStringLiteral("--time-limit applies to --fewest");
        return std::nullopt;
    }
    if (o.list && (!o.exportText.isEmpty() || !o.saveProject.isEmpty() || o.fewest)) {
        error = QStringLiteral("--list does not pack: --export-text, --save-project and --fewest need packing");
        return std::nullopt;
    }
    return o;
}

namespace {

void Print(std::FILE* f, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
}

void Fail(std::FILE* err, const QString& text)
{
    Print(err, QStringLiteral("fardello-pack: ") + text + QLatin1Char('\n'));
}

QString ProgramVersionText()
{
#ifdef FARDELLO_HAVE_VERSION_BLOCK
    return FileVersionText(QCoreApplication::applicationFilePath());
#else
    return QString(); // a program without a version block writes ";" alone
#endif
}

// A progress line on a terminal, at most ten times a second, wiped when the walk is done.
class ProgressLine {
public:
    explicit ProgressLine(std::FILE* err) : m_err(err), m_on(isatty(fileno(err)) != 0) { m_clock.start(); }
    ~ProgressLine() { Clear(); }
    void Show(const QString& text)
    {
        if (!m_on || m_clock.elapsed() < 100)
            return;
        m_clock.restart();
        QString line = text.left(78);
        Print(m_err, QStringLiteral("\r") + line.leftJustified(m_width, QLatin1Char(' ')));
        m_width = static_cast<int>(line.size());
        std::fflush(m_err);
    }
    void Clear()
    {
        if (m_on && m_width > 0) {
            Print(m_err, QStringLiteral("\r") + QString(m_width, QLatin1Char(' ')) + QStringLiteral("\r"));
            std::fflush(m_err);
            m_width = 0;
        }
    }

private:
    std::FILE* m_err;
    bool m_on;
    int m_width = 0;
    QElapsedTimer m_clock;
};

QStringList MediumLines(const ResultSet& results, const TreeNode* medium)
{
    QStringList lines;
    results.CollectMediumLines(medium, QString(), true, lines);
    return lines;
}

// The per-medium lists of --format paths and graft: one file each in --output, else all on
// standard output, a medium's records followed by one empty record.
int WriteMediumLists(const PackOptions& o, const ResultSet& results, std::FILE* out, std::FILE* err)
{
    const bool graft = o.format == PackOptions::Format::Graft;
    const ListFormat format = graft ? ListFormat::Graft : ListFormat::Paths;
    QStringList refused;
    for (int k = 0; k < results.MediaCount(); ++k) {
        const QByteArray records = MediumRecords(results.Tree().TopLevel(k), format, o.nul, refused);
        if (o.output.isEmpty()) {
            std::fwrite(records.constData(), 1, static_cast<size_t>(records.size()), out);
            std::fputc(o.nul && !graft ? '\0' : '\n', out);
            continue;
        }
        const QString path = QDir(o.output).filePath(QStringLiteral("CD %1.%2").arg(k + 1).arg(graft ? QStringLiteral("graft") : QStringLiteral("paths")));
        QSaveFile file(path);
        if (!(file.open(QIODevice::WriteOnly) && file.write(records) == records.size() && file.commit())) {
            Fail(err, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
            return ExitFailure;
        }
    }
    for (const QString& name : refused)
        Fail(err, QStringLiteral("left out of the list, its name holds a line break (use -0): ") + name);
    return refused.isEmpty() ? ExitOk : ExitFailure;
}

} // namespace

int RunPack(const PackOptions& o, std::FILE* out, std::FILE* err)
{
    DispatchList list;
    list.Start();
    const int mode = o.audio ? AudioMode : DataMode;
    list.SwitchMode(mode);
    // Refusals of Audio mode are log lines in the window; here they are told on stderr.
    TKLog log(QString(), false, std::numeric_limits<int>::max(), false);
    if (o.audio)
        list.SetLog(&log);
    list.OnMessage = [err](const QString& m) { Fail(err, m); };

    if (o.media && !list.SelectMedia(ResolveMediaAlias(*o.media, list.MediaEntries()))) {
        Fail(err, QStringLiteral("unknown media type \"%1\"; the %2 mode offers: %3")
                      .arg(*o.media, o.audio ? QStringLiteral("Audio") : QStringLiteral("Data"), list.MediaEntries().join(QStringLiteral(", ")))
                      + QStringLiteral(" (or %1)").arg(MediaAliases(list.MediaEntries()).join(QStringLiteral(", "))));
        return ExitUsage;
    }
    if (o.capacity)
        list.SetCapacityOverride(*o.capacity);
    list.SetFileSystemRoomOverride(o.fsRoom);

    // The paths of --files-from lists take the place of the list, in the order given.
    std::vector<PackOptions::Input> inputs;
    for (const PackOptions::Input& in : o.inputs) {
        if (!in.list) {
            inputs.push_back(in);
            continue;
        }
        QString error;
        const std::optional<QStringList> paths = ReadPathList(in.path, o.nul, error);
        if (!paths) {
            Fail(err, error);
            return ExitFailure;
        }
        for (const QString& path : *paths)
            inputs.push_back({false, path});
    }

    for (const PackOptions::Input& in : inputs) {
        if (in.load ? !WideFileExists(in.path) : !QFileInfo::exists(in.path)) {
            Fail(err, QStringLiteral("no such %1: %2").arg(in.load ? QStringLiteral("project file") : QStringLiteral("file or folder"), in.path));
            return ExitFailure;
        }
    }

    {
        ProgressLine progress(err);
        list.Tree().BeginUpdate();
        qint64 files = 0;
        for (const PackOptions::Input& in : inputs) {
            // Cleaned: a folder typed with a trailing slash ("Music/") is still a folder.
            const QString path = QDir::cleanPath(QFileInfo(in.path).absoluteFilePath());
            if (in.load) {
                AppendProject(list, path, [&](const LoadEvent& e) {
                    progress.Show(QStringLiteral("Loading %1: line %2 of %3").arg(in.path).arg(e.position).arg(e.maximum));
                    // A project of the other mode is refused below; weighing the rest of it first
                    // would only waste time.
                    return list.Mode() == mode;
                });
                if (list.Mode() != mode) {
                    Fail(err, QStringLiteral("%1 is %2 project; %3").arg(in.path,
                                                                           list.Mode() == AudioMode ? QStringLiteral("an Audio") : QStringLiteral("a Data"),
                                                                           list.Mode() == AudioMode ? QStringLiteral("add --audio") : QStringLiteral("leave out --audio")));
                    list.Tree().EndUpdate();
                    return ExitFailure;
                }
            } else if (WideDirectoryExists(path)) {
                WalkFolder(list, path, [&](const WalkEvent& e) {
                    if (e.kind == WalkEvent::File)
                        ++files;
                    progress.Show(QStringLiteral("Adding: %1 files").arg(files));
                    return true;
                });
            } else {
                list.AddFile(path, nullptr, false);
            }
        }
        list.Tree().EndUpdate();
    }
    for (auto it = log.Lines().rbegin(); it != log.Lines().rend(); ++it) {
        const QByteArray message = it->mid(it->lastIndexOf('\t') + 1);
        if (message.startsWith("Rejecting file") || message.startsWith("Unable to open file"))
            Fail(err, QString::fromUtf8(message));
    }
    list.RefreshTotal();

    if (o.list) {
        if (o.json) {
            QJsonArray items;
            for (int i = 0; i < list.Tree().TopLevelCount(); ++i) {
                const TreeNode* n = list.Tree().TopLevel(i);
                items.append(QJsonObject{{"weight", n->Weight()}, {"text", n->Text()}});
            }
            const QJsonObject doc{{"mode", o.audio ? "audio" : "data"}, {"total", list.TotalWeight()}, {"items", items}};
            Print(out, QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
        } else {
            for (int i = 0; i < list.Tree().TopLevelCount(); ++i) {
                const TreeNode* n = list.Tree().TopLevel(i);
                Print(out, QString::number(n->Weight()) + QLatin1Char('\t') + n->Text() + QLatin1Char('\n'));
            }
        }
        return ExitOk;
    }

    if (o.splitOversized && list.Capacity() > 0) {
        for (const SplitGroup& split : SplitOversizedGroups(list, list.Capacity()))
            Fail(err, QStringLiteral("%1 (%2) is larger than the medium: broken into its %3 parts")
                          .arg(split.path, FormatWeight(list.Mode(), split.weight))
                          .arg(split.parts));
    }

    ResultSet results;
    FewestPlan plan;
    MediaPacker packer;
    if (o.fewest) {
        packer = [&](const std::vector<qint64>& weights, qint64 capacity) {
            ProgressLine progress(err);
            FewestOptions options;
            options.timeLimit = std::chrono::milliseconds(qint64(o.timeLimit.value_or(10) * 1000));
            options.progress = [&](const FewestProgress& p) {
                progress.Show(QStringLiteral("Fewest media: %1 media, at least %2 needed (%3 %)")
                                  .arg(p.media)
                                  .arg(p.lowerBound)
                                  .arg(qRound(p.fraction * 100)));
            };
            plan = FewestMedia(weights, capacity, options);
            return plan.pack;
        };
    }
    const OptimizeRun run = Optimize(list, results, packer);
    if (!run.ok()) {
        // The window's message has a line feed and a carriage return before the item.
        QString message = run.message;
        message.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
        Fail(err, message);
        return ExitFailure;
    }

    QString error;
    if (!o.exportText.isEmpty() && !results.WriteTextFiles(WideIncludeTrailingBackslash(o.exportText), QStringLiteral("CD %d.txt"), &error)) {
        Fail(err, error);
        return ExitFailure;
    }
    if (!o.saveProject.isEmpty()
        && !results.WriteProjectFiles(WideIncludeTrailingBackslash(o.saveProject), QStringLiteral("CD %d.pwp"), ProgramVersionText(), &error)) {
        Fail(err, error);
        return ExitFailure;
    }

    if (o.format == PackOptions::Format::Paths || o.format == PackOptions::Format::Graft)
        return WriteMediumLists(o, results, out, err);

    if (o.json) {
        QJsonArray media;
        for (int k = 0; k < results.MediaCount(); ++k) {
            const TreeNode* medium = results.Tree().TopLevel(k);
            QJsonArray lines;
            for (const QString& line : MediumLines(results, medium))
                lines.append(line);
            media.append(QJsonObject{{"name", medium->Text()}, {"lines", lines}, {"waste", run.wasteLines.value(k)}});
        }
        QJsonObject doc{
            {"mode", o.audio ? "audio" : "data"},
            {"capacity", run.capacity},
            {"totalWeight", run.totalWeight},
            {"media", media},
            {"statistics",
             QJsonObject{{"total", run.totalText},
                         {"used", run.usedText},
                         {"globalWaste", run.globalWasteText},
                         {"minimumWaste", run.minimumWasteText},
                         {"maximumWaste", run.maximumWasteText}}},
        };
        if (o.fewest) {
            doc.insert("lowerBound", plan.lowerBound);
            doc.insert("proven", plan.proven);
        }
        Print(out, QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
        return ExitOk;
    }

    for (int k = 0; k < results.MediaCount(); ++k) {
        const TreeNode* medium = results.Tree().TopLevel(k);
        Print(out, medium->Text() + QLatin1Char('\n'));
        for (const QString& line : MediumLines(results, medium))
            Print(out, QStringLiteral("  ") + line + QLatin1Char('\n'));
    }
    for (const QString& line : run.wasteLines)
        Print(out, line + QLatin1Char('\n'));
    for (const QString& line : {run.totalText, run.usedText, run.globalWasteText, run.minimumWasteText, run.maximumWasteText})
        Print(out, line + QLatin1Char('\n'));
    if (o.fewest)
        Print(out, FewestVerdict(plan) + QLatin1Char('\n'));
    return ExitOk;
}

} // namespace fardello
