// Figures for the window at archive scale: Add Folders and Load Project of 200,000 files on a
// real tree, through the real main window and its progress dialogs (offscreen unless
// QT_QPA_PLATFORM says otherwise), from the command to the repainted tree.

#include "app/core/dispatchlist.h"
#include "app/core/folderwalk.h"
#include "app/core/listfile.h"
#include "app/ui/forms.h"
#include "app/ui/mainwindow.h"
#include "benchtree.h"
#include "util/settings.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

using namespace fardello;

namespace {

// The window with a home of its own, so that no setting of the user's is read or written.
struct Window {
    QTemporaryDir home;
    std::unique_ptr<Tmain> main;

    Window()
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        qputenv("XDG_STATE_HOME", (home.path() + "/.local/state").toUtf8());
        QDir().mkpath(home.path() + "/.local/share/applications");
        QFile entry(home.path() + "/.local/share/applications/fardello.desktop");
        if (entry.open(QIODevice::WriteOnly))
            entry.write("[Desktop Entry]\nType=Application\nName=Tarnwell Fardello\n");
        entry.close();
        // No request leaves the machine.
        WriteSetting(QStringLiteral("WebHost"), QStringLiteral("https://127.0.0.1:1"));
        WriteSetting(QStringLiteral("AutoUpdate"), QStringLiteral("0"));
        main = CreateForms(QStringList{QStringLiteral("fardello")});
        main->show();
        main->AppEvtActivate();
        QApplication::processEvents();
    }
    ~Window()
    {
        main->close();
        main.reset();
        QApplication::processEvents();
    }
    // Until the tree is shown as it now is.
    void Settle() const
    {
        QApplication::processEvents();
        main->tv->viewport()->repaint();
    }
};

// Made on first use, gone before the application.
std::unique_ptr<Window> g_window;

Window& TheWindow()
{
    if (!g_window)
        g_window = std::make_unique<Window>();
    return *g_window;
}

// FARDELLO_BENCH_PROJECT when given, else the whole tree saved as one list.
const QString& Project200k()
{
    static const QString path = [] {
        const QString given = qEnvironmentVariable("FARDELLO_BENCH_PROJECT");
        if (!given.isEmpty())
            return given;
        DispatchList list;
        list.Start();
        AddFolder(list, bench::Tree200k());
        const QString made = bench::ScratchFolder() + "/t200k.pwp";
        SaveListFile(list, made, QStringLiteral("1"));
        return made;
    }();
    return path;
}

} // namespace

static void BM_Window_AddFolders_200k(benchmark::State& state)
{
    Window& w = TheWindow();
    const QString tree = bench::Tree200k();
    for (auto _ : state) {
        state.PauseTiming();
        w.main->reset_btnClick();
        w.Settle();
        state.ResumeTiming();
        w.main->AddFolder(tree);
        w.Settle();
        state.counters["files"] = double(w.main->List().Tree().NodeCount());
    }
}
BENCHMARK(BM_Window_AddFolders_200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_Window_LoadProject_200k(benchmark::State& state)
{
    Window& w = TheWindow();
    const QString project = Project200k();
    for (auto _ : state) {
        state.PauseTiming();
        w.main->reset_btnClick();
        w.Settle();
        state.ResumeTiming();
        w.main->LoadProject(project);
        w.Settle();
        state.counters["files"] = double(w.main->List().Tree().NodeCount());
    }
}
BENCHMARK(BM_Window_LoadProject_200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fardello"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window.reset();
    return 0;
}
