/*
 * Shows modal QMessageBox dialogs and turns the clicked button into the classic answer codes.
 * ShowMsgDlg, AskYesNo and AskYesNoDefaultNo all go through ShowBox, which sets the buttons,
 * escape button, caption and icon, after which Run maps the answer. ShowMessage builds its own box
 * and answers nothing. The captions live in one function-local array that every box shares and
 * that SetMsgDlgCaptions replaces. All text passes through ShortenForDisplay at 1000 characters
 * per line.
 */
#include "app/ui/msgdlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <array>

namespace fardello {

namespace {

// Indexed by kind, in the same order as the icons table in ShowBox. Because the array is static, a
// replacement made by SetMsgDlgCaptions holds for every later box.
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

QString ShortenForDisplay(const QString& text, qsizetype perLine)
{
    // A text of at most perLine characters in all cannot contain a long line, so it comes back
    // untouched.
    if (text.size() <= perLine)
        return text;
    QString out;
    qsizetype start = 0;
    // The <= gives a final empty line after a trailing newline one more pass, which adds nothing.
    // start then passes the end and the loop stops.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        const qsizetype length = end - start;
        // With perLine 1000, a 2500-character line keeps its first 500 and last 500 characters
        // around one ellipsis. An odd perLine loses its extra character to the rounding of half.
        if (length > perLine) {
            const qsizetype half = perLine / 2;
            out += QStringView(text).mid(start, half);
            out += QChar(0x2026);
            out += QStringView(text).mid(end - half, half);
        } else {
            out += QStringView(text).mid(start, length);
        }
        if (end < text.size())
            out += QLatin1Char('\n');
        start = end + 1;
    }
    return out;
}

namespace {

int ShowBox(QWidget* owner, const QString& text, int buttonSet, int kind,
            QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(owner);
    box.setObjectName(QStringLiteral("MsgDlg"));
    box.setText(ShortenForDisplay(text, 1000));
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
    // A kind outside 0 to 4 would index past both tables, so it gets an empty caption and no icon.
    if (kind >= 0 && kind <= 4) {
        box.setWindowTitle(Captions()[kind]);
        box.setIcon(icons[kind]);
    } else {
        box.setWindowTitle(QString());
        box.setIcon(QMessageBox::NoIcon);
    }
    // Without this call, QMessageBox picks its own default button.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return Run(box);
}

} // namespace

int ShowMsgDlg(QWidget* owner, const QString& text, int buttonSet, int kind)
{
    return ShowBox(owner, text, buttonSet, kind, QMessageBox::NoButton);
}

bool AskYesNo(QWidget* owner, const QString& text)
{
    // Closing the box answers No through the escape button, so only a click on Yes gives true.
    return ShowMsgDlg(owner, text, 1, 3) == IDYES;
}

bool AskYesNoDefaultNo(QWidget* owner, const QString& text)
{
    return ShowBox(owner, text, 1, 3, QMessageBox::No) == IDYES;
}

void ShowMessage(QWidget* owner, const QString& text)
{
    QMessageBox box(owner);
    box.setObjectName(QStringLiteral("MsgDlg"));
    box.setWindowTitle(QApplication::applicationName());
    box.setTextFormat(Qt::PlainText);
    box.setText(ShortenForDisplay(text, 1000));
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
