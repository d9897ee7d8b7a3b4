/*
 * Runs the catalogue on SQLite through MainDB: OpenMainDB builds it, the transaction wrappers and
 * queries use it, and every query function reports its own exceptions instead of passing them on.
 * The query texts of the two lists are read, and the two shared result tables are swapped, only
 * inside runOnMain. A refresh runs its query on the calling thread and only then hands the new
 * table and its row count to the feedback sink. Text read back from the catalogue goes through
 * CodePageRepair before it is shown.
 */
#include "core/catalog_db.h"

#include <QFile>
#include <algorithm>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include "core/catalog_write_error.h"
#include "core/feedback.h"
#include "core/lang.h"
#include "core/run_on_main.h"
#include "core/schema_upgrade.h"

namespace kv {

Database* MainDB = nullptr;

// Throws a DatabaseError instead of handing out a reference through a null pointer.
Database& OpenedMainDB() {
  if (!MainDB) throw DatabaseError(QStringLiteral("the catalogue database is not open"));
  return *MainDB;
}
QString GamesSQL, GamesOrderBy, FilesSQL, FilesOrderBy, FilesFilterSQL;

namespace {
// Each table starts empty rather than null, so a list can read it before the first refresh.
ResultTablePtr g_gamesTable = std::make_shared<ResultTable>();
ResultTablePtr g_filesTable = std::make_shared<ResultTable>();
}  // namespace

QVector<QPair<QString, QString>> MainDBAttachments(const QString& appDir) {
  return {{appDir + QStringLiteral("DB/SECRETS.DB"), QStringLiteral("secrets")},
          {appDir + QStringLiteral("DB/LOCAL.DB"), QStringLiteral("local")}};
}

std::unique_ptr<Database> ReadAheadMainDB(const QString& appDir, const QString& table, const QString& sql,
                                         int textOrderColumn, bool textOrderDescending,
                                         std::function<void(const ResultTablePtr&)> prepare) {
  // Uses the same attachments and mapping size as OpenMainDB, so the early read sees the same
  // catalogue MainDB will.
  return Database::ReadAhead(appDir + QStringLiteral("DB/GAMES.DB"), MainDBAttachments(appDir), kMainDBMmapSize, table,
                             sql, {}, 16384, textOrderColumn, textOrderDescending, std::move(prepare));
}

Database* OpenMainDB(const QString& appDir) {
  auto* db = new Database(appDir + QStringLiteral("DB/GAMES.DB"));
  try {
    for (const auto& [file, schema] : MainDBAttachments(appDir)) db->attach(file, schema);
    db->exec(QStringLiteral("PRAGMA foreign_keys=off"));
    db->exec(QStringLiteral("pragma synchronous=full"));
    db->exec(QStringLiteral("pragma temp_store=default"));
    db->exec(QStringLiteral("PRAGMA page_size=4096"));
    // The game list reads the whole catalogue on every refill: keep its
    // pages in memory (64 MB at most) and read the file through a mapping
    // rather than a copy per page.
    db->exec(QStringLiteral("PRAGMA cache_size=-65536"));
    // The reference catalogues (local) are rewritten in batches of tens of
    // thousands of rows: with the default 2 MB of cache such a batch spills
    // pages into the file before its commit, and every spill waits for the
    // journal to reach the disk first.
    db->exec(QStringLiteral("PRAGMA local.cache_size=-32768"));
    db->exec(QStringLiteral("PRAGMA mmap_size=") + QString::number(kMainDBMmapSize));
    // A file from an older version of the program gets its new tables and
    // columns here, with every row kept.
    UpgradeSchema(*db, SchemaSteps());
  } catch (...) {
    delete db;
    throw;
  }
  return db;
}

void BeginTrans() {
  // With no open catalogue these three wrappers do nothing and throw nothing.
  if (MainDB) MainDB->BeginTrans();
}

void CommitTrans() {
  if (MainDB) MainDB->CommitTrans();
}

void RollbackTrans() {
  if (MainDB) MainDB->Rollback();
}

QString SqlStr(const QString& text) {
  const QString t = text.trimmed();
  // Blank text becomes SQL NULL, not an empty literal: "   " gives NULL, while " O'Neil " gives
  // 'O''Neil' with each quote doubled.
  if (t.isEmpty()) return QStringLiteral("NULL");
  QString q = t;
  q.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + q + QLatin1Char('\'');
}

ResultTablePtr GamesTable() { return g_gamesTable; }

void SetGamesTable(ResultTablePtr table) {
  // A null table is replaced by an empty one, so GamesTable never returns null.
  runOnMain([&] { g_gamesTable = table ? std::move(table) : std::make_shared<ResultTable>(); });
}
ResultTablePtr FilesTable() { return g_filesTable; }

void FreeResultTables() {
  runOnMain([] {
    g_gamesTable = std::make_shared<ResultTable>();
    g_filesTable = std::make_shared<ResultTable>();
  });
}

namespace {

int refreshTable(bool games, bool r) {
  const char* name = games ? "RefreshList" : "RefreshListFiles";
  QString sql;
  // The query text is read on the main thread, the only thread that writes it.
  runOnMain([&] { sql = games ? GamesSQL + GamesOrderBy : FilesSQL + FilesOrderBy; });
  ResultTablePtr table;
  try {
    if (!MainDB) throw DatabaseError(QStringLiteral("database not open"));
    table = MainDB->query(sql);
  } catch (const std::exception& e) {
    ReportError(QLatin1String(name), e, LangStr(1521, QStringLiteral("The game list could not be shown")));
    // On failure the previous table stays in place and the sink is not told.
    return 0;
  }
  const int rows = table->rowCount();
  // The swap and the notice happen together on the main thread, so the sink always sees a row
  // count that matches the table it was just given.
  runOnMain([&] {
    if (games)
      g_gamesTable = table;
    else
      g_filesTable = table;
    if (auto* sink = feedbackSink()) {
      if (games)
        sink->gamesTableReplaced(rows, r);
      else
        sink->filesTableReplaced(rows, r);
    }
  });
  return rows;
}

}  // namespace

int RefreshList(bool r) { return refreshTable(true, r); }
int RefreshListFiles(bool r) { return refreshTable(false, r); }

void CleanDB() {
  static const char* kColumns[] = {"publisher", "year", "genre", "players", "irate"};
  try {
    for (const char* c : kColumns) {
      const QString col = QLatin1String(c);
      // The column names come from the fixed list above, never from input. Each pass turns empty
      // strings in that column into NULL.
      MainDB->exec(QStringLiteral("UPDATE games_7z SET %1 = null WHERE %1 = ''").arg(col));
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("CleanDB"), e, LangStr(1534, QStringLiteral("The catalogue could not be cleaned")));
  }
}

QString CodePageRepair(const QString& s) {
  bool ascii = true;
  for (QChar c : s)
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  // Pure ASCII cannot be damaged by a wrong code page, so it is returned without conversion.
  if (ascii) return s;
  // Text that went through UTF-8 -> ANSI on the way in: its ANSI bytes are
  // valid UTF-8. Proper text (Cyrillic read as Unicode) is left alone.
  QStringEncoder enc("windows-1251");
  const QByteArray bytes = enc(s);
  // Text that cannot be turned back into windows-1251 bytes, or whose bytes are not valid UTF-8,
  // is taken as already correct and returned unchanged.
  if (enc.hasError()) return s;
  QStringDecoder dec(QStringConverter::Utf8);
  const QString out = dec(bytes);
  if (dec.hasError()) return s;
  return out;
}

QString SysInfo(int platform) {
  try {
    const auto t = MainDB->query(QStringLiteral("SELECT txt FROM local.sysinfo WHERE pl = ?"), {platform});
    if (t->rowCount() == 0) return {};
    // Only the first row is used.
    return CodePageRepair(t->text(0, 0));
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("SysInfo"), e);
    return {};
  }
}

QStringList SearchHistory(bool separateByPlatform, int platform) {
  QStringList items;
  try {
    QString sql = QStringLiteral("SELECT txt,type FROM search_log");
    SqlParams params;
    if (separateByPlatform) {
      sql += QStringLiteral(" WHERE platform = ?");
      params << platform;
    }
    const auto t = MainDB->query(sql, params);
    for (int i = 0; i < t->rowCount(); ++i)
      if (t->text(i, 1).trimmed() == QLatin1String("0")) items.prepend(t->text(i, 0));
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowLogSearch"), e);
  }
  return items;
}

bool LogSearchText(const QString& text, int type, int platform, bool separateByPlatform) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  try {
    QString sql = QStringLiteral("SELECT txt FROM search_log WHERE type = ? AND LOWER(txt) = ?");
    SqlParams params{type, t.toLower()};
    if (separateByPlatform) {
      sql += QStringLiteral(" AND platform = ?");
      params << platform;
    }
    // An equal text of the same type, and on the same platform when the history is split by
    // platform, means nothing is stored.
    if (MainDB->query(sql, params)->rowCount() > 0) return false;
    MainDB->exec(QStringLiteral("INSERT INTO search_log(txt,type,platform)VALUES(?,?,?)"), {t, type, platform});
    return true;
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("LogSearch"), e);
    return false;
  }
}

QString GetEditDate(int yearIndex, const QString& yearText, int monthIndex, int dayIndex,
                    const QString& dayText) {
  const QString year = yearIndex != 0 ? yearText.trimmed() : QString();
  // Index 0 gives an empty date, and index 1 gives the year alone.
  if (yearIndex == 0 || yearIndex == 1) return year;
  QString day, month;
  if (dayIndex > 0) day = dayText.trimmed() + QLatin1Char('.');
  // Example: day index 5 with day text "14", month index 3 and year "1998" gives "14.03.1998". The
  // month is padded to two digits.
  if (monthIndex > 0) month = QStringLiteral("%1.").arg(monthIndex, 2, 10, QLatin1Char('0'));
  return day + month + year;
}

QString ReleaseDateText(const QString& stored) {
  const QString s = CodePageRepair(stored);
  // The stored markers are compared after the repair, so a marker stored in the wrong code page is
  // still recognised.
  if (s == kCancelledMarker) return LangStr(197, QStringLiteral("CANCELED"));
  if (s == kExpectedMarker) return LangStr(kExpectedTextNumber, QStringLiteral("Expected"));
  // A stored "MM.YYYY", for example "03.1998", becomes the month's name followed by "1998".
  if (stored.size() == 7 && stored.contains(QLatin1Char('.'))) {
    bool ok = false;
    const int month = stored.left(2).toInt(&ok);
    // A stored date that is not a month stays as it is.
    if (!ok || month < 1 || month > 12) return s;
    // The locale name comes from text 195, with its hyphen turned into the underscore form.
    const QLocale loc(LangStr(195, QStringLiteral("en-US")).replace(QLatin1Char('-'), QLatin1Char('_')));
    QString name = loc.standaloneMonthName(month, QLocale::LongFormat);
    // A month name that the locale gives in lower case starts with a capital letter here.
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name + QLatin1Char(' ') + stored.mid(3, 4);
  }
  return s;
}

}  // namespace kv
