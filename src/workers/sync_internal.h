#pragma once
// Small helpers shared by the synchroniser's files (workers/sync*.cpp):
// the catalogue connection and name tests. Internal to TSync;
// safe on any thread unless said otherwise.
#include <QString>
#include <QStringView>
#include <exception>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/database.h"
#include "core/globals.h"
#include "workers/title_match.h"

namespace kv::sync_detail {

// ".7z" in any letter case.
inline bool has7zExtension(const QString& name) {
  const qsizetype n = name.size();
  if (n < 3) return false;
  const char16_t* u = reinterpret_cast<const char16_t*>(name.utf16()) + n - 3;
  return u[0] == u'.' && u[1] == u'7' && (u[2] == u'z' || u[2] == u'Z');
}

// A volume of a 7z archive split by "7zz -v": "<name>.7z.001", ".002" …
// (".7z" in any letter case).
inline bool isSevenZipVolume(const QString& name) {
  qsizetype i = name.size();
  while (i > 0 && name.at(i - 1).unicode() >= u'0' && name.at(i - 1).unicode() <= u'9') --i;
  if (name.size() - i < 3 || i < 1 || name.at(i - 1) != QLatin1Char('.')) return false;
  return has7zExtension(name.left(i - 1));
}

inline bool isAscii(QStringView s) {
  for (QChar c : s)
    if (c.unicode() >= 0x80) return false;
  return true;
}

inline void runBound(const BoundSql& b) {
  if (!b.isEmpty()) MainDB->exec(b.sql, b.params);
}

inline Database& db() {
  if (!MainDB) throw DatabaseError(QStringLiteral("the catalogue database is not open"));
  return *MainDB;
}

// A write of the platform's step failed in a way that no later step can
// mend (the disk is full, the file cannot be written), or the engine ended
// the run's transaction itself after an error: every later write would be
// saved on its own, without the rows before it. The platform stops there
// and all of it is undone.
inline bool breaksPlatform(const std::exception& e) {
  if (IsCatalogWriteFailure(e)) return true;
  return dynamic_cast<const DatabaseError*>(&e) && MainDB && !MainDB->inTransaction();
}

}  // namespace kv::sync_detail
