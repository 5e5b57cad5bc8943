#pragma once

// The readable form of a language pack that translators edit and the build turns into a pack
// (fardello-langpack): UTF-8 text, a header of "key: value" lines, then one entry per text:
//
//     [main.addfiles_btn caption]
//     en: Add Files
//     tr: Ajouter des fichiers
//
// The part is "caption", "hint" or "item N" (line N of the component's item lines, from 0).
// "en" is the English text, for the translator's eye (the build uses it only to fill an item
// line that has no "tr"); "tr" is the translation. An entry without "tr" stays untranslated.
// Values are taken as they stand after "key: "; "\\", "\n", "\r", "\t" and "\s" (a space, for
// spaces at either end) are escapes. Lines starting with '#' are comments. See the README.

#include "lang/langpack.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace fardello {

struct SourceEntry {
    QString component;
    qint32 part = PartCaption; // PartCaption, PartHint or PartItems
    int item = 0;              // the item line, for PartItems
    std::optional<QString> english;
    std::optional<QString> translation;
    int line = 0; // where the entry starts in its file, for messages
};

struct PackSource {
    LanguagePack header; // everything but the groups
    QString flagFile;    // the flag picture's file, relative to the source file
    std::vector<SourceEntry> entries;
};

bool ParsePackSource(const QByteArray& text, PackSource& source, QString* error);
QByteArray FormatPackSource(const PackSource& source);

// The groups of the pack, in the order their components first appear: a part with a
// translation is flagged to be applied, one with only its English text is written as a
// template writes it. Revision 0 packs get kind 12 for item lines alone, 11 for text with item
// lines and 6 for the rest. The flag picture is the caller's to load.
bool BuildPackFromSource(const PackSource& source, LanguagePack& pack, QString* error);

// A pack's texts as a source: a template's texts (never flagged) become the English texts,
// texts flagged as translated become translations.
PackSource SourceFromPack(const LanguagePack& pack);

// Takes the header of an earlier source, and each translation whose entry names the same part
// with the same English text. Answers how many translations were taken.
int CarryTranslations(PackSource& source, const PackSource& earlier);

} // namespace fardello
