/*
 * Searches the archive catalog for file paths matching the typed text, each search on its own
 * QThread, and lists up to ShownAtMost matches with name, folder, size, date and medium. A
 * generation counter ties the parts together: Search increments m_started and stores it in the
 * shared m_latest, RunSearch stops matching once m_latest moves on, and Show drops results whose
 * generation is no longer the latest. Finished workers are removed and deleted through
 * WorkerEnded; the destructor waits for the ones still running.
 */
#include "app/ui/finddlg.h"

#include "app/core/formatting.h"
#include "app/ui/archiveview.h"
#include "app/ui/uitexts.h"
#include "archive/searchpattern.h"
#include "util/namecodec.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace fardello {

// Everything one search hands to the GUI thread: whether the catalog was missing, an error text,
// the rows to show, the full match count and the medium names for the Medium column.
struct FindResults {
    bool missing = false;
    QString error;
    std::vector<archive::FileEntry> rows; // at most ShownAtMost
    // Counts every match, also those past the shown rows, e.g. 1500 matches give 1000 rows and a
    // total of 1500.
    qint64 total = 0;
    std::map<int64_t, std::string> media; // medium id -> name
};

namespace {

// Runs on the worker thread with its own catalog opened for reading. An empty text still opens the
// catalog, so a missing catalog or an error is reported before anything is typed.
FindResults RunSearch(const QString& catalogPath, const QString& text, const std::atomic<quint64>& latest,
                      quint64 generation)
{
    FindResults results;
    std::unique_ptr<archive::Catalog> catalog = OpenCatalogToRead(catalogPath, results.missing, results.error);
    // No catalog or an empty text returns with whatever missing and error the open left.
    if (!catalog || text.isEmpty())
        return results;
    try {
        for (const archive::MediumInfo& m : catalog->Media(false))
            results.media[m.id] = m.record.name;
        const archive::SearchPattern pattern(text.toUtf8().toStdString(), true);
        catalog->Find(pattern, [&](const archive::FileEntry& entry) {
            // Returning false ends Find as soon as a newer search or the destructor has changed
            // latest, so a stale search does no more work.
            if (latest.load() != generation)
                return false;
            if (results.rows.size() < size_t(TFindDlg::ShownAtMost))
                results.rows.push_back(entry);
            ++results.total;
            return true;
        });
    } catch (const archive::CatalogError& e) {
        results.error = QString::fromStdString(e.what());
    }
    return results;
}

} // namespace

TFindDlg::TFindDlg(QWidget* owner, const QString& catalogPath)
    : QDialog(owner), m_catalogPath(catalogPath), m_latest(std::make_shared<std::atomic<quint64>>(0))
{
    setObjectName(QStringLiteral("FindDlg"));
    setWindowTitle(MainText("Find in Archive"));
    auto* findLbl = new QLabel(MainText("Find:"), this);
    findLbl->setObjectName(QStringLiteral("find_lbl"));
    find_txt = new QLineEdit(this);
    find_txt->setObjectName(QStringLiteral("find_txt"));
    find_txt->setClearButtonEnabled(true);
    findLbl->setBuddy(find_txt);
    status_lbl = new QLabel(this);
    status_lbl->setObjectName(QStringLiteral("status_lbl"));
    status_lbl->setTextFormat(Qt::PlainText);
    status_lbl->setWordWrap(true);
    result_lst = new QTreeWidget(this);
    result_lst->setObjectName(QStringLiteral("result_lst"));
    result_lst->setRootIsDecorated(false);
    result_lst->setUniformRowHeights(true);
    result_lst->setSelectionBehavior(QAbstractItemView::SelectRows);
    result_lst->setTextElideMode(Qt::ElideMiddle);
    result_lst->setHeaderLabels({MainText("Name"), MainText("Folder on medium"), MainText("Size"), MainText("Date"),
                                 MainText("Medium")});
    const QFontMetrics fm(result_lst->font());
    // Widths are counted in average character widths of the list's font, e.g. 24 characters for
    // the name.
    result_lst->header()->resizeSection(NameColumn, 24 * fm.averageCharWidth());
    result_lst->header()->resizeSection(FolderColumn, 30 * fm.averageCharWidth());
    result_lst->header()->resizeSection(SizeColumn, 11 * fm.averageCharWidth());
    // As wide as a date of the locale (a long day and month).
    result_lst->header()->resizeSection(DateColumn, fm.horizontalAdvance(ArchiveDate(1735689599)) + 3 * fm.averageCharWidth());
    close_btn = new QPushButton(MainText("Close"), this);
    close_btn->setObjectName(QStringLiteral("close_btn"));
    close_btn->setAutoDefault(false);
    connect(close_btn, &QPushButton::clicked, this, &QDialog::accept);

    // A short pause after the last key: a search per key would mostly be thrown away.
    typing_tmr = new QTimer(this);
    typing_tmr->setObjectName(QStringLiteral("typing_tmr"));
    typing_tmr->setSingleShot(true);
    typing_tmr->setInterval(200);
    connect(typing_tmr, &QTimer::timeout, this, &TFindDlg::Search);
    // Each textChanged restarts the 200 ms timer, so "abc" typed quickly gives one search, 200 ms
    // after the c.
    connect(find_txt, &QLineEdit::textChanged, typing_tmr, qOverload<>(&QTimer::start));

    auto* top = new QHBoxLayout;
    top->addWidget(findLbl);
    top->addWidget(find_txt, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_lbl, 1);
    bottom->addWidget(close_btn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(result_lst, 1);
    layout->addLayout(bottom);
    resize(820, 460);
    // Whether there is a catalog at all is told before anything is typed.
    Search();
}

TFindDlg::~TFindDlg()
{
    // No search outlives the window: each stops at its next match.
    m_latest->store(~quint64(0));
    // Storing all ones fails every worker's generation check, so none posts results. wait blocks
    // until each one has returned.
    for (QThread* worker : m_workers) {
        worker->wait();
        delete worker;
    }
}

void TFindDlg::Search()
{
    // A direct call also drops a pending timeout, so the same text is not searched twice.
    typing_tmr->stop();
    // The new generation is stored before the worker starts, so every earlier worker stops at its
    // next match.
    const quint64 generation = ++m_started;
    m_latest->store(generation);
    // For an empty text the status keeps its old words until Show clears them.
    if (!find_txt->text().isEmpty())
        status_lbl->setText(MainText("Searching..."));
    // The worker's answer goes through a queued call to this window, which outlives it.
    QThread* worker = QThread::create([this, latest = m_latest, generation, path = m_catalogPath,
                                       text = find_txt->text()] {
        auto results = std::make_shared<FindResults>(RunSearch(path, text, *latest, generation));
        // Only the latest search posts its results. They sit in a shared_ptr, so the queued
        // functor copies a pointer, not the rows.
        if (latest->load() == generation)
            QMetaObject::invokeMethod(this, [this, generation, results] { Show(generation, *results); },
                                      Qt::QueuedConnection);
    });
    // finished is queued to this thread, where WorkerEnded takes the worker out of the list and
    // deletes it.
    connect(worker, &QThread::finished, this, [this, worker] { WorkerEnded(worker); });
    m_workers.push_back(worker);
    worker->start();
}

void TFindDlg::WorkerEnded(QThread* worker)
{
    const auto it = std::find(m_workers.begin(), m_workers.end(), worker);
    // A worker that is not in the list is left alone.
    if (it == m_workers.end())
        return;
    m_workers.erase(it);
    // finished is emitted from the thread just before it ends; wait makes sure it has ended before
    // deleteLater.
    worker->wait();
    worker->deleteLater();
}

void TFindDlg::Show(quint64 generation, const FindResults& results)
{
    // A later search has started: its results are the ones wanted.
    if (generation != m_latest->load())
        return;
    // Cleared for every outcome, so an error or an empty text leaves no stale rows.
    result_lst->clear();
    // The outcomes are tested in order: error, then no catalog, then empty text, then matches.
    if (!results.error.isEmpty()) {
        status_lbl->setText(FormatText(MainText("The archive catalog cannot be used: %s"), {results.error}));
    } else if (results.missing) {
        status_lbl->setText(MainText("No medium has been recorded yet."));
    } else if (find_txt->text().isEmpty()) {
        status_lbl->clear();
    } else {
        const Translator tr = [](const QString& english) { return MainText(english); };
        QList<QTreeWidgetItem*> items;
        items.reserve(qsizetype(results.rows.size()));
        for (const archive::FileEntry& row : results.rows) {
            const QString path = ArchiveText(row.path);
            // The last slash splits the path, e.g. "docs/a.txt" gives folder "docs" and name
            // "a.txt"; "/a.txt" gives an empty folder, which is shown as "/".
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            QString folder = path.left(slash);
            if (folder.isEmpty())
                folder = QStringLiteral("/");
            const auto medium = results.media.find(row.mediumId);
            auto* item = new QTreeWidgetItem;
            item->setText(NameColumn, path.mid(slash + 1));
            item->setText(FolderColumn, folder);
            item->setText(SizeColumn, FormatSize(row.size, tr));
            item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
            // mtimeNs is in nanoseconds and whole seconds are shown, e.g. 2,500,000,000 ns gives 2
            // s.
            item->setText(DateColumn, ArchiveDate(row.mtimeNs / 1000000000));
            // A medium id that is not in the map leaves the cell empty.
            item->setText(MediumColumn, medium != results.media.end() ? ArchiveText(medium->second) : QString());
            item->setToolTip(FolderColumn, folder);
            items.append(item);
        }
        result_lst->addTopLevelItems(items);
        // Only the status changes with the count, e.g. 1500 matches with 1000 rows give "The first
        // 1000 of 1500 files found are shown."
        if (results.total == 0)
            status_lbl->setText(MainText("No file found."));
        else if (results.total > qint64(results.rows.size()))
            status_lbl->setText(FormatText(MainText("The first %s of %s files found are shown."),
                                           {FormatCount(qint64(results.rows.size())), FormatCount(results.total)}));
        else if (results.total == 1)
            status_lbl->setText(MainText("1 file found."));
        else
            status_lbl->setText(FormatText(MainText("%s files found."), {FormatCount(results.total)}));
    }
    // Counted and signalled for every search shown, whatever the outcome, errors included.
    ++m_shown;
    emit ResultsShown();
}

} // namespace fardello
