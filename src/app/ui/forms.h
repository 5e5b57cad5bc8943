#pragma once

#include <QStringList>
#include <memory>

namespace fardello {

class Tmain;

// Creates the main window and then its dialogs, once, in the program's fixed order:
// main window, results, group name, Settings, About, burn, add folder, load project.
// The dialogs belong to the main window.
std::unique_ptr<Tmain> CreateForms(const QStringList& arguments);

} // namespace fardello
