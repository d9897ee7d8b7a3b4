#pragma once
// ListModelBase: what the game list and file list models share over their
// result table: the row count, the display, colour, font and typed-key
// roles, the cached row styles from the colouring hook, the caption and
// platform of a row, and the type-ahead find on the captions. The models
// add their columns and how a cell reads. Owned by the main window; main
// thread.
#include <QAbstractTableModel>
#include <QHash>

#include "core/database.h"
#include "ui/models/list_items.h"

namespace kv {

class ListModelBase : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Positions shared by both results: the row's name and its platform.
  static constexpr int kNameResultColumn = 0;
  static constexpr int kPlatformResultColumn = 1;

  void setRowStyleHook(RowStyleHook hook);
  // Drops the cached row styles (the colouring settings changed).
  void refreshRowStyles();

  virtual TListRec rec(int row) const = 0;
  int platformOf(int row) const;
  QString caption(int row) const;
  // The type-ahead find: see FindCaption.
  int findRow(const QString& text, int start, bool wrap) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                        Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

 protected:
  ListModelBase(bool fileList, QObject* parent);
  // The columns shown, and per shown column (section) its text, typed sort
  // key and whether it is the name column (left aligned, the rest centred).
  virtual int shownColumns() const = 0;
  virtual QString sectionText(int row, int section) const = 0;
  virtual QVariant sectionSortKey(int row, int section) const = 0;
  virtual bool isNameSection(int section) const = 0;
  // The "Mapper" column's text of a row; empty when the list has none.
  virtual QString mapperText(int row) const = 0;
  // What a cell draws in place of its text: its rating (RatingRole) or its
  // picture (CellPictureRole); invalid for cells that show their text.
  virtual QVariant sectionPicture(int row, int section, int role) const = 0;
  // The header's picture for a HeaderImageRole index (none below 0).
  static QVariant headerPicture(const QVariant& image);
  // Within a model reset: the new table and how many of its rows show.
  void setRows(ResultTablePtr table, int rows);

  ResultTablePtr m_table;
  int m_rows = 0;

 private:
  ListRowStyle rowStyle(int row) const;

  bool m_fileList;
  RowStyleHook m_styleHook;
  mutable QHash<int, ListRowStyle> m_styles;
};

}  // namespace kv
