/*
 * Helpers the archive dialogs share: opening the catalog without creating it, with each failure
 * sorted into "missing" or an error text, and turning stored name bytes, times and check verdicts
 * into display text.
 */
#include "app/ui/archiveview.h"

#include "app/ui/uitexts.h"
#include "util/namecodec.h"

#include <QDateTime>
#include <QLocale>

namespace fardello {

std::unique_ptr<archive::Catalog> OpenCatalogToRead(const QString& path, bool& missing, QString& error)
{
    // Both outputs are reset first, so a caller that reuses them sees only this call's outcome.
    missing = false;
    error.clear();
    try {
        return archive::Catalog::Open(EncodeFileName(path).toStdString(), false);
    } catch (const archive::CatalogMissing&) {
        missing = true;
    } catch (const archive::CatalogError& e) {
        error = QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        error = path + QStringLiteral(": ") + QString::fromStdString(e.what());
    }
    return nullptr;
}

QString ArchiveText(const std::string& bytes)
{
    return DecodeFileName(bytes.data(), qsizetype(bytes.size()));
}

QString ArchiveDate(qint64 seconds)
{
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::ShortFormat);
}

QString VerdictText(archive::CheckVerdict verdict)
{
    switch (verdict) {
    case archive::CheckVerdict::Intact:
        return MainText("intact");
    case archive::CheckVerdict::Damaged:
        return MainText("damage found");
    case archive::CheckVerdict::Failed:
        // Failed falls out of the switch and shares the "could not check" text with any value not
        // matched above.
        break;
    }
    return MainText("could not check");
}

} // namespace fardello
