#include "app/ui/forms.h"
#include "app/ui/mainwindow.h"
#include "app/ui/msgdlg.h"
#include "app/ui/shutdownwatch.h"

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fardello"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    // Ties the windows to the installed desktop entry (name, icon, task grouping).
    QGuiApplication::setDesktopFileName(QStringLiteral("fardello"));
    // From here on a signal ends the program through its close, not in the middle of a write.
    fardello::TShutdownWatch shutdown;

    const QString refusal = fardello::StartRefusal();
    if (!refusal.isEmpty()) {
        qCritical("%s", qPrintable(refusal));
        QObject::connect(&shutdown, &fardello::TShutdownWatch::ShutdownRequested, &app,
                         &QApplication::closeAllWindows);
        fardello::ShowMessage(nullptr, refusal);
        return 1;
    }
    // Declared before the window, so it outlives the file dialogs that write into it.
    const auto qtSettings = fardello::KeepQtSettingsAside();
    auto main = fardello::CreateForms(QApplication::arguments());
    fardello::CloseOnShutdown(*main, &shutdown);
    main->show();
    return app.exec();
}
