// What the main window tells the user about their list, and how it keeps it: the one report
// of what an operation left out, the question before changes are set aside, and the recovery
// copy written when the session ends.

#include "app/core/leftout.h"
#include "app/core/listfile.h"
#include "app/ui/mainwindow.h"
#include "app/ui/msgdlg.h"
#include "app/ui/platform.h"
#include "app/ui/uitexts.h"
#include "util/appfolders.h"
#include "util/fileops.h"
#include "util/log.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace fardello {

void Tmain::ShowLeftOut(const LeftOutReport& report)
{
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("LeftOutDlg"));
    box.setWindowTitle(QApplication::applicationName());
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    // Names come from outside: a line of millions of characters must not stall the layout.
    QString text = ShortenForDisplay(LeftOutMessage(report, MainTranslator()));
    // Files skipped as already archived are no refusal, but they belong to the same summary.
    if (!m_skipNote.isEmpty())
        text += QStringLiteral("\n\n") + std::exchange(m_skipNote, QString());
    box.setText(text);
    QPushButton* showLog = box.addButton(MainText("Open Log"), QMessageBox::ActionRole);
    showLog->setObjectName(QStringLiteral("log_btn"));
    box.addButton(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    if (box.clickedButton() == showLog)
        LogFile1Click();
}

// --- Unsaved changes ----------------------------------------------------------------------

void Tmain::ListChanged()
{
    m_modified = true;
    if (!m_listFile.isEmpty())
        setWindowModified(true);
}

bool Tmain::NeedsSaving() const
{
    // An empty list has nothing to lose.
    return m_modified && !m_list.Tree().IsEmpty();
}

bool Tmain::MaySetListAside(const char* question)
{
    if (!NeedsSaving())
        return true;
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("SaveQuestion"));
    box.setWindowTitle(QApplication::applicationName());
    box.setIcon(QMessageBox::Question);
    box.setText(MainText(question));
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveListAsked();
    case QMessageBox::Discard:
        LogAdd(m_log.get(), "Unsaved changes discarded", TKLog::Info);
        return true;
    default:
        return false;
    }
}

bool Tmain::SaveListAsked()
{
    // A list that belongs to a file goes back there; any other asks where.
    return m_listFile.isEmpty() ? SaveListDialog() : SaveList(m_listFile);
}

void Tmain::savelist_mnuClick()
{
    SaveListDialog();
}

bool Tmain::SaveListDialog()
{
    if (!SD) {
        SD = new QFileDialog(this);
        SD->setObjectName(QStringLiteral("SD"));
        SD->setAcceptMode(QFileDialog::AcceptSave);
        SD->setFileMode(QFileDialog::AnyFile);
        SD->setDefaultSuffix(QStringLiteral("pwp"));
    }
    SD->setWindowTitle(MainText("Save List"));
    SD->setNameFilter(QtFilterFromVcl(MainText("Fardello / Pyrewrite Project") +
                                      QStringLiteral(" (*.pwp)|*.pwp")));
    if (!m_listFile.isEmpty())
        SD->selectFile(m_listFile);
    if (SD->exec() != QDialog::Accepted || SD->selectedFiles().isEmpty())
        return false;
    return SaveList(RecoverLossyPath(SD->selectedFiles().first()));
}

// --- Recovery -----------------------------------------------------------------------------

QString RecoveryFilePath()
{
    // Beside the data folder, in the state folder: the data folder may be emptied at close.
    const QString state = LocalAppDataFolder();
    if (state.isEmpty())
        return {};
    return WideIncludeTrailingBackslash(state) + QStringLiteral("Tarnwell/") + QApplication::applicationName()
        + QStringLiteral("/recovery.pwp");
}

void Tmain::KeepForRecovery()
{
    if (!NeedsSaving())
        return;
    const QString path = RecoveryFilePath();
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path()))
        return;
    QString error;
    if (SaveListFile(m_list, path, ProgramVersionText(), &error))
        LogAdd(m_log.get(), QByteArray("Unsaved list kept for the next start : ") + EncodeFileName(path), TKLog::Info);
    else
        LogAdd(m_log.get(), error.toUtf8(), TKLog::Error);
}

void Tmain::OfferRecovery()
{
    const QString path = RecoveryFilePath();
    if (path.isEmpty() || !WideFileExists(path))
        return;
    if (!AskYesNo(this, MainText("The list you had when the last session ended was not saved. Restore it?"))) {
        WideDeleteFile(path);
        return;
    }
    LoadProject(path);
    // It is the user's unsaved list again, not a file of theirs.
    SetListFile(QString());
    m_modified = true;
}

void Tmain::ForgetRecovery()
{
    const QString path = RecoveryFilePath();
    if (!path.isEmpty() && WideFileExists(path))
        WideDeleteFile(path);
}

} // namespace fardello
