#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fardello"));
    // The main window is not built yet: say so rather than pretend to work.
    QLabel label(QStringLiteral("Fardello is being built. The main window is not ready yet."));
    label.setWindowTitle(QStringLiteral("Fardello"));
    label.setMargin(24);
    label.show();
    return app.exec();
}
