#pragma once

#include <QByteArray>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace fardello {

using TDateTime = double;

// A version text read as a number: a plain decimal number as it stands; otherwise the
// first "," becomes ".", that first "." becomes the locale's decimal separator and the
// spaces, commas, dots and ASCII letters around it are dropped ("2.26.4.78" gives 2.26478,
// "3,1" 3.1, "2 beta" 2.0). A text that still is no number gives 0.
double VersionTextToFloat(const QString& text, const QLocale& locale = QLocale());

// Up to five numbers separated by "." or ","; the first four are packed into 8, 8, 6 and
// 10 bits (each cut by its modulus), the fifth is ignored.
qint32 PackVersionText(const QString& text);

// The state and loading of a program file's version information; TVersionInfo is what
// users create.
class TCustomversion_Info : public QObject {
public:
    explicit TCustomversion_Info(QObject* owner = nullptr);

    const QString& FileName() const { return m_fileName; }
    // Takes the name (and forgets loaded data) only when that file exists.
    void setFileName(const QString& fileName);
    // Examines the running program's own file.
    void LoadFromModule();

    // Every property below loads the data first when they are not loaded yet.
    bool InfoLoaded() const;
    QString Comments() const;
    QString CompanyName() const;
    QString FileDescription() const;
    QString FileVersion() const; // without "(" and ")"
    QString InternalName() const;
    QString LegalCopyright() const;
    QString LegalTrademark() const;
    QString OriginalFilename() const;
    QString ProductName() const;
    QString ProductVersion() const; // without "(" and ")"
    double FileVersionFloat() const;
    double ProductVersionFloat() const;
    qint32 FileVersionInt() const;
    qint32 FileMajorVersion() const; // major << 16 | minor
    qint32 FileMinorVersion() const; // release << 16 | build
    qint32 ProductMajorVersion() const;
    qint32 ProductMinorVersion() const;
    qint32 FileFlags() const;
    qint32 FileFlagsMask() const;
    qint32 FileOS() const;
    qint32 FileType() const;
    qint32 FileSubtype() const;
    TDateTime FileDate() const;
    qint32 TranslationValue() const; // LANGID low, code page high
    qint32 LanguageCount() const;
    QString LanguageName() const;

    // The full path of the running program.
    static QString ModuleFileName();

protected:
    void ClearData();

    QString m_fileName;

private:
    struct Data {
        bool infoLoaded = false;
        QByteArray block; // the raw version block
        QString comments, companyName, fileDescription, fileVersion, internalName, legalCopyright,
            legalTrademark, originalFilename, productName, productVersion, languageName;
        double fileVersionFloat = 0, productVersionFloat = 0;
        qint32 fileMajor = 0, fileMinor = 0, productMajor = 0, productMinor = 0;
        qint32 fileFlags = 0, fileFlagsMask = 0, fileOS = 0, fileType = 0, fileSubtype = 0;
        TDateTime fileDate = 0;
        qint32 translationValue = 0, languageCount = 0;
    };
    const Data& Loaded() const;
    void Load() const;

    mutable Data m_data; // filled lazily on the first read of a property
};

class TVersionInfo : public TCustomversion_Info {
public:
    // Examines no file until FileName is set or LoadFromModule is called.
    explicit TVersionInfo(QObject* owner = nullptr);
};

} // namespace fardello
