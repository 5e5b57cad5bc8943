/*
 * Resolves the window's texts through one process-wide text storage pointer, and returns the
 * English wording when no storage is set. It also lists the English lines that make up that
 * storage's items. The C-string form of MainText converts from UTF-8 and hands over to the QString
 * form, so both forms look up the same way. SetMainTextStorage swaps the pointer that every later
 * lookup reads. Nothing here deletes the storage, so it must stay alive for as long as it is set.
 */
#include "app/ui/uitexts.h"

#include "lang/textstorage.h"

namespace fardello {

namespace {
// Not owned here. It is null until SetMainTextStorage is called, and passing null sets it back to
// English throughout.
const TTextStorage* g_storage = nullptr;
}

// The English wording is the key given to Translate. With no storage it comes back unchanged, so
// MainText("Cancel") answers "Cancel".
QString MainText(const QString& english)
{
    return g_storage ? g_storage->Translate(english) : english;
}

// Literals in the code are read as UTF-8 and then looked up like any other QString.
QString MainText(const char* english)
{
    return MainText(QString::fromUtf8(english));
}

// This affects lookups made after the call only. A QString that MainText returned earlier keeps
// the wording it had when it was made.
void SetMainTextStorage(const TTextStorage* storage)
{
    g_storage = storage;
}

// Returns the pointer last set, or null if none has been set.
const TTextStorage* MainTextStorage()
{
    return g_storage;
}

// Each call builds a fresh list from literals, so callers may change their copy freely.
QStringList MainTextItems()
{
    // A line's position is what packs use to find it, so entries are only ever appended. Inserting
    // or removing one would shift every later line onto another text's translation. The
    // placeholders such as %s and %d stay in the wording, because callers fill them in after
    // translation, and the key must match word for word. Singular and plural forms sit next to
    // each other as separate lines, for example "duplicate" and "duplicates", or "%d of %d media"
    // and "%d of %d medium".
    return {
        // The original lines, in the order every pack knows them.
        QStringLiteral("Total size : %s"),
        QStringLiteral("650Mb (74mins)"),
        QStringLiteral("700Mb (80mins)"),
        QStringLiteral("All Files"),
        QStringLiteral("A file/group is bigger than the media space"),
        QStringLiteral("b."),
        QStringLiteral("Kb."),
        QStringLiteral("Mb."),
        QStringLiteral("Gb."),
        QStringLiteral("Tb."),
        QStringLiteral("Duplicate Found :"),
        QStringLiteral("DVD"),
        QStringLiteral(
            "Pyrewrite is required to burn CDs or DVDs. Do you want to download it now ?"),
        QStringLiteral("All Supported Audio Files"),
        QStringLiteral("MPEG Audio"),
        QStringLiteral("OGG Files"),
        QStringLiteral("Wav Files"),
        QStringLiteral("Microsoft Audio Files"),
        QStringLiteral("APE Files"),
        QStringLiteral("DVD Audio"),
        QStringLiteral("Total duration : %s"),
        QStringLiteral("Job done successfully."),
        QStringLiteral("Job Cancelled."),
        QStringLiteral("In this mode, Fardello will minimize the space wasted on every CD / DVD "
                       "of your media set."),
        QStringLiteral("In this mode, Fardello will minimize the time wasted on every CD of your "
                       "compilation."),
        QStringLiteral("%dmin %dsec"),
        QStringLiteral("Results saved to : %s"),
        QStringLiteral("Space Used : %s"),
        QStringLiteral("Time Used : %s"),
        QStringLiteral("Global Waste :"),
        QStringLiteral("Minimum Waste :"),
        QStringLiteral("Maximum Waste :"),
        QStringLiteral("Adding File :"),
        QStringLiteral("Adding new subdirectory :"),
        QStringLiteral("800Mb (90mins)"),
        QStringLiteral("880Mb (99mins)"),
        QStringLiteral("Message"),
        QStringLiteral("Dual Layer DVD"),
        QStringLiteral("Fardello / Pyrewrite Project"),
        QStringLiteral("HD Burn (1400 Mb)"),
        QStringLiteral("Warning"),
        QStringLiteral("Error"),
        QStringLiteral("Question"),
        QStringLiteral("Information"),
        QStringLiteral("Invalid custom size"),
        QStringLiteral("Custom Size"),
        // Texts added since.
        QStringLiteral("BluRay 25"),
        QStringLiteral("BluRay 50"),
        QStringLiteral("No files to optimize"),
        QStringLiteral("Fardello is already up to date."),
        QStringLiteral("A new version of Fardello is available. Do you want to download update "
                       "now ?"),
        QStringLiteral("Add Folders"),
        QStringLiteral("Select a folder"),
        QStringLiteral("Item"),
        QStringLiteral("Size"),
        QStringLiteral("Duration"),
        QStringLiteral("Drop files and folders here, or use Add Files / Add Folders"),
        QStringLiteral("Save List"),
        QStringLiteral("FLAC Files"),
        QStringLiteral("Musepack Files"),
        QStringLiteral("Opus Files"),
        QStringLiteral("Name with a tab or line break refused :"),
        QStringLiteral("Custom size too large"),
        QStringLiteral("The items cannot be packed"),
        // The "Fewest media" optimiser.
        QStringLiteral("Fewest media"),
        QStringLiteral("Cancel"),
        QStringLiteral("Searching for a plan with fewer media..."),
        QStringLiteral("Best so far: %d media (at least %d needed)"),
        QStringLiteral("Stopping: the best plan so far is kept..."),
        QStringLiteral("Optimal: no plan uses fewer than %d media"),
        QStringLiteral("Optimal: no plan uses fewer than %d medium"),
        QStringLiteral("Best found: %d media (at least %d needed)"),
        // Progress of long work and of bulk refusals.
        QStringLiteral("Files added : %s"),
        QStringLiteral("(and %s more, see Log File...)"),
        QStringLiteral("Cannot create file \"%s\". %s"),
        QStringLiteral("Settings could not be saved: %s"),
        QStringLiteral("This folder also holds %s files of an earlier export, up to \"%s\". Remove them?"),
        QStringLiteral("%s files of an earlier export were kept."),
        // Symbolic links met while adding (Settings), and where a unit goes on its medium.
        QStringLiteral("Symbolic links:"),
        QStringLiteral("leave out"),
        QStringLiteral("keep as links"),
        QStringLiteral("follow"),
        QStringLiteral("Folder on the medium: %s"),
        // What the window tells about the list: left out, unsaved, refused.
        QStringLiteral("Open Log"),
        QStringLiteral("Save changes to the list before emptying it?"),
        QStringLiteral("Save changes to the list before switching mode?"),
        QStringLiteral("Save changes to the list before loading another one?"),
        QStringLiteral("Save changes to the list before closing?"),
        QStringLiteral("The list you had when the last session ended was not saved. Restore it?"),
        QStringLiteral("1 item was left out: %s."),
        QStringLiteral("%s items were left out: %s."),
        QStringLiteral("See the Log for the list."),
        QStringLiteral("duplicate"),
        QStringLiteral("duplicates"),
        QStringLiteral("file of a type the mode does not take"),
        QStringLiteral("files of a type the mode does not take"),
        QStringLiteral("unreadable audio file"),
        QStringLiteral("unreadable audio files"),
        QStringLiteral("unreadable folder"),
        QStringLiteral("unreadable folders"),
        QStringLiteral("symbolic link not followed"),
        QStringLiteral("symbolic links not followed"),
        QStringLiteral("special file"),
        QStringLiteral("special files"),
        QStringLiteral("name with a tab or line break"),
        QStringLiteral("names with a tab or line break"),
        QStringLiteral("missing file"),
        QStringLiteral("missing files"),
        QStringLiteral("path too long"),
        QStringLiteral("paths too long"),
        QStringLiteral("damaged project line"),
        QStringLiteral("damaged project lines"),
        QStringLiteral("A group name cannot hold a slash (/), a tab, a line break or a NUL character."),
        QStringLiteral("The update server could not be reached: %s"),
        QStringLiteral("The update server's reply could not be read."),
        QStringLiteral("\"Leave room for the file system\" is off in Settings: these media are filled to the byte and may not fit on a disc."),
        QStringLiteral("Folder"),
        QStringLiteral("link to a folder packed already"),
        QStringLiteral("links to folders packed already"),
        QStringLiteral("folder name with a backslash"),
        QStringLiteral("folder names with a backslash"),
        // Burning and images.
        QStringLiteral("Burn"),
        QStringLiteral("Create ISO"),
        QStringLiteral("Image folder :"),
        QStringLiteral("Browse..."),
        QStringLiteral("Start"),
        QStringLiteral("Open Folder"),
        QStringLiteral("The images are in %s:"),
        QStringLiteral("%d of %d media were not written:"),
        QStringLiteral("%d of %d medium was not written:"),
        QStringLiteral("the burner could not be started: %s"),
        QStringLiteral("the burner was stopped (signal %d)."),
        QStringLiteral("the burner reported a failure (exit status %d)."),
        QStringLiteral("the burner's outcome is unknown."),
        QStringLiteral("The folder %s does not exist."),
        QStringLiteral("Fardello's data folder holds only the program's own files, and a copy "
                       "that is not installed deletes it when it closes: choose another folder "
                       "for the images."),
        QStringLiteral("Image folder"),
        QStringLiteral("%s is still being written."),
        QStringLiteral("This folder also holds a file of an earlier export, \"%s\". Remove it?"),
        QStringLiteral("1 file of an earlier export was kept."),
        // The archive: finding files on the media written, the media, checking a disc, and
        // what adding skipped as archived already.
        QStringLiteral("intact"),
        QStringLiteral("damage found"),
        QStringLiteral("could not check"),
        QStringLiteral("Check a Disc"),
        QStringLiteral("Image file or drive:"),
        QStringLiteral("Disc images"),
        QStringLiteral("Checking %s..."),
        QStringLiteral("The check was cancelled: nothing was recorded."),
        QStringLiteral("Could not check the medium: %s"),
        QStringLiteral("Intact: the %s files read back match their checksums."),
        QStringLiteral("Damage found: %s missing, %s different, %s unreadable."),
        QStringLiteral("Medium: %s, written %s"),
        QStringLiteral("The check was recorded as the medium's last."),
        QStringLiteral("Unknown medium: the archive has no record of it, so it was checked against its own checksums only."),
        QStringLiteral("The archive catalog cannot be used: %s"),
        QStringLiteral("The medium's file tree is damaged."),
        QStringLiteral("There were read errors outside the files."),
        QStringLiteral("%s files have no checksum and were not read."),
        QStringLiteral("Stopping..."),
        QStringLiteral("Missing:"),
        QStringLiteral("Different:"),
        QStringLiteral("Unreadable:"),
        QStringLiteral("Find in Archive"),
        QStringLiteral("Find:"),
        QStringLiteral("Name"),
        QStringLiteral("Folder on medium"),
        QStringLiteral("Date"),
        QStringLiteral("Medium"),
        QStringLiteral("Searching..."),
        QStringLiteral("No medium has been recorded yet."),
        QStringLiteral("No file found."),
        QStringLiteral("The first %s of %s files found are shown."),
        QStringLiteral("1 file found."),
        QStringLiteral("%s files found."),
        QStringLiteral("1 file is already archived on a medium, and was not added."),
        QStringLiteral("%s files are already archived on 1 medium, and were not added."),
        QStringLiteral("%s files are already archived on %s media, and were not added."),
        QStringLiteral("The archive catalog cannot be used, so no file was skipped: %s"),
        QStringLiteral("Media Written"),
        QStringLiteral("Type"),
        QStringLiteral("Files"),
        QStringLiteral("Destination"),
        QStringLiteral("Last check"),
        QStringLiteral("Forget"),
        QStringLiteral("%s (forgotten)"),
        QStringLiteral("%s: %s"),
        QStringLiteral("Forgotten on %s: its files count as not archived."),
        QStringLiteral("Forget the medium \"%s\"? Its files will count as not archived, and will be planned again."),
        QStringLiteral("Close"),
        QStringLiteral("Written, with a warning:"),
    };
}

} // namespace fardello
