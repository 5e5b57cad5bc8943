// The long commands of the main window: adding a folder tree, loading and saving the list,
// Optimize.

#include "app/core/folderwalk.h"
#include "app/core/listfile.h"
#include "app/core/optimizer.h"
#include "app/core/projectloader.h"
#include "app/ui/burndlg.h"
#include "app/ui/fewestdlg.h"
#include "app/ui/itemtreemodel.h"
#include "app/ui/mainwindow.h"
#include "app/ui/msgdlg.h"
#include "app/ui/platform.h"
#include "app/ui/resultdlg.h"
#include "app/ui/siblingselection.h"
#include "app/ui/uitexts.h"
#include "app/ui/workdlg.h"
#include "util/fileops.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QTreeView>

namespace fardello {

namespace {

// Takes the window's input away for a while, whatever way the scope is left. The window
// itself stays enabled: disabling it would disable its dialogs too.
class DisabledWhile {
  public:
    explicit DisabledWhile(QMainWindow* w) : m_w(w) { Set(false); }
    ~DisabledWhile() { Set(true); }
    DisabledWhile(const DisabledWhile&) = delete;
    DisabledWhile& operator=(const DisabledWhile&) = delete;

  private:
    void Set(bool enabled)
    {
        m_w->centralWidget()->setEnabled(enabled);
        m_w->menuBar()->setEnabled(enabled);
    }
    QMainWindow* m_w;
};

} // namespace

void Tmain::AddFolder(const QString& path)
{
    // One message box for the whole walk, however many duplicates it finds.
    BeginSkipping({path});
    m_list.BeginBulk();
    // The core's job (log line, bulk update, walk, total and icons) runs inside the dialog,
    // which only shows its progress.
    TAddFolderDlg* dlg = m_dlg.AddFolderDlg;
    if (!dlg) {
        fardello::AddFolder(m_list, path);
    } else {
        dlg->Folder = path;
        dlg->Run([this](TWorkDlg& work) {
            auto& self = static_cast<TAddFolderDlg&>(work);
            const qint64 before = m_list.FilesAdded();
            const bool ok = fardello::AddFolder(m_list, self.Folder, [&](const WalkEvent& e) {
                if (e.kind == WalkEvent::Range)
                    work.SetMaximum(e.maximum);
                if (work.Due()) {
                    if (e.kind == WalkEvent::Subdirectory)
                        work.SetText(MainText("Adding new subdirectory :") + QLatin1Char(' ') + e.text);
                    else if (e.kind == WalkEvent::File)
                        work.SetText(MainText("Adding File :") + QLatin1Char(' ') + e.text);
                    work.SetPosition(e.position);
                    work.SetCount(m_list.FilesAdded() - before, m_list.TotalText());
                    work.Step();
                }
                return !work.Cancelled();
            });
            self.Folder.clear();
            return ok;
        });
    }
    EndSkipping();
    tv->viewport()->update();
    m_list.EndBulk();
    TellSkipNote();
}

void Tmain::LoadProject(const QString& path)
{
    TLoadProjectDlg* dlg = m_dlg.LoadProjectDlg;
    m_sel->clear();
    // A project's files may lie anywhere: every file of the catalog is looked at.
    BeginSkipping({});
    m_list.BeginBulk();
    // The core refreshes the total and the icons once the list is rebuilt.
    bool loaded = false;
    bool whole = true;
    if (!dlg) {
        loaded = fardello::LoadProject(m_list, path);
    } else {
        dlg->FileName = path;
        loaded = dlg->Run([this, &whole](TWorkDlg& work) {
            auto& self = static_cast<TLoadProjectDlg&>(work);
            const qint64 before = m_list.FilesAdded();
            const bool ok = fardello::LoadProject(m_list, self.FileName, [&](const LoadEvent& e) {
                if (work.Due()) {
                    work.SetMaximum(e.maximum);
                    work.SetText(e.line);
                    work.SetPosition(e.position);
                    work.SetCount(m_list.FilesAdded() - before, m_list.TotalText());
                    work.Step();
                }
                return !work.Cancelled();
            });
            whole = !work.Cancelled();
            return ok;
        });
    }
    // The list now belongs to that file, as after saving it; a load cancelled half-way holds
    // only part of it.
    if (loaded)
        SetListFile(whole ? path : QString());
    EndSkipping();
    tv->viewport()->update();
    m_list.EndBulk();
    TellSkipNote();
}

bool Tmain::SaveList(const QString& path)
{
    QString error;
    if (!SaveListFile(m_list, path, ProgramVersionText(), &error)) {
        ShowMsgDlg(this, error, 0, 2);
        return false;
    }
    SetListFile(path);
    return true;
}

void Tmain::SetListFile(const QString& path)
{
    m_listFile = path;
    m_modified = false;
    setWindowModified(false);
    UpdateTitle();
}

void Tmain::UpdateTitle()
{
    // "list.pwp[*] - Fardello v1.0.0.1": the file the list belongs to, marked once changed.
    if (m_listFile.isEmpty())
        setWindowTitle(m_caption);
    else
        setWindowTitle(QFileInfo(m_listFile).fileName() + QStringLiteral("[*] - ") + m_caption);
}

void Tmain::optimize_btnClick()
{
    TResultDlg* results = m_dlg.ResultDlg;
    if (!results)
        return;
    m_sel->clear();
    results->Clear();
    results->Results().SetMode(m_list.Mode());
    // "Fewest media" searches on a worker thread behind its own progress window.
    const bool fewest = FewestMediaSetting();
    FewestPlan plan;
    MediaPacker packer;
    if (fewest) {
        packer = [this, &plan](const std::vector<qint64>& weights, qint64 capacity) {
            TFewestDlg search(this);
            plan = search.Run(weights, capacity, std::chrono::seconds(FewestTimeLimitSetting()));
            return plan.pack;
        };
    }
    const OptimizeRun run = Optimize(m_list, results->Results(), packer);
    tv->viewport()->update();
    switch (run.status) {
    case OptimizeRun::Status::NoFiles:
    case OptimizeRun::Status::Unpackable:
        ShowMessage(this, run.message);
        return;
    case OptimizeRun::Status::InvalidCapacity:
        ShowMessage(this, run.message);
        Settings_mnuClick();
        return;
    case OptimizeRun::Status::TooBig:
        if (run.tooBig)
            tv->scrollTo(m_model->IndexOf(run.tooBig));
        ShowMessage(this, run.message);
        return;
    case OptimizeRun::Status::Done:
        break;
    }
    DisabledWhile disabled(this);
    results->ShowRun(run);
    if (fewest)
        results->ShowVerdict(FewestVerdict(plan, m_list.Tr()));
    if (!results->Execute() || !m_dlg.BurnDlg)
        return;
    BurnRun burn;
    burn.mediaCount = int(run.mediaCount);
    burn.isoOnly = results->IsoOnly;
    burn.mode = m_list.Mode();
    burn.capacity = run.capacity;
    for (int k = 0; k < results->Results().MediaCount(); ++k)
        burn.mediumNames << results->Results().MediumName(k);
    // Images of a list that came from a project file carry its name.
    if (!m_listFile.isEmpty())
        burn.listName = QFileInfo(m_listFile).completeBaseName();
    burn.catalog = m_catalogPath;
    m_dlg.BurnDlg->HandOver(burn);
}

} // namespace fardello
