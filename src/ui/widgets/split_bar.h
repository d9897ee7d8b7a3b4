#pragma once
// SplitBar: a thin bar between the game list and the file-list panel below
// it; dragging it changes the height of that panel (its target), which the
// program keeps in the settings. Hidden together with its target. Owned by
// the library panel; main thread only.
#include <QFrame>
#include <QPointer>

namespace kv {

class SplitBar final : public QFrame {
  Q_OBJECT
 public:
  explicit SplitBar(QWidget* parent = nullptr);
  // The widget below the bar whose height the bar sets.
  void setTarget(QWidget* target) { m_target = target; }
  QWidget* target() const { return m_target; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointer<QWidget> m_target;
  int m_pressY = -1;
  int m_startHeight = 0;
};

}  // namespace kv
