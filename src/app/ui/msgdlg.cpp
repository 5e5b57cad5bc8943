#include "app/ui/msgdlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <array>

namespace fardello {

namespace {

std::array<QString, 5>& Captions()
{
    static std::array<QString, 5> captions{QStringLiteral("Message"), QStringLiteral("Warning"),
                                           QStringLiteral("Error"), QStringLiteral("Question"),
                                           QStringLiteral("Information")};
    return captions;
}

int Run(QMessageBox& box)
{
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    switch (box.standardButton(clicked)) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        break;
    }
    // Closing the box counts as its escape button, which every set has.
    return IDCANCEL;
}

} // namespace

int ShowMsgDlg(QWidget* owner, const QString& text, int buttonSet, int kind)
{
    QMessageBox box(owner);
    box.setObjectName(QStringLiteral("MsgDlg"));
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    switch (buttonSet) {
    case 1:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    case 2:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case 3:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    }
    static const QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Warning,
                                              QMessageBox::Critical, QMessageBox::Question,
                                              QMessageBox::Information};
    if (kind >= 0 && kind <= 4) {
        box.setWindowTitle(Captions()[kind]);
        box.setIcon(icons[kind]);
    } else {
        box.setWindowTitle(QString());
        box.setIcon(QMessageBox::NoIcon);
    }
    return Run(box);
}

bool AskYesNo(QWidget* owner, const QString& text)
{
    return ShowMsgDlg(owner, text, 1, 3) == IDYES;
}

void ShowMessage(QWidget* owner, const QString& text)
{
    QMessageBox box(owner);
    box.setObjectName(QStringLiteral("MsgDlg"));
    box.setWindowTitle(QApplication::applicationName());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void SetMsgDlgCaptions(const QString& message, const QString& warning, const QString& error,
                       const QString& question, const QString& information)
{
    Captions() = {message, warning, error, question, information};
}

} // namespace fardello
