/*
 * Keeps the category tree's nodes in one flat vector. Each node records its parent's number, its
 * row among its siblings and its children's numbers, and the roots sit in a separate list. A
 * QModelIndex carries the node number as its internal id. fillCatalogue and fillCollections
 * rebuild the whole vector from result tables inside a model reset. Columns exist only through
 * insertColumns and setHeaderData, so no cell shows until the caller adds them. moveSibling,
 * removeNodes and sortBy change only the sibling lists and rows, never the vector, so node numbers
 * and record pointers stay valid until the next fill or clear.
 */
#include "ui/game_list/cat_tree_model.h"

#include <QDate>
#include <QIcon>
#include <algorithm>

#include "core/catalog_db.h"
#include "ui/image_lists.h"
#include "ui/presentation/list_presentation.h"

namespace kv {

namespace {

double rateOf(const QVariant& v) {
  const QString s = v.toString().trimmed();
  return s.isEmpty() ? 0.0 : s.toDouble();
}

// A date text in day.month.year order as a day number; 0 when it is none.
qint64 dayOf(QString s) {
  // Pads a bare year or a month.year so one format parses all three: "1998" becomes "01.01.1998"
  // and "03.1998" becomes "01.03.1998". Texts of other lengths are parsed as they are.
  if (s.size() == 4) s = QStringLiteral("01.01.") + s;
  else if (s.size() == 7) s = QStringLiteral("01.") + s;
  const QDate d = QDate::fromString(s, QStringLiteral("dd.MM.yyyy"));
  // Julian day numbers compare as whole days; an unparseable text gives 0, which compareYears
  // reads as no date.
  return d.isValid() ? d.toJulianDay() : 0;
}

}  // namespace

CatTreeModel::CatTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void CatTreeModel::clear() {
  // The reset makes views drop every index they hold, because those indexes carry node numbers
  // that stop existing here.
  beginResetModel();
  m_nodes.clear();
  m_roots.clear();
  endResetModel();
}

// The new node's number is the vector's old size, and its row is the end of its parent's child
// list, or of the root list for a negative parent. The parent must already be in the vector.
int CatTreeModel::addNode(TMyNodeRec rec, int parent) {
  Node n;
  n.rec = std::move(rec);
  n.parent = parent;
  const int id = static_cast<int>(m_nodes.size());
  QVector<int>& list = parent < 0 ? m_roots : m_nodes[parent].children;
  n.row = static_cast<int>(list.size());
  // The sibling list is appended before m_nodes grows: when list is a child list inside m_nodes,
  // growing the vector could move it and leave the reference dangling.
  list.push_back(id);
  m_nodes.push_back(std::move(n));
  return id;
}

void CatTreeModel::fillCatalogue(const ResultTable& rows) {
  beginResetModel();
  m_catalogue = true;
  m_nodes.clear();
  m_roots.clear();
  // Each row becomes exactly one node.
  m_nodes.reserve(rows.rowCount());
  int root = -1;
  QString lastName;
  int lastPlatform = -1;
  for (int r = 0; r < rows.rowCount(); ++r) {
    TMyNodeRec rec;
    rec.Name = rows.value(r, 0).toString();
    rec.ImageIndex = rows.value(r, 1).toInt();
    rec.Year = rows.value(r, 2).toString();
    rec.Publisher = rows.value(r, 3).toString();
    rec.ID = rows.value(r, 4).toString();
    rec.Genre = rows.value(r, 5).toString();
    rec.Region = rows.value(r, 6).toString();
    // Column 8 marks a poster with 1. Column 7, the group name, only decides grouping below and is
    // not stored in the record.
    rec.Poster = rows.value(r, 8).toInt() == 1;
    rec.iRate = rateOf(rows.value(r, 9));
    const QString cname = rows.value(r, 7).toString();
    // Only adjacent rows are joined, so the query's order shapes the tree. For example, rows (Abc,
    // platform 3), (abc, 3), (Abc, 5) give a root, its child, then a new root because the platform
    // changed.
    const bool newGroup = root < 0 || rec.ImageIndex != lastPlatform ||
                          cname.compare(lastName, Qt::CaseInsensitive) != 0;
    lastName = cname;
    lastPlatform = rec.ImageIndex;
    if (newGroup)
      root = addNode(std::move(rec), -1);
    else
      addNode(std::move(rec), root);
  }
  endResetModel();
}

void CatTreeModel::fillCollections(const CollectionRows& rows) {
  beginResetModel();
  m_catalogue = false;
  m_nodes.clear();
  m_roots.clear();
  // A missing collections table gives an empty tree. Members are matched to collections by row
  // number, members[r] for collection row r. A missing member table leaves that collection without
  // children.
  const ResultTable* c = rows.collections.get();
  for (int r = 0; c && r < c->rowCount(); ++r) {
    TMyNodeRec rec;
    rec.Name = c->value(r, 0).toString();
    rec.Poster = c->value(r, 1).toInt() == 1;
    rec.ImageIndex = kCollectionImage;
    // The leading "P" marks the node as a collection; isCollection and collectionId read it back.
    rec.ID = QStringLiteral("P") + c->value(r, 2).toString();
    const int root = addNode(std::move(rec), -1);
    const ResultTable* m = rows.members.value(r).get();
    for (int k = 0; m && k < m->rowCount(); ++k) {
      TMyNodeRec g;
      g.Name = m->value(k, 0).toString();
      g.ImageIndex = m->value(k, 1).toInt();
      g.Year = m->value(k, 2).toString();
      g.Genre = m->value(k, 3).toString();
      g.Publisher = m->value(k, 4).toString();
      g.Poster = m->value(k, 5).toInt() == 1;
      g.Rate = m->value(k, 6).toInt();
      g.ID = m->value(k, 7).toString();
      g.z7 = m->value(k, 8).toInt() == 1;
      // Member columns come in a different order from the catalogue's. Column 9 fills Region,
      // which the tree's handler uses as the member row's id.
      g.Region = m->value(k, 9).toString();
      g.MGName = m->value(k, 10).toString();
      g.one = m->value(k, 11).toInt() == 1;
      g.iRate = rateOf(m->value(k, 12));
      g.Players = m->value(k, 13).toString();
      addNode(std::move(g), root);
    }
  }
  endResetModel();
}

const QVector<int>& CatTreeModel::siblingsOf(int parent) const {
  return parent < 0 ? m_roots : m_nodes[parent].children;
}
QVector<int>& CatTreeModel::siblingsOf(int parent) { return parent < 0 ? m_roots : m_nodes[parent].children; }

// Writes each listed node's position into its row. Any reorder or removal needs this, because
// parent() and indexOfRec build indexes from the stored row.
void CatTreeModel::renumber(QVector<int>& list) {
  for (int i = 0; i < list.size(); ++i) m_nodes[list[i]].row = i;
}

// Rejects indexes of other models and ids outside the vector with -1, which callers take as no
// node.
int CatTreeModel::nodeOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return -1;
  const auto n = static_cast<int>(index.internalId());
  return n >= 0 && n < m_nodes.size() ? n : -1;
}

TMyNodeRec* CatTreeModel::rec(const QModelIndex& index) {
  const int n = nodeOf(index);
  return n < 0 ? nullptr : &m_nodes[n].rec;
}
const TMyNodeRec* CatTreeModel::rec(const QModelIndex& index) const {
  const int n = nodeOf(index);
  return n < 0 ? nullptr : &m_nodes[n].rec;
}

// Finds the record by address in a linear scan. It then checks that the node still sits at its
// stored row in its sibling list, so a node taken out by removeNodes, though still in the vector,
// gives an invalid index.
QModelIndex CatTreeModel::indexOfRec(const TMyNodeRec* r) const {
  for (int n = 0; n < m_nodes.size(); ++n)
    if (&m_nodes[n].rec == r) {
      const QVector<int>& list = siblingsOf(m_nodes[n].parent);
      if (m_nodes[n].row < list.size() && list[m_nodes[n].row] == n) return createIndex(m_nodes[n].row, 0, quintptr(n));
      return {};
    }
  return {};
}

void CatTreeModel::nodeChanged(const QModelIndex& index) {
  if (!index.isValid()) return;
  // Marks every column of the row; with no columns the range is clamped to column 0.
  Q_EMIT dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(std::max(0, columnCount() - 1)));
}

QString CatTreeModel::cellText(const TMyNodeRec& r, int column) const {
  // sortBy compares these texts too, including columns whose text data() does not display.
  if (m_catalogue) {
    switch (column) {
      case 0: return r.Name;
      case 1: return ReleaseDateText(r.Year);
      case 2: return r.Publisher;
      case 3: return r.ID;
      case 4: return r.Genre;
      case 5: return r.Region;
      case 6: return QString::number(r.iRate);
      case 7: return r.Poster ? QStringLiteral("1") : QString();
      default: return {};
    }
  }
  switch (column) {
    case 0: return r.shownName();
    case 1: return ReleaseDateText(r.Year);
    case 2: return r.Publisher;
    case 3: return r.Genre;
    case 4: return r.Players;
    // The collections view's rating text is the user's Rate when m_myRate is set, else the shared
    // iRate.
    case 5: return m_myRate ? QString::number(r.Rate) : QString::number(r.iRate);
    default: return {};
  }
}

// The internal id is the node number, not the row, so after a reorder a stored index finds its new
// row only through changePersistentIndexList.
QModelIndex CatTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column < 0 || column >= columnCount()) return {};
  const int p = parent.isValid() ? nodeOf(parent) : -1;
  if (parent.isValid() && p < 0) return {};
  const QVector<int>& list = siblingsOf(p);
  if (row < 0 || row >= list.size()) return {};
  return createIndex(row, column, quintptr(list[row]));
}

// A parent index is always built in column 0, at the parent's own row among its siblings.
QModelIndex CatTreeModel::parent(const QModelIndex& child) const {
  const int n = nodeOf(child);
  if (n < 0) return {};
  const int p = m_nodes[n].parent;
  if (p < 0) return {};
  return createIndex(m_nodes[p].row, 0, quintptr(p));
}

int CatTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(m_roots.size());
  // Only column 0 has children, as Qt's tree views expect.
  if (parent.column() > 0) return 0;
  const int n = nodeOf(parent);
  return n < 0 ? 0 : static_cast<int>(m_nodes[n].children.size());
}

// The column count is the header count alone, whichever view is filled.
int CatTreeModel::columnCount(const QModelIndex&) const { return static_cast<int>(m_headers.size()); }

Qt::ItemFlags CatTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant CatTreeModel::data(const QModelIndex& index, int role) const {
  const TMyNodeRec* r = rec(index);
  if (!r) return {};
  const int col = index.column();
  const int last = columnCount() - 1;
  // The rating column, the one before the last, shows stars.
  const bool rateCol = col == last - 1;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      // The star column, and the catalogue's last column, show only pictures, so their text and
      // tooltip are empty.
      if (rateCol || (m_catalogue && col == last)) return {};
      return cellText(*r, col);
    case Qt::DecorationRole:
      if (col == 0)
        return !m_catalogue && r->isCollection() ? ListIcon(ImageList::Consoles, kCollectionImage)
                                                   : PlatformIcon(r->ImageIndex);
      if (col == last && r->Poster) return ListIcon(ImageList::Scaled, 0);
      if (rateCol) {
        // Asks this same method for the star index under RateImageRole, so the picture and the
        // index come from one rule.
        const QVariant i = data(index, RateImageRole);
        return i.isValid() ? QVariant(ListIcon(ImageList::Rate, i.toInt())) : QVariant();
      }
      return {};
    case RateImageRole:
      if (!rateCol) return {};
      if (m_catalogue) return RateImageIndex(r->iRate);
      if (r->isCollection()) return {};
      // Collection nodes get no stars. The user's Rate is used as the image index directly, while
      // iRate goes through RateImageIndex.
      return m_myRate ? r->Rate : RateImageIndex(r->iRate);
    case Qt::TextAlignmentRole:
      return col == 0 ? QVariant(int(Qt::AlignLeft) | int(Qt::AlignVCenter)) : QVariant(int(Qt::AlignCenter));
    default: return {};
  }
}

QVariant CatTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size()) return {};
  // EditRole is folded into DisplayRole on both read and write, so either role reaches the same
  // stored caption.
  return m_headers[section].value(role == Qt::EditRole ? Qt::DisplayRole : role);
}

bool CatTreeModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size()) return false;
  m_headers[section][role == Qt::EditRole ? Qt::DisplayRole : role] = value;
  Q_EMIT headerDataChanged(orientation, section, section);
  return true;
}

bool CatTreeModel::insertColumns(int column, int count, const QModelIndex& parent) {
  // Columns exist only at the top level. column may equal the count, which appends.
  if (parent.isValid() || column < 0 || column > m_headers.size() || count < 1) return false;
  beginInsertColumns({}, column, column + count - 1);
  m_headers.insert(column, count, QHash<int, QVariant>());
  endInsertColumns();
  return true;
}

bool CatTreeModel::removeColumns(int column, int count, const QModelIndex& parent) {
  // The whole range to remove must lie inside the existing columns.
  if (parent.isValid() || column < 0 || count < 1 || column + count > m_headers.size()) return false;
  beginRemoveColumns({}, column, column + count - 1);
  m_headers.remove(column, count);
  endRemoveColumns();
  return true;
}

bool CatTreeModel::moveSibling(const QModelIndex& index, int delta) {
  const int n = nodeOf(index);
  // Only one step up or down is accepted; the target must stay inside the sibling list.
  if (n < 0 || (delta != -1 && delta != 1)) return false;
  const int p = m_nodes[n].parent;
  QVector<int>& list = siblingsOf(p);
  const int row = m_nodes[n].row;
  const int to = row + delta;
  if (to < 0 || to >= list.size()) return false;
  const QModelIndex parentIndex = p < 0 ? QModelIndex() : createIndex(m_nodes[p].row, 0, quintptr(p));
  // Qt's destination is the row the node goes before, counted before the move.
  if (!beginMoveRows(parentIndex, row, row, parentIndex, delta > 0 ? to + 1 : to)) return false;
  // Swapping two entries and renumbering keeps every other row as it was.
  list.swapItemsAt(row, to);
  renumber(list);
  endMoveRows();
  return true;
}

void CatTreeModel::removeNodes(const QModelIndexList& nodes) {
  // A selection can list several columns of one row; folding to column 0 and the contains check
  // leave each node once.
  QVector<int> gone;
  for (const QModelIndex& i : nodes) {
    const int n = nodeOf(i.siblingAtColumn(0));
    if (n >= 0 && !gone.contains(n)) gone << n;
  }
  for (int n : gone) {
    // A node already removed with its parent is not listed any more.
    const int p = m_nodes[n].parent;
    if (p >= 0 && gone.contains(p)) continue;
    QVector<int>& list = siblingsOf(p);
    const int row = m_nodes[n].row;
    // Skips a node whose stored row no longer points at it, so another sibling is never removed in
    // its place.
    if (row >= list.size() || list[row] != n) continue;
    const QModelIndex parentIndex = p < 0 ? QModelIndex() : createIndex(m_nodes[p].row, 0, quintptr(p));
    beginRemoveRows(parentIndex, row, row);
    list.remove(row);
    renumber(list);
    endRemoveRows();
  }
}

int CatTreeModel::compareYears(const QString& a, const QString& b) {
  // An empty text, or one with either marker, compares equal to anything, as does any text dayOf
  // cannot read.
  if (a.isEmpty() || b.isEmpty()) return 0;
  for (const QString& m : {kCancelledMarker, kExpectedMarker})
    if (a.contains(m) || b.contains(m)) return 0;
  const qint64 da = dayOf(a), db = dayOf(b);
  if (da == 0 || db == 0) return 0;
  return da < db ? -1 : da > db ? 1 : 0;
}

void CatTreeModel::sortBy(int column, Qt::SortOrder order) {
  // Persistent indexes are captured with their node numbers before sorting and rebuilt at the
  // nodes' new rows afterwards. The vector itself does not move, so the node numbers stay correct.
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  QVector<int> nodesBefore;
  for (const QModelIndex& i : before) nodesBefore << nodeOf(i);
  const auto less = [&](int x, int y) {
    const TMyNodeRec& a = m_nodes[x].rec;
    const TMyNodeRec& b = m_nodes[y].rec;
    // Column 1 compares as dates. Every other column compares its cell texts with
    // QString::compare, which is ordinal and case-sensitive.
    const int c = column == 1 ? compareYears(a.Year, b.Year) : cellText(a, column).compare(cellText(b, column));
    // Descending order flips the test, so stable_sort keeps equal items in their present order
    // either way.
    return order == Qt::AscendingOrder ? c < 0 : c > 0;
  };
  std::stable_sort(m_roots.begin(), m_roots.end(), less);
  renumber(m_roots);
  // Each level is sorted on its own, so children never leave their parent.
  for (Node& n : m_nodes) {
    std::stable_sort(n.children.begin(), n.children.end(), less);
    renumber(n.children);
  }
  QModelIndexList after;
  for (int k = 0; k < before.size(); ++k) {
    const int n = nodesBefore[k];
    // An index that had no node maps to an invalid index; the others keep their column.
    after << (n < 0 ? QModelIndex() : createIndex(m_nodes[n].row, before[k].column(), quintptr(n)));
  }
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace kv
