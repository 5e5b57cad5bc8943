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
    // Whether the list is empty, so that the last paint showed the hint.
    bool ShowsPlaceholder() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_placeholder;
};

} // namespace fardello
