/*
 * Turns the burner's command line into a BurnRequest, one argument at a time. Switches starting
 * with a slash ignore letter case and carry their value after "=", possibly still in double
 * quotes. The double-dash options match exactly and take their value after "=" or as the next
 * argument. Any value that names a file is made absolute against the working folder. A repeated
 * option keeps its last value, except the disc kind, which may be given only once.
 */
#include "burner/burnargs.h"

namespace fardello {

namespace {

// A value may arrive still in the double quotes of a Windows-style command line.
QString Unquoted(const QString& value)
{
    // Only one enclosing pair is taken off, and only when both ends are quotes: "\"a b\"" gives "a
    // b", while a lone "\"" stays as it is.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

bool HasSwitch(const QString& arg, const char* word)
{
    return arg.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool HasPrefix(const QString& arg, const char* prefix)
{
    return arg.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

} // namespace

QString BurnUsage()
{
    return QStringLiteral(
        "Usage: pyreburn (/datafl | /cdaudio) PROJECT [/isoonly=IMAGE] [/capacity=N]\n"
        "                [/language=PACK] [/outcome=FILE] [--batch] [--drive DRIVE]\n"
        "                [--catalog FILE]\n"
        "Burns the files of a Fardello project file on a disc, or writes an image of them.\n"
        "  /datafl PROJECT   a data disc (ISO 9660 with Rock Ridge and Joliet)\n"
        "  /cdaudio PROJECT  an audio CD (tracks in the project's order)\n"
        "  /isoonly=IMAGE    write an image instead of burning; for an audio CD a BIN/CUE\n"
        "                    pair named like IMAGE with .bin and .cue. An existing file is\n"
        "                    never replaced\n"
        "  /capacity=N       the medium the project was planned for: bytes for a data disc,\n"
        "                    seconds for an audio CD; an image that does not fit is refused\n"
        "  /language=PACK    show the texts of this Fardello language pack (FDL_*.SPK)\n"
        "  /outcome=FILE     write the job's outcome, one sentence, into FILE when it ends\n"
        "  --batch           no window: progress on stdout, exit code 0 on success\n"
        "  --drive DRIVE     the drive to burn on (/dev/sr0, or stdio:FILE for a file)\n"
        "  --catalog FILE    the archive catalog that records each medium written and\n"
        "                    checked, instead of the program's own\n");
}

// Answers no value on the first mistake, with the reason in error; the arguments after it are not
// looked at.
std::optional<BurnRequest> ParseBurnArguments(const QStringList& args, QString& error,
                                              const QString& workingFolder)
{
    const auto absolute = [&workingFolder](const QString& path) {
        // Example: "disc.iso" with the working folder "/home/u" gives "/home/u/disc.iso"; with no
        // working folder the path is kept relative.
        if (path.startsWith(QLatin1Char('/')) || workingFolder.isEmpty())
            return path;
        return workingFolder + QLatin1Char('/') + path;
    };
    BurnRequest r;
    bool kindGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool data = HasSwitch(a, "/datafl");
        if (data || HasSwitch(a, "/cdaudio")) {
            if (kindGiven) {
                error = QStringLiteral("give only one of /datafl and /cdaudio");
                return std::nullopt;
            }
            // A project given as "\"\"" unquotes to empty and is refused, just like a missing one.
            if (i + 1 >= args.size() || Unquoted(args[i + 1]).isEmpty()) {
                error = a + QStringLiteral(" needs a project file");
                return std::nullopt;
            }
            r.kind = data ? BurnRequest::Data : BurnRequest::Audio;
            // The project argument is consumed here, so the loop does not read it again as a
            // switch.
            r.project = absolute(Unquoted(args[++i]));
            kindGiven = true;
        } else if (HasPrefix(a, "/isoonly=")) {
            // The 9 characters skipped are "/isoonly=" itself; the other slash switches skip their
            // own prefix lengths the same way (10 for "/language=" and "/capacity=", 9 for
            // "/outcome=").
            r.isoOnly = Unquoted(a.mid(9));
            if (r.isoOnly.isEmpty()) {
                error = QStringLiteral("/isoonly= needs an image path");
                return std::nullopt;
            }
            r.isoOnly = absolute(r.isoOnly);
        } else if (HasPrefix(a, "/language=") || HasPrefix(a, "/outcome=")) {
            const bool language = HasPrefix(a, "/language=");
            QString& value = language ? r.language : r.outcome;
            value = Unquoted(a.mid(language ? 10 : 9));
            if (value.isEmpty()) {
                error = a + QStringLiteral(" needs a file");
                return std::nullopt;
            }
            value = absolute(value);
        } else if (HasPrefix(a, "/capacity=")) {
            bool ok = false;
            // The value is not unquoted, and only base-10 digits are read: "/capacity=0",
            // "/capacity=-5" and "/capacity=7e8" are all refused.
            const qint64 n = a.mid(10).toLongLong(&ok, 10);
            if (!ok || n <= 0) {
                error = QStringLiteral("/capacity= needs a positive whole number: ") + a.mid(10);
                return std::nullopt;
            }
            r.capacity = n;
        } else if (a == QLatin1String("--batch")) {
            r.batch = true;
        } else if (a == QLatin1String("--catalog") || a.startsWith(QLatin1String("--catalog="))) {
            // "--catalog" is 9 characters, so anything longer is the "--catalog=FILE" form;
            // position 10 is just past the "=", and "--catalog=" alone yields an empty value,
            // which is then refused.
            if (a.size() > 9)
                r.catalog = a.mid(10);
            else if (i + 1 < args.size())
                r.catalog = args[++i];
            if (r.catalog.isEmpty()) {
                error = QStringLiteral("--catalog needs a file");
                return std::nullopt;
            }
            r.catalog = absolute(r.catalog);
        } else if (a == QLatin1String("--drive") || a.startsWith(QLatin1String("--drive="))) {
            // A drive is not made absolute, since it may be a device or a "stdio:" address rather
            // than a path.
            if (a.size() > 7) {
                r.drive = a.mid(8);
            } else if (i + 1 < args.size()) {
                r.drive = args[++i];
            }
            if (r.drive.isEmpty()) {
                error = QStringLiteral("--drive needs a drive");
                return std::nullopt;
            }
        } else {
            error = QStringLiteral("unknown argument ") + a;
            return std::nullopt;
        }
    }
    if (!kindGiven) {
        error = QStringLiteral("give /datafl or /cdaudio with a project file");
        return std::nullopt;
    }
    return r;
}

} // namespace fardello
