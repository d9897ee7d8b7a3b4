/*
 * Implements what the game list and file list models share over one result table and a count of
 * shown rows. Each role either reads the table directly, for the caption and platform columns, or
 * goes to the subclass's section methods for cell text, sort keys and pictures. Foreground colour
 * and boldness come from the row-colouring hook and are cached per row; the cache is cleared by
 * setRows, setRowStyleHook and refreshRowStyles. setRows belongs inside a model reset that the
 * subclass drives.
 */
#include "ui/models/list_model_base.h"

#include <QBrush>
#include <QFont>
#include <QIcon>

#include "ui/image_lists.h"

namespace kv {

ListModelBase::ListModelBase(bool fileList, QObject* parent)
    : QAbstractTableModel(parent), m_table(std::make_shared<ResultTable>()), m_fileList(fileList) {}

void ListModelBase::setRows(ResultTablePtr table, int rows) {
  // A null table is replaced by an empty one, so m_table is never null and the readers below can
  // dereference it without checks.
  m_table = table ? std::move(table) : std::make_shared<ResultTable>();
  m_rows = rows;
  // The cached styles are keyed by row number and describe the old table, so they are dropped with
  // it.
  m_styles.clear();
}

void ListModelBase::setRowStyleHook(RowStyleHook hook) {
  m_styleHook = std::move(hook);
  refreshRowStyles();
}

void ListModelBase::refreshRowStyles() {
  m_styles.clear();
  // Every shown cell is announced for the foreground and font roles so the views ask rowStyle
  // again; with no rows or no columns there is nothing to announce.
  if (m_rows > 0 && shownColumns() > 0)
    Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, shownColumns() - 1), {Qt::ForegroundRole, Qt::FontRole});
}

int ListModelBase::platformOf(int row) const {
  // A row outside 0..m_rows-1 gives platform 0 rather than reading the table.
  return row >= 0 && row < m_rows ? static_cast<int>(m_table->integer(row, kPlatformResultColumn)) : 0;
}

QString ListModelBase::caption(int row) const {
  return row >= 0 && row < m_rows ? m_table->text(row, kNameResultColumn) : QString();
}

int ListModelBase::findRow(const QString& text, int start, bool wrap) const {
  // Only the first m_rows rows are searched, even when the table holds more.
  return FindCaption([this](int r) { return m_table->text(r, kNameResultColumn); }, m_rows, text, start, wrap);
}

int ListModelBase::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int ListModelBase::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownColumns(); }

ListRowStyle ListModelBase::rowStyle(int row) const {
  // Without a hook the default style has an invalid colour and no bold, so data returns nothing
  // for both roles and the view keeps its own look.
  if (!m_styleHook) return {};
  auto it = m_styles.constFind(row);
  if (it != m_styles.constEnd()) return *it;
  ListRowInfo info;
  info.fileList = m_fileList;
  info.row = row;
  info.caption = caption(row);
  info.platform = platformOf(row);
  info.mapperText = mapperText(row);
  info.rec = rec(row);
  // The hook runs at most once per row until the cache is cleared; the hash is mutable so the
  // const data() can fill it.
  return *m_styles.insert(row, m_styleHook(info));
}

QVariant ListModelBase::data(const QModelIndex& index, int role) const {
  // Indexes past the shown rows or columns, which can remain in a view after a change, answer with
  // nothing.
  if (!index.isValid() || index.row() >= m_rows || index.column() >= shownColumns()) return {};
  const int row = index.row();
  const int section = index.column();
  switch (role) {
    case Qt::DisplayRole: return sectionText(row, section);
    case Qt::TextAlignmentRole:
      return isNameSection(section) ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    case Qt::ForegroundRole: {
      const ListRowStyle s = rowStyle(row);
      return s.color.isValid() ? QVariant(QBrush(s.color)) : QVariant();
    }
    case Qt::FontRole: {
      if (!rowStyle(row).bold) return {};
      QFont f;
      f.setBold(true);
      return f;
    }
    case SortKeyRole: return sectionSortKey(row, section);
    case PlatformRole: return platformOf(row);
    case RatingRole:
    // Both roles go to sectionPicture, which uses the role to decide whether to return a rating or
    // a picture.
    case CellPictureRole: return sectionPicture(row, section, role);
    default: return {};
  }
}

QVariant ListModelBase::headerPicture(const QVariant& image) {
  // The header pictures follow the platform pictures in one list.
  const int i = image.isValid() ? image.toInt() : -1;
  if (i < 0) return {};
  const QIcon icon = ListIcon(ImageList::Consoles, i);
  return icon.isNull() ? QVariant() : QVariant(icon);
}

QModelIndexList ListModelBase::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                     Qt::MatchFlags flags) const {
  // Type-ahead: captions that begin with the typed text, ignoring case.
  const bool typeAhead = role == Qt::DisplayRole && hits == 1 &&
                         (flags.toInt() & Qt::MatchTypeMask) == Qt::MatchStartsWith &&
                         !flags.testFlag(Qt::MatchCaseSensitive) && value.typeId() == QMetaType::QString;
  // Only a single-hit, case-insensitive starts-with search for a text on the display role takes
  // the caption search; every other search uses Qt's generic one.
  if (!typeAhead) return QAbstractTableModel::match(start, role, value, hits, flags);
  // The search starts at the start index's row, or at row 0 without one, and the hit is returned
  // in column 0.
  const int row = findRow(value.toString(), start.isValid() ? start.row() : 0, flags.testFlag(Qt::MatchWrap));
  if (row < 0) return {};
  return {index(row, 0)};
}

}  // namespace kv
