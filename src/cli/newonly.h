#pragma once

// fardello-pack --new-only: what the catalog holds already is left out of the plan.

#include "app/core/archivedfilter.h"
#include "archive/catalog.h"
#include "archive/knownfiles.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace fardello {

class NewOnly {
public:
    // Opens the catalog and loads its files under roots (absolute paths; all of them when
    // roots is empty). False with the reason when the catalog cannot be used; a catalog not made
    // yet is no failure: nothing is archived, and note says so.
    bool Start(const QString& catalogPath, const QStringList& roots, bool byContent, QString& error, QString& note);
    // Null when there is nothing to skip.
    AddFilter* Filter() { return m_filter.get(); }
    qint64 Skipped() const { return m_filter ? m_filter->Skipped() : 0; }
    qint64 Media() const { return m_filter ? m_filter->MediaCount() : 0; }
    // "120 files skipped, already archived on 2 media"
    QString Summary() const;

private:
    std::unique_ptr<archive::Catalog> m_catalog;
    std::unique_ptr<archive::KnownFiles> m_known;
    std::unique_ptr<ArchivedFilter> m_filter;
};

} // namespace fardello
