#include "app/ui/forms.h"
#include "app/ui/mainwindow.h"
#include "util/namecodec.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fardello"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    // Qt's own list of arguments loses the bytes of a path that is not UTF-8.
    auto main = fardello::CreateForms(fardello::DecodeArguments(argc, argv));
    main->show();
    return app.exec();
}
