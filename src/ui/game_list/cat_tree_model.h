#pragma once
// CatTreeModel: the nodes of the category tree vtCat — the catalogue view's
// games (the preferred release a root, its other releases below it) or the
// collections view's collections with their member games. The nodes are
// kept in one flat array filled from the view's result tables in one pass,
// so a catalogue of many thousand games needs no item object per cell.
// The tree's columns (captions, alignment, header pictures) are set from
// outside through the usual column calls. Owned by the tree's handler
// object; main thread only.
#include <QAbstractItemModel>
#include <QHash>
#include <QString>
#include <QVector>

#include "core/database.h"
#include "ui/game_list/collection_rows.h"

namespace kv {

// The data of one node. Catalogue node: Name, Year, Publisher, ID (product
// id), Genre, Region, ImageIndex (platform), iRate, Poster. Collection
// node: Name, ID ("P" + collection id), ImageIndex 39, Poster. Member:
// Name (file name), Year, Publisher, ID (games_7z.id), Genre, Region (the
// member row's id), MGName (its own name in the collection), Players,
// ImageIndex (platform), Rate, iRate, Poster, z7, one.
struct TMyNodeRec {
  QString Name;
  QString Year;
  QString Publisher;
  QString ID;
  QString Genre;
  QString Region;
  QString MGName;
  QString Players;
  int ImageIndex = 0;
  int Rate = 0;
  double iRate = 0;
  bool Poster = false;
  bool z7 = false;
  bool one = false;

  // In the collections view: whether the node is a collection (not a member).
  bool isCollection() const { return ID.contains(QLatin1Char('P')); }
  // The collection's id (ID without its leading "P").
  QString collectionId() const { return ID.mid(1); }
  // The name the collections view shows: MGName when set, else Name.
  QString shownName() const { return MGName.isEmpty() ? Name : MGName; }
};
using TNodeRec = TMyNodeRec*;

// The picture index of a collection node.
inline constexpr int kCollectionImage = 39;

class CatTreeModel final : public QAbstractItemModel {
  Q_OBJECT
 public:
  // The rating column draws stars: its image index under this role.
  static constexpr int RateImageRole = Qt::UserRole + 40;

  explicit CatTreeModel(QObject* parent = nullptr);

  // Fills the catalogue view from its rows (name, platform, year,
  // publisher, productid, genre, region, cname, pos, rate): a row whose
  // cname (ignoring case) or platform differs from the previous row's
  // starts a root, the others become children of the last root.
  void fillCatalogue(const ResultTable& rows);
  // Fills the collections view.
  void fillCollections(const CollectionRows& rows);
  void clear();
  bool catalogue() const { return m_catalogue; }
  // Whether the star column shows the user's rating (collections view).
  void setMyRate(bool on) { m_myRate = on; }

  // The record of a node (null for an invalid index).
  TMyNodeRec* rec(const QModelIndex& index);
  const TMyNodeRec* rec(const QModelIndex& index) const;
  // The tree's text of a cell as the columns show it.
  QString cellText(const TMyNodeRec& r, int column) const;
  // Moves the child at row to row + delta among its siblings (delta -1 or 1).
  bool moveSibling(const QModelIndex& index, int delta);
  // Removes the nodes (children of removed roots go with them).
  void removeNodes(const QModelIndexList& nodes);
  // The model's index of a node record, for a record this model holds.
  QModelIndex indexOfRec(const TMyNodeRec* r) const;
  void nodeChanged(const QModelIndex& index);
  // Sorts the siblings of every level; compareDates: the date column reads
  // dates (whole days), every other column compares its texts ordinally.
  void sortBy(int column, Qt::SortOrder order);
  // The date comparison of the tree: both non-empty and neither a marker;
  // a year alone counts as its 1st of January, a month as its first day.
  // Returns <0, 0, >0; 0 for every text that is no date.
  static int compareYears(const QString& a, const QString& b);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
  bool insertColumns(int column, int count, const QModelIndex& parent = {}) override;
  bool removeColumns(int column, int count, const QModelIndex& parent = {}) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Node {
    TMyNodeRec rec;
    int parent = -1;  // node number of the parent, -1 for a root
    int row = 0;      // position among its siblings
    QVector<int> children;
  };
  const QVector<int>& siblingsOf(int parent) const;
  QVector<int>& siblingsOf(int parent);
  void renumber(QVector<int>& list);
  int nodeOf(const QModelIndex& index) const;
  int addNode(TMyNodeRec rec, int parent);

  QVector<Node> m_nodes;
  QVector<int> m_roots;
  QVector<QHash<int, QVariant>> m_headers;
  bool m_catalogue = true;
  bool m_myRate = false;
};

}  // namespace kv
