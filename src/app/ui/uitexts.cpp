#include "app/ui/uitexts.h"

namespace fardello {

namespace {
TextTranslator g_translator = nullptr;
}

QString MainText(const QString& english)
{
    if (g_translator) {
        const QString translated = g_translator(english);
        if (!translated.isEmpty())
            return translated;
    }
    return english;
}

QString MainText(const char* english)
{
    return MainText(QString::fromUtf8(english));
}

void SetMainTranslator(TextTranslator translator)
{
    g_translator = translator;
}

} // namespace fardello
