#include "app/ui/resources.h"

#include <QtGlobal>

// The icons live in a static library: nothing would pull their object file in unless
// someone asks for them by name.
static void InitIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace fardello {

void InitUiResources()
{
    static const bool done = [] {
        InitIconResources();
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace fardello
