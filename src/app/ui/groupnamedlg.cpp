/*
 * A small modal dialog asks for a group name. It loops until the user gives a non-empty name that
 * GroupNameFits accepts, or cancels. GroupNameFits first applies FitsProjectLine, then refuses a
 * slash, NUL, vertical tab, form feed, NEL and the line and paragraph separators.
 */
#include "app/ui/groupnamedlg.h"

#include "app/ui/msgdlg.h"
#include "app/ui/uitexts.h"
#include "util/namecodec.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace fardello {

TGroupNameDlg::TGroupNameDlg(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("GroupNameDlg"));
    setWindowTitle(MainText("Group Name"));
    auto* label = new QLabel(MainText("Group name :"), this);
    label->setObjectName(QStringLiteral("group_lbl"));
    // This starting text does not show when the dialog is asked: AskName clears the box each time.
    group_txt = new QLineEdit(QStringLiteral("Group"), this);
    group_txt->setObjectName(QStringLiteral("group_txt"));
    group_txt->setMinimumWidth(220);
    label->setBuddy(group_txt);

    auto* ok = new QPushButton(MainText("Ok"), this);
    ok->setObjectName(QStringLiteral("ok_btn"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(MainText("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel_btn"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(group_txt, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    setSizeGripEnabled(false);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool GroupNameFits(const QString& name)
{
    if (!FitsProjectLine(name))
        return false;
    // Checked one UTF-16 unit at a time; each refused character is a single unit, so surrogate
    // pairs need no special care.
    for (const QChar c : name) {
        switch (c.unicode()) {
        case u'/':
        case u'\0':
        case u'\v':
        case u'\f':
        case 0x85:
        case 0x2028:
        case 0x2029:
            return false;
        default:
            break;
        }
    }
    return true;
}

std::optional<QString> TGroupNameDlg::AskName()
{
    // Each call starts from an empty box, not from the last name.
    group_txt->clear();
    for (;;) {
        group_txt->setFocus();
        if (exec() != QDialog::Accepted)
            return std::nullopt;
        const QString name = group_txt->text();
        // OK on an empty box reopens the dialog without a message.
        if (name.isEmpty())
            continue;
        if (GroupNameFits(name))
            return name;
        ShowMsgDlg(this, MainText("A group name cannot hold a slash (/), a tab, a line break or a NUL character."), 0, 2);
        // Selecting the refused name lets the user type over it at once.
        group_txt->selectAll();
    }
}

} // namespace fardello
