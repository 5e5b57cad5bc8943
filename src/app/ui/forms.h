#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryDir;

namespace fardello {

class Tmain;
class TShutdownWatch;

// Creates the main window and then its dialogs, once, in the program's fixed order:
// main window, results, group name, Settings, About, burn, add folder, load project.
// The dialogs belong to the main window.
std::unique_ptr<Tmain> CreateForms(const QStringList& arguments);

// Why the program must not start, or empty. A symbolic link on the way from the data home to
// the data folder would make the program write, and in portable use delete, wherever it points.
QString StartRefusal();

// In portable use Qt's own settings (the file dialog's history) go to a temporary folder,
// removed with the answer, so that no QtProject.conf stays behind; null in installed use.
std::unique_ptr<QTemporaryDir> KeepQtSettingsAside();

// A signal from the watch (may be null), the desktop session ending and the application
// quitting from anywhere all close the main window as "&Quit" does: its close sequence runs
// once, whichever comes first, and the application ends.
void CloseOnShutdown(Tmain& main, TShutdownWatch* watch);

} // namespace fardello
