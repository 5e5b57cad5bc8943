// `cmake --install` into a test prefix: every file an installed copy needs is there, the
// desktop entry and AppStream data pass their validators, the icons have their sizes, the man
// pages render cleanly, and a project saved by the installed packer resolves to its own type.

#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSize>

#include <gtest/gtest.h>

namespace {

// Result of one child process: code stays -1 when the program did not finish or did not exit
// normally, and err then holds the reason.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Waits up to two minutes (120000 ms). A program that cannot be started also makes waitForFinished
// return false, so it is reported as not finished. Output is read only after exit, so both streams
// are complete; each is decoded as UTF-8.
Outcome RunProgram(const QString& program, const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return {-1, {}, program + QStringLiteral(" did not finish")};
    if (p.exitStatus() != QProcess::NormalExit)
        return {-1, {}, program + QStringLiteral(" crashed: ") + p.errorString()};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Width and height from a PNG's header chunk; 0 x 0 when it is no PNG.
QSize PngSize(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A PNG begins with an 8-byte signature, then the first chunk's 4-byte length and 4-byte type,
    // which must be IHDR; width and height follow at bytes 16 and 20, so 24 bytes are enough.
    const QByteArray head = f.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return {};
    // Big-endian 32-bit read: the bytes 00 00 01 00 give 256.
    auto be32 = [&](int at) {
        const auto* p = reinterpret_cast<const unsigned char*>(head.constData() + at);
        return int((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
    };
    return {be32(16), be32(20)};
}

class InstallTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without DESTDIR, cmake installs straight into the prefix. The build folder comes from
        // FARDELLO_BUILD_DIR and cmake from the FARDELLO_CMAKE_COMMAND macro, so each test runs
        // its own install into its own TestDir.
        env.remove(QStringLiteral("DESTDIR"));
        const Outcome r = RunProgram(QStringLiteral(FARDELLO_CMAKE_COMMAND),
                              {QStringLiteral("--install"), qEnvironmentVariable("FARDELLO_BUILD_DIR"),
                               QStringLiteral("--prefix"), prefix.path()},
                              env);
        // Both streams are printed, so a failed install shows cmake's messages.
        ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    }

    // Absolute path of a file inside the installed prefix.
    QString At(const QString& relative) const { return prefix.file(relative); }

    TestDir prefix;
};

TEST_F(InstallTreeTest, HoldsTheProgramsEntryIconTypeMetadataManPagesAndManual)
{
    for (const char* relative :
         {"bin/fardello", "bin/fardello-pack", "share/applications/fardello.desktop",
          "share/icons/hicolor/scalable/apps/fardello.svg", "share/mime/packages/fardello.xml",
          "share/metainfo/example.tarnwell.fardello.metainfo.xml", "share/man/man1/fardello.1.gz",
          "share/man/man1/fardello-pack.1.gz", "share/doc/fardello/manual.html",
          "share/doc/fardello/manual.fr.html", "share/doc/fardello/manual.de.html",
          "share/doc/fardello/manual/en/main.png", "share/doc/fardello/manual/fr/main.png",
          "share/doc/fardello/manual/de/main.png",
          "share/fardello/languages/FDL_00000409.SPK", "share/fardello/languages/FDL_0000040C.SPK",
          "share/fardello/languages/FDL_00000407.SPK"}) {
        // isFile fails for a missing path and for a directory alike.
        EXPECT_TRUE(QFileInfo(At(QString::fromLatin1(relative))).isFile()) << relative;
    }
    // The two programs must also carry execute permission.
    for (const char* program : {"bin/fardello", "bin/fardello-pack"})
        EXPECT_TRUE(QFileInfo(At(QString::fromLatin1(program))).isExecutable()) << program;
    // Each hicolor size folder must hold a square PNG of that size; PngSize gives 0 x 0 for a
    // missing or non-PNG file, so those fail too.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString png =
            At(QStringLiteral("share/icons/hicolor/%1x%1/apps/fardello.png").arg(size));
        EXPECT_EQ(PngSize(png), QSize(size, size)) << png.toStdString();
    }
}

TEST_F(InstallTreeTest, DesktopEntryAndAppStreamDataPassTheirValidators)
{
    const QString entry = At(QStringLiteral("share/applications/fardello.desktop"));
    const Outcome desktop = RunProgram(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(desktop.code, 0) << desktop.err.toStdString();
    // The validator names hints and warnings on standard output even when it passes.
    EXPECT_EQ(desktop.out, QString()) << desktop.out.toStdString();

    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Lines are compared whole, so a key with another value or trailing spaces does not match.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const char* line : {"Name=Tarnwell Fardello", "Icon=fardello",
                             "MimeType=application/x-fardello-project;"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;
    // Outside /usr the bin folder may not be on PATH: the entry names the installed program.
    const QString exec = QStringLiteral("Exec=\"%1\" %f").arg(At(QStringLiteral("bin/fardello")));
    EXPECT_TRUE(lines.contains(exec)) << lines.join('\n').toStdString();

    // --no-net keeps the validator from checking remote addresses so the test runs offline; it can
    // pass while printing warnings, hence the separate check for "W: ".
    const Outcome appstream = RunProgram(
        QStringLiteral("appstreamcli"),
        {QStringLiteral("validate"), QStringLiteral("--no-net"),
         At(QStringLiteral("share/metainfo/example.tarnwell.fardello.metainfo.xml"))});
    EXPECT_EQ(appstream.code, 0) << appstream.out.toStdString() << appstream.err.toStdString();
    EXPECT_FALSE(appstream.out.contains(QLatin1String("W: "))) << appstream.out.toStdString();
}

// The package installs under /usr, where the menu finds the program on PATH; a staged install
// (DESTDIR) names it so too, and a prefix that needs quoting is quoted as entries want it.
TEST_F(InstallTreeTest, TheEntryStartsTheProgramWhereverItIsInstalled)
{
    // Each case installs under a staging folder with the given prefix and names the whole Exec
    // line expected there.
    struct Case {
        QString prefix;
        QString exec;
    };
    const QString odd = QStringLiteral("/opt/my apps/50%");
    for (const Case& c : {Case{QStringLiteral("/usr"), QStringLiteral("Exec=fardello %f")},
                          Case{odd, QStringLiteral("Exec=\"/opt/my apps/50%%/bin/fardello\" %f")}}) {
        TestDir stage;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With DESTDIR set, files land under the stage folder followed by the prefix, which is
        // where the entry is read from below.
        env.insert(QStringLiteral("DESTDIR"), stage.path());
        const Outcome r = RunProgram(QStringLiteral(FARDELLO_CMAKE_COMMAND),
                                     {QStringLiteral("--install"), qEnvironmentVariable("FARDELLO_BUILD_DIR"),
                                      QStringLiteral("--prefix"), c.prefix},
                                     env);
        ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
        const QString entry = stage.path() + c.prefix + QStringLiteral("/share/applications/fardello.desktop");
        QFile f(entry);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << entry.toStdString();
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(c.exec)) << lines.join('\n').toStdString();
        // The validator also checks the quoted, escaped Exec line.
        const Outcome valid = RunProgram(QStringLiteral("desktop-file-validate"), {entry});
        EXPECT_EQ(valid.code, 0) << valid.out.toStdString() << valid.err.toStdString();
    }
}

TEST_F(InstallTreeTest, ManPagesRenderWithoutWarnings)
{
    for (const char* page : {"fardello.1.gz", "fardello-pack.1.gz"}) {
        const QString path = At(QStringLiteral("share/man/man1/") + QLatin1String(page));
        // gzip -dc writes the decompressed page to standard output and leaves the installed file
        // untouched.
        const Outcome text = RunProgram(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
        ASSERT_EQ(text.code, 0) << page;
        // The page text is written into the prefix folder so groff can read it from a file.
        const QString plain = prefix.write(QStringLiteral("page.1"), text.out.toUtf8());
        // -man loads the man macros, -Tutf8 picks the UTF-8 text device, -ww turns on all warnings
        // and -z discards the formatted output, so only diagnostics reach standard error; any text
        // there fails the test.
        const Outcome groff = RunProgram(QStringLiteral("groff"),
                                  {QStringLiteral("-man"), QStringLiteral("-Tutf8"),
                                   QStringLiteral("-ww"), QStringLiteral("-z"), plain});
        EXPECT_EQ(groff.code, 0) << page;
        EXPECT_EQ(groff.err, QString()) << page << ": " << groff.err.toStdString();
    }
}

TEST_F(InstallTreeTest, SavedProjectsResolveToTheProjectTypeByNameAndByContent)
{
    // The install refreshed the prefix's MIME cache itself (no DESTDIR): use it as the data home.
    ASSERT_TRUE(QFileInfo(At(QStringLiteral("share/mime/mime.cache"))).isFile());
    TestDir files;
    // A 1000-byte file against a 2K medium gives the packer one small file to place.
    files.write(QStringLiteral("Photos/a.jpg"), QByteArray(1000, 'a'));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fresh config folder keeps the user's own settings out of the packer run.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), files.mkdir(QStringLiteral("config")));
    const QString saved = files.mkdir(QStringLiteral("saved"));
    const Outcome pack = RunProgram(At(QStringLiteral("bin/fardello-pack")),
                             {QStringLiteral("--size"), QStringLiteral("2K"),
                              QStringLiteral("--save-project"), saved, files.file(QStringLiteral("Photos"))},
                             env);
    ASSERT_EQ(pack.code, 0) << pack.err.toStdString();
    // The saved project for the first medium is named "CD 1.pwp".
    const QString project = saved + QStringLiteral("/CD 1.pwp");
    ASSERT_TRUE(QFileInfo(project).isFile());
    // The same bytes under a name that says nothing: only the content tells.
    const QString bare = files.file(QStringLiteral("list-without-extension"));
    ASSERT_TRUE(QFile::copy(project, bare));
    // A plain text file is the control that must not be taken for a project.
    const QString text = files.write(QStringLiteral("notes"), "just some words\n");

    // The environment is rebuilt from the system one, so the packer's config override is not
    // carried over.
    env = QProcessEnvironment::systemEnvironment();
    // XDG_DATA_HOME points at the prefix's share folder holding the MIME cache checked above;
    // XDG_DATA_DIRS is limited to /usr/share, which supplies types such as text/plain.
    env.insert(QStringLiteral("XDG_DATA_HOME"), At(QStringLiteral("share")));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/share"));
    // Outside any desktop session xdg-mime asks the shared MIME database directly.
    for (const char* var : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                            "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"})
        env.remove(QString::fromLatin1(var));
    const struct {
        QString path;
        QString type;
    } cases[] = {
        {project, QStringLiteral("application/x-fardello-project")},
        {bare, QStringLiteral("application/x-fardello-project")},
        {text, QStringLiteral("text/plain")},
    };
    for (const auto& c : cases) {
        const Outcome r = RunProgram(QStringLiteral("xdg-mime"),
                              {QStringLiteral("query"), QStringLiteral("filetype"), c.path}, env);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // xdg-mime ends its answer with a newline, hence trimmed().
        EXPECT_EQ(r.out.trimmed(), c.type) << c.path.toStdString();
    }
}

} // namespace
