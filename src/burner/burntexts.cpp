/*
 * Gives the burner's texts in the chosen language. BurnText hands each English wording to the text
 * storage set through SetBurnTextStorage, and falls back to the English itself while none is set.
 * BurnCount picks the singular or plural wording before filling in the count. ApplyBurnTextPack
 * fills such a storage from a language pack by position, so the order of BurnTextItems is what
 * ties the packs to this code. The storage has to be filled and set before texts are asked for,
 * because each call translates at that moment and a text built earlier stays in English.
 */
#include "burner/burntexts.h"

#include "app/core/formatting.h"
#include "lang/langpack.h"
#include "lang/textstorage.h"

namespace fardello {

namespace {
// The storage every BurnText call consults. It is not owned here, so whatever is passed to
// SetBurnTextStorage must outlive all later calls; null means untranslated English.
const TTextStorage* g_storage = nullptr;
}

// The wording is decoded as UTF-8 and passed to the storage unchanged. Without a storage the same
// text comes back, so placeholders such as %1 reach the caller's arg either way.
QString BurnText(const char* english)
{
    const QString text = QString::fromUtf8(english);
    return g_storage ? g_storage->Translate(text) : text;
}

// Only a count of exactly 1 takes the singular; 0, 2 and -3 all take many. The wording is
// translated first and its lowest placeholder filled afterwards, so a translation must keep %1,
// and wordings that also hold %2 or %3 leave those for the caller. For example, BurnCount(1234,
// "%1 file", "%1 files") gives "1,234 files" in a locale that groups digits with commas.
QString BurnCount(qint64 count, const char* one, const char* many)
{
    return BurnText(count == 1 ? one : many).arg(FormatCount(count));
}

// Only the pointer is kept. Passing null switches every later BurnText call back to English.
void SetBurnTextStorage(const TTextStorage* storage)
{
    g_storage = storage;
}

// An unreadable pack and a pack with no usable group both answer 0, so the caller cannot tell the
// two apart from the result.
quint16 ApplyBurnTextPack(const QString& path, TTextStorage& storage)
{
    LanguagePack pack;
    if (ReadLanguagePack(path, pack) != PackStatus::Ok)
        return 0;
    // The first group whose name matches the burner's group, ignoring case, and whose items apply
    // is the only one used; any later group is never looked at.
    for (const PackGroup& group : pack.groups) {
        if (group.name.compare(QLatin1String(BurnTextGroup), Qt::CaseInsensitive) != 0 ||
            !group.items.Applies())
            continue;
        const QStringList lines = SplitPackLines(group.items.text);
        // Lines go to the storage by index and stop at the shorter list. A pack of 100 lines for a
        // storage of 110 items changes items 0 to 99 and leaves the rest as the storage already
        // held them; extra pack lines are dropped.
        for (qsizetype i = 0; i < lines.size() && i < storage.Items().size(); ++i)
            storage.setItem(int(i), lines[i]);
        // The pack's language is answered even when the group held no lines, since the loop above
        // may then copy nothing.
        return pack.langId;
    }
    // Reached when no group had the burner's name, or none of those that did applied.
    return 0;
}

QStringList BurnTextItems()
{
    // Each line's English wording is what BurnText hands to the storage, and its position is where
    // a pack's line lands through setItem. Inserting or reordering lines would shift every
    // existing pack's translations onto the wrong texts, so new texts go at the end.
    return {
        QStringLiteral("The project holds no track."),
        QStringLiteral("The image name cannot hold a double quote: %1"),
        QStringLiteral("%1 exists already; it is not replaced."),
        QStringLiteral("Cannot make a folder for the tracks: %1"),
        QStringLiteral("Cannot write %1: %2"),
        QStringLiteral("Cannot read %1 as an audio track."),
        QStringLiteral("The tracks play %1, but the CD holds %2."),
        QStringLiteral("Track %1 (%2) plays %3: audio CDs need at least 4 seconds a track, and "
                       "some players and drives may refuse it."),
        QStringLiteral("Decoding track %1 of %2"),
        QStringLiteral("Cannot decode %1: %2"),
        QStringLiteral("it holds no sound."),
        QStringLiteral("Track %1: %2 (%3 frames)"),
        QStringLiteral("Track %1 decodes to %2 frames; its headers said %3."),
        QStringLiteral("Decoded, the tracks play %1, but the CD holds %2."),
        QStringLiteral("The titles and performers are too long for the CD's text: it is left out."),
        QStringLiteral("Done"),
        QStringLiteral("Image written: %1 and %2"),
        QStringLiteral("(%1 track, %2)."),
        QStringLiteral("(%1 tracks, %2)."),
        QStringLiteral("Looking at the disc in %1"),
        QStringLiteral("The disc in %1 cannot be used: %2"),
        QStringLiteral("The tracks play %1, but the CD in the drive holds %2."),
        QStringLiteral("Burning"),
        QStringLiteral("Burning failed: %1"),
        QStringLiteral("Audio CD burnt in %1"),
        QStringLiteral("Burning track %1 of %2"),
        QStringLiteral("Cancelled."),
        QStringLiteral("\"%1\" cannot be a folder name on a disc"),
        QStringLiteral("a folder name on a disc cannot hold \"/\""),
        QStringLiteral("Cannot read the project file %1"),
        QStringLiteral("Two entries want the same place on the disc: %1"),
        QStringLiteral("Line %1 holds a NUL character and names no file"),
        QStringLiteral("Missing file: %1"),
        QStringLiteral("%1 file in '%2' cannot be written: %3"),
        QStringLiteral("%1 files in '%2' cannot be written: %3"),
        QStringLiteral("The empty folder '%1' cannot be written: %2"),
        QStringLiteral("%1 is an audio CD project: burn it with /cdaudio."),
        QStringLiteral("%1 is a data disc project: burn it with /datafl."),
        QStringLiteral("Audio CD: %1 track"),
        QStringLiteral("Audio CD: %1 tracks"),
        QStringLiteral("Data disc: %1 file, %2"),
        QStringLiteral("Data disc: %1 files, %2"),
        QStringLiteral("%1 cannot be burnt as it stands:"),
        QStringLiteral("The project holds nothing to write."),
        QStringLiteral("No drive that can burn was found."),
        QStringLiteral("Several drives were found; choose one with --drive: %1"),
        QStringLiteral("Warning: %1"),
        QStringLiteral("Create image"),
        QStringLiteral("Burn"),
        QStringLiteral("Project: %1"),
        QStringLiteral("Image: %1"),
        QStringLiteral("Drive:"),
        QStringLiteral("Cancel"),
        QStringLiteral("(and %1 more)"),
        QStringLiteral("Some entries of the project cannot be burnt:"),
        QStringLiteral("Go on without them?"),
        QStringLiteral("Cancelled: the project is incomplete."),
        QStringLiteral("Left out: %1"),
        QStringLiteral("Insert a blank disc and press \"Burn\"."),
        QStringLiteral("Looking for drives..."),
        QStringLiteral("%1 could not be started. Is it installed?"),
        QStringLiteral("xorriso took too long to list the drives."),
        QStringLiteral("Close"),
        QStringLiteral("it holds a file of 4 GiB or more (%1)"),
        QStringLiteral("a name that is not UTF-8 cannot go into its Joliet tree (%1)"),
        QStringLiteral("Cannot write the list of files for genisoimage: %1"),
        QStringLiteral("genisoimage cannot lay out this medium: %1"),
        QStringLiteral("The image needs %1 bytes, but the medium holds %2 bytes."),
        QStringLiteral("The disc in %1 is not blank. Insert a blank disc."),
        QStringLiteral("The data needs %1 bytes, but the disc in the drive has room for %2 bytes."),
        QStringLiteral("Writing"),
        QStringLiteral("Writing failed: %1"),
        QStringLiteral("Checking what was written"),
        QStringLiteral("Reading back failed: %1"),
        QStringLiteral("%1 file differs from its source:"),
        QStringLiteral("%1 files differ from their sources:"),
        QStringLiteral("Turn on \"Leave room for the file system\" in Fardello's Settings and "
                       "press \"Optimize\" again."),
        QStringLiteral("The image lacks %1."),
        QStringLiteral("%1 has %2 bytes on the image instead of %3."),
        QStringLiteral("The image lacks the folder %1."),
        QStringLiteral("The image holds %1 files instead of %2."),
        QStringLiteral("Cannot write the list of files for xorriso: %1"),
        QStringLiteral("xorriso's image library (libisofs 1.5.4) lays out folders that hold many "
                       "long file names (about 110 bytes and more) wrongly, and genisoimage, "
                       "which writes them right, cannot take this medium: %1. Shorter names in "
                       "those folders avoid it."),
        QStringLiteral("This image cannot be written: %1 No image was kept."),
        QStringLiteral("This disc cannot be burnt: %1 Nothing was written to the disc."),
        QStringLiteral("Cannot prepare the trial run of the layout in %1."),
        QStringLiteral("Checking the layout of %1 file"),
        QStringLiteral("Checking the layout of %1 files"),
        QStringLiteral("xorriso cannot lay out these long names; genisoimage writes this medium "
                       "instead."),
        QStringLiteral("The trial run of the layout failed: %1"),
        QStringLiteral("Adding %1 file"),
        QStringLiteral("Adding %1 files"),
        QStringLiteral("xorriso did not tell the size of the image."),
        QStringLiteral("Long file names (about 110 bytes and more) in a folder of many files "
                       "cause this; shorter names avoid it. No image was kept."),
        QStringLiteral("Reading back failed: the checksums of the files could not be checked."),
        QStringLiteral("Image written and checked: %1"),
        QStringLiteral("Disc burnt and checked in %1"),
        QStringLiteral("(%1 file, %2)."),
        QStringLiteral("(%1 files, %2)."),
        QStringLiteral("Cannot name the image %1: %2"),
        QStringLiteral("Another burn job is running."),
        QStringLiteral("%1 file changed or went away while it was written, so the medium does "
                       "not hold it as it is now:"),
        QStringLiteral("%1 files changed or went away while they were written, so the medium "
                       "does not hold them as they are now:"),
        QStringLiteral("%1 stopped unexpectedly."),
        QStringLiteral("%1 ended without finishing its work."),
        QStringLiteral("%1 failed (exit code %2)."),
        QStringLiteral("The image lacks the link %1."),
        QStringLiteral("Recording the medium in the archive"),
        QStringLiteral("The medium was written but could not be recorded in the archive: %1"),
    };
}

} // namespace fardello
