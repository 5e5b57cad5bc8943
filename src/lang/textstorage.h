#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace fardello {

// The texts a form builds at run time (messages, formats, unit names), held in the source
// language. Code asks for a text by its English wording and gets the current translation;
// the language machinery overwrites Items line by line like any other component's items.
class TTextStorage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE setItems)

public:
    explicit TTextStorage(QObject* owner = nullptr);

    const QStringList& Items() const { return m_items; }
    void setItems(const QStringList& lines);
    // Replaces one line in place; a line number outside the list changes nothing.
    void setItem(int index, const QString& text);

    // Called once the owner has filled Items with the source texts: they become the lookup
    // keys and never change afterwards.
    void Loaded();
    const QStringList& SourceTexts() const { return m_sourceTexts; }

    // The current text of the first line whose source text equals text (letter case
    // ignored); text itself when none does or when that line reads "unused".
    QString Translate(const QString& text) const;

private:
    QStringList m_items;
    QStringList m_sourceTexts;   // FSourceTexts
    QHash<QString, int> m_index; // case-folded source text -> first line holding it
    bool m_loaded = false;
};

} // namespace fardello
