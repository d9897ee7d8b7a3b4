#pragma once
// ListItemDelegate draws the cells of the game list (lvGames) and the file
// list (lvFiles): the platform picture before a row's name, the stars of a
// rating cell and the picture of a set flag cell (cover, favourite, music)
// in place of their text; every other cell as the style draws it, with the
// row colouring of the model. What a cell shows comes from the model's roles
// (PlatformRole, RatingRole, CellPictureRole). Owned by its list; main thread.
#include <QStyledItemDelegate>

class QTableView;

namespace kv {

class ListItemDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit ListItemDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Installs the drawing of a game or file list once, after the list is made:
// ListItemDelegate for its cells. The header pictures (rating, favourite,
// cover, players, music) come from the list models' header data, so the
// list's own header shows them and keeps its connections.
void InstallListPainting(QTableView* list);

}  // namespace kv
