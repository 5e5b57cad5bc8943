#pragma once

// fardello-pack: the optimiser without a window, for scripts and servers.

#include "app/core/dispatchlist.h"
#include "app/core/resultset.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace fardello {

struct PackOptions {
    bool audio = false;
    std::optional<QString> media; // an entry of the mode's media list
    std::optional<qint64> capacity; // from --size or --duration
    bool list = false;
    bool json = false;
    bool allowMissing = false; // items left out do not make the run fail
    // Pack by what files take on a data disc: --fs-room, --no-fs-room, by default on with
    // --media in Data mode and off with --size.
    bool fsRoom = false;
    bool fewest = false; // the "Fewest media" optimiser
    std::optional<double> timeLimit; // its time limit in seconds (10 when not given)
    QString exportText; // folder, empty for none
    QString saveProject; // folder, empty for none
    // What goes to standard output: the text report, JSON, or per-medium lists of source
    // paths or graft points (with output, one file per medium in that folder instead).
    enum class Format { Text, Json, Paths, Graft } format = Format::Text;
    QString output;
    bool nul = false; // -0: NUL-ended names in --files-from lists and in paths output
    bool splitOversized = false;
    bool newOnly = false; // leave out what the archive catalog holds already
    bool byContent = false; // --new-only also by size and MD5
    QString catalog; // --catalog FILE, empty for the program's own
    bool flat = false; // every path given at the top of the medium, as a group or a file
    LinkMode links = LinkMode::Skip; // --links skip|keep|follow
    // Projects, paths, path lists and bases in the order given; a project is marked by load, a
    // list of paths (--files-from, "-" for standard input) by list, a --base by base.
    struct Input {
        bool load;
        QString path;
        bool list = false;
        bool base = false;
    };
    std::vector<Input> inputs;
};

// Exit codes. ExitLeftOut: the run packed what it could, but something given was left out
// (a duplicate, an unreadable folder, a refused audio file, ...); --allow-missing makes it 0.
enum : int { ExitOk = 0, ExitFailure = 1, ExitUsage = 2, ExitLeftOut = 3 };

// Parses the arguments (without the program name). On a mistake answers no value and puts the
// reason into error.
std::optional<PackOptions> ParsePackArguments(const QStringList& args, QString& error);

// "700M" -> 734003200; K, M and G (either case) are powers of 1024. No value for anything else.
std::optional<qint64> ParseSizeArgument(const QString& text);

// What one run builds: the list and its media. The caller owns them, so that a program about
// to end can leave their memory to the system instead of freeing a million nodes one by one.
struct PackSession {
    DispatchList list;
    ResultSet results;
};

// Runs the job and answers the exit code; results go to out, messages and progress to err.
// Each item left out is one line on err, and a summary line ends such a run.
int RunPack(const PackOptions& options, PackSession& session, std::FILE* out, std::FILE* err);

// "3 items left out: 2 duplicates, 1 unreadable folder", from a count per kind of refusal.
QString LeftOutSummary(const std::array<qint64, RefusalKinds>& counts);

QString PackUsage();

} // namespace fardello
