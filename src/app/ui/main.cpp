#include "app/ui/forms.h"
#include "app/ui/mainwindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fardello"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    // Ties the windows to the installed desktop entry (name, icon, task grouping).
    QGuiApplication::setDesktopFileName(QStringLiteral("fardello"));
    auto main = fardello::CreateForms(QApplication::arguments());
    main->show();
    return app.exec();
}
