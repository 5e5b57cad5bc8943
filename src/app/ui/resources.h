#pragma once

namespace fardello {

// Registers the icon resources; safe to call any number of times.
void InitUiResources();

} // namespace fardello
