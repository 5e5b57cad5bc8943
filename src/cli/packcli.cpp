/*
 * Runs fardello-pack. ParsePackArguments turns the words into PackOptions and refuses clashing
 * combinations. RunPack fills a DispatchList from the paths, lists and projects in the order
 * given, can leave out archived files, and then either lists the top-level items or packs them
 * with Optimize, or with FewestMedia under --fewest. It writes text, JSON or per-medium path
 * lists. Each item refused while adding is reported on stderr at once and counted. finish turns a
 * clean run with refusals into exit 3 unless --allow-missing is given. Print and Output keep the
 * bytes of names, escaping control characters only on a terminal.
 */
#include "cli/packcli.h"

#include "app/core/dispatchlist.h"
#include "app/core/fewestmedia.h"
#include "app/core/folderwalk.h"
#include "app/core/leftout.h"
#include "app/core/optimizer.h"
#include "app/core/projectloader.h"
#include "cli/jsonout.h"
#include "cli/newonly.h"
#include "cli/packextras.h"
#include "cli/pathunits.h"
#include "util/appfolders.h"
#include "util/fileops.h"
#include "util/log.h"
#include "util/namecodec.h"

#if __has_include("util/versionblock.h")
#include "util/versionblock.h"
// Set only when the version header exists, so ProgramVersionText can fall back to an empty text.
#define FARDELLO_HAVE_VERSION_BLOCK 1
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace fardello {

QString PackUsage()
{
    return QStringLiteral(
        "Usage: fardello-pack [--audio] (--media NAME | --size N[K|M|G] | --duration SECONDS)\n"
        "                     [OPTION]... [--load PROJECT]... [--files-from FILE]... [PATH]...\n"
        "Splits files over as few media as possible. Each path given is a unit of its own that keeps\n"
        "its folder on the medium, relative to the longest folder common to the paths (or --base);\n"
        "a folder is a group that stays whole on one medium. Files of one folder may land on\n"
        "different media, each of which makes the folders it needs.\n"
        "  --audio              weigh audio files by playing time (Audio CD mode)\n"
        "  --media NAME         a media type of the mode, e.g. \"700Mb (80mins)\" or DVD (case ignored),\n"
        "                       or cd, cd74, cd80, cd90, cd99, dvd, dvd-dl, bd25, bd50\n"
        "  --size N[K|M|G]      a custom medium size in bytes, KiB, MiB or GiB (Data mode)\n"
        "  --duration SECONDS   a custom medium playing time (Audio mode)\n"
        "  --load PROJECT       add the items of a saved project\n"
        "  --files-from FILE    add the paths listed in FILE, one a line (- reads standard input)\n"
        "  -0, --null           names in --files-from lists and in --format paths end with NUL\n"
        "  --base DIR           the paths given after it keep their folders relative to DIR\n"
        "                       (a path outside DIR is an error)\n"
        "  --flat               every path given at the top of the medium, as before: files of\n"
        "                       one name clash\n"
        "  --links MODE         symbolic links met in folders: skip (the default: a link to a folder\n"
        "                       is left out, a link to a file brings the file), keep (each link goes\n"
        "                       on the disc as a link) or follow (also into folders, each folder once)\n"
        "  --split-oversized    break a group larger than the medium into its parts instead of stopping\n"
        "  --list               print each top-level item's weight and text instead of packing\n"
        "                       (bytes; in Audio mode CD frames, 75 a second, as a CD lays tracks out)\n"
        "  --format FORMAT      text (the default), json, paths (source paths of each medium) or\n"
        "                       graft (graft points for xorriso -as mkisofs -graft-points -path-list);\n"
        "                       media are parted by an empty line (an empty record with -0)\n"
        "  --output DIR         with --format paths or graft: one file per medium (CD 1.paths, CD 1.graft)\n"
        "  --json               the same as --format json\n"
        "  --export-text DIR    write one text file per medium (CD 1.txt, ...)\n"
        "  --save-project DIR   write one project file per medium (CD 1.pwp, ...)\n"
        "  --fewest             search for a plan with fewer media than first fit, and say whether\n"
        "                       it is proven optimal\n"
        "  --time-limit SECONDS how long --fewest may search (default 10)\n"
        "  --fs-room            leave room for the file system: weigh files by the sectors and\n"
        "                       records they take on a data disc (the default with --media)\n"
        "  --no-fs-room         weigh files by their bytes alone (the default with --size)\n"
        "  --allow-missing      end with 0 even when items were left out\n"
        "  --new-only           leave out files already archived: the same path, size and time as a\n"
        "                       file on a medium recorded in the catalog (and not forgotten)\n"
        "  --by-content         with --new-only: also files moved or renamed since (same size and\n"
        "                       MD5; only files whose size is recorded are read)\n"
        "  --catalog FILE       the archive catalog to use instead of the program's own\n"
        "  --version            print the version\n"
        "  -h, --help           print this help\n"
        "Each item left out (a duplicate, an unreadable folder, a refused audio file, ...) is one\n"
        "line on stderr, and a summary line ends the run.\n"
        "Files skipped by --new-only are counted on stderr; skipping leaves nothing out.\n"
        "Exit codes: 0 everything packed, 1 failure, 2 wrong arguments, 3 items left out.\n"
        "Examples:\n"
        "  fardello-pack --media dvd ~/Photos ~/Letters\n"
        "  find ~/Photos -type f -print0 | fardello-pack --media dvd --files-from - -0\n"
        "      (every file on one of the DVDs, in its folder below ~/Photos: 2019/IMG_0001.JPG ...)\n"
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
        // A trailing K, M or G, of either case, multiplies by 1024 per step: "2K" gives 2048 and
        // "1G" gives 1073741824. Any other last character stays among the digits and must parse,
        // so "5B" fails.
        const QChar unit = digits.back().toUpper();
        power = unit == QLatin1Char('K') ? 1 : unit == QLatin1Char('M') ? 2 : unit == QLatin1Char('G') ? 3 : 0;
        if (power > 0)
            digits.chop(1);
    }
    bool ok = false;
    // Base 10 only: "0x10" fails, and an empty or blank text fails too.
    qint64 value = digits.toLongLong(&ok, 10);
    if (!ok || value < 0)
        return std::nullopt;
    // Each step is checked before multiplying, so a value that would pass the qint64 maximum gives
    // no value instead of wrapping.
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
    bool baseGiven = false;
    std::optional<bool> fsRoom;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // value takes the next word whatever it looks like, even "--", and moves i past it.
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            into = args[++i];
            return true;
        };
        // -0 is tested before the rule that words without a leading "--" are paths; after "--"
        // even -0 is a path.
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
        } else if (a == QLatin1String("--allow-missing")) {
            o.allowMissing = true;
        } else if (a == QLatin1String("--fs-room") || a == QLatin1String("--no-fs-room")) {
            fsRoom = a == QLatin1String("--fs-room");
        } else if (a == QLatin1String("--split-oversized")) {
            o.splitOversized = true;
        } else if (a == QLatin1String("--new-only")) {
            o.newOnly = true;
        } else if (a == QLatin1String("--by-content")) {
            o.byContent = true;
        } else if (a == QLatin1String("--catalog")) {
            if (!value(o.catalog))
                return std::nullopt;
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
            // --files-from and --base stay among the inputs in their places: a base applies to the
            // paths after it, and a list's paths join at its position.
            o.inputs.push_back({false, v, true});
        } else if (a == QLatin1String("--base")) {
            QString v;
            if (!value(v))
                return std::nullopt;
            o.inputs.push_back({false, v, false, true});
            baseGiven = true;
        } else if (a == QLatin1String("--flat")) {
            o.flat = true;
        } else if (a == QLatin1String("--links")) {
            QString v;
            if (!value(v))
                return std::nullopt;
            if (v == QLatin1String("skip")) {
                o.links = LinkMode::Skip;
            } else if (v == QLatin1String("keep")) {
                o.links = LinkMode::Keep;
            } else if (v == QLatin1String("follow")) {
                o.links = LinkMode::Follow;
            } else {
                error = QStringLiteral("--links: skip, keep or follow, not %1").arg(v);
                return std::nullopt;
            }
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
            // Counted, so two of --media, --size and --duration, or one of them twice, is refused
            // after the loop.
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
                // Tracks weigh CD frames.
                bool ok = false;
                const qint64 s = v.trimmed().toLongLong(&ok, 10);
                // The bound keeps seconds times CdFramesPerSecond within qint64; a larger or
                // negative count leaves n empty and gives the error below.
                if (ok && s >= 0 && s <= std::numeric_limits<qint64>::max() / CdFramesPerSecond)
                    n = s * CdFramesPerSecond;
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
    // The checks on combinations run after the loop, so options may come in any order.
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
    // fsRoom is still optional here, so only an explicit --fs-room clashes with --audio;
    // --no-fs-room is accepted.
    if (fsRoom.value_or(false) && o.audio) {
        error = QStringLiteral("--fs-room is for data discs; audio CDs have no file system");
        return std::nullopt;
    }
    if (o.newOnly && o.audio) {
        error = QStringLiteral("--new-only plans data discs; the catalog holds no files of audio CDs to skip");
        return std::nullopt;
    }
    if (o.flat && baseGiven) {
        error = QStringLiteral("--flat puts every path at the top; --base places them in their folders");
        return std::nullopt;
    }
    if (o.links == LinkMode::Keep && o.audio) {
        error = QStringLiteral("--links keep carries links on data discs; an audio CD holds tracks");
        return std::nullopt;
    }
    if (o.byContent && !o.newOnly) {
        error = QStringLiteral("--by-content goes with --new-only");
        return std::nullopt;
    }
    // A disc of the media list holds its files with their file system, so a plan for one
    // leaves room for it unless told otherwise; a size given in bytes is taken as it stands.
    o.fsRoom = fsRoom.value_or(o.media.has_value() && !o.audio);
    using F = PackOptions::Format;
    // Either spelling ends with format Json and json true, so later code may test either one.
    if (o.json)
        o.format = F::Json;
    o.json = o.format == F::Json;
    const bool lists = o.format == F::Paths || o.format == F::Graft;
    // An empty output means standard output.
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
    // timeLimit is set only by --time-limit, so the default of 10 seconds used later raises no
    // error here.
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

// The first bytes of a file; empty when it cannot be read.
QByteArray FileHead(const QString& path, qsizetype size)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(size) : QByteArray();
}

bool IsTerminal(std::FILE* f)
{
    return ::isatty(fileno(f)) != 0;
}

// Output is 8-bit text; a path keeps the bytes it has on disk, except on a terminal, where
// control characters are shown escaped.
void Print(std::FILE* f, const QString& text)
{
    QByteArray bytes = EncodeFileName(text);
    if (IsTerminal(f))
        EscapeControls(bytes, 0, true);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
}

// Standard output written in large pieces, names encoded straight into it.
class Output {
public:
    // Whether to escape is fixed once, from whether the stream is a terminal.
    explicit Output(std::FILE* f) : m_f(f), m_escape(IsTerminal(f)) {}
    ~Output() { Flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    Output& operator<<(QStringView text)
    {
        // Each insertion remembers where its bytes begin, so only those bytes are escaped.
        // Characters added by operator<<(char) are layout and are never escaped.
        const qsizetype from = m_buffer.size();
        AppendEncodedFileName(m_buffer, text);
        return Check(from);
    }
    Output& operator<<(char c)
    {
        m_buffer += c;
        return Check();
    }
    Output& operator<<(const TreeNode* node)
    {
        const qsizetype from = m_buffer.size();
        // The node's text is appended by m_nodes, which is kept across calls, and then escaped
        // like any name.
        m_nodes.Append(m_buffer, node);
        return Check(from);
    }
    // A folder on the disc; the entries of one group come together, so its bytes are kept.
    Output& Folder(const QString& folder)
    {
        // The folder's bytes, escaped when needed, are kept for the next call, so a run of entries
        // in one folder encodes it once.
        if (folder != m_folder) {
            m_folder = folder;
            m_folderBytes = EncodeFileName(folder);
            if (m_escape)
                EscapeControls(m_folderBytes);
        }
        m_buffer += m_folderBytes;
        return Check();
    }
    void Flush()
    {
        // Unlike Check, Flush also flushes the stdio stream; the destructor calls it so nothing
        // stays behind in the buffer.
        std::fwrite(m_buffer.constData(), 1, static_cast<size_t>(m_buffer.size()), m_f);
        m_buffer.clear();
        std::fflush(m_f);
    }

private:
    // Names are made harmless as they arrive; the line breaks and tabs of the layout are ours.
    Output& Check(qsizetype nameFrom)
    {
        if (m_escape)
            EscapeControls(m_buffer, nameFrom);
        return Check();
    }
    Output& Check()
    {
        // Written once 64 KiB have gathered, without flushing the stream.
        if (m_buffer.size() >= 64 * 1024) {
            std::fwrite(m_buffer.constData(), 1, static_cast<size_t>(m_buffer.size()), m_f);
            m_buffer.clear();
        }
        return *this;
    }

    std::FILE* m_f;
    bool m_escape;
    QByteArray m_buffer;
    NodeTextEncoder m_nodes;
    QString m_folder;
    QByteArray m_folderBytes;
};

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
    // text makes the line; it is called only when the line is shown.
    template <typename Text> void Show(Text&& text)
    {
        // Off when the stream is not a terminal. Otherwise a call less than 100 ms after the last
        // line shown returns without even building the text.
        if (!m_on || m_clock.elapsed() < 100)
            return;
        m_clock.restart();
        // Cut to 78 characters and padded to the previous width, so a short line covers a longer
        // one: after a 60-character line, a 40-character line gets 20 blanks.
        QString line = text().left(78);
        // The carriage return is ours; the text (a path among it) is shown escaped.
        std::fputc('\r', m_err);
        Print(m_err, line.leftJustified(m_width, QLatin1Char(' ')));
        m_width = static_cast<int>(line.size());
        std::fflush(m_err);
    }
    void Clear()
    {
        if (m_on && m_width > 0) {
            // Blanks the last width and returns to the start, so the next message begins on a
            // clean row.
            std::fputs(("\r" + QByteArray(m_width, ' ') + "\r").constData(), m_err);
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

// Why the audio readers refused a file, from the log line they wrote just before.
QString AudioReason(const TKLog& log, const QString& path)
{
    // The reason is what stands between the "[" after the file's name and a "]" ending the line:
    // "Unable to open file : /a.mp3 [bad header]" gives "bad header".
    const QByteArray head = "Unable to open file : " + EncodeFileName(path) + " [";
    int looked = 0;
    for (const QByteArray& line : log.Lines()) { // newest first
        const qsizetype at = line.indexOf(head);
        if (at >= 0 && line.endsWith(']'))
            return DecodeFileName(line.mid(at + head.size()).chopped(1));
        // Only the four newest lines are searched; no line found gives an empty reason, and the
        // refusal line is then written without one.
        if (++looked == 4)
            break;
    }
    return {};
}

// Whether cleaning would leave the path as it is: no empty, "." or ".." part, no slash at the end.
bool IsCleanPath(QStringView path)
{
    // A lone "/" is clean; "a/" is not.
    if (path.isEmpty() || (path.size() > 1 && path.endsWith(QLatin1Char('/'))))
        return false;
    qsizetype start = 0;
    // i runs one past the end so the last part is checked too. An empty part is allowed only at i
    // == 0, the start of an absolute path: "/a/b" is clean, while "a//b", "./a" and "a/.." are
    // not.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != QLatin1Char('/'))
            continue;
        const QStringView part = path.sliced(start, i - start);
        if ((part.isEmpty() && i != 0) || part == u"." || part == u"..")
            return false;
        start = i + 1;
    }
    return true;
}

// A path as typed, made absolute against the working folder (decoded like any name) and
// cleaned. The working folder is asked for once: scripts give thousands of paths.
QString AbsolutePath(const QString& path)
{
    static const QString base = [] {
        // getcwd with a null buffer and size 0 allocates the text, hence the free; when it fails,
        // "." is the base. Being static, the base is looked up once, so a later change of working
        // folder is not seen.
        char* cwd = ::getcwd(nullptr, 0);
        QString text = cwd ? DecodeFileName(QByteArray(cwd)) : QStringLiteral(".");
        std::free(cwd);
        return text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
    }();
    // A clean path skips QDir::cleanPath. With base "/w/", "docs/a" gives "/w/docs/a", while
    // "docs/../a" is cleaned to "/w/a".
    if (path.startsWith(QLatin1Char('/')))
        return IsCleanPath(path) ? path : QDir::cleanPath(path);
    return IsCleanPath(path) ? base + path : QDir::cleanPath(base + path);
}

// The per-medium lists of --format paths and graft: one file each in --output, else all on
// standard output, a medium's records followed by one empty record.
int WriteMediumLists(const PackOptions& o, const ResultSet& results, std::FILE* out, std::FILE* err)
{
    const bool graft = o.format == PackOptions::Format::Graft;
    const ListFormat format = graft ? ListFormat::Graft : ListFormat::Paths;
    QStringList refused;
    for (int k = 0; k < results.MediaCount(); ++k) {
        // refused gathers the names MediumRecords could not write, across all media, reported once
        // at the end.
        QByteArray records = MediumRecords(results, k, format, o.nul, refused);
        if (o.output.isEmpty()) {
            // Read by a person: NUL-ended records are for programs and stay raw.
            if (!o.nul && IsTerminal(out))
                EscapeControls(records, 0, true);
            std::fwrite(records.constData(), 1, static_cast<size_t>(records.size()), out);
            // A medium's records end with NUL for paths under -0; otherwise, and for graft lists
            // always, they end with a line break.
            std::fputc(o.nul && !graft ? '\0' : '\n', out);
            continue;
        }
        // Files are numbered from 1: the second medium's graft list is "CD 2.graft" in the
        // --output folder.
        const QString path = WideIncludeTrailingBackslash(AbsolutePath(o.output))
            + QStringLiteral("CD %1.%2").arg(k + 1).arg(graft ? QStringLiteral("graft") : QStringLiteral("paths"));
        QString error;
        if (!WriteWholeFile(path, records, &error)) {
            Fail(err, error);
            return ExitFailure;
        }
    }
    for (const QString& name : refused)
        Fail(err, QStringLiteral("left out of the list, its name holds a line break (use -0): ") + name);
    // A refused name fails the run even though every list was written.
    return refused.isEmpty() ? ExitOk : ExitFailure;
}

} // namespace

QString LeftOutSummary(const std::array<qint64, RefusalKinds>& counts)
{
    qint64 total = 0;
    for (const qint64 n : counts)
        total += n;
    // Counts of 2 and 1 give "3 items left out: " followed by LeftOutReasons' text.
    return QStringLiteral("%1 %2 left out: %3").arg(total).arg(total == 1 ? QStringLiteral("item") : QStringLiteral("items"), LeftOutReasons(counts, {}, false));
}

int RunPack(const PackOptions& o, PackSession& session, std::FILE* out, std::FILE* err)
{
    DispatchList& list = session.list;
    list.Start();
    const int mode = o.audio ? AudioMode : DataMode;
    // The mode is switched before media are resolved, since the entries offered and the messages
    // below depend on it.
    list.SwitchMode(mode);
    // The audio readers log why they refused a file; that reason goes into the refusal's line.
    // Only the newest lines are ever read back: a walk of a million files keeps no more.
    TKLog log(QString(), false, 64, false);
    if (o.audio)
        list.SetLog(&log);

    if (o.media) {
        const QString modeName = o.audio ? QStringLiteral("Audio") : QStringLiteral("Data");
        if (!list.SelectMedia(ResolveMediaAlias(*o.media, list.MediaEntries()))) {
            Fail(err, QStringLiteral("unknown media type \"%1\"; the %2 mode offers: %3").arg(*o.media, modeName, list.MediaEntries().join(QStringLiteral(", ")))
                          + QStringLiteral(" (or %1)").arg(MediaAliases(list.MediaEntries()).join(QStringLiteral(", "))));
            return ExitUsage;
        }
        const int index = list.MediaIndex();
        const QString entry = list.MediaEntries().value(index);
        if (index == list.MediaEntries().size() - 1) {
            // The window keeps its custom size in its settings; a script should not depend on them.
            Fail(err, QStringLiteral("--media \"%1\" would take the window's stored custom size; give %2 instead")
                          .arg(entry, o.audio ? QStringLiteral("--duration SECONDS") : QStringLiteral("--size N[K|M|G]")));
            return ExitUsage;
        }
        // In Audio mode an entry with no playing time cannot hold tracks, and the message lists
        // those that have one.
        if (o.audio && list.MediaTable()[size_t(index)].Duration == 0) {
            QStringList timed;
            for (const TMedia& m : list.MediaTable())
                if (m.Duration > 0)
                    timed << m.Name;
            Fail(err, QStringLiteral("\"%1\" has no playing time; the Audio mode offers: %2, or --duration SECONDS").arg(entry, timed.join(QStringLiteral(", "))));
            return ExitUsage;
        }
    }
    // A capacity from --size or --duration replaces the selected media's; fsRoom was resolved
    // while parsing.
    if (o.capacity)
        list.SetCapacityOverride(*o.capacity);
    list.SetFileSystemRoomOverride(o.fsRoom);

    // Every path given, from the arguments and the lists, before any is added: where each goes
    // on the medium depends on all of them. Projects are loaded in their turn.
    GivenPaths paths(o.flat);
    list.SetLinkMode(o.links);
    // Steps keep projects and runs of paths in the order given, while all paths are gathered first
    // so that Settle can place them together.
    struct Step {
        QString project; // a project to load, as given; else the paths [from, to)
        qint64 from = 0;
        qint64 to = 0;
    };
    std::vector<Step> steps;
    for (const PackOptions::Input& in : o.inputs) {
        if (in.load) {
            steps.push_back({in.path});
            continue;
        }
        const qint64 from = paths.Count();
        // A --base changes how later paths are placed but adds none, so it makes no step.
        if (in.base) {
            paths.SetBase(in.path);
            continue;
        }
        if (!in.list) {
            paths.Add(in.path);
        } else {
            QString error;
            if (!paths.AddList(in.path, o.nul, error)) {
                Fail(err, error);
                return ExitFailure;
            }
        }
        // Consecutive path inputs merge into one step: "a b --files-from L" is one range from 0 to
        // the count. A --base between them does not break the run, as it adds no paths.
        if (!steps.empty() && steps.back().project.isEmpty() && steps.back().to == from)
            steps.back().to = paths.Count();
        else
            steps.push_back({QString(), from, paths.Count()});
    }
    // A message from Settle means a path that cannot be placed, such as one outside its base;
    // nothing has been added yet.
    if (const std::optional<QString> outside = paths.Settle()) {
        Fail(err, *outside);
        return ExitUsage;
    }
    // Missing projects are found before anything is added, so the run stops early.
    for (const Step& step : steps) {
        if (!step.project.isEmpty() && !WideFileExists(AbsolutePath(step.project))) {
            Fail(err, QStringLiteral("no such project file: %1").arg(step.project));
            return ExitFailure;
        }
    }

    // --new-only: the catalog's files under what was given (a project may name anything).
    NewOnly newOnly;
    if (o.newOnly) {
        // roots limits which catalog files are loaded. A project step clears the list, so every
        // catalog file is loaded.
        QStringList roots = paths.Roots();
        for (const Step& step : steps)
            if (!step.project.isEmpty())
                roots.clear(); // a project may name anything
        QString error;
        QString note;
        if (!newOnly.Start(CatalogFile(QCoreApplication::applicationFilePath(), o.catalog), roots, o.byContent, error, note)) {
            Fail(err, error);
            return ExitFailure;
        }
        if (!note.isEmpty())
            Fail(err, note);
        // The filter is null for a catalog not made yet, and then nothing is skipped.
        list.SetAddFilter(newOnly.Filter());
    }

    // Every item left out: one line now, counted for the summary at the end.
    std::array<qint64, RefusalKinds> counts{};
    std::vector<std::pair<Refusal, QString>> leftOut;
    ProgressLine progress(err);
    // A refusal first clears the progress line so its message starts a row of its own; a NotValid
    // refusal gets the audio reader's reason from the log.
    list.OnRefusal = [&](const RefusalEvent& e) {
        progress.Clear();
        QString line = e.logText;
        if (e.why == Refusal::NotValid) {
            const QString reason = AudioReason(log, e.what);
            if (!reason.isEmpty())
                line += QStringLiteral(" [") + reason + QLatin1Char(']');
        }
        Fail(err, line);
        ++counts[size_t(e.why)];
        leftOut.emplace_back(e.why, e.what);
    };
    // When items were left out, finish writes the summary line and turns a clean exit into
    // ExitLeftOut unless --allow-missing; failure codes pass through.
    auto finish = [&](int code) {
        progress.Clear();
        if (leftOut.empty())
            return code;
        Fail(err, LeftOutSummary(counts));
        return code == ExitOk && !o.allowMissing ? ExitLeftOut : code;
    };
    auto writeLeftOut = [&](JsonStream& json) {
        json.Key("leftOut").BeginArray();
        for (const auto& [why, path] : leftOut)
            json.BeginObject().Key("kind").String(QString::fromLatin1(RefusalKey(why))).Key("path").String(path).EndObject();
        json.EndArray();
    };

    // Additions are batched between BeginUpdate and EndUpdate, and each return inside the adding
    // calls EndUpdate first.
    list.Tree().BeginUpdate();
    bool stopped = false;
    for (const Step& step : steps) {
        if (step.project.isEmpty()) {
            // AddTo adds the step's range, walking folders through this callback. The walk shows
            // progress and always goes on, and a missing path is reported through the last
            // callback. Only AddTo answering false stops the run.
            const bool done = paths.AddTo(
                list, step.from, step.to,
                [&](const QString& folder, const WalkUnit& unit) {
                    WalkFolder(list, folder, [&](const WalkEvent&) {
                        progress.Show([&] { return QStringLiteral("Adding: %1 files").arg(list.FilesAdded()); });
                        return true;
                    }, unit);
                    return true;
                },
                [&](const QString& shown) { Fail(err, QStringLiteral("no such file or folder: %1").arg(shown)); });
            if (!done) {
                stopped = true;
                break;
            }
            continue;
        }
        const QString& shown = step.project;
        // A project is sniffed by its first ProjectSniffSize bytes; an unreadable file gives an
        // empty head and is refused here.
        if (!LooksLikeProject(FileHead(AbsolutePath(step.project), ProjectSniffSize))) {
            Fail(err, shown + QStringLiteral(": not a project file"));
            list.Tree().EndUpdate();
            return finish(ExitFailure);
        }
        AppendProject(list, AbsolutePath(step.project), [&](const LoadEvent& e) {
            progress.Show([&] { return QStringLiteral("Loading %1: line %2 of %3").arg(shown).arg(e.position).arg(e.maximum); });
            // A project of the other mode is refused below; weighing the rest of it first
            // would only waste time.
            return list.Mode() == mode;
        });
        if (list.Mode() != mode) {
            Fail(err, QStringLiteral("%1 is %2 project; %3").arg(shown,
                                                                   list.Mode() == AudioMode ? QStringLiteral("an Audio") : QStringLiteral("a Data"),
                                                                   list.Mode() == AudioMode ? QStringLiteral("add --audio") : QStringLiteral("leave out --audio")));
            list.Tree().EndUpdate();
            return finish(ExitFailure);
        }
    }
    if (stopped) {
        list.Tree().EndUpdate();
        return finish(ExitFailure);
    }
    // A path lying inside another given folder is dropped as a unit of its own, since that folder
    // already brings it.
    if (const qint64 inside = paths.DropUnitsInsideGivenFolders(list); inside > 0)
        Fail(err, QStringLiteral("%1 %2 inside folders also given: packed with those folders")
                      .arg(inside).arg(inside == 1 ? QStringLiteral("path lies") : QStringLiteral("paths lie")));
    if (o.newOnly) {
        // Groups emptied by skipping go before the filter is detached, and the filter is detached
        // while newOnly still exists.
        list.RemoveGroupsEmptiedBySkipping();
        list.SetAddFilter(nullptr);
    }
    list.Tree().EndUpdate();
    progress.Clear();
    if (o.newOnly) {
        // Waits for the loading here when no file ever asked Skip.
        const QString failed = newOnly.Finish();
        if (!failed.isEmpty()) {
            Fail(err, failed);
            return finish(ExitFailure);
        }
        Fail(err, newOnly.Summary());
        // Everything is archived already: nothing to plan, and nothing went wrong.
        if (list.Tree().IsEmpty() && newOnly.Skipped() > 0 && !o.list) {
            // The same members as a packed run would have where they apply: no media and the
            // skipped counts.
            if (o.json) {
                JsonStream json(out);
                json.BeginObject().Key("media").BeginArray().EndArray();
                json.Key("skipped").BeginObject().Key("files").Number(newOnly.Skipped()).Key("media").Number(newOnly.Media()).EndObject();
                json.EndObject().Finish();
            }
            return finish(ExitOk);
        }
    }
    auto writeSkipped = [&](JsonStream& json) {
        if (o.newOnly)
            json.Key("skipped").BeginObject().Key("files").Number(newOnly.Skipped()).Key("media").Number(newOnly.Media()).EndObject();
    };

    if (o.list) {
        const ItemTree& tree = list.Tree();
        if (o.json) {
            JsonStream json(out);
            json.BeginObject().Key("items").BeginArray();
            for (int i = 0; i < tree.TopLevelCount(); ++i) {
                const TreeNode* n = tree.TopLevel(i);
                // Top-level items in tree order; a target, when present, ends in a backslash like
                // a group in the text listing.
                json.BeginObject().Key("kind").String(n->IsGroup() ? u"group" : u"file");
                // Where a unit goes on its medium, when it keeps a folder of its own.
                if (!n->Target().isEmpty())
                    json.Key("target").String(n->Target().toString() + QLatin1Char('\\'));
                json.Key("text").String(n->Text())
                    .Key("weight").Number(n->Weight())
                    .EndObject();
            }
            json.EndArray();
            writeLeftOut(json);
            json.Key("mode").String(o.audio ? u"audio" : u"data");
            writeSkipped(json);
            json.Key("total").Number(list.TotalWeight());
            json.EndObject().Finish();
        } else {
            // A group is shown with a trailing backslash (an empty one too).
            Output lines(out);
            for (int i = 0; i < tree.TopLevelCount(); ++i) {
                const TreeNode* n = tree.TopLevel(i);
                // Each line is the weight, a tab and the item's text.
                lines << QString::number(n->Weight()) << '\t' << n;
                if (n->IsGroup())
                    lines << '\\';
                lines << '\n';
            }
        }
        return finish(ExitOk);
    }

    // Groups larger than the medium are broken up before planning and each is reported; with a
    // capacity of 0 nothing is split.
    if (o.splitOversized && list.Capacity() > 0) {
        for (const SplitGroup& split : SplitOversizedGroups(list, list.Capacity()))
            Fail(err, QStringLiteral("%1 (%2) is larger than the medium: broken into its %3 parts")
                          .arg(split.path, FormatWeight(list.Mode(), split.weight))
                          .arg(split.parts));
    }

    ResultSet& results = session.results;
    FewestPlan plan;
    MediaPacker packer;
    if (o.fewest) {
        // FewestMedia's plan replaces the default packing. plan is captured by reference, so its
        // lower bound and proven flag reach the output. The limit defaults to 10 seconds, and
        // --time-limit 2.5 gives 2500 ms.
        packer = [&](const std::vector<qint64>& weights, qint64 capacity) {
            // A progress line of its own, cleared when the packer returns.
            ProgressLine progress(err);
            FewestOptions options;
            options.timeLimit = std::chrono::milliseconds(qint64(o.timeLimit.value_or(10) * 1000));
            options.progress = [&](const FewestProgress& p) {
                progress.Show([&] {
                    return QStringLiteral("Fewest media: %1 media, at least %2 needed (%3 %)")
                        .arg(p.media)
                        .arg(p.lowerBound)
                        .arg(qRound(p.fraction * 100));
                });
            };
            plan = FewestMedia(weights, capacity, options);
            return plan.pack;
        };
    }
    // Without --fewest the packer stays default-constructed and Optimize is left to its own plan.
    const OptimizeRun run = Optimize(list, results, packer);
    if (!run.ok()) {
        // The window's message has a line feed and a carriage return before the item.
        QString message = run.message;
        message.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
        Fail(err, message);
        return finish(ExitFailure);
    }

    QString error;
    // One text file per medium, named from the "CD %d.txt" pattern in the --export-text folder.
    if (!o.exportText.isEmpty() && !results.WriteTextFiles(WideIncludeTrailingBackslash(AbsolutePath(o.exportText)), QStringLiteral("CD %d.txt"), &error)) {
        Fail(err, error);
        return finish(ExitFailure);
    }
    if (!o.saveProject.isEmpty()
        && !results.WriteProjectFiles(WideIncludeTrailingBackslash(AbsolutePath(o.saveProject)), QStringLiteral("CD %d.pwp"), ProgramVersionText(), &error, 1)) {
        Fail(err, error);
        return finish(ExitFailure);
    }

    // Lists are written only after any export files have succeeded.
    if (o.format == PackOptions::Format::Paths || o.format == PackOptions::Format::Graft)
        return finish(WriteMediumLists(o, results, out, err));

    if (o.json) {
        // Written as each medium is walked; the members stand in the order of their keys.
        JsonStream json(out);
        // Keys come in sorted order: capacity, leftOut, lowerBound, media, mode, proven, skipped,
        // statistics, totalWeight; each medium has items, lines, name, waste.
        json.BeginObject().Key("capacity").Number(run.capacity);
        writeLeftOut(json);
        if (o.fewest)
            json.Key("lowerBound").Number(plan.lowerBound);
        json.Key("media").BeginArray();
        for (int k = 0; k < results.MediaCount(); ++k) {
            json.BeginObject().Key("items").BeginArray();
            // A group's target is its folder, its name and a backslash; a file's target is its
            // folder. Audio items carry no target.
            results.ForEachMediumEntry(k, QString(), [&](const TreeNode* leaf, const QString& folder) {
                const QString text = leaf->Text();
                json.BeginObject().Key("kind").String(leaf->IsGroup() ? u"group" : u"file");
                json.Key(leaf->IsGroup() ? "name" : "path").String(text);
                if (!o.audio)
                    json.Key("target").String(leaf->IsGroup() ? folder + text + QLatin1Char('\\') : folder);
                json.EndObject();
            });
            json.EndArray().Key("lines").BeginArray();
            results.ForEachMediumLine(k, true, [&](const QString& line) { json.String(line); });
            json.EndArray();
            json.Key("name").String(results.MediumName(k));
            // value(k) gives an empty text when the medium has no waste line.
            json.Key("waste").String(run.wasteLines.value(k));
            json.EndObject();
        }
        json.EndArray();
        json.Key("mode").String(o.audio ? u"audio" : u"data");
        if (o.fewest)
            json.Key("proven").Bool(plan.proven);
        writeSkipped(json);
        json.Key("statistics").BeginObject()
            .Key("globalWaste").String(run.globalWasteText)
            .Key("maximumWaste").String(run.maximumWasteText)
            .Key("minimumWaste").String(run.minimumWasteText)
            .Key("total").String(run.totalText)
            .Key("used").String(run.usedText)
            .EndObject();
        json.Key("totalWeight").Number(run.totalWeight);
        json.EndObject().Finish();
        return finish(ExitOk);
    }

    // Each medium's lines as they are walked: a file with its folder on the disc (Data mode),
    // or an empty group as the folder it makes, ending in a backslash, so that it is never
    // taken for a file.
    Output lines(out);
    for (int k = 0; k < results.MediaCount(); ++k) {
        // The medium's name on a line of its own, then its entries indented by two blanks.
        lines << results.MediumName(k) << '\n';
        results.ForEachMediumEntry(k, QString(), [&](const TreeNode* leaf, const QString& folder) {
            lines << ' ' << ' ';
            // An empty group is shown as its folder and name with a backslash, a data file as its
            // text, a tab and its folder, and an audio track as its text alone.
            if (leaf->IsGroup())
                lines.Folder(folder) << leaf << '\\';
            else if (o.audio)
                lines << leaf;
            else
                (lines << leaf << '\t').Folder(folder);
            lines << '\n';
        });
    }
    // The waste lines, then the five summary lines, and under --fewest the verdict.
    for (const QString& line : run.wasteLines)
        lines << line << '\n';
    for (const QString& line : {run.totalText, run.usedText, run.globalWasteText, run.minimumWasteText, run.maximumWasteText})
        lines << line << '\n';
    if (o.fewest)
        lines << FewestVerdict(plan) << '\n';
    // Flushed here so the listing is out before finish writes its summary to stderr.
    lines.Flush();
    return finish(ExitOk);
}

} // namespace fardello
