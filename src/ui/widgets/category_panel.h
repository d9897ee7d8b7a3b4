#pragma once
// CategoryPanel and CategoryGroup: the platforms page shows the platforms in
// collapsible category panels (Nintendo, Sega, Sony, Atari, others) stacked
// in a scrolled group. A panel has a header button and a body the page fills
// with its grid. Owned by the platforms page; main thread only.
#include <QScrollArea>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace kv {

class CategoryPanel final : public QWidget {
  Q_OBJECT
 public:
  explicit CategoryPanel(QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const;
  // The widget that holds the panel's content.
  QWidget* body() const { return m_body; }
  bool isCollapsed() const { return m_collapsed; }
  // Collapsing hides the body; expanding emits expanded().
  void setCollapsed(bool collapsed);
  QToolButton* header() const { return m_header; }

 Q_SIGNALS:
  void expanded();

 private:
  QToolButton* m_header;
  QWidget* m_body;
  bool m_collapsed = false;
};

class CategoryGroup final : public QScrollArea {
  Q_OBJECT
 public:
  explicit CategoryGroup(QWidget* parent = nullptr);
  // Appends a panel below the others.
  void addPanel(CategoryPanel* panel);

 private:
  QVBoxLayout* m_layout;
};

}  // namespace kv
