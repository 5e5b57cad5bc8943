#pragma once

// fardello-pack --new-only: what the catalog holds already is left out of the plan. The
// catalog's files are loaded on a thread of their own while the folders are read, and the
// first file to be added waits for them.

#include "app/core/archivedfilter.h"
#include "archive/catalog.h"
#include "archive/knownfiles.h"

#include <QString>
#include <QStringList>

#include <future>
#include <memory>

namespace fardello {

class NewOnly : public AddFilter {
public:
    // Opens the catalog and starts loading its files under roots (absolute paths; all of them
    // when roots is empty). False with the reason when the catalog cannot be used; a catalog
    // not made yet is no failure: nothing is archived, and note says so.
    bool Start(const QString& catalogPath, const QStringList& roots, bool byContent, QString& error, QString& note);
    // Null when there is nothing to skip.
    AddFilter* Filter() { return m_catalog ? this : nullptr; }
    bool Skip(const QString& folder, QStringView name, qint64 size, qint64 mtimeNs) override;
    // Waits for the loading; the reason when it failed (then nothing was skipped).
    QString Finish();
    qint64 Skipped() const { return m_filter ? m_filter->Skipped() : 0; }
    qint64 Media() const { return m_filter ? m_filter->MediaCount() : 0; }
    // "120 files skipped, already archived on 2 media"
    QString Summary() const;

private:
    void Wait();

    bool m_byContent = false;
    QString m_error;
    // Declared in this order so that the loading ends before the catalog goes.
    std::unique_ptr<archive::Catalog> m_catalog;
    std::unique_ptr<archive::KnownFiles> m_known;
    std::future<std::unique_ptr<archive::KnownFiles>> m_loading;
    std::unique_ptr<ArchivedFilter> m_filter;
};

} // namespace fardello
