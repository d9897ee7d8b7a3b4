#pragma once
// Whole rows of a catalogue table as text, each value quoted as SQLite
// quotes it (so NULL and '' differ, as do 1 and '1'), in row order: two
// snapshots are equal only when no value of those rows changed.
#include <QString>
#include <QStringList>

#include "core/catalog_db.h"
#include "core/database.h"

namespace kv::test {

inline QStringList WholeRows(const QString& table, const QString& where = QStringLiteral("1")) {
  const auto columns = MainDB->query(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
  QStringList quoted;
  for (int c = 0; c < columns->rowCount(); ++c) quoted << QStringLiteral("quote([%1])").arg(columns->text(c, 0));
  const auto all = MainDB->query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY rowid")
                                     .arg(quoted.join(QStringLiteral("||'|'||")), table, where));
  QStringList rows;
  for (int r = 0; r < all->rowCount(); ++r) rows << table + QLatin1Char(':') + all->text(r, 0);
  return rows;
}

// Every row of the game and file tables.
inline QStringList CatalogueRows() { return WholeRows(QStringLiteral("games_7z")) + WholeRows(QStringLiteral("games")); }

}  // namespace kv::test
