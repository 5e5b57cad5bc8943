// The main window's Archive menu (find a file on the media written, list and forget media,
// check a disc) and "Skip files already archived" around the adding commands.

#include "app/core/formatting.h"
#include "app/ui/archiveskipping.h"
#include "app/ui/archiveview.h"
#include "app/ui/checkdlg.h"
#include "app/ui/finddlg.h"
#include "app/ui/mediadlg.h"
#include "app/ui/msgdlg.h"
#include "app/ui/uitexts.h"
#include "util/log.h"
#include "util/namecodec.h"
#include "util/settings.h"

#include <QTreeView>

namespace fardello {

bool SkipArchivedSetting()
{
    return ReadSetting(QStringLiteral("SkipArchived")) == QLatin1String("1");
}

namespace {

QString SkippedArchivedText(qint64 files, qint64 media)
{
    if (files == 1)
        return MainText("1 file is already archived on a medium, and was not added.");
    if (media == 1)
        return FormatText(MainText("%s files are already archived on 1 medium, and were not added."), {FormatCount(files)});
    return FormatText(MainText("%s files are already archived on %s media, and were not added."),
                      {FormatCount(files), FormatCount(media)});
}

} // namespace

void Tmain::findarchive_mnuClick()
{
    TFindDlg dlg(this, m_catalogPath);
    dlg.exec();
}

void Tmain::mediawritten_mnuClick()
{
    TMediaDlg dlg(this, m_catalogPath);
    dlg.exec();
}

void Tmain::checkdisc_mnuClick()
{
    TCheckDlg dlg(this, m_catalogPath);
    dlg.exec();
}

void Tmain::BeginSkipping(const QStringList& roots)
{
    if (m_skippingDepth++ > 0)
        return;
    if (!SkipArchivedSetting() || m_list.Mode() != DataMode)
        return;
    auto skipping = std::make_unique<ArchiveSkipping>();
    bool missing = false;
    skipping->catalog = OpenCatalogToRead(m_catalogPath, missing, skipping->error);
    // No catalog yet: nothing is archived, and there is nothing to tell.
    if (missing)
        return;
    if (skipping->catalog) {
        std::vector<std::string> rootBytes;
        for (const QString& root : roots)
            rootBytes.push_back(EncodeFileName(root).toStdString());
        try {
            skipping->known = std::make_unique<archive::KnownFiles>(*skipping->catalog, rootBytes);
            skipping->filter = std::make_unique<ArchivedFilter>(*skipping->known, false);
            m_list.SetAddFilter(skipping->filter.get());
        } catch (const archive::CatalogError& e) {
            skipping->error = QString::fromStdString(e.what());
        }
    }
    if (!skipping->error.isEmpty())
        LogAdd(m_log.get(), skipping->error.toUtf8(), TKLog::Error);
    m_skipping = std::move(skipping);
}

void Tmain::EndSkipping()
{
    if (m_skippingDepth == 0 || --m_skippingDepth > 0)
        return;
    m_list.SetAddFilter(nullptr);
    if (!m_skipping)
        return;
    const std::unique_ptr<ArchiveSkipping> skipping = std::move(m_skipping);
    if (!skipping->error.isEmpty()) {
        m_skipNote = FormatText(MainText("The archive catalog cannot be used, so no file was skipped: %s"),
                                {skipping->error});
        m_skipNoteKind = 1;
        return;
    }
    const qint64 skipped = skipping->filter ? skipping->filter->Skipped() : 0;
    if (skipped == 0)
        return;
    // Folders whose files were all archived would stand empty in the plan.
    m_list.Tree().BeginUpdate();
    m_list.RemoveGroupsEmptiedBySkipping();
    m_list.Tree().EndUpdate();
    RefreshTotal();
    m_skipNote = SkippedArchivedText(skipped, skipping->filter->MediaCount());
    m_skipNoteKind = 4;
    LogAdd(m_log.get(), m_skipNote.toUtf8(), TKLog::Info);
}

void Tmain::TellSkipNote()
{
    // Told with what was left out when there was something; else on its own, as information.
    if (m_skippingDepth > 0 || m_skipNote.isEmpty())
        return;
    const QString note = std::exchange(m_skipNote, QString());
    ShowMsgDlg(this, note, 0, m_skipNoteKind);
}

} // namespace fardello
