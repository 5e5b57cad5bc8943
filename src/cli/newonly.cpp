/*
 * Implements the --new-only filter. Start opens the catalog and loads its KnownFiles on another
 * thread. Wait, called by each Skip and by Finish, collects that result once and builds the
 * ArchivedFilter; after that m_loading is no longer valid and Wait returns at once. A catalog not
 * made yet leaves m_catalog null, so Filter answers null and nothing is skipped.
 */
#include "cli/newonly.h"

#include "util/namecodec.h"

namespace fardello {

bool NewOnly::Start(const QString& catalogPath, const QStringList& roots, bool byContent, QString& error, QString& note)
{
    m_byContent = byContent;
    try {
        m_catalog = archive::Catalog::Open(EncodeFileName(catalogPath).toStdString(), false);
    } catch (const archive::CatalogMissing& e) {
        note = QString::fromStdString(e.what()) + QStringLiteral(": every file is new");
        return true;
    } catch (const archive::CatalogError& e) {
        error = QString::fromStdString(e.what());
        return false;
    }
    std::vector<std::string> rootBytes;
    for (const QString& root : roots)
        rootBytes.push_back(EncodeFileName(root).toStdString());
    // rootBytes is copied into the task, so the thread keeps its own list after Start returns.
    m_loading = std::async(std::launch::async, [this, rootBytes] { return std::make_unique<archive::KnownFiles>(*m_catalog, rootBytes); });
    return true;
}

void NewOnly::Wait()
{
    if (!m_loading.valid())
        return;
    try {
        m_known = m_loading.get();
        m_filter = std::make_unique<ArchivedFilter>(*m_known, m_byContent);
    } catch (const archive::CatalogError& e) {
        m_error = QString::fromStdString(e.what());
    }
}

bool NewOnly::Skip(const QString& folder, QStringView name, qint64 size, qint64 mtimeNs)
{
    Wait();
    // A catalog that failed to load skips nothing, and Finish fails the run.
    return m_filter && m_filter->Skip(folder, name, size, mtimeNs);
}

QString NewOnly::Finish()
{
    Wait();
    return m_error;
}

QString NewOnly::Summary() const
{
    const qint64 files = Skipped();
    const qint64 media = Media();
    return QStringLiteral("%1 %2 skipped, already archived on %3 %4")
        .arg(files)
        .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"))
        .arg(media)
        .arg(media == 1 ? QStringLiteral("medium") : QStringLiteral("media"));
}

} // namespace fardello
