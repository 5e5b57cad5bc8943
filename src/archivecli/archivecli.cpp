/*
 * Implements the fardello-archive command line over the catalog: find, media, check, forget and
 * export. RunArchive parses the arguments into ArchiveOptions, opens the catalog file, and sends
 * each command to its own function, which writes either tab-separated text lines or JSON to the
 * given stream and returns one of the Archive exit codes. Paths from the catalog are raw bytes:
 * Text decodes them for JSON, while text output escapes them with LineSafe so that each file stays
 * on one line. An absent catalog file is tolerated only by check, which then runs with a null
 * catalog.
 */
#include "archivecli/archivecli.h"

#include "archive/catalog.h"
#include "archive/disccheck.h"
#include "archive/searchpattern.h"
#include "cli/jsonout.h"
#include "util/appfolders.h"
#include "util/namecodec.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

#include <map>
#include <memory>
#include <optional>
#include <unistd.h>

namespace fardello {

using namespace archive;

namespace {

// Filled by Parse, which has already enforced which options go with which command and how many
// words each command takes.
struct ArchiveOptions {
    QString command;
    QStringList words; // the command's own arguments
    QString catalog;
    bool json = false;
    bool ignoreCase = false;
    QString format; // export: csv or json
    QString output; // export: a file instead of standard output
};

void Print(std::FILE* f, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
}

void Fail(std::FILE* err, const QString& text)
{
    Print(err, ("fardello-archive: " + text + QLatin1Char('\n')).toUtf8());
}

QByteArray Bytes(const std::string& s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString Text(const std::string& s)
{
    // JSON needs text, so catalog bytes pass through the program's file-name decoding rather than
    // being taken as UTF-8.
    return DecodeFileName(s.data(), qsizetype(s.size()));
}

// A path in a line of text: a tab, a line break or a backslash in it is written as \t, \n, \\,
// so that one line stays one file.
QByteArray LineSafe(const std::string& s)
{
    QByteArray out;
    out.reserve(qsizetype(s.size()));
    for (const char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

QByteArray LocalTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toUtf8();
}

QString UtcTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

qint64 Seconds(qint64 ns)
{
    // Rounds toward minus infinity, not toward zero: -1 ns gives -1 s, -1000000000 ns gives -1 s,
    // and 1500000000 ns gives 1 s.
    return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}

QString Md5Hex(const std::optional<Md5>& md5)
{
    // The 16 digest bytes become 32 lowercase hex digits; no digest gives an empty string.
    return md5 ? QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md5->data()), 16).toHex()) : QString();
}

QByteArray MediumLabel(const MediumInfo& m)
{
    // For example, a medium named "Photos 1" with id 7 is labelled "Photos 1 #7".
    return Bytes(m.record.name) + " #" + QByteArray::number(m.id);
}

std::optional<ArchiveOptions> Parse(const QStringList& args, QString& error)
{
    ArchiveOptions o;
    bool onlyWords = false;
    // Options may come before or after the command; the first non-option word is the command, and
    // every later word becomes one of its arguments.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Consumes the following argument as this option's value, advancing i past it.
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            into = args[++i];
            return true;
        };
        // A lone "-" counts as a word, and after "--" every argument does, so a pattern that
        // starts with '-' can still be given.
        if (onlyWords || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            if (o.command.isEmpty())
                o.command = a;
            else
                o.words << a;
        } else if (a == QLatin1String("--")) {
            onlyWords = true;
        } else if (a == QLatin1String("--catalog")) {
            if (!value(o.catalog))
                return std::nullopt;
        } else if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("-i") || a == QLatin1String("--ignore-case")) {
            o.ignoreCase = true;
        } else if (a == QLatin1String("--format")) {
            if (!value(o.format))
                return std::nullopt;
        } else if (a == QLatin1String("--output")) {
            if (!value(o.output))
                return std::nullopt;
        } else {
            error = QStringLiteral("unknown option ") + a;
            return std::nullopt;
        }
    }
    // The number of words each command takes; a command absent from this map is unknown.
    const std::map<QString, int> wordsWanted{{QStringLiteral("find"), 1}, {QStringLiteral("media"), 0}, {QStringLiteral("check"), 1},
                                             {QStringLiteral("forget"), 1}, {QStringLiteral("export"), 0}};
    const auto wanted = wordsWanted.find(o.command);
    if (wanted == wordsWanted.end()) {
        error = o.command.isEmpty() ? QStringLiteral("give a command: find, media, check, forget or export")
                                    : QStringLiteral("unknown command ") + o.command;
        return std::nullopt;
    }
    if (o.words.size() != wanted->second) {
        error = wanted->second == 0 ? o.command + QStringLiteral(" takes no further words")
                                    : o.command + QStringLiteral(" takes one: ") +
                                          (o.command == QLatin1String("find") ? QStringLiteral("PATTERN")
                                           : o.command == QLatin1String("check") ? QStringLiteral("IMAGE or DEVICE")
                                                                                 : QStringLiteral("MEDIUM"));
        return std::nullopt;
    }
    // --format is required by export and must be csv or json; for every other command both
    // --format and --output must be absent.
    if (o.command == QLatin1String("export") ? !(o.format == QLatin1String("csv") || o.format == QLatin1String("json"))
                                             : !o.format.isEmpty() || !o.output.isEmpty()) {
        error = o.command == QLatin1String("export") ? QStringLiteral("export needs --format csv or --format json")
                                                     : QStringLiteral("--format and --output belong to export");
        return std::nullopt;
    }
    if (o.ignoreCase && o.command != QLatin1String("find")) {
        error = QStringLiteral("-i belongs to find");
        return std::nullopt;
    }
    return o;
}

// Keys are written in alphabetical order; the caller opens and closes the surrounding object so
// that export can add a contents key.
void WriteMediumJson(JsonStream& json, const MediumInfo& m)
{
    json.Key("bytes").Number(m.bytes);
    json.Key("capacity").Number(m.record.capacity);
    json.Key("destination").String(Text(m.record.destination));
    json.Key("files").Number(m.files);
    json.Key("forgotten");
    // JSON false stands in for "never" in both forgotten and lastCheck, rather than null.
    if (m.forgottenAt)
        json.String(UtcTime(*m.forgottenAt));
    else
        json.Bool(false);
    json.Key("id").Number(m.id);
    json.Key("imageSize").Number(m.record.imageSize);
    json.Key("kind").String(Text(m.record.kind));
    json.Key("lastCheck");
    if (m.lastCheck) {
        json.BeginObject()
            .Key("checked").String(UtcTime(m.lastCheck->checkedAt))
            .Key("device").String(Text(m.lastCheck->device))
            .Key("different").Number(m.lastCheck->different)
            .Key("missing").Number(m.lastCheck->missing)
            .Key("unreadable").Number(m.lastCheck->unreadable)
            .Key("verdict").String(QString::fromLatin1(VerdictName(m.lastCheck->verdict)))
            .EndObject();
    } else {
        json.Bool(false);
    }
    json.Key("mediaType").String(Text(m.record.mediaType));
    json.Key("name").String(Text(m.record.name));
    json.Key("project").String(Text(m.record.project));
    json.Key("tracks").Number(m.tracks);
    json.Key("volumeCreated").String(Text(m.record.volumeCreated));
    json.Key("volumeId").String(Text(m.record.volumeId));
    json.Key("written").String(UtcTime(m.record.writtenAt));
}

int Find(const Catalog& catalog, const ArchiveOptions& o, std::FILE* out)
{
    // The pattern is turned back into the file-name bytes the catalog stores, so it is compared
    // byte for byte with stored paths.
    const QByteArray pattern = EncodeFileName(o.words.front());
    const SearchPattern search(std::string_view(pattern.constData(), size_t(pattern.size())), o.ignoreCase);
    std::map<int64_t, MediumInfo> media;
    // Every medium is loaded up front by id, so each match can be labelled without a query per
    // file.
    for (MediumInfo& m : catalog.Media(false))
        media.emplace(m.id, std::move(m));
    int64_t found = 0;
    std::unique_ptr<JsonStream> json;
    if (o.json) {
        json = std::make_unique<JsonStream>(out);
        json->BeginObject().Key("files").BeginArray();
    }
    catalog.Find(search, [&](const FileEntry& f) {
        ++found;
        // Looked up through operator[], which default-constructs an entry when the id is absent
        // from the map.
        const MediumInfo& m = media[f.mediumId];
        if (json) {
            json->BeginObject()
                .Key("medium").BeginObject()
                .Key("id").Number(m.id).Key("name").String(Text(m.record.name)).Key("volumeId").String(Text(m.record.volumeId))
                .EndObject()
                .Key("modified").String(UtcTime(Seconds(f.mtimeNs)))
                .Key("path").String(Text(f.path))
                .Key("size").Number(f.size)
                .Key("source").String(Text(f.source))
                .EndObject();
        } else {
            // One line per file: escaped path, size, local modification time and the medium label,
            // separated by tabs.
            Print(out, LineSafe(f.path) + '\t' + QByteArray::number(qint64(f.size)) + '\t' + LocalTime(Seconds(f.mtimeNs)) + '\t' +
                           MediumLabel(m) + '\n');
        }
        return true;
    });
    if (json) {
        json->EndArray().EndObject().Finish();
        json.reset();
    }
    // Finding nothing is a distinct exit code so that scripts can tell it apart from a failure.
    return found > 0 ? ArchiveOk : ArchiveNotFound;
}

int Media(const Catalog& catalog, const ArchiveOptions& o, std::FILE* out)
{
    const std::vector<MediumInfo> media = catalog.Media(true);
    if (o.json) {
        JsonStream json(out);
        json.BeginObject().Key("media").BeginArray();
        for (const MediumInfo& m : media) {
            json.BeginObject();
            WriteMediumJson(json, m);
            json.EndObject();
        }
        json.EndArray().EndObject().Finish();
        return ArchiveOk;
    }
    Print(out, "#\tname\ttype\twritten\tfiles\tbytes\tvolume ID\tlast check\n");
    for (const MediumInfo& m : media) {
        QByteArray check = "never";
        // Forgotten takes precedence over the last check result; a medium with neither shows
        // "never".
        if (m.forgottenAt)
            check = "forgotten " + LocalTime(*m.forgottenAt);
        else if (m.lastCheck)
            check = QByteArray(VerdictName(m.lastCheck->verdict)) + ' ' + LocalTime(m.lastCheck->checkedAt);
        // Audio media are counted in tracks, while other media are counted in files.
        const QByteArray count = m.record.kind == "audio" ? QByteArray::number(qint64(m.tracks)) + " tracks"
                                                          : QByteArray::number(qint64(m.files));
        Print(out, QByteArray::number(qint64(m.id)) + '\t' + LineSafe(m.record.name) + '\t' + LineSafe(m.record.mediaType) + '\t' +
                       LocalTime(m.record.writtenAt) + '\t' + count + '\t' + QByteArray::number(qint64(m.bytes)) + '\t' +
                       LineSafe(m.record.volumeId) + '\t' + check + '\n');
    }
    return ArchiveOk;
}

int Forget(Catalog& catalog, const ArchiveOptions& o, std::FILE* out, std::FILE* err)
{
    const QByteArray word = EncodeFileName(o.words.front());
    // MediaNamed resolves the word given, which the usage allows to be a #number, a volume ID or a
    // name; an ambiguous result is refused rather than guessed.
    const std::vector<MediumInfo> named = catalog.MediaNamed(word.toStdString());
    if (named.empty()) {
        Fail(err, QStringLiteral("no medium is named %1 (fardello-archive media lists them)").arg(o.words.front()));
        return ArchiveFailure;
    }
    if (named.size() > 1) {
        QStringList which;
        for (const MediumInfo& m : named)
            which << QStringLiteral("#%1 (%2)").arg(m.id).arg(Text(m.record.project));
        // Lists each match as "#id (project)" so the user can repeat the command with a number.
        Fail(err, QStringLiteral("%1 media are named %2: give the number of one: %3").arg(named.size()).arg(o.words.front(), which.join(QStringLiteral(", "))));
        return ArchiveFailure;
    }
    const MediumInfo& m = named.front();
    // A false result means the medium was already forgotten; this still exits with success, since
    // the wanted state holds.
    if (!catalog.Forget(m.id, QDateTime::currentSecsSinceEpoch())) {
        Print(out, MediumLabel(m) + " was forgotten already\n");
        return ArchiveOk;
    }
    Print(out, "Forgot " + MediumLabel(m) + ": its " + QByteArray::number(qint64(m.files)) + " files count as not archived\n");
    return ArchiveOk;
}

QByteArray CsvField(const QByteArray& field)
{
    // Quotes only fields that need it and doubles any inner quote: a"b becomes "a""b".
    if (!field.contains(',') && !field.contains('"') && !field.contains('\n') && !field.contains('\r'))
        return field;
    QByteArray quoted = field;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

void ExportTo(const Catalog& catalog, const ArchiveOptions& o, std::FILE* out)
{
    const std::vector<MediumInfo> media = catalog.Media(true);
    if (o.format == QLatin1String("csv")) {
        // Fourteen columns with CRLF line ends; file rows leave title and frames empty, and track
        // rows leave path, size, modified_ns and md5 empty.
        Print(out, "medium,name,volume_id,volume_created,written,forgotten,kind,path,source,size,modified_ns,md5,title,frames\r\n");
        for (const MediumInfo& m : media) {
            // The six medium columns and their trailing comma are built once per medium and
            // prefixed to each of its rows.
            const QByteArray head = QByteArray::number(qint64(m.id)) + ',' + CsvField(Bytes(m.record.name)) + ',' +
                                    CsvField(Bytes(m.record.volumeId)) + ',' + CsvField(Bytes(m.record.volumeCreated)) + ',' +
                                    UtcTime(m.record.writtenAt).toUtf8() + ',' +
                                    (m.forgottenAt ? UtcTime(*m.forgottenAt).toUtf8() : QByteArray()) + ',';
            catalog.ForEachFile(m.id, [&](const FileEntry& f) {
                Print(out, head + "file," + CsvField(Bytes(f.path)) + ',' + CsvField(Bytes(f.source)) + ',' + QByteArray::number(qint64(f.size)) +
                               ',' + QByteArray::number(qint64(f.mtimeNs)) + ',' + Md5Hex(f.md5).toLatin1() + ",,\r\n");
            });
            catalog.ForEachTrack(m.id, [&](const TrackRecord& t) {
                Print(out, head + "track,," + CsvField(Bytes(t.source)) + ",,,," + CsvField(Bytes(t.title)) + ',' +
                               QByteArray::number(qint64(t.frames)) + "\r\n");
            });
        }
        return;
    }
    JsonStream json(out);
    json.BeginObject().Key("media").BeginArray();
    for (const MediumInfo& m : media) {
        json.BeginObject();
        WriteMediumJson(json, m);
        // Files and tracks share one contents array, told apart by their keys: a track has frames
        // and title, a file has md5 and path.
        json.Key("contents").BeginArray();
        catalog.ForEachFile(m.id, [&](const FileEntry& f) {
            json.BeginObject()
                .Key("md5").String(Md5Hex(f.md5))
                .Key("modifiedNs").Number(f.mtimeNs)
                .Key("path").String(Text(f.path))
                .Key("size").Number(f.size)
                .Key("source").String(Text(f.source))
                .EndObject();
        });
        catalog.ForEachTrack(m.id, [&](const TrackRecord& t) {
            json.BeginObject().Key("frames").Number(t.frames).Key("source").String(Text(t.source)).Key("title").String(Text(t.title)).EndObject();
        });
        json.EndArray().EndObject();
    }
    json.EndArray().EndObject().Finish();
}

int Export(const Catalog& catalog, const ArchiveOptions& o, std::FILE* out, std::FILE* err)
{
    if (o.output.isEmpty()) {
        ExportTo(catalog, o, out);
        return ArchiveOk;
    }
    // Written under a temporary name and renamed into place: a failure leaves no half file.
    QSaveFile file(QDir::current().absoluteFilePath(o.output));
    std::FILE* stream = nullptr;
    if (file.open(QIODevice::WriteOnly)) {
        // The descriptor is duplicated so that fclose closes only the copy, leaving QSaveFile's
        // own handle for commit.
        const int fd = ::dup(file.handle());
        stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    }
    if (!stream) {
        Fail(err, QStringLiteral("cannot write %1: %2").arg(o.output, file.errorString()));
        return ArchiveFailure;
    }
    ExportTo(catalog, o, stream);
    // Buffered data is flushed and checked before closing, so a write error is caught before the
    // rename.
    const bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    std::fclose(stream);
    // Commit renames the temporary file into place; on any failure cancelWriting discards it and
    // the target is left untouched.
    if (!written || !file.commit()) {
        file.cancelWriting();
        Fail(err, QStringLiteral("cannot write %1").arg(o.output));
        return ArchiveFailure;
    }
    return ArchiveOk;
}

int Check(Catalog* catalog, const ArchiveOptions& o, std::FILE* out, std::FILE* err)
{
    const QByteArray device = EncodeFileName(o.words.front());
    // The catalog may be null when no catalog file exists; the medium is then checked only against
    // its own MD5s.
    const CheckReport r = CheckMedium(device.toStdString(), catalog);
    const char* verdict = VerdictName(r.verdict);
    if (o.json) {
        JsonStream json(out);
        // The device is written as the user typed it; every other key follows in alphabetical
        // order.
        json.BeginObject().Key("device").String(o.words.front());
        const auto list = [&](const char* key, const std::vector<std::string>& paths) {
            json.Key(key).BeginArray();
            for (const std::string& p : paths)
                json.String(Text(p));
            json.EndArray();
        };
        list("different", r.different);
        json.Key("failure").String(QString::fromStdString(r.failure));
        json.Key("files").Number(r.files);
        json.Key("medium");
        if (r.medium)
            json.BeginObject().Key("id").Number(r.medium->id).Key("name").String(Text(r.medium->record.name)).EndObject();
        else
            json.Bool(false);
        list("missing", r.missing);
        json.Key("readErrors").Bool(r.readErrors);
        json.Key("treeDamaged").Bool(r.treeDamaged);
        list("unreadable", r.unreadable);
        json.Key("verdict").String(QString::fromLatin1(verdict));
        json.Key("volumeCreated").String(r.volume ? Text(r.volume->created) : QString());
        json.Key("volumeId").String(r.volume ? Text(r.volume->volumeId) : QString());
        json.Key("withoutMd5").Number(r.withoutMd5);
        json.EndObject().Finish();
    } else {
        if (r.volume) {
            if (r.medium)
                Print(out, "Medium: " + MediumLabel(*r.medium) + ", written " + LocalTime(r.medium->record.writtenAt) + " to " +
                               LineSafe(r.medium->record.destination) + (r.medium->forgottenAt ? " (forgotten)" : "") + '\n');
            else
                Print(out, "Unknown medium: not in the catalog (volume ID " + LineSafe(r.volume->volumeId) + ", made " +
                               Bytes(r.volume->created.empty() ? std::string("at an unknown time") : r.volume->created) +
                               "); checked against its own MD5s\n");
        }
        // The count covers only files that carry an MD5; for example, 10 files with 2 lacking one
        // gives "8 of 10".
        if (r.verdict != CheckVerdict::Failed) {
            Print(out, "Files read back: " + QByteArray::number(qint64(r.files - r.withoutMd5)) + " of " + QByteArray::number(qint64(r.files)) +
                           (r.withoutMd5 ? " (the others have no MD5 in the image)" : "") + '\n');
        }
        for (const std::string& p : r.missing)
            Print(out, "Missing: " + LineSafe(p) + '\n');
        for (const std::string& p : r.different)
            Print(out, "Different: " + LineSafe(p) + '\n');
        for (const std::string& p : r.unreadable)
            Print(out, "Unreadable: " + LineSafe(p) + '\n');
        if (r.treeDamaged)
            Print(out, "Damaged: the medium's directory tree does not match its checksum\n");
        if (r.readErrors)
            Print(out, "Damaged: xorriso met read errors\n");
        switch (r.verdict) {
        case CheckVerdict::Intact:
            Print(out, "Verdict: intact\n");
            break;
        case CheckVerdict::Damaged:
            Print(out, "Verdict: damaged (" + QByteArray::number(qint64(r.missing.size())) + " missing, " +
                           QByteArray::number(qint64(r.different.size())) + " different, " +
                           QByteArray::number(qint64(r.unreadable.size())) + " unreadable)\n");
            break;
        case CheckVerdict::Failed:
            Print(out, "Verdict: could not check\n");
            break;
        }
    }
    // The failure reason goes to the error stream after any partial report on standard output.
    if (r.verdict == CheckVerdict::Failed)
        Fail(err, QString::fromStdString(r.failure));
    // Intact gives ArchiveOk and Damaged gives ArchiveDamaged; everything else, that is Failed,
    // gives ArchiveFailure.
    return r.verdict == CheckVerdict::Intact ? ArchiveOk : r.verdict == CheckVerdict::Damaged ? ArchiveDamaged : ArchiveFailure;
}

} // namespace

QString ArchiveUsage()
{
    return QStringLiteral(
        "Usage: fardello-archive [--catalog FILE] COMMAND ...\n"
        "The catalog of the media Fardello wrote: which disc holds a file, and whether old discs\n"
        "still read back intact.\n"
        "  find [-i] [--json] PATTERN   files on the media whose path holds PATTERN; a shell\n"
        "                               pattern (* ? [...]) matches whole names, or whole paths when\n"
        "                               it holds a /; -i ignores case. One line per file: path,\n"
        "                               size, modification time, medium (name and #number)\n"
        "  media [--json]               the media with their files, sizes and last check\n"
        "  check [--json] IMAGE|DEVICE  reads every file of an image or disc back against its MD5s\n"
        "                               and the catalog's; a medium the catalog does not know is\n"
        "                               checked against its own MD5s\n"
        "  forget MEDIUM                a medium lost or destroyed (its #number, volume ID or name):\n"
        "                               its files count as not archived again\n"
        "  export --format csv|json [--output FILE]   every medium with its files\n"
        "  --catalog FILE               the catalog to use instead of the program's own\n"
        "  --version, -h, --help\n"
        "In text output a tab, line break or backslash in a path is written \\t, \\n, \\\\.\n"
        "Exit codes: 0 done (check: intact), 1 failure (check: could not check), 2 wrong arguments,\n"
        "3 find found nothing, 4 check found damage.\n");
}

int RunArchive(const QStringList& args, const QString& programFilePath, std::FILE* out, std::FILE* err)
{
    QString error;
    const std::optional<ArchiveOptions> options = Parse(args, error);
    // Wrong arguments print the reason and the full usage to the error stream.
    if (!options) {
        Fail(err, error);
        Print(err, ArchiveUsage().toUtf8());
        return ArchiveWrongArguments;
    }
    const ArchiveOptions& o = *options;
    // An empty --catalog value leaves CatalogFile to choose the program's own catalog, whose name
    // is then encoded back to file-name bytes.
    const std::string path = EncodeFileName(CatalogFile(programFilePath, o.catalog)).toStdString();
    try {
        std::unique_ptr<Catalog> catalog;
        try {
            // Opened with false as its second argument; an absent file is signalled by
            // CatalogMissing, handled just below, and other catalog errors fall through to the
            // outer handler.
            catalog = Catalog::Open(path, false);
        } catch (const CatalogMissing& missing) {
            // Nothing recorded yet: a disc can still be checked against its own MD5s.
            if (o.command != QLatin1String("check")) {
                // Only check carries on without a catalog; catalog stays null for it, which is why
                // Check takes a pointer.
                Fail(err, QString::fromStdString(missing.what()));
                // An empty list is the true answer to media; find found nothing; the rest failed.
                return o.command == QLatin1String("find") ? ArchiveNotFound
                       : o.command == QLatin1String("media") ? ArchiveOk : ArchiveFailure;
            }
        }
        if (o.command == QLatin1String("find"))
            return Find(*catalog, o, out);
        if (o.command == QLatin1String("media"))
            return Media(*catalog, o, out);
        if (o.command == QLatin1String("forget"))
            return Forget(*catalog, o, out, err);
        if (o.command == QLatin1String("export"))
            return Export(*catalog, o, out, err);
        // The only command left after Parse's validation is check.
        return Check(catalog.get(), o, out, err);
    } catch (const CatalogError& e) {
        // Any CatalogError raised while running a command, such as a damaged file, ends with the
        // failure exit code.
        Fail(err, QString::fromStdString(e.what()));
        return ArchiveFailure;
    }
}

} // namespace fardello
