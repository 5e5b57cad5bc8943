#pragma once

// The tree view of the dispatch list: a QTreeView that says what to do while the list is empty.

#include <QTreeView>

namespace fardello {

class DispatchTreeView : public QTreeView {
    Q_OBJECT
  public:
    using QTreeView::QTreeView;

    // The hint painted in the middle of an empty list.
    QString PlaceholderText() const { return m_placeholder; }
    void SetPlaceholderText(const QString& text);
    // Whether the hint shows: there is one and the list is empty.
    bool ShowsPlaceholder() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_placeholder;
};

} // namespace fardello
