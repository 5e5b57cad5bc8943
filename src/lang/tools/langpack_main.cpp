// fardello-langpack: makes the language packs from their readable sources, and the sources
// from a template written by "fardello -co".
//
//   fardello-langpack build SOURCE.txt PACK.SPK [--program-version 1.2.3.4]
//   fardello-langpack source PACK.SPK SOURCE.txt [--merge EARLIER.txt] [--english]

#include "lang/langpack.h"
#include "lang/packsource.h"
#include "lang/versioninfo.h"
#include "util/fileops.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

namespace {

using namespace fardello;

// A flag picture is a small BMP; anything else is a mistake in the source.
constexpr qint64 MaxFlagSize = 1024 * 1024;

// Prints to stderr with the tool's name in front and answers exit status 1, so a command can
// return it straight to main.
int Fail(const QString& message)
{
    std::fprintf(stderr, "fardello-langpack: %s\n", qPrintable(message));
    return 1;
}

// The size is checked before anything is read, so an oversized file is never loaded. On failure,
// bytes is left as it was and error names the path.
bool ReadFile(const QString& path, qint64 limit, QByteArray& bytes, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > limit) {
        error = QStringLiteral("%1 is too large").arg(path);
        return false;
    }
    bytes = file.readAll();
    return true;
}

bool WriteFile(const QString& path, const QByteArray& bytes, QString& error)
{
    // A nonzero answer from ReplaceWholeFile is taken as an errno code and turned into the
    // system's message for it.
    if (const int code = ReplaceWholeFile(path, bytes)) {
        error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    return true;
}

// Read errors already name the path; a parse problem gets the path put in front of it here.
bool LoadSource(const QString& path, PackSource& source, QString& error)
{
    QByteArray text;
    if (!ReadFile(path, MaxPackFileSize, text, error))
        return false;
    QString problem;
    if (!ParsePackSource(text, source, &problem)) {
        error = path + QStringLiteral(", ") + problem;
        return false;
    }
    return true;
}

// Parses, builds, sets the version, attaches the flag and then writes. The pack file is touched
// only if every earlier step worked.
int Build(const QString& sourcePath, const QString& packPath, const QString& programVersion)
{
    QString error;
    PackSource source;
    if (!LoadSource(sourcePath, source, error))
        return Fail(error);
    LanguagePack pack;
    if (!BuildPackFromSource(source, pack, &error))
        return Fail(sourcePath + QStringLiteral(", ") + error);
    if (!programVersion.isEmpty())
        pack.version = PackVersionText(programVersion);
    if (!source.flagFile.isEmpty()) {
        // The flag's name is taken relative to the source file's folder; an absolute name is used
        // as it stands.
        const QString flagPath = QFileInfo(sourcePath).dir().filePath(source.flagFile);
        if (!ReadFile(flagPath, MaxFlagSize, pack.flag, error))
            return Fail(error);
        // Only the two signature bytes are checked, not the rest of the picture.
        if (!pack.flag.startsWith("BM"))
            return Fail(flagPath + QStringLiteral(" is not a BMP picture"));
    }
    if (!WriteLanguagePack(packPath, pack, &error))
        return Fail(sourcePath + QStringLiteral(", ") + error);
    return 0;
}

// Turns a pack into editable source. It can take over translations from an earlier source, and
// then counts the entries that still have no translation.
int Source(const QString& packPath, const QString& sourcePath, const QString& earlierPath,
           bool english)
{
    LanguagePack pack;
    switch (ReadLanguagePack(packPath, pack)) {
    case PackStatus::Ok:
        break;
    case PackStatus::Missing:
        return Fail(packPath + QStringLiteral(" does not exist"));
    case PackStatus::NewerRevision:
        return Fail(packPath + QStringLiteral(": Format not supported in this revision"));
    case PackStatus::NotAPack:
        return Fail(packPath + QStringLiteral(" is not a language pack"));
    }
    PackSource source = SourceFromPack(pack);
    QString error;
    int carried = 0;
    if (!earlierPath.isEmpty()) {
        PackSource earlier;
        if (!LoadSource(earlierPath, earlier, error))
            return Fail(error);
        // Translations from the earlier file are carried first, so --english below overrides them.
        carried = CarryTranslations(source, earlier);
    }
    int open = 0;
    for (SourceEntry& entry : source.entries) {
        // Any entry with English text gets that text as its translation, replacing one carried
        // from the earlier file.
        if (english && entry.english)
            entry.translation = entry.english;
        if (!entry.translation)
            ++open;
    }
    if (!WriteFile(sourcePath, FormatPackSource(source), error))
        return Fail(error);
    // The summary's counts are taken after the merge and after --english.
    std::fprintf(stderr, "%s: %d texts, %d translations taken over, %d to translate\n",
                 qPrintable(sourcePath), int(source.entries.size()), carried, open);
    return 0;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: fardello-langpack build SOURCE.txt PACK.SPK [--program-version V]\n"
                 "       fardello-langpack source PACK.SPK SOURCE.txt [--merge EARLIER.txt] "
                 "[--english]\n");
    // Status 2 marks a bad command line; failed work answers 1.
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString programVersion, earlier;
    bool english = false;
    QStringList plain;
    // Options may stand anywhere among the three words. A value option given last has no value, so
    // it falls to the "--" check and gets the usage text.
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--program-version") && i + 1 < args.size())
            programVersion = args[++i];
        else if (arg == QLatin1String("--merge") && i + 1 < args.size())
            earlier = args[++i];
        else if (arg == QLatin1String("--english"))
            english = true;
        else if (arg.startsWith(QLatin1String("--")))
            return Usage();
        else
            plain << arg;
    }
    if (plain.size() != 3)
        return Usage();
    // build refuses --merge and --english, and source refuses --program-version, because neither
    // command uses them.
    if (plain[0] == QLatin1String("build") && earlier.isEmpty() && !english)
        return Build(plain[1], plain[2], programVersion);
    if (plain[0] == QLatin1String("source") && programVersion.isEmpty())
        return Source(plain[1], plain[2], earlier, english);
    return Usage();
}
