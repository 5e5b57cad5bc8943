/*
 * Finds, selects and applies language packs for the program's forms, and exports the program's own
 * texts as a template pack. TLangList looks for pack files in a user folder and in the program's
 * language folder, numbers the languages it finds by language id and variant, and keeps the chosen
 * code in the registry. On a switch it hands each candidate file to TLanguageRecord, which reads
 * the pack, adjusts fonts and writes captions, hints and item lines into the components found by
 * their dotted names. Both records share the list's excluded names: m_current receives packs,
 * while m_source only writes the template from the texts currently shown.
 */
#include "lang/widgets/langlist.h"

#include "lang/codepage.h"
#include "lang/languagetable.h"
#include "lang/versioninfo.h"
#include "util/appfolders.h"
#include "util/registry.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QInputMethod>
#include <QWidget>

namespace fardello {

namespace {

// A pack asks for a minimum font size; more than this would only make the forms unusable.
constexpr int LargestMinimumFontSize = 72;

QString WithSeparator(QString folder)
{
    // An empty folder stays empty, so a subfolder appended later gives a path relative to the
    // current directory.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The font every form uses unless it chose its own: the main form's, else the root's.
QString ReferenceFontFamily(QObject* root)
{
    // With no root, the first application form stands for the program; when there are no forms,
    // the application font is used.
    if (!root) {
        const QList<QWidget*> forms = ApplicationForms();
        return forms.isEmpty() ? QApplication::font().family() : forms.first()->font().family();
    }
    if (const auto* widget = qobject_cast<const QWidget*>(root))
        return widget->font().family();
    return QApplication::font().family();
}

// Components by case-folded name; the first of several with one name wins.
QHash<QString, QObject*> ByFoldedName(const QList<NamedComponent>& components)
{
    QHash<QString, QObject*> byName;
    byName.reserve(components.size());
    for (const NamedComponent& c : components) {
        const QString key = c.name.toCaseFolded();
        // Keys are case-folded, so "Main.TV" and "main.tv" collide and the earlier component keeps
        // the key.
        if (!byName.contains(key))
            byName.insert(key, c.object);
    }
    return byName;
}

} // namespace

// --- TLanguageRecord --------------------------------------------------------------------------

QList<NamedComponent> TLanguageRecord::CollectComponents() const
{
    // ExcludedComps may be null, in which case nothing is excluded.
    return fardello::CollectComponents(Root, ExcludedComps ? *ExcludedComps : QStringList());
}

bool TLanguageRecord::ApplyFile(const QString& fileName)
{
    LanguagePack pack;
    // Missing files and files that are not packs return false, so the caller can try another path.
    // A newer revision throws instead. In all three cases nothing on the forms has changed yet.
    switch (ReadLanguagePack(fileName, pack)) {
    case PackStatus::Ok:
        break;
    case PackStatus::NewerRevision:
        throw ELanguageError("Format not supported in this revision");
    case PackStatus::Missing:
    case PackStatus::NotAPack:
        return false;
    }
    // Revision 0 packs go through the form-and-name lookup and get no fonts, layout or selection
    // restore; every other revision goes through ApplyGroups.
    if (pack.revision == 0)
        ApplyRevision0(pack);
    else
        ApplyGroups(pack);
    // The screen's hint, icon and menu fonts have no character set here: texts arrive as Unicode.
    pack.groups.clear();
    // Only the header stays in Data; LanguageName and LanguageTitle read it later.
    Data = std::move(pack);
    return true;
}

void TLanguageRecord::AdjustFonts(const QList<NamedComponent>& components,
                                  const LanguagePack& pack) const
{
    const QString reference = ReferenceFontFamily(Root);
    // The pack's minimum is capped: a pack asking for 200 points gets 72.
    const int minimum = qMin(pack.minFontSize, LargestMinimumFontSize);
    for (const NamedComponent& c : components) {
        auto* widget = qobject_cast<QWidget*>(c.object);
        if (!widget)
            continue;
        QFont font = widget->font();
        bool changed = false;
        // An empty font name keeps the interface font of the desktop.
        if (!pack.fontName.isEmpty() && font.family() == reference && reference != pack.fontName) {
            font.setFamily(pack.fontName);
            changed = true;
        }
        // Only revision 4 packs raise sizes. pointSize() is -1 for a font sized in pixels, so the
        // > 0 test leaves such fonts alone. Example: a minimum of 9 turns an 8-point label into 9
        // points and leaves a 10-point one as it is.
        if (pack.revision == 4 && font.pointSize() > 0 && font.pointSize() < minimum) {
            font.setPointSize(minimum);
            changed = true;
        }
        // Only what changes is set: a font set on a widget no longer follows its parent's.
        if (changed)
            widget->setFont(font);
    }
}

void TLanguageRecord::ApplyGroups(const LanguagePack& pack)
{
    const QList<NamedComponent> components = CollectComponents();
    // Fonts are adjusted on every collected widget, including those no group names.
    AdjustFonts(components, pack);
    const QHash<QString, QObject*> byName = ByFoldedName(components);
    for (const PackGroup& group : pack.groups) {
        // A group whose name matches no component is passed over.
        QObject* component = byName.value(group.name.toCaseFolded());
        if (!component)
            continue;
        // The selection is read before the item lines are rewritten and set back afterwards, so
        // the index selected before the texts changed is selected again.
        const std::optional<int> itemIndex = ComponentItemIndex(component);
        // Layout codes exist only from revision 3 on.
        if (pack.revision >= 3)
            ApplyLayoutCode(component, group.layout);
        if (group.caption.Applies())
            SetComponentCaption(component, group.caption.text);
        // There is no ShowHint here: a tool tip shows whenever there is one.
        if (group.hint.Applies())
            SetComponentHint(component, group.hint.text);
        if (group.items.Applies()) {
            const QStringList lines = SplitPackLines(group.items.text);
            // Only as many lines are set as the component already has. A combo box with 3 items
            // and a pack with 5 lines gets the first 3; one with 5 items and 3 lines keeps its
            // last 2.
            const qsizetype count = ComponentItems(component).value_or(QStringList()).size();
            for (qsizetype i = 0; i < qMin(count, lines.size()); ++i)
                SetComponentItem(component, int(i), lines[i]);
        }
        if (itemIndex)
            SetComponentItemIndex(component, *itemIndex);
    }
}

void TLanguageRecord::ApplyRevision0(const LanguagePack& pack)
{
    // The oldest packs name components by form and name alone, and exclude nothing.
    const QHash<QString, QObject*> byName = ByFoldedName(CollectFormComponents(Root));
    for (const PackGroup& group : pack.groups) {
        QObject* component = byName.value(group.name.toCaseFolded());
        if (!component)
            continue;
        // Unlike later revisions, an empty text here keeps the component's current text.
        if (group.caption.Present() && !group.caption.text.isEmpty())
            SetComponentCaption(component, group.caption.text);
        if (group.hint.Present() && !group.hint.text.isEmpty())
            SetComponentHint(component, group.hint.text);
        if (group.items.Present()) {
            const QStringList lines = SplitPackLines(group.items.text);
            const qsizetype count = ComponentItems(component).value_or(QStringList()).size();
            for (qsizetype i = 0; i < qMin(count, lines.size()); ++i)
                SetComponentItem(component, int(i), lines[i]);
        }
    }
}

bool TLanguageRecord::ExportFile(const QString& fileName, QString* error) const
{
    // The copy keeps the loaded header fields, its groups are rebuilt from the components, and it
    // is written at WriteRevision whatever the loaded pack's revision was.
    LanguagePack pack = Data;
    pack.revision = WriteRevision;
    pack.groups.clear();
    for (const NamedComponent& c : CollectComponents()) {
        PackGroup group;
        group.name = c.name;
        const std::optional<QString> caption = ComponentCaption(c.object);
        // Blank captions and hints and empty item lists are not written, and a component with none
        // of the three gets no group at all.
        if (caption && !caption->trimmed().isEmpty())
            group.caption = {PartCaption, *caption};
        const std::optional<QString> hint = ComponentHint(c.object);
        // Components here have no ShowHint: the tag says it is on.
        if (hint && !hint->trimmed().isEmpty())
            group.hint = {PartHint | PartShowHint, *hint};
        const std::optional<QStringList> items = ComponentItems(c.object);
        if (items && !items->isEmpty())
            group.items = {PartItems, items->join(QStringLiteral("\r\n"))};
        if (group.caption.Present() || group.hint.Present() || group.items.Present())
            pack.groups.push_back(std::move(group));
    }
    return WriteLanguagePack(fileName, pack, error);
}

// --- TLangList --------------------------------------------------------------------------------

TLangList::TLangList(QObject* owner) : QObject(owner)
{
    // The program folder is the parent of the executable's folder, with a trailing '/'.
    m_programDir = WithSeparator(
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")));
    m_source.WriteRevision = LatestPackRevision;
    m_current.WriteRevision = LatestPackRevision;
    // Both records point at m_excluded, so setExcludedComps changes what either collects from then
    // on. The pointers stay valid as long as this list, which holds both records.
    m_source.ExcludedComps = &m_excluded;
    m_current.ExcludedComps = &m_excluded;
}

void TLangList::setExcludedComps(const QStringList& names)
{
    // Names that differ only in letter case are dropped, the first spelling is kept, and the
    // result is sorted ignoring case.
    QStringList sorted;
    for (const QString& name : names)
        if (!sorted.contains(name, Qt::CaseInsensitive))
            sorted << name;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    m_excluded = sorted;
}

QObject* TLangList::Root() const
{
    // Without CplCompatibility the root is null, which covers every form of the application.
    return CplCompatibility ? parent() : nullptr;
}

void TLangList::setProgramDir(const QString& folder)
{
    m_programDir = WithSeparator(folder);
}

QString TLangList::LanguageDir() const
{
    const QString sub = WithSeparator(SubDir);
    // The first existing folder of programDir/sub and programDir/system/sub wins. If neither
    // exists, sub below the current directory is returned without checking it.
    for (const QString& folder :
         {m_programDir + sub, m_programDir + QStringLiteral("system/") + sub})
        if (QFileInfo(folder).isDir())
            return folder;
    return WithSeparator(QDir::currentPath()) + sub;
}

QString TLangList::UserLanguageDir()
{
    const QString data = RoamingAppDataFolder();
    if (data.isEmpty())
        return {};
    return WithSeparator(data) + QStringLiteral("fardello/languages/");
}

QStringList TLangList::PackFilePaths(quint32 code) const
{
    const QString name = LanguagePackFileName(FilePrefix, code);
    const QString user = UserLanguageDir();
    QStringList paths;
    // A user copy counts only when it exists as a file, and it always comes before the shipped
    // path, which is listed even when missing.
    if (!user.isEmpty() && QFileInfo(user + name).isFile())
        paths << user + name;
    paths << LanguageDir() + name;
    return paths;
}

void TLangList::Refused(const QString& path) const
{
    // Each path is reported once, until DiscoverLanguages clears the set.
    if (m_refused.contains(path))
        return;
    m_refused.insert(path);
    qWarning("Language pack refused: %s", qPrintable(path));
    if (PackRefused)
        PackRefused(path);
}

QString TLangList::PackFilePath(quint32 code) const
{
    const QStringList paths = PackFilePaths(code);
    // A user's copy the program cannot read must not hide the pack it replaces.
    for (qsizetype i = 0; i + 1 < paths.size(); ++i) {
        LanguagePack pack;
        const PackStatus status = ReadLanguagePack(paths[i], pack, PackScope::Header);
        if (status == PackStatus::Ok || status == PackStatus::NewerRevision)
            return paths[i];
        Refused(paths[i]);
    }
    // The shipped path is returned even when it does not exist; callers test for that themselves.
    return paths.last();
}

bool TLangList::DiscoverLanguages()
{
    m_languages.clear();
    m_refused.clear(); // each discovery tells again

    for (const LanguageTableEntry& entry : LanguageTable) {
        for (quint32 variant = 0; variant <= 0xFFFF; ++variant) {
            // Worked: variant 2 for language id 0x0407 gives code 0x00020407.
            const quint32 code = variant << 16 | entry.langId;
            const QString path = PackFilePath(code);
            // The first missing variant ends the search for that language, so a gap hides any
            // variants after it.
            if (!QFileInfo::exists(path))
                break;
            // A file that is no pack is passed over; its variant number stays used.
            LanguagePack pack;
            const PackStatus status = ReadLanguagePack(path, pack, PackScope::Header);
            if (status == PackStatus::Ok || status == PackStatus::NewerRevision)
                m_languages.append({LanguageDisplayName(pack), code});
        }
    }
    emit LanguagesDiscovered();
    return !m_languages.isEmpty();
}

quint32 TLangList::LanguageCode(int index) const
{
    // Any index out of range gives 0.
    return index >= 0 && index < m_languages.size() ? m_languages[index].code : 0;
}

QString TLangList::LanguageName() const
{
    // Empty while the last switch loaded no pack.
    return m_loaded ? m_current.Data.listName : QString();
}

QString TLangList::LanguageTitle() const
{
    return m_loaded ? m_current.Data.title : QString();
}

bool TLangList::LoadFlag(quint16 langId, QImage& bitmap) const
{
    bitmap = QImage();
    LanguagePack pack;
    // A language id passed as the code has variant 0, so the flag comes from the first pack of
    // that language.
    const PackStatus status = ReadLanguagePack(PackFilePath(langId), pack, PackScope::Header);
    if ((status != PackStatus::Ok && status != PackStatus::NewerRevision) || pack.flag.isEmpty())
        return false;
    QBuffer buffer(&pack.flag);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    // A flag is a small picture; a header that claims more is not believed.
    reader.setAllocationLimit(4);
    bitmap = reader.read();
    return !bitmap.isNull();
}

void TLangList::DoBeforeLanguageSwitch(quint32 oldCode, quint32 newCode, bool& mayChange)
{
    if (BeforeLanguageSwitch)
        BeforeLanguageSwitch(this, oldCode, newCode, mayChange);
}

void TLangList::DoAfterLanguageSwitch()
{
    if (AfterLanguageSwitch)
        AfterLanguageSwitch(this);
}

void TLangList::setLanguageIndex(int index)
{
    if (index < 0 || index >= m_languages.size())
        return;
    bool mayChange = true;
    // The handler sees the old and new codes and may veto the switch by clearing mayChange.
    DoBeforeLanguageSwitch(LanguageCode(m_index), LanguageCode(index), mayChange);
    if (!mayChange)
        return;
    // The index is stored and saved before any file is read, so a pack that fails to load still
    // changes the selection and the registry value.
    m_index = index;
    if (Autoload)
        SaveLanguage();
    // The root is taken afresh on each switch, so a change of CplCompatibility or of the parent
    // takes effect here.
    m_current.Root = Root();
    bool loaded = false;
    // The user copy is tried before the shipped file. A newer-revision pack makes ApplyFile throw
    // out of this method.
    for (const QString& path : PackFilePaths(LanguageCode(index))) {
        loaded = m_current.ApplyFile(path);
        if (loaded)
            break;
        // Only an existing file that did not apply is reported; a missing one is not.
        if (QFileInfo::exists(path))
            Refused(path);
    }
    m_loaded = loaded;
    if (m_loaded)
        DoAfterLanguageSwitch();
}

void TLangList::SaveLanguage()
{
    if (RegKey.isEmpty() || m_index < 0 || m_index >= m_languages.size())
        return;
    // The value is named after this object's objectName, so lists with different names keep
    // separate choices under one key.
    Registry::WriteValue(RegRoot::CurrentUser, RegKey, objectName(),
                         RegValue::DWord(LanguageCode(m_index)));
}

void TLangList::RestoreLanguage()
{
    if (RegKey.isEmpty())
        return;
    const std::optional<RegValue> value =
        Registry::ReadValue(RegRoot::CurrentUser, RegKey, objectName());
    // A missing value, or one of another type, falls back to the user's default language.
    if (value && value->type == REG_DWORD)
        SelectByCode(value->dword);
    else
        SelectDefault();
}

int TLangList::FindEntry(const std::function<bool(quint32)>& matches) const
{
    for (int i = 0; i < m_languages.size(); ++i)
        if (matches(m_languages[i].code))
            return i;
    return -1;
}

int TLangList::FindByLangId(quint16 langId) const
{
    // An exact language id first, in any variant; failing that, the first entry whose primary
    // language matches.
    const int found = FindEntry([langId](quint32 c) { return (c & 0xFFFF) == langId; });
    if (found >= 0)
        return found;
    return FindEntry([langId](quint32 c) {
        return PrimaryLanguageOf(quint16(c & 0xFFFF)) == PrimaryLanguageOf(langId);
    });
}

bool TLangList::SelectByCode(quint32 code)
{
    // The exact code, variant included, comes first; when that variant is gone, any pack of the
    // same language id is taken.
    int found = FindEntry([code](quint32 c) { return c == code; });
    if (found < 0)
        found = FindByLangId(quint16(code & 0xFFFF));
    if (found < 0)
        return false;
    setLanguageIndex(found);
    return true;
}

bool TLangList::SelectDefault()
{
    const quint16 langId = UserDefaultLangId();
    // A 0 from UserDefaultLangId means no default is known, and nothing is selected.
    if (langId == 0)
        return false;
    const int found = FindByLangId(langId);
    if (found < 0)
        return false;
    setLanguageIndex(found);
    return true;
}

QString TLangList::ExportTemplate()
{
    QString folder = LanguageDir();
    const QFileInfo info(folder);
    // When the language folder is not a writable folder, the template goes to the user's folder,
    // which is created if missing. An empty result means that failed too.
    if (!info.isDir() || !info.isWritable()) {
        folder = UserLanguageDir();
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return {};
    }
    const QString path = folder + FilePrefix + QStringLiteral("ORIGINAL.SPK");
    // m_source never receives a pack, so the template holds the texts the components show now.
    m_source.Root = Root();
    QString error;
    if (!m_source.ExportFile(path, &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return path;
}

void TLangList::Start(const QStringList& arguments)
{
    if (m_started)
        return;
    m_started = true;
    // The first argument, the program's path, is skipped, and only the first matching switch leads
    // to an export.
    for (const QString& argument : arguments.mid(1)) {
        // The switch alone: a project path such as "/content/x.pwp" is no request for it.
        if (argument.compare(QLatin1String("-co"), Qt::CaseInsensitive) != 0 &&
            argument.compare(QLatin1String("/co"), Qt::CaseInsensitive) != 0)
            continue;
        QApplication::beep();
        DiscoverLanguages();
        TVersionInfo version;
        version.LoadFromModule();
        // The template's header comes from the running program: its packed file version, the input
        // method's locale name and the reference font family.
        m_source.Data.version = version.FileVersionInt();
        m_source.Data.inputMethod = QGuiApplication::inputMethod()->locale().name();
        m_source.Data.fontName = ReferenceFontFamily(Root());
        m_source.Data.charset = DEFAULT_CHARSET;
        // The export runs before RestoreLanguage below, so the template gets the program's own
        // texts rather than a loaded pack's.
        const QString written = ExportTemplate();
        if (!written.isEmpty())
            qInfo("Language template: %s", qPrintable(written));
        break;
    }
    // Languages are discovered again on every start, with or without the switch. The saved choice
    // is restored only with Autoload.
    DiscoverLanguages();
    if (Autoload)
        RestoreLanguage();
}

} // namespace fardello
