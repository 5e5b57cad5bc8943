#include "app/ui/groupnamedlg.h"

#include "app/ui/uitexts.h"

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

std::optional<QString> TGroupNameDlg::AskName()
{
    for (;;) {
        group_txt->clear();
        group_txt->setFocus();
        if (exec() != QDialog::Accepted)
            return std::nullopt;
        const QString name = group_txt->text();
        if (!name.isEmpty())
            return name;
    }
}

} // namespace fardello
