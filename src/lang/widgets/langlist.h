#pragma once

// The interface language: finds the language packs, switches the program's forms to one of
// them at run time, remembers the choice, and writes the template pack translators start from.

#include "lang/langpack.h"
#include "lang/widgets/components.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace fardello {

// A pack in a format newer than this program knows: "Format not supported in this revision".
class ELanguageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One pack as read, or as to be written, and its application to the live components.
class TLanguageRecord {
  public:
    QObject* Root = nullptr; // whose components are translated; null: the application's forms
    quint16 WriteRevision = LatestPackRevision;
    LanguagePack Data; // the header as read (Data.revision is the revision read), or to write
    const QStringList* ExcludedComps = nullptr; // shared with the language list

    // Reads the pack and applies it: fonts, then every component group to the component of
    // that name. False when the file is missing, not a pack or has fewer than 6 records.
    // Throws ELanguageError for a revision above 4.
    bool ApplyFile(const QString& fileName);
    // Writes the template: the header of Data, then a group for every component that has a
    // caption or text, a hint or item lines, none of them flagged as translated.
    bool ExportFile(const QString& fileName, QString* error = nullptr) const;
    QList<NamedComponent> CollectComponents() const;

  private:
    void ApplyGroups(const LanguagePack& pack);
    void ApplyRevision0(const LanguagePack& pack);
    void AdjustFonts(const QList<NamedComponent>& components, const LanguagePack& pack) const;
};

class TLangList : public QObject {
    Q_OBJECT
  public:
    struct Language {
        QString displayName;
        quint32 code = 0; // variant << 16 | LANGID
    };
    using BeforeSwitch =
        std::function<void(TLangList* sender, quint32 oldCode, quint32 newCode, bool& mayChange)>;
    using AfterSwitch = std::function<void(QObject* sender)>;

    explicit TLangList(QObject* owner = nullptr);

    // Names (plain or dotted) of components never translated; kept sorted, without repeats.
    const QStringList& ExcludedComps() const { return m_excluded; }
    void setExcludedComps(const QStringList& names);
    int LanguageIndex() const { return m_index; }
    // Switches to entry index of the list (nothing outside it): asks BeforeLanguageSwitch,
    // remembers the choice (Autoload), applies the pack, then AfterLanguageSwitch. Throws
    // ELanguageError for a pack of a newer revision.
    void setLanguageIndex(int index);

    bool CplCompatibility = false; // true: only what the owner owns is translated
    QString FilePrefix;
    QString SubDir; // below the program folder
    QString RegKey = QStringLiteral("Software\\QOR\\Localization");
    bool Autoload = true;
    BeforeSwitch BeforeLanguageSwitch;
    AfterSwitch AfterLanguageSwitch;
    // Told once per file of a pack that is refused (too large, damaged, a text too long) while
    // the next pack of its language is used in its place.
    std::function<void(const QString& path)> PackRefused;

    // The first activation of the application: with a "-co" (or "/co") argument the template
    // is written; then the packs are discovered and, with Autoload, the choice restored. Runs
    // once. May throw ELanguageError like a switch.
    void Start(const QStringList& arguments);

    bool DiscoverLanguages();
    const QList<Language>& Languages() const { return m_languages; }
    // The program folder ends in a separator: the prefix above bin/ for the installed program
    // and the build tree alike.
    const QString& ProgramDir() const { return m_programDir; }
    void setProgramDir(const QString& folder);
    // Where the packs are, ending in a separator.
    QString LanguageDir() const;
    // The user's own packs ($XDG_DATA_HOME/fardello/languages/), looked in first; also where
    // the template goes when the pack folder cannot be written.
    static QString UserLanguageDir();
    // The file of a pack code: the user's copy when there is one that reads as a pack, else
    // the pack folder's.
    QString PackFilePath(quint32 code) const;
    // Every file of a pack code in the order they are tried: the user's copy, the pack folder's.
    QStringList PackFilePaths(quint32 code) const;

    QString LanguageName() const;
    QString LanguageTitle() const;
    quint32 LanguageCode(int index) const;
    bool IsLoaded() const { return m_loaded; }
    // The flag picture of the variant-0 pack of a LANGID; on failure an empty picture.
    bool LoadFlag(quint16 langId, QImage& bitmap) const;

    void RestoreLanguage();
    void SaveLanguage();
    bool SelectByCode(quint32 code);
    bool SelectDefault();
    // Answers the file written, or empty.
    QString ExportTemplate();

    const TLanguageRecord& Current() const { return m_current; }

  signals:
    // The list of packs was made anew.
    void LanguagesDiscovered();

  protected:
    virtual void DoBeforeLanguageSwitch(quint32 oldCode, quint32 newCode, bool& mayChange);
    virtual void DoAfterLanguageSwitch();

  private:
    QObject* Root() const;
    // The entry whose code matches by the test, or -1.
    int FindEntry(const std::function<bool(quint32)>& matches) const;
    // The entry of this language and sub-language, else the first of its primary language.
    int FindByLangId(quint16 langId) const;

    QStringList m_excluded;
    int m_index = 0;
    QString m_programDir;
    TLanguageRecord m_source;
    TLanguageRecord m_current;
    QList<Language> m_languages;
    bool m_loaded = false;
    mutable QSet<QString> m_refused; // packs already reported
    void Refused(const QString& path) const;
    bool m_started = false;
};

} // namespace fardello
