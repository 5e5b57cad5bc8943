#pragma once

// What the main window holds while "Skip files already archived" works on an adding command.

#include "app/core/archivedfilter.h"
#include "app/ui/mainwindow.h"
#include "archive/catalog.h"
#include "archive/knownfiles.h"

#include <memory>

namespace fardello {

struct Tmain::ArchiveSkipping {
    // Declared in this order: the filter reads the known files, which read the catalog.
    std::unique_ptr<archive::Catalog> catalog;
    std::unique_ptr<archive::KnownFiles> known;
    std::unique_ptr<ArchivedFilter> filter;
    // Why the catalog could not be used: then nothing is skipped, and the user hears why.
    QString error;
};

} // namespace fardello
