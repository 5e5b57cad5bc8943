// Takes the manual's pictures from the real window, in each language of the manual:
//
//     fardello-manual-shots OUTDIR [LANGUAGE]...     (LANGUAGE: en, fr, de)
//
// writes OUTDIR/LANGUAGE/main.png, leftout.png, savequestion.png, results.png, settings.png,
// find.png.
// Run it with QT_QPA_PLATFORM=offscreen; it keeps its settings and files in a folder of its own.

#include "app/ui/finddlg.h"
#include "app/ui/forms.h"
#include "app/ui/itemtreemodel.h"
#include "app/ui/links.h"
#include "app/ui/mainwindow.h"
#include "app/ui/resultdlg.h"
#include "app/ui/settingsdlg.h"
#include "lang/widgets/langlist.h"
#include "archive/catalog.h"
#include "util/settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

using namespace fardello;

namespace {

void Write(const QString& path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.resize(bytes);
}

// A small archive: photos by year, letters, a loose file, and what the left-out box tells
// about (a link to a folder, and a folder that is already in the list once).
QString MakeArchive(const QString& root)
{
    const qint64 mb = 1024 * 1024;
    for (int year = 2019; year <= 2023; ++year)
        for (int i = 1; i <= 6; ++i)
            Write(QStringLiteral("%1/Photos/%2/IMG_%3.jpg").arg(root).arg(year).arg(year * 100 + i), (37 + 11 * i + year % 7) * mb);
    for (const char* name : {"Bank 2022.pdf", "Insurance.pdf", "Tax return 2023.pdf"})
        Write(root + QStringLiteral("/Letters/") + QLatin1String(name), 3 * mb);
    Write(root + QStringLiteral("/Videos/Holidays 2021.mkv"), 2100 * mb);
    Write(root + QStringLiteral("/Videos/Wedding.mkv"), 1700 * mb);
    Write(root + QStringLiteral("/Backup of the old laptop.tar"), 1900 * mb);
    QDir().mkpath(root + QStringLiteral("/More/Elsewhere"));
    for (int i = 0; i < 3; ++i)
        ::symlink(QFile::encodeName(root + QStringLiteral("/Photos")).constData(),
                  QFile::encodeName(root + QStringLiteral("/More/Photos link %1").arg(i + 1)).constData());
    Write(root + QStringLiteral("/More/Tax return 2023.pdf"), 3 * mb);
    return root;
}

// The photos as if burnt on two DVDs: 2019 to 2021 on the first, the rest on the second.
void RecordPhotos(const QString& archive, const QString& catalogPath)
{
    std::unique_ptr<archive::Catalog> catalog = archive::Catalog::Open(QFile::encodeName(catalogPath).toStdString(), true);
    for (const auto& [name, years, created] : {std::tuple{"DVD 1", std::pair{2019, 2021}, "2024031418250000"},
                                               std::tuple{"DVD 2", std::pair{2022, 2023}, "2024031418410000"}}) {
        archive::MediumRecord medium;
        medium.name = name;
        medium.project = QFile::encodeName(archive + QStringLiteral("/Photos.pwp")).toStdString();
        medium.mediaType = "DVD";
        medium.capacity = 4700000000;
        medium.writtenAt = 1710440700;
        medium.destination = "/dev/sr0";
        medium.volumeId = std::string("PHOTOS_") + name[4];
        medium.volumeCreated = created;
        std::vector<archive::FileRecord> files;
        for (int year = years.first; year <= years.second; ++year)
            for (int i = 1; i <= 6; ++i) {
                const QString relative = QStringLiteral("/Photos/%1/IMG_%2.jpg").arg(year).arg(year * 100 + i);
                const QFileInfo source(archive + relative);
                archive::FileRecord f;
                f.path = relative.toStdString();
                f.source = QFile::encodeName(source.filePath()).toStdString();
                f.size = source.size();
                f.mtimeNs = source.lastModified().toMSecsSinceEpoch() * 1000000;
                files.push_back(f);
            }
        catalog->Record(medium, files);
    }
}

// Calls shoot with the next modal widget that is a message box, as soon as it shows.
void WhenBox(std::function<void(QMessageBox*)> shoot, int tries = 500)
{
    QTimer::singleShot(20, qApp, [shoot = std::move(shoot), tries]() mutable {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            shoot(box);
            return;
        }
        if (tries > 0)
            WhenBox(std::move(shoot), tries - 1);
    });
}

// Calls shoot with the next modal dialog of that class, as soon as it shows.
template <class Dialog>
void WhenDialog(std::function<void(Dialog*)> shoot, int tries = 500)
{
    QTimer::singleShot(20, qApp, [shoot = std::move(shoot), tries]() mutable {
        auto* dlg = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dlg && dlg->isVisible()) {
            QApplication::processEvents();
            shoot(dlg);
            return;
        }
        if (tries > 0)
            WhenDialog<Dialog>(std::move(shoot), tries - 1);
    });
}

bool Save(QWidget* w, const QString& path)
{
    QApplication::processEvents();
    const bool ok = w->grab().save(path);
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
    return ok;
}

quint32 LanguageCode(const QString& language)
{
    if (language == QLatin1String("fr"))
        return 0x040C;
    if (language == QLatin1String("de"))
        return 0x0407;
    return 0x0409;
}

bool Shoot(const QString& language, const QString& out, const QString& archive)
{
    QDir().mkpath(out);
    bool ok = true;
    std::unique_ptr<Tmain> main = CreateForms({QStringLiteral("fardello")});
    main->resize(900, 600);
    main->SetCatalogPath(archive + QStringLiteral("/catalog.sqlite"));
    main->show();
    main->AppEvtActivate();
    main->Langue->SelectByCode(LanguageCode(language));

    // The left-out box: the archive's "More" folder holds links to folders and a duplicate.
    main->AddFolder(archive + QStringLiteral("/Photos"));
    for (const char* item : {"/Letters", "/Videos"})
        main->AddFolder(archive + QLatin1String(item));
    main->List().AddFile(archive + QStringLiteral("/Backup of the old laptop.tar"), nullptr);
    main->RefreshTotal();
    WhenBox([&](QMessageBox* box) {
        ok = Save(box, out + QStringLiteral("/leftout.png")) && ok;
        box->button(QMessageBox::Ok)->click();
    });
    // One drop, one box: the links in "More" and a letter dropped twice.
    const QString letter = archive + QStringLiteral("/Letters/Insurance.pdf");
    main->DropList = {archive + QStringLiteral("/More"), letter, letter};
    QCoreApplication::postEvent(main.get(), new QEvent(QEvent::Type(DropMessage)));
    QApplication::processEvents();

    const QModelIndex photos = main->Model()->index(0, 0);
    main->tv->expand(photos);
    main->tv->expand(main->Model()->index(0, 0, photos));
    main->media_cmb->setCurrentIndex(main->media_cmb->findText(QStringLiteral("DVD")));
    ok = Save(main.get(), out + QStringLiteral("/main.png")) && ok;

    // The question before unsaved changes go.
    WhenBox([&](QMessageBox* box) {
        ok = Save(box, out + QStringLiteral("/savequestion.png")) && ok;
        box->button(QMessageBox::Cancel)->click();
    });
    main->reset_btn->click();

    // The results of Optimize.
    WhenDialog<TResultDlg>([&](TResultDlg* dlg) {
        dlg->resize(760, 560);
        ok = Save(dlg, out + QStringLiteral("/results.png")) && ok;
        dlg->reject();
    });
    main->optimize_btn->click();

    WhenDialog<TSettingsDlg>([&](TSettingsDlg* dlg) {
        ok = Save(dlg, out + QStringLiteral("/settings.png")) && ok;
        dlg->reject();
    });
    main->Settings_mnuClick();

    // Find in Archive with a few results.
    WhenDialog<TFindDlg>([&](TFindDlg* dlg) {
        QEventLoop shown;
        QObject::connect(dlg, &TFindDlg::ResultsShown, &shown, &QEventLoop::quit);
        QTimer::singleShot(10000, &shown, &QEventLoop::quit);
        dlg->find_txt->setText(QStringLiteral("2021"));
        dlg->Search();
        shown.exec();
        ok = Save(dlg, out + QStringLiteral("/find.png")) && ok;
        dlg->reject();
    });
    main->findarchive_mnuClick();

    // Nothing to keep: the list goes without a question.
    main->List().Reset();
    main->close();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(var, QFile::encodeName(home.path() + QLatin1Char('/') + QLatin1String(var)));
    qputenv("LC_ALL", "C.UTF-8");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fardello"));
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: fardello-manual-shots OUTDIR [en|fr|de]...\n");
        return 2;
    }
    // Counted as installed, the window touches nothing beside itself; no web site is reached.
    Write(home.path() + QStringLiteral("/XDG_DATA_HOME/applications/fardello.desktop"), 0);
    if (QFile f(home.path() + QStringLiteral("/XDG_DATA_HOME/applications/fardello.desktop")); f.open(QIODevice::WriteOnly))
        f.write("[Desktop Entry]\nType=Application\nName=Tarnwell Fardello\n");
    WriteSetting(QStringLiteral("WebHost"), QStringLiteral("https://127.0.0.1:1"));
    WriteSetting(QStringLiteral("AutoUpdate"), QStringLiteral("0"));
    SetLinkOpener([](const QUrl&) { return true; });
    const QString archive = MakeArchive(home.path() + QStringLiteral("/Archive"));
    RecordPhotos(archive, archive + QStringLiteral("/catalog.sqlite"));
    QStringList languages = args.mid(2);
    if (languages.isEmpty())
        languages = {QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de")};
    bool ok = true;
    for (const QString& language : languages)
        ok = Shoot(language, args[1] + QLatin1Char('/') + language, archive) && ok;
    return ok ? 0 : 1;
}
