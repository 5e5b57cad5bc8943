#include "lang/textstorage.h"

namespace fardello {

TTextStorage::TTextStorage(QObject* owner) : QObject(owner) {}

void TTextStorage::setItems(const QStringList& lines)
{
    m_items = lines;
}

void TTextStorage::setItem(int index, const QString& text)
{
    if (index >= 0 && index < m_items.size())
        m_items[index] = text;
}

void TTextStorage::Loaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_sourceTexts = m_items;
    m_index.reserve(m_sourceTexts.size());
    // Walk backwards: a repeated source text then maps to its first line.
    for (int i = int(m_sourceTexts.size()) - 1; i >= 0; --i)
        m_index.insert(m_sourceTexts[i].toCaseFolded(), i);
}

QString TTextStorage::Translate(const QString& text) const
{
    const auto it = m_index.constFind(text.toCaseFolded());
    // Items may have been given fewer lines than the sources; such a line has no translation.
    if (it == m_index.constEnd() || *it >= m_items.size())
        return text;
    const QString& answer = m_items[*it];
    return answer == QLatin1String("unused") ? text : answer;
}

} // namespace fardello
