#pragma once
// What the game list and the file list share: the row record TListRec, the
// row-colouring hook, the item data roles, the NES mapper text of a row and
// the order of release dates. Used on the main thread by the list models and
// the views that draw them.
#include <QColor>
#include <QtCore/qnamespace.h>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace kv {

// The data record of a list row (game list, file list, cheat-code trees,
// chat user list).
struct TListRec {
  QString id;      // game id (games_7z.id; games.id_z7 in the file and favourites views)
  bool b = false;    // the game's file lies in a 7-Zip archive
  bool one = false;  // the game's one flag
  bool l = false;    // the file was started at least once
};

// What the row-colouring rules look at for one row.
struct ListRowInfo {
  bool fileList = false;  // the file list (else the game list)
  int row = -1;
  QString caption;
  int platform = 0;    // the row's image index
  QString mapperText;  // text of the "Mapper" column; empty when the list has none
  TListRec rec;
};

// Font colour and style of a row; an invalid colour keeps the list's own.
struct ListRowStyle {
  QColor color;
  bool bold = false;
};

// Sets the style of a row before it is drawn (the colouring rules of the
// settings). Runs on the main thread; the model caches the result per row
// until the table, the columns or the hook change.
using RowStyleHook = std::function<ListRowStyle(const ListRowInfo&)>;

// Item data roles of the list models besides Qt's own.
enum ListRole : int {
  SortKeyRole = Qt::UserRole + 1,  // typed sort key (qint64, double or QString)
  PlatformRole,                    // the row's platform id (int)
  HeaderImageRole,                 // header: image index of the column, -1 without one
  RatingRole,                      // a rating cell: the rating drawn as stars (double)
  CellPictureRole,                 // a flag cell that is set: the CellPicture drawn in place of its text
};

// The pictures that flag cells show in place of their "Y"; the values are
// the pictures' indexes in the scaled picture list.
enum class CellPicture : int {
  Cover = 0,
  Favourite = 1,
  Music = 10,
};

// Text of the "Mapper" column from the fields of games.info: "FDS" for 247,
// "UNKNOWN" for 256, the board name of the fourth field for 255 (UNIF),
// otherwise "[n] board". Empty with fewer than three fields.
QString NesMapperText(const QStringList& infoFields);

// Order of stored release dates ("YYYY", "MM.YYYY", "DD.MM.YYYY", the two
// markers, none): dated games by year, month and day in the chosen direction,
// then in either direction the expected games, the cancelled ones and those
// without a date. Returns true when a sorts before b.
bool ReleaseDateLess(const QString& a, const QString& b, bool descending);
// The same order as an SQL ORDER BY over the column expression col
// (games_7z.year), each part followed by desc (" DESC" or empty).
QString ReleaseDateOrderBy(const QString& col, const QString& desc);

// SQLite's CAST(text AS INTEGER): the leading integer of the text, 0 without one.
qint64 LeadingInteger(QStringView s);
// Compares typed sort keys (<0, 0, >0): a null key first, texts ignoring
// case, numbers as numbers.
int CompareSortKeys(const QVariant& a, const QVariant& b);

// Index of the first row whose caption begins with text (ignoring case),
// searching from start; wraps to row 0 when wrap is set; -1 when none.
int FindCaption(const std::function<QString(int)>& caption, int rowCount, const QString& text, int start,
                bool wrap);

}  // namespace kv
