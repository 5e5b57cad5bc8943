/*
 * Maps the program's Qt object tree onto the dotted names and text parts that language packs use.
 * Forms are found from the top-level widgets and from each form's descendants. CollectInside
 * gathers the named objects a form owns, stopping at nested windows, and Visit or
 * CollectFormComponents turn that ownership into names such as "main.tv". The caption, hint, item
 * and layout functions read and write a component's texts through whichever Qt widget class or
 * meta-object property it has, and do nothing when it has none.
 */
#include "lang/widgets/components.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMetaProperty>
#include <QWidget>

namespace fardello {

namespace {

// A window other than a popup menu: a form of its own, or a dialog of Qt's.
bool IsSeparateWindow(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    // Popups are excluded, so a menu, which is a popup window, falls through to its title property
    // instead of windowTitle.
    return widget && widget->isWindow() && widget->windowType() != Qt::Popup;
}

bool IsOwnName(const QString& name)
{
    // Qt names the inner parts of its widgets "qt_...": they are not the program's.
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// The named objects inside a form, depth first in creation order, not entering other windows.
void CollectInside(const QObject* parent, QList<QObject*>& found)
{
    // Unnamed children are not listed but are still entered, so a named button inside an unnamed
    // container is found. A nested dialog is skipped together with everything inside it.
    for (QObject* child : parent->children()) {
        if (IsSeparateWindow(child))
            continue;
        if (IsOwnName(child->objectName()))
            found << child;
        CollectInside(child, found);
    }
}

// The forms inside a window (its dialogs), in creation order.
void CollectForms(const QObject* parent, QList<QWidget*>& forms)
{
    // Descends into forms as well, so a dialog that lies in another dialog is listed right after
    // the one that holds it.
    for (QObject* child : parent->children()) {
        if (IsForm(child))
            forms << static_cast<QWidget*>(child);
        CollectForms(child, forms);
    }
}

// Only the null owner, the root or a form owns anything; ordinary components own nothing, so names
// stop one level below a form or the root.
QList<QObject*> Owned(QObject* owner, bool isRoot)
{
    QList<QObject*> owned;
    if (!owner) {
        for (QWidget* form : ApplicationForms())
            owned << form;
    } else if (isRoot || IsForm(owner)) {
        CollectInside(owner, owned);
    }
    return owned;
}

bool Contains(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

void Visit(QObject* component, const QString& prefix, bool isRoot, const QStringList& excluded,
           QList<NamedComponent>& list)
{
    QString next;
    // An unnamed component, or the null root, passes an empty prefix on, so the forms under a null
    // root are named bare: "main", then "main.tv".
    if (component && !component->objectName().isEmpty()) {
        const QString name = component->objectName();
        const QString full = prefix + name;
        // An excluded name is left out of the list, but the recursion below still visits what it
        // owns under its full prefix.
        if (!Contains(excluded, name) && !Contains(excluded, full))
            list.append({full, component});
        next = full + QLatin1Char('.');
    }
    for (QObject* owned : Owned(component, isRoot))
        Visit(owned, next, false, excluded, list);
}

const char* CaptionProperty(const QObject* component)
{
    if (IsSeparateWindow(component))
        return "windowTitle";
    const QMetaObject* meta = component->metaObject();
    // "title" is tried before "text", so a group box or menu gives its title. The literals have
    // static storage, so the returned pointer stays valid after the call.
    for (const char* name : {"title", "text"}) {
        const int index = meta->indexOfProperty(name);
        if (index < 0)
            continue;
        const QMetaProperty property = meta->property(index);
        if (property.isWritable() && property.metaType() == QMetaType::fromType<QString>())
            return name;
    }
    return nullptr;
}

bool HasToolTip(const QObject* component)
{
    return qobject_cast<const QWidget*>(component) || qobject_cast<const QAction*>(component);
}

// The tool tip an action shows when none was given: its text without '&' and "...".
QString ImplicitActionTip(const QAction* action)
{
    QString text = action->text();
    text.remove(QStringLiteral("..."));
    // Worked: "&Open..." gives "Open". After a removal the loop steps past the character that
    // moved in, so "a&&b" keeps one '&' and gives "a&b".
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('&'))
            text.remove(i, 1);
    return text.trimmed();
}

// A writable string-list property named "Items" (the text storage's).
std::optional<QMetaProperty> ItemsProperty(const QObject* component)
{
    const QMetaObject* meta = component->metaObject();
    const int index = meta->indexOfProperty("Items");
    if (index < 0)
        return std::nullopt;
    const QMetaProperty property = meta->property(index);
    if (!property.isWritable() || property.metaType() != QMetaType::fromType<QStringList>())
        return std::nullopt;
    return property;
}

} // namespace

bool IsForm(const QObject* object)
{
    if (!IsSeparateWindow(object) || object->objectName().isEmpty())
        return false;
    // Only exactly Qt::Window or Qt::Dialog qualifies. The namespace is cut off before the letter
    // test, so "ns::TMainForm" passes as "TMainForm" while "QMessageBox" fails.
    const Qt::WindowType type = static_cast<const QWidget*>(object)->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    QByteArray className(object->metaObject()->className());
    const qsizetype scope = className.lastIndexOf("::");
    if (scope >= 0)
        className = className.mid(scope + 2);
    return !className.startsWith('Q');
}

QList<QWidget*> ApplicationForms()
{
    QList<QWidget*> forms;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Windows with a parent are skipped here because CollectForms reaches them under their
        // parent, which lists each once and right after the form it lies in.
        if (widget->parent() || !IsForm(widget))
            continue;
        forms << widget;
        CollectForms(widget, forms);
    }
    return forms;
}

QList<NamedComponent> CollectComponents(QObject* root, const QStringList& excluded)
{
    QList<NamedComponent> list;
    Visit(root, QString(), true, excluded, list);
    return list;
}

QList<NamedComponent> CollectFormComponents(QObject* root)
{
    QList<QWidget*> forms;
    // With a root, only the forms below it are gathered and root itself is not listed; with none,
    // every application form is.
    if (root)
        CollectForms(root, forms);
    else
        forms = ApplicationForms();
    QList<NamedComponent> list;
    for (QWidget* form : forms) {
        list.append({form->objectName(), form});
        QList<QObject*> inside;
        CollectInside(form, inside);
        // Each owned object takes the form's name as its only prefix, however deeply it nests.
        for (QObject* component : inside)
            list.append(
                {form->objectName() + QLatin1Char('.') + component->objectName(), component});
    }
    return list;
}

std::optional<QString> ComponentCaption(const QObject* component)
{
    const char* property = CaptionProperty(component);
    if (!property)
        return std::nullopt;
    return component->property(property).toString();
}

void SetComponentCaption(QObject* component, const QString& text)
{
    if (const char* property = CaptionProperty(component))
        component->setProperty(property, text);
}

std::optional<QString> ComponentHint(const QObject* component)
{
    if (!HasToolTip(component))
        return std::nullopt;
    if (const auto* action = qobject_cast<const QAction*>(component)) {
        const QString tip = action->toolTip();
        // A tool tip equal to the one the action derives from its own text counts as no hint and
        // reads as an empty string, so export skips it.
        return tip == ImplicitActionTip(action) ? QString() : tip;
    }
    return static_cast<const QWidget*>(component)->toolTip();
}

void SetComponentHint(QObject* component, const QString& text)
{
    if (auto* action = qobject_cast<QAction*>(component))
        action->setToolTip(text);
    else if (auto* widget = qobject_cast<QWidget*>(component))
        widget->setToolTip(text);
}

std::optional<QStringList> ComponentItems(const QObject* component)
{
    QStringList lines;
    // Tried in order: combo box, list widget, then a property named "Items". An object with none
    // of these gives no value, while an empty combo box gives an empty list.
    if (const auto* combo = qobject_cast<const QComboBox*>(component)) {
        for (int i = 0; i < combo->count(); ++i)
            lines << combo->itemText(i);
        return lines;
    }
    if (const auto* list = qobject_cast<const QListWidget*>(component)) {
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }
    if (const auto property = ItemsProperty(component))
        return property->read(component).toStringList();
    return std::nullopt;
}

void SetComponentItem(QObject* component, int index, const QString& text)
{
    // Indexes past the last line are ignored, so texts can be replaced but no line is ever added.
    if (index < 0)
        return;
    if (auto* combo = qobject_cast<QComboBox*>(component)) {
        if (index < combo->count())
            combo->setItemText(index, text);
    } else if (auto* list = qobject_cast<QListWidget*>(component)) {
        if (index < list->count())
            list->item(index)->setText(text);
    } else if (const auto property = ItemsProperty(component)) {
        // The property is read whole, one line is replaced and the whole list is written back.
        QStringList lines = property->read(component).toStringList();
        if (index < lines.size()) {
            lines[index] = text;
            property->write(component, lines);
        }
    }
}

std::optional<int> ComponentItemIndex(const QObject* component)
{
    if (const auto* combo = qobject_cast<const QComboBox*>(component))
        return combo->currentIndex();
    if (const auto* list = qobject_cast<const QListWidget*>(component))
        return list->currentRow();
    return std::nullopt;
}

void SetComponentItemIndex(QObject* component, int index)
{
    if (auto* combo = qobject_cast<QComboBox*>(component))
        combo->setCurrentIndex(index);
    else if (auto* list = qobject_cast<QListWidget*>(component))
        list->setCurrentRow(index);
}

void ApplyLayoutCode(QObject* component, qint32 code)
{
    // Only codes 1 and 2 act; 0 and every other code leave the alignment alone.
    if (code != 1 && code != 2)
        return;
    const QMetaObject* meta = component->metaObject();
    const int index = meta->indexOfProperty("alignment");
    if (index < 0 || !meta->property(index).isWritable())
        return;
    const Qt::Alignment alignment =
        code == 1 ? (Qt::AlignRight | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignVCenter);
    component->setProperty("alignment", QVariant::fromValue(alignment));
}

} // namespace fardello
