#pragma once

// Language packs: record files (see storefile.h) with the signature "QOR LANGUAGE FILE" that
// hold one language's texts for the components of the program's forms, addressed by their
// dotted names ("main.addfiles_btn", "ResultDlg.burn_btn", "main.Ts_Main").
//
// Records are read by position. Records 0 to 5: header (LANGID in the low 16 bits, format
// revision 0 to 4 in the high ones; a 2-byte payload is a LANGID of revision 0), list name,
// title, suffix, notes (CR LF separated) and the flag picture (a BMP file). Revisions 1 to 4 go
// on with the program version (packed 8.8.6.10 bits), for revisions 2 to 4 a flag byte and two
// texts, then the input-method name, the font name, the character-set code and, in revision 4,
// the minimum font size. Then component groups to the end of the file: the name, in revisions 3
// and 4 a layout code, then caption, hint and item lines, each with a tag whose low four bits
// name the part, 0x10 the ShowHint value and 0x20 "translated, apply it". Revision 0 has groups
// of its own, led by a kind code. Texts are 8-bit, in the code page of the character set.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

namespace fardello {

inline constexpr char LanguagePackSignature[] = "QOR LANGUAGE FILE";
inline constexpr quint16 LatestPackRevision = 4;
// Larger files are not read as packs.
inline constexpr qint64 MaxPackFileSize = 16 * 1024 * 1024;
// No caption, hint or item list is this long: a pack holding a longer text is refused whole.
inline constexpr qint64 MaxPackTextSize = 64 * 1024;

// Part tags of a component group.
inline constexpr qint32 PartCaption = 1;
inline constexpr qint32 PartHint = 2;
inline constexpr qint32 PartItems = 3;
inline constexpr qint32 PartShowHint = 0x10;
inline constexpr qint32 PartTranslated = 0x20;
// Tags of the name and layout records as written.
inline constexpr qint32 GroupNameTag = 528;
inline constexpr qint32 LayoutTag = 768;

struct PackPart {
    qint32 tag = 0; // 0: the part is absent
    QString text;

    bool Present() const { return tag != 0; }
    // The tag asks for the text to be applied.
    bool Applies() const { return tag > 0 && (tag & PartTranslated) != 0; }
};

// Revision-0 kinds: 6 to 10 text and hint, 11 text, hint and item lines, 12 the item lines of
// a text storage, 13 a menu item's caption and hint; others carry nothing.
struct PackGroup {
    QString name;
    qint32 kind = 0;   // revision 0: the name record's tag
    qint32 layout = 0; // revisions 3 and 4
    PackPart caption;  // caption or text
    PackPart hint;
    PackPart items; // lines separated by CR LF
};

struct LanguagePack {
    quint16 revision = LatestPackRevision;
    quint16 langId = 0;
    QString listName;
    QString title;
    QString suffix;
    QStringList notes;
    QByteArray flag; // a BMP file, or empty
    qint32 version = 0;
    quint8 flagByte = 0;
    QString extraText1;
    QString extraText2;
    QString inputMethod;
    QString fontName;
    quint8 charset = 1;
    qint32 minFontSize = 8;
    std::vector<PackGroup> groups;
};

enum class PackStatus {
    Ok,
    Missing,       // no such file
    NotAPack,      // another kind of file, or fewer than 6 records
    NewerRevision, // the header was read; the rest is in a format this program does not know
};

enum class PackScope {
    Header, // records 0 to 5 and the header records of the revision
    Whole,
};

// Reads a pack; a damaged tail ends the groups (a group cut short is dropped). A pack larger
// than MaxPackFileSize, or holding a text longer than MaxPackTextSize, is NotAPack.
PackStatus ReadLanguagePack(const QString& path, LanguagePack& pack,
                            PackScope scope = PackScope::Whole);

// Writes the pack in the layout of its revision (0 to 4), replacing the file whole or not at
// all. Fails, writing nothing, when a text has a character the pack's code page lacks, or the
// pack would be one that ReadLanguagePack refuses (too large, or a text too long).
bool WriteLanguagePack(const QString& path, const LanguagePack& pack, QString* error = nullptr);

// prefix + eight upper-case hexadecimal digits + ".SPK": "FDL_0001040C.SPK".
QString LanguagePackFileName(const QString& prefix, quint32 code);
// "2.26.4.78" for the packed version 2 << 24 | 26 << 16 | 4 << 10 | 78.
QString VersionNumberText(qint32 packed);
// How the pack is listed: "list name - suffix", with " [version]" after the list name for
// revisions 1 to 4.
QString LanguageDisplayName(const LanguagePack& pack);

// Lines split at CR LF, CR or LF; an empty text has no line.
QStringList SplitPackLines(const QString& text);

} // namespace fardello
