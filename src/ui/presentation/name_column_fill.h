#pragma once
// NameColumnFill: lets the name column (section 0) of a list take the width
// that the other columns leave free, so that long names are not cut beside
// empty space; it never goes below its own width (the one the settings
// keep). It follows the list's size and the other columns' widths; the
// user's own drag of the name column stands until one of those changes (or
// the program sets the name column itself, as a new column layout does), and
// nothing is done while a mouse button is held, so that a fill is never taken
// for the user's resize. A column the header stretches itself is left alone.
// Serves the game and file lists and the category tree. Owned by the view
// it serves; main thread.
#include <QObject>

#include <functional>

class QAbstractItemView;
class QHeaderView;

namespace kv {

class NameColumnFill final : public QObject {
  Q_OBJECT
 public:
  // header: the view's column header; ownWidth: the name column's width as
  // set, read at each fill.
  NameColumnFill(QAbstractItemView* view, QHeaderView* header, std::function<int()> ownWidth);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void schedule();
  void fill();

  QAbstractItemView* m_view;
  QHeaderView* m_header;
  QObject* m_viewport;
  std::function<int()> m_ownWidth;
  bool m_scheduled = false;
};

}  // namespace kv
