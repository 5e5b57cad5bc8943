#pragma once

// How the language machinery sees the program's Qt objects.
//
// A form is a main window or dialog of a class of the program's own (not one of Qt's, such as
// a file dialog or a message box) that has a name; forms are named after their class without
// the "T" ("main", "ResultDlg"). A form owns every named object inside it, however deeply its
// widgets nest, except what lies in another window; the application owns the forms. Dotted
// names follow that ownership: "main", "main.tv", "main.Ts_Main", "ResultDlg.burn_btn".
//
// Caption (or text): a window's title, a group box's or menu's title, the text of a label,
// button, action or line edit. Hint: the tool tip. Item lines: the item texts of a combo box or
// list widget, or the Items of a text storage. Font: a widget's font.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace fardello {

struct NamedComponent {
    QString name;
    QObject* object = nullptr;
};

bool IsForm(const QObject* object);

// The forms of the application: those without a parent first, each followed by the forms that
// lie in it, in the order they were made.
QList<QWidget*> ApplicationForms();

// Every component owned by root (null: the application) with the prefix + the names that lead
// to it; root itself leads when it has a name. Names listed in excluded (plain or dotted,
// letter case ignored) are left out, though what they own is still visited.
QList<NamedComponent> CollectComponents(QObject* root, const QStringList& excluded = {});

// The older pack format's view: each form under its name, each component it owns as
// form name + "." + name, nothing excluded.
QList<NamedComponent> CollectFormComponents(QObject* root);

// No value when the component has no such part.
std::optional<QString> ComponentCaption(const QObject* component);
std::optional<QString> ComponentHint(const QObject* component);
std::optional<QStringList> ComponentItems(const QObject* component);

void SetComponentCaption(QObject* component, const QString& text);
void SetComponentHint(QObject* component, const QString& text);
// Sets item line index when the component has that many lines.
void SetComponentItem(QObject* component, int index, const QString& text);

// The selected item of a combo box or list widget; no value for other components.
std::optional<int> ComponentItemIndex(const QObject* component);
void SetComponentItemIndex(QObject* component, int index);

// Layout code 1 aligns the component's text right and to the top, 2 left and to the middle;
// other codes and components without an alignment change nothing.
void ApplyLayoutCode(QObject* component, qint32 code);

} // namespace fardello
