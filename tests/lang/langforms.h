/*
 * Declares two test widgets whose children carry fixed object names, texts, a tooltip and
 * non-default selections, so language tests can look components up by name and compare their
 * strings. TPackForm holds a TTextStorage with two entries, widgets nested inside a group box, an
 * action, a nameless label with a named child, a QFileDialog and a TPackDlg; every child has the
 * form or one of its widgets as parent.
 */
#pragma once

// Small forms for the language tests: a window with the kinds of component packs translate,
// and a dialog inside it, the way the program's main window holds its dialogs.

#include "lang/textstorage.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace fardello::langtest {

class TPackDlg : public QDialog {
    Q_OBJECT
  public:
    // Parented to owner, so Qt deletes the dialog along with it; ok_btn is found through its
    // object name.
    explicit TPackDlg(QWidget* owner) : QDialog(owner)
    {
        setObjectName(QStringLiteral("PackDlg"));
        setWindowTitle(QStringLiteral("Pack dialog"));
        ok_btn = new QPushButton(QStringLiteral("Ok"), this);
        ok_btn->setObjectName(QStringLiteral("ok_btn"));
    }
    QPushButton* ok_btn;
};

class TPackForm : public QWidget {
    Q_OBJECT
  public:
    TPackForm()
    {
        setObjectName(QStringLiteral("PackForm"));
        setWindowTitle(QStringLiteral("Pack form"));
        Ts_Pack = new TTextStorage(this);
        Ts_Pack->setObjectName(QStringLiteral("Ts_Pack"));
        Ts_Pack->setItems({QStringLiteral("Total size : %s"), QStringLiteral("Kb.")});
        // The storage receives its two strings before Loaded() is called.
        Ts_Pack->Loaded();
        box_grp = new QGroupBox(QStringLiteral("Box"), this);
        box_grp->setObjectName(QStringLiteral("box_grp"));
        inner_lbl = new QLabel(QStringLiteral("Inner"), box_grp);
        inner_lbl->setObjectName(QStringLiteral("inner_lbl"));
        go_btn = new QPushButton(QStringLiteral("Go"), box_grp);
        go_btn->setObjectName(QStringLiteral("go_btn"));
        go_btn->setToolTip(QStringLiteral("Goes"));
        kind_cmb = new QComboBox(this);
        kind_cmb->setObjectName(QStringLiteral("kind_cmb"));
        kind_cmb->addItems({QStringLiteral("One"), QStringLiteral("Two")});
        // Both the combo box and the list start on their second entry rather than the first.
        kind_cmb->setCurrentIndex(1);
        choice_lst = new QListWidget(this);
        choice_lst->setObjectName(QStringLiteral("choice_lst"));
        choice_lst->addItems({QStringLiteral("Red"), QStringLiteral("Green")});
        choice_lst->setCurrentRow(1);
        quit_act = new QAction(QStringLiteral("&Quit"), this);
        quit_act->setObjectName(QStringLiteral("quit_act"));
        // This label has no object name, so inside_lbl sits under a parent without one.
        auto* nameless = new QLabel(QStringLiteral("No name"), this);
        auto* inside = new QLabel(QStringLiteral("Under no name"), nameless);
        inside->setObjectName(QStringLiteral("inside_lbl"));
        // A dialog of Qt's own: neither it nor its insides are the program's components.
        auto* od = new QFileDialog(this);
        od->setObjectName(QStringLiteral("OD"));
        // Only the group box, combo box and list are placed in the layout; the other children
        // still belong to the form through their parent.
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(box_grp);
        layout->addWidget(kind_cmb);
        layout->addWidget(choice_lst);
        // Created last with the form as parent, so Qt deletes the dialog with the form.
        Dlg = new TPackDlg(this);
    }

    TTextStorage* Ts_Pack;
    QGroupBox* box_grp;
    QLabel* inner_lbl;
    QPushButton* go_btn;
    QComboBox* kind_cmb;
    QListWidget* choice_lst;
    QAction* quit_act;
    TPackDlg* Dlg;
};

} // namespace fardello::langtest
