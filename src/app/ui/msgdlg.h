#pragma once

// Modal message boxes with the classic button sets and kinds; answers the classic codes.

#include <QString>

class QWidget;

namespace fardello {

enum MsgAnswer {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7
};

// Outside text (a project line, a file name) made fit for a label: each line longer than
// perLine characters keeps its start and end around an ellipsis. Laying out a line of millions
// of characters would freeze the window for seconds.
QString ShortenForDisplay(const QString& text, qsizetype perLine = 300);

// Button sets: 0 OK, 1 Yes/No, 2 Yes/No/Cancel, 3 OK/Cancel, anything else OK.
// Kinds: 0 "Message" no icon, 1 "Warning", 2 "Error", 3 "Question", 4 "Information",
// anything else an empty caption and no icon.
int ShowMsgDlg(QWidget* owner, const QString& text, int buttonSet, int kind);
bool AskYesNo(QWidget* owner, const QString& text);
// The same question with No as the default: for removing files.
bool AskYesNoDefaultNo(QWidget* owner, const QString& text);

// The plain box: the application's title as caption, one OK button, no icon.
void ShowMessage(QWidget* owner, const QString& text);

// The five kind captions, replaced after a language switch.
void SetMsgDlgCaptions(const QString& message, const QString& warning, const QString& error,
                       const QString& question, const QString& information);

} // namespace fardello
