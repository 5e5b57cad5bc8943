#include "app/ui/forms.h"
#include "app/ui/mainwindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fardello"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    auto main = fardello::CreateForms(QApplication::arguments());
    main->show();
    return app.exec();
}
