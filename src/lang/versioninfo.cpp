/*
 * Turns version text into numbers and reads a file's version resource. VersionTextToFloat and
 * PackVersionText are free functions that the accessors also use. TCustomversion_Info keeps a file
 * name and a cached Data record. The first accessor call runs Load, which parses the block through
 * VersionResource and fills every field. A new name from setFileName empties the cache, so the
 * next accessor call reads the new file. The base class starts with the running program's own
 * path. TVersionInfo starts with no file at all.
 */
#include "lang/versioninfo.h"

#include "lang/languagename.h"
#include "util/fileops.h"
#include "util/versionblock.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

namespace fardello {

double VersionTextToFloat(const QString& text, const QLocale& locale)
{
    if (text.isEmpty())
        return 0;
    static const QRegularExpression plain(
        QStringLiteral("^[+-]?[0-9]+(\\.[0-9]*)?([eE][+-]?[0-9]+)?$"));
    if (plain.match(text).hasMatch())
        return text.toDouble();

    QString t = text;
    const qsizetype comma = t.indexOf(QLatin1Char(','));
    if (comma >= 0)
        t[comma] = QLatin1Char('.');
    const qsizetype p = t.indexOf(QLatin1Char('.'));
    if (p >= 0) {
        const QString separator = locale.decimalPoint();
        // A decimal point longer than one character can't fit in one slot, so a plain dot takes
        // its place.
        t[p] = separator.size() == 1 ? separator[0] : QLatin1Char('.');
        // A separator at the very end gets a zero after it, so "2," becomes "2.0" before the
        // letters are stripped.
        if (p == t.size() - 1)
            t.append(QLatin1Char('0'));
    }
    // The kept position p is counted in the text as it shrinks, as the format always did:
    // characters dropped before it shift which character is kept.
    qsizetype i = 0;
    while (i < t.size()) {
        const char16_t c = t[i].unicode();
        const bool drop = c == u' ' || c == u',' || c == u'.' || (c >= u'a' && c <= u'z') ||
                          (c >= u'A' && c <= u'Z');
        if (drop && i != p)
            t.remove(i, 1);
        else
            ++i;
    }
    bool ok = false;
    // Any character that is not stripped and is not part of a number makes the conversion fail,
    // and the answer is then 0.
    const double value = locale.toDouble(t, &ok);
    return ok ? value : 0;
}

qint32 PackVersionText(const QString& text)
{
    quint32 numbers[5] = {0, 0, 0, 0, 0};
    int found = 0;
    quint32 current = 0; // the number so far, kept modulo 1024 (every field's modulus divides it)
    int digits = 0;
    for (qsizetype i = 0; i < text.size() && found < 5; ++i) {
        const char16_t c = text[i].unicode();
        // Digits past the 24th in one field are ignored.
        if (c >= u'0' && c <= u'9' && digits < 24) {
            current = (current * 10 + (c - u'0')) % 1024;
            ++digits;
        }
        if (c == u'.' || c == u',' || i == text.size() - 1) {
            numbers[found++] = current;
            current = 0;
            digits = 0;
        }
    }
    // A first field of 128 or more sets the top bit, so the signed answer is negative.
    const quint32 packed = (numbers[0] % 256) << 24 | (numbers[1] % 256) << 16 |
                           (numbers[2] % 64) << 10 | (numbers[3] % 1024);
    return qint32(packed);
}

TCustomversion_Info::TCustomversion_Info(QObject* owner)
    : QObject(owner), m_fileName(ModuleFileName())
{
}

// Prefers the link target of /proc/self/exe. Without it, the application path is used, or an empty
// name when no QCoreApplication exists yet.
QString TCustomversion_Info::ModuleFileName()
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!self.isEmpty())
        return self;
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

// A name that doesn't exist changes nothing: the old name and its cached data stay.
void TCustomversion_Info::setFileName(const QString& fileName)
{
    if (!WideFileExists(fileName))
        return;
    ClearData();
    m_fileName = fileName;
}

void TCustomversion_Info::LoadFromModule()
{
    setFileName(ModuleFileName());
}

void TCustomversion_Info::ClearData()
{
    m_data = Data{};
}

// When loading fails, infoLoaded stays false. Every later accessor call then runs Load again and
// reads the file again.
const TCustomversion_Info::Data& TCustomversion_Info::Loaded() const
{
    if (!m_data.infoLoaded)
        Load();
    return m_data;
}

// Starts from an empty record, so a failed step leaves defaults and not values from an earlier
// file.
void TCustomversion_Info::Load() const
{
    m_data = Data{};
    if (m_fileName.isEmpty() || !WideFileExists(m_fileName))
        return;
    quint32 handle = 0;
    const quint32 size = WideFileVersionInfoSize(m_fileName, handle);
    if (size == 0)
        return;
    QByteArray block(qsizetype(size), '\0');
    if (!WideFileVersionInfo(m_fileName, handle, size, block.data()))
        return;
    m_data.block = block;
    const auto resource = VersionResource::Parse(block);

    QList<quint32> translations;
    if (!resource || !resource->QueryTranslations(translations) || translations.isEmpty())
        return;
    // Only the first translation picks the strings. The language half comes first and the code
    // page second: 0x04B00409 gives the prefix "StringFileInfo\040904b0\".
    const quint32 first = translations.first();
    m_data.translationValue = qint32(first);
    m_data.languageCount = qint32(translations.size());
    m_data.languageName = LanguageNameOf(quint16(first & 0xFFFF));
    const QString prefix =
        QString::asprintf("StringFileInfo\\%.4x%.4x\\", first & 0xFFFF, first >> 16);

    FixedFileInfo fixed;
    // Returning here leaves the translation fields filled but infoLoaded false, so the strings are
    // never read for this file.
    if (!resource->QueryFixed(fixed))
        return;
    m_data.fileMajor = qint32(fixed.dwFileVersionMS);
    m_data.fileMinor = qint32(fixed.dwFileVersionLS);
    m_data.productMajor = qint32(fixed.dwProductVersionMS);
    m_data.productMinor = qint32(fixed.dwProductVersionLS);
    m_data.fileFlags = qint32(fixed.dwFileFlags);
    m_data.fileFlagsMask = qint32(fixed.dwFileFlagsMask);
    m_data.fileOS = qint32(fixed.dwFileOS);
    m_data.fileType = qint32(fixed.dwFileType);
    m_data.fileSubtype = qint32(fixed.dwFileSubtype);
    // The date is the low 16 bits of the MS word in the low half and the low 16 bits of the LS
    // word in the high half.
    m_data.fileDate =
        TDateTime((fixed.dwFileDateMS & 0xFFFFu) | (fixed.dwFileDateLS & 0xFFFFu) << 16);

    const auto value = [&](const char* key) {
        QString text;
        if (!resource->QueryString(prefix + QLatin1String(key), text))
            return QString();
        return text;
    };
    // Parentheses are removed before the float conversion, so "(1.2)" is read as "1.2".
    const auto withoutParentheses = [](QString text) {
        text.remove(QLatin1Char('('));
        text.remove(QLatin1Char(')'));
        return text;
    };
    m_data.comments = value("Comments");
    m_data.companyName = value("CompanyName");
    m_data.fileDescription = value("FileDescription");
    m_data.fileVersion = withoutParentheses(value("FileVersion"));
    m_data.fileVersionFloat = VersionTextToFloat(m_data.fileVersion);
    m_data.internalName = value("InternalName");
    m_data.legalCopyright = value("LegalCopyright");
    m_data.legalTrademark = value("LegalTrademarks");
    m_data.originalFilename = value("OriginalFilename");
    m_data.productName = value("ProductName");
    m_data.productVersion = withoutParentheses(value("ProductVersion"));
    m_data.productVersionFloat = VersionTextToFloat(m_data.productVersion);
    m_data.infoLoaded = true;
}

bool TCustomversion_Info::InfoLoaded() const
{
    return Loaded().infoLoaded;
}

QString TCustomversion_Info::Comments() const
{
    return Loaded().comments;
}

QString TCustomversion_Info::CompanyName() const
{
    return Loaded().companyName;
}

QString TCustomversion_Info::FileDescription() const
{
    return Loaded().fileDescription;
}

QString TCustomversion_Info::FileVersion() const
{
    return Loaded().fileVersion;
}

QString TCustomversion_Info::InternalName() const
{
    return Loaded().internalName;
}

QString TCustomversion_Info::LegalCopyright() const
{
    return Loaded().legalCopyright;
}

QString TCustomversion_Info::LegalTrademark() const
{
    return Loaded().legalTrademark;
}

QString TCustomversion_Info::OriginalFilename() const
{
    return Loaded().originalFilename;
}

QString TCustomversion_Info::ProductName() const
{
    return Loaded().productName;
}

QString TCustomversion_Info::ProductVersion() const
{
    return Loaded().productVersion;
}

double TCustomversion_Info::FileVersionFloat() const
{
    return Loaded().fileVersionFloat;
}

double TCustomversion_Info::ProductVersionFloat() const
{
    return Loaded().productVersionFloat;
}

// Packed from the FileVersion string, not from the fixed version fields.
qint32 TCustomversion_Info::FileVersionInt() const
{
    return PackVersionText(Loaded().fileVersion);
}

qint32 TCustomversion_Info::FileMajorVersion() const
{
    return Loaded().fileMajor;
}

qint32 TCustomversion_Info::FileMinorVersion() const
{
    return Loaded().fileMinor;
}

qint32 TCustomversion_Info::ProductMajorVersion() const
{
    return Loaded().productMajor;
}

qint32 TCustomversion_Info::ProductMinorVersion() const
{
    return Loaded().productMinor;
}

qint32 TCustomversion_Info::FileFlags() const
{
    return Loaded().fileFlags;
}

qint32 TCustomversion_Info::FileFlagsMask() const
{
    return Loaded().fileFlagsMask;
}

qint32 TCustomversion_Info::FileOS() const
{
    return Loaded().fileOS;
}

qint32 TCustomversion_Info::FileType() const
{
    return Loaded().fileType;
}

qint32 TCustomversion_Info::FileSubtype() const
{
    return Loaded().fileSubtype;
}

TDateTime TCustomversion_Info::FileDate() const
{
    return Loaded().fileDate;
}

qint32 TCustomversion_Info::TranslationValue() const
{
    return Loaded().translationValue;
}

qint32 TCustomversion_Info::LanguageCount() const
{
    return Loaded().languageCount;
}

QString TCustomversion_Info::LanguageName() const
{
    return Loaded().languageName;
}

// Clears the module path that the base constructor set. Nothing is read until setFileName or
// LoadFromModule supplies a file.
TVersionInfo::TVersionInfo(QObject* owner) : TCustomversion_Info(owner)
{
    m_fileName.clear();
    ClearData();
}

} // namespace fardello
