#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#ifdef FARDELLO_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    // Tests find the built programs (fardello, fardello-pack) through this variable.
    if (qEnvironmentVariableIsEmpty("FARDELLO_BUILD_DIR"))
        qputenv("FARDELLO_BUILD_DIR", FARDELLO_BUILD_DIR);
#ifdef FARDELLO_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // The same language and number formats whoever runs the tests: the program follows the
    // user's language when no choice is remembered.
    qputenv("LC_ALL", "C.UTF-8");
    qunsetenv("LANGUAGE");
    // No test may touch the settings, data or state folders of the user running it.
    QTemporaryDir home;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(var, (home.path() + QLatin1Char('/') + QLatin1String(var)).toUtf8());
    // Nor its runtime folder, where the burner's running marker lives: tests running side by
    // side must not see each other's burner.
    const QByteArray runtime = QFile::encodeName(home.path() + QStringLiteral("/XDG_RUNTIME_DIR"));
    ::mkdir(runtime.constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime);
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
