#include "cli/newonly.h"

#include "util/namecodec.h"

namespace fardello {

bool NewOnly::Start(const QString& catalogPath, const QStringList& roots, bool byContent, QString& error, QString& note)
{
    try {
        m_catalog = archive::Catalog::Open(EncodeFileName(catalogPath).toStdString(), false);
        std::vector<std::string> rootBytes;
        for (const QString& root : roots)
            rootBytes.push_back(EncodeFileName(root).toStdString());
        m_known = std::make_unique<archive::KnownFiles>(*m_catalog, rootBytes);
    } catch (const archive::CatalogMissing& e) {
        note = QString::fromStdString(e.what()) + QStringLiteral(": every file is new");
        return true;
    } catch (const archive::CatalogError& e) {
        error = QString::fromStdString(e.what());
        return false;
    }
    m_filter = std::make_unique<ArchivedFilter>(*m_known, byContent);
    return true;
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
