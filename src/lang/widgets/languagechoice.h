#pragma once

// The language chooser of the Settings dialog: a heading with the title of the language in
// use, a rule, and one row per language pack with its flag and name. A click switches at once.

#include <QFrame>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <functional>

class QLabel;
class QListWidget;

namespace fardello {

class TLangList;

class TLanguageChoice : public QFrame {
    Q_OBJECT
  public:
    explicit TLanguageChoice(QWidget* parent = nullptr);
    ~TLanguageChoice() override;

    TLangList* LanguageList() const;
    // Links the list: it discovers its packs, the rows show them, and this control follows
    // every switch (whoever makes it) before the list's earlier after-switch handler runs.
    void setLanguageList(TLangList* list);

    // After a click has switched the language.
    std::function<void(QObject* sender)> OnClick;

    QLabel* Heading() const { return m_heading; }
    QListWidget* Rows() const { return m_rows; }
    // Switches to the language of a row, as a click on it does.
    void ClickRow(int row);

    QSize sizeHint() const override { return {121, 100}; }

  private:
    void FillRows();
    void AfterSwitch();
    const QImage& Flag(quint16 langId);

    friend class LanguageRowPainter;

    QPointer<TLangList> m_list;
    std::function<void(QObject*)> m_previous; // the list's after-switch handler before this one
    QLabel* m_heading = nullptr;
    QFrame* m_rule = nullptr;
    QListWidget* m_rows = nullptr;
    QHash<quint16, QImage> m_flags;
};

} // namespace fardello
