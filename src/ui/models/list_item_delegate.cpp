/*
 * Draws the cells of a table list. initStyleOption puts the platform icon before the first column
 * of any row whose model gives a PlatformRole. paint replaces the text of a cell that has a
 * RatingRole or CellPictureRole with a picture, drawn over the style's usual background and
 * selection. A rating wins over a flag picture: CellPictureRole is only read when RatingRole is
 * invalid. InstallListPainting gives a table one such delegate, owned by the table.
 */
#include "ui/models/list_item_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QTableView>

#include "core/globals.h"
#include "ui/image_lists.h"
#include "ui/models/list_items.h"
#include "ui/presentation/list_presentation.h"

namespace kv {

ListItemDelegate::ListItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ListItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // A row's picture is its platform's, shown before the name even in the
  // All Systems list.
  if (index.column() != 0) return;
  const QVariant platform = index.data(PlatformRole);
  if (!platform.isValid()) return;
  const QIcon icon = ListIcon(ImageList::Consoles, platform.toInt());
  if (icon.isNull()) return;
  option->icon = icon;
  option->features |= QStyleOptionViewItem::HasDecoration;
  // actualSize never returns more than the size asked for, so a smaller icon keeps its own size.
  option->decorationSize = icon.actualSize(option->decorationSize);
}

void ListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The result tables are freed during shut-down: cells then draw plainly.
  if (ExitFlag) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QVariant rating = index.data(RatingRole);
  const QVariant picture = rating.isValid() ? QVariant() : index.data(CellPictureRole);
  if (!rating.isValid() && !picture.isValid()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  // The picture replaces the cell's text; background and selection stay.
  opt.text.clear();
  opt.features &= ~QStyleOptionViewItem::HasDisplay;
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // Only the background, focus and selection are drawn here, because the text and its display flag
  // were removed above.
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  const ImageList list = rating.isValid() ? ImageList::Rate : ImageList::Scaled;
  // The rating value is turned into an index of the Rate list. A flag picture's role value is used
  // as an index into the Scaled list as it is.
  const int image = rating.isValid() ? RateImageIndex(rating.toDouble()) : picture.toInt();
  DrawSubItemIcon(painter, opt.rect, ListIcon(list, image), ListIconSize(list));
}

void InstallListPainting(QTableView* list) {
  // A null list, or one that already has this delegate, is left alone. So a second call neither
  // replaces the delegate nor adds another.
  if (!list || qobject_cast<ListItemDelegate*>(list->itemDelegate())) return;
  list->setItemDelegate(new ListItemDelegate(list));
}

}  // namespace kv
