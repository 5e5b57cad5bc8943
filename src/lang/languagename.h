#pragma once

#include <QString>
#include <QtGlobal>

namespace fardello {

// The display name of a Windows language identifier (LANGID), such as
// "English (United States)" for 0x0409; "Language Neutral" for 0; empty when unknown.
QString LanguageNameOf(quint16 langId);

} // namespace fardello
