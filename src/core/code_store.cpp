/*
 * Reads and edits cheat codes and secrets for one platform, kept in two places: the attached
 * [secrets] database's shipped tables, which nothing here writes, and the user's own tables.
 * Listing queries join both with UNION ALL and mark each row with src: 0 for shipped, 1 for the
 * user's. A user code in gg_code points through id_gg into one of the two game lists, and its fdb
 * tells which: 1 for a user gg_list row, 0 for a shipped one. Every change runs inside
 * inTransaction.
 */
#include "core/code_store.h"

#include <type_traits>

#include "core/filter_sql.h"

namespace kv {

namespace {

// A text value as the program's SqlStr stores it: NULL when blank.
QVariant orNull(const QString& s) {
  // "  A1 " is stored as "A1", and blanks alone as NULL.
  const QString t = s.trimmed();
  return t.isEmpty() ? QVariant() : QVariant(t);
}

// Runs f in one transaction that is always ended: committed when f returns,
// rolled back when it throws (and the error passed on).
template <typename F>
auto inTransaction(Database& db, F&& f) {
  // Transactions are not nested: a helper run inside one, such as insertGameAndCode within
  // AddCode, opens none of its own.
  db.BeginTrans();
  try {
    // The compile-time branch lets the same helper serve lambdas that return nothing and lambdas
    // whose value is passed back after the commit.
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      db.CommitTrans();
    } else {
      auto r = f();
      db.CommitTrans();
      return r;
    }
  } catch (...) {
    // The original exception is rethrown after the rollback, so callers see the engine's own
    // error.
    db.Rollback();
    throw;
  }
}

// The search condition on name: letter case ignored through the connection's
// Unicode-aware LOWER on both sides of the LIKE.
QString searchCondition(const QString& search, SqlParams& params, int platform) {
  // params grows in the order the placeholders appear. A query made of two UNION halves calls this
  // twice, so each half gets its own values.
  params << platform;
  // A blank search lists the whole platform.
  if (search.trimmed().isEmpty()) return QStringLiteral(" WHERE platform = ?");
  params << FoldName(SearchPatternValue(search));
  return QStringLiteral(" WHERE platform = ? AND LOWER(name) LIKE ?");
}

// Removes only a user game row, and only when no user code with fdb 1 still names it.
void deleteGameIfUnused(Database& db, int platform, qint64 gameId) {
  const QVariant used = db.scalar(
      QStringLiteral("SELECT 1 FROM gg_code WHERE platform = ? AND id_gg = ? AND fdb = 1 LIMIT 1"), {platform, gameId});
  // scalar gives an invalid value when the SELECT finds no row.
  if (!used.isValid())
    db.exec(QStringLiteral("DELETE FROM gg_list WHERE platform = ? AND id = ?"), {platform, gameId});
}

}  // namespace

ResultTablePtr SecretTitles(Database& db, int platform, const QString& search) {
  SqlParams params;
  const QString w1 = searchCondition(search, params, platform);
  const QString w2 = searchCondition(search, params, platform);
  // ORDER BY 1,3 puts a shipped secret before a user's one of the same name.
  return db.query(QStringLiteral("SELECT name,id,0 AS src FROM [secrets].[secrets]") + w1 +
                      QStringLiteral(" UNION ALL SELECT name,id,1 FROM secrets") + w2 +
                      QStringLiteral(" ORDER BY 1,3"),
                  params);
}

ResultTablePtr CodeGamesAndRegions(Database& db, int platform, const QString& search) {
  SqlParams params;
  const QString w1 = searchCondition(search, params, platform);
  const QString w2 = searchCondition(search, params, platform);
  // No GROUP BY: one sort of the rows instead of three; the tree merges
  // equal neighbours itself.
  return db.query(QStringLiteral("SELECT name,region,id,0 AS src FROM [secrets].[gg_list]") + w1 +
                      QStringLiteral(" UNION ALL SELECT name,region,id,1 FROM gg_list") + w2 +
                      QStringLiteral(" ORDER BY 1,2,4,3"),
                  params);
}

// Each of the three parts groups by format, with the highest code id standing for each format, so
// a format may appear up to three times, shipped first. Each part has three placeholders, so the
// values go three times.
ResultTablePtr CodeFormats(Database& db, int platform, const QString& title, const QString& region) {
  // Shipped codes, the codes of the user's own games, and the user's codes
  // on shipped games.
  const QString where = QStringLiteral(" WHERE l.region = ? AND l.name = ? AND l.platform = ? GROUP BY c.format");
  const SqlParams p{region, title, platform};
  return db.query(
      QStringLiteral("SELECT c.format,MAX(c.id),0 AS src FROM [secrets].[gg_list] l INNER JOIN [secrets].[gg_code] c "
                     "ON l.id = c.id_gg AND l.platform = c.platform") +
          where +
          QStringLiteral(" UNION ALL SELECT c.format,MAX(c.id),1 FROM gg_list l INNER JOIN gg_code c "
                         "ON l.id = c.id_gg AND c.fdb = 1 AND l.platform = c.platform") +
          where +
          QStringLiteral(" UNION ALL SELECT c.format,MAX(c.id),1 FROM [secrets].[gg_list] l INNER JOIN gg_code c "
                         "ON l.id = c.id_gg AND c.fdb = 0 AND l.platform = c.platform") +
          where + QStringLiteral(" ORDER BY 1,3"),
      p + p + p);
}

ResultTablePtr CodesOfFormat(Database& db, int platform, const QString& title, const QString& region,
                             const QString& format) {
  const QString where = QStringLiteral(" WHERE l.region = ? AND l.name = ? AND l.platform = ? AND c.format = ?");
  const SqlParams p{region, title, platform, format};
  // The fourth column is 1 for shipped codes and the code's fdb for user ones. This tells a user
  // code on a shipped game (0) from one on the user's own game (1).
  return db.query(
      QStringLiteral("SELECT c.name,c.id,0 AS src,1 FROM [secrets].[gg_list] l INNER JOIN [secrets].[gg_code] c "
                     "ON l.id = c.id_gg AND l.platform = c.platform") +
          where +
          QStringLiteral(" UNION ALL SELECT c.name,c.id,1,c.fdb FROM gg_list l INNER JOIN gg_code c "
                         "ON l.id = c.id_gg AND c.fdb = 1 AND l.platform = c.platform") +
          where +
          QStringLiteral(" UNION ALL SELECT c.name,c.id,1,c.fdb FROM [secrets].[gg_list] l INNER JOIN gg_code c "
                         "ON l.id = c.id_gg AND c.fdb = 0 AND l.platform = c.platform") +
          where + QStringLiteral(" ORDER BY 1"),
      p + p + p);
}

std::optional<CodePageData> ReadCode(Database& db, int platform, const CodeRef& code) {
  // Shipped code: both shipped tables. User code on a shipped game: the shipped list with the
  // user's codes. Otherwise both user tables.
  const QString l = code.shipped || code.userOnShipped ? QStringLiteral("[secrets].[gg_list]") : QStringLiteral("gg_list");
  const QString c = code.shipped ? QStringLiteral("[secrets].[gg_code]") : QStringLiteral("gg_code");
  QString sql = QStringLiteral("SELECT l.serial,l.crc,c.hacker,c.info,c.code,c.format,c.name FROM ") + l +
                QStringLiteral(" l INNER JOIN ") + c +
                QStringLiteral(" c ON c.id_gg = l.id AND c.platform = l.platform WHERE c.id = ? AND c.platform = ?");
  // A user code names its game's table by its own fdb.
  if (!code.shipped) sql += code.userOnShipped ? QStringLiteral(" AND c.fdb = 0") : QStringLiteral(" AND c.fdb <> 0");
  // The fdb filter keeps a user code's id_gg from matching a row that has the same id in the other
  // list.
  const ResultTablePtr t = db.query(sql, {code.id, platform});
  // No such code, or no joined game row, gives nullopt.
  if (t->isEmpty()) return std::nullopt;
  CodePageData d;
  d.serial = t->text(0, 0);
  d.crc = t->text(0, 1);
  d.hacker = t->text(0, 2);
  d.info = t->text(0, 3);
  d.code = t->text(0, 4);
  d.format = t->text(0, 5);
  d.name = t->text(0, 6);
  return d;
}

QString GetSecretText(Database& db, const CodeRef& secret, int platform) {
  // A missing row gives an empty string, since the invalid value converts to empty text.
  const QString table = secret.shipped ? QStringLiteral("[secrets].[secrets]") : QStringLiteral("secrets");
  return db.scalar(QStringLiteral("SELECT text FROM ") + table + QStringLiteral(" WHERE id = ? AND platform = ?"),
                   {secret.id, platform})
      .toString();
}

namespace {

// Whether neither table (first asked first) has a row of the platform with
// this name, compared trimmed and in lower case.
bool nameIsNewIn(Database& db, int platform, const QString& name, const QString& first, const QString& second) {
  // Each half of the UNION takes platform and name, so the values go twice; LIMIT 1 stops at the
  // first hit.
  const SqlParams p{platform, FoldName(name.trimmed())};
  return !db.scalar(QStringLiteral("SELECT 1 FROM ") + first +
                        QStringLiteral(" WHERE platform = ? AND TRIM(LOWER(name)) = ? UNION ALL SELECT 1 FROM ") +
                        second + QStringLiteral(" WHERE platform = ? AND TRIM(LOWER(name)) = ? LIMIT 1"),
                    p + p)
              .isValid();
}

}  // namespace

bool GameNameIsNew(Database& db, int platform, const QString& name) {
  return nameIsNewIn(db, platform, name, QStringLiteral("gg_list"), QStringLiteral("[secrets].[gg_list]"));
}

bool SecretNameIsNew(Database& db, int platform, const QString& name) {
  return nameIsNewIn(db, platform, name, QStringLiteral("[secrets].[secrets]"), QStringLiteral("secrets"));
}

namespace {

qint64 insertGameAndCode(Database& db, int platform, const CodeFields& f) {
  db.exec(QStringLiteral("INSERT INTO gg_list(name,region,serial,crc,platform) VALUES(?,?,?,?,?)"),
          {f.name, f.region, orNull(f.serial), orNull(f.crc), platform});
  // The game id is read right after its INSERT, before the code's INSERT replaces lastInsertRowId.
  const qint64 gameId = db.lastInsertRowId();
  // fdb is written, not left to the column's default: the code belongs to
  // the user's game and must list under it.
  db.exec(QStringLiteral("INSERT INTO gg_code(id_gg,name,format,code,info,platform,fdb) VALUES(?,?,?,?,?,?,1)"),
          {gameId, f.purpose, f.format, f.code, orNull(f.info), platform});
  // Returns the new code's id, not the game's.
  return db.lastInsertRowId();
}

}  // namespace

// The transaction is opened here because the helper opens none, which lets AddCode call the helper
// inside its own.
qint64 InsertGameAndCode(Database& db, int platform, const CodeFields& f) {
  return inTransaction(db, [&] { return insertGameAndCode(db, platform, f); });
}

qint64 AddCode(Database& db, int platform, const CodeFields& f) {
  return inTransaction(db, [&] {
    const QString w = QStringLiteral(
        " WHERE platform = ? AND TRIM(LOWER(name)) = ? AND TRIM(LOWER(region)) = ? AND TRIM(LOWER(crc)) = ? "
        "AND TRIM(LOWER(serial)) = ?");
    const SqlParams p{platform, FoldName(f.name.trimmed()), FoldName(f.region.trimmed()), FoldName(f.crc.trimmed()),
                      FoldName(f.serial.trimmed())};
    // ORDER BY 2 prefers a shipped game when both lists hold the same name, region, crc and
    // serial. The second column is copied as the code's fdb: 0 for the shipped game, 1 for the
    // user's.
    const ResultTablePtr game = db.query(QStringLiteral("SELECT id,0 FROM [secrets].[gg_list]") + w +
                                             QStringLiteral(" UNION ALL SELECT id,1 FROM gg_list") + w +
                                             QStringLiteral(" ORDER BY 2 LIMIT 1"),
                                         p + p);
    // No matching game in either list: a new user game is made together with the code.
    if (game->isEmpty()) return insertGameAndCode(db, platform, f);
    db.exec(QStringLiteral("INSERT INTO gg_code(id_gg,name,format,code,info,platform,fdb) VALUES(?,?,?,?,?,?,?)"),
            {game->integer(0, 0), f.purpose, f.format, f.code, orNull(f.info), platform, game->integer(0, 1)});
    return db.lastInsertRowId();
  });
}

void RenameGame(Database& db, int platform, const QString& oldName, const QString& newName) {
  inTransaction(db, [&] {
    // Renames every user row of that name in all regions; shipped rows keep their name.
    db.exec(QStringLiteral("UPDATE gg_list SET name = ? WHERE platform = ? AND TRIM(LOWER(name)) = ?"),
            {newName, platform, FoldName(oldName.trimmed())});
  });
}

void ChangeRegion(Database& db, int platform, const QString& title, const QString& oldRegion,
                  const QString& newRegion) {
  inTransaction(db, [&] {
    // Only the user's rows with that title and the old region change.
    db.exec(QStringLiteral("UPDATE gg_list SET region = ? WHERE platform = ? AND TRIM(LOWER(name)) = ? "
                           "AND TRIM(LOWER(region)) = ?"),
            {newRegion, platform, FoldName(title.trimmed()), FoldName(oldRegion.trimmed())});
  });
}

std::optional<EditedCode> LoadCode(Database& db, int platform, qint64 codeId) {
  const ResultTablePtr t = db.query(
      QStringLiteral("SELECT code,info,id_gg,fdb FROM gg_code WHERE platform = ? AND id = ?"), {platform, codeId});
  if (t->isEmpty()) return std::nullopt;
  EditedCode e;
  e.code = t->text(0, 0);
  e.info = t->text(0, 1);
  e.gameId = t->integer(0, 2);
  // A NULL fdb counts as a user game, as in UpdateCode and DeleteCode.
  e.onShippedGame = !t->isNull(0, 3) && t->integer(0, 3) == 0;
  const QString list = e.onShippedGame ? QStringLiteral("[secrets].[gg_list]") : QStringLiteral("gg_list");
  const ResultTablePtr g =
      db.query(QStringLiteral("SELECT serial,crc FROM ") + list + QStringLiteral(" WHERE platform = ? AND id = ?"),
               {platform, e.gameId});
  // A game row not found leaves serial and crc empty.
  if (!g->isEmpty()) {
    e.serial = g->text(0, 0);
    e.crc = g->text(0, 1);
  }
  return e;
}

void UpdateCode(Database& db, int platform, qint64 codeId, const CodeFields& f) {
  inTransaction(db, [&] {
    const ResultTablePtr t =
        db.query(QStringLiteral("SELECT id_gg,fdb FROM gg_code WHERE platform = ? AND id = ?"), {platform, codeId});
    // An unknown code changes nothing, and the empty transaction still commits.
    if (t->isEmpty()) return;
    db.exec(QStringLiteral("UPDATE gg_code SET code = ?,name = ?,format = ?,info = ? WHERE platform = ? AND id = ?"),
            {f.code, f.purpose, f.format, orNull(f.info), platform, codeId});
    // A code on a shipped game leaves every game row alone: its id names a
    // shipped row, not one of the user's.
    const bool userGame = t->isNull(0, 1) || t->integer(0, 1) != 0;
    if (userGame)
      db.exec(QStringLiteral("UPDATE gg_list SET serial = ?, crc = ? WHERE platform = ? AND id = ?"),
              {orNull(f.serial), orNull(f.crc), platform, t->integer(0, 0)});
  });
}

std::pair<QString, QString> GameSerialCrcOfCode(Database& db, int platform, const CodeRef& code) {
  const QString l = code.shipped || code.userOnShipped ? QStringLiteral("[secrets].[gg_list]") : QStringLiteral("gg_list");
  const QString c = code.shipped ? QStringLiteral("[secrets].[gg_code]") : QStringLiteral("gg_code");
  // Same table choice as ReadCode, but without its fdb filter.
  const ResultTablePtr t = db.query(QStringLiteral("SELECT l.serial,l.crc FROM ") + l + QStringLiteral(" l INNER JOIN ") +
                                        c +
                                        QStringLiteral(" c ON l.id = c.id_gg AND l.platform = c.platform "
                                                       "WHERE c.id = ? AND c.platform = ?"),
                                    {code.id, platform});
  // Not found: both texts empty.
  if (t->isEmpty()) return {};
  return {t->text(0, 0), t->text(0, 1)};
}

void DeleteGameOrRegion(Database& db, int platform, const QString& title, const QString& region) {
  inTransaction(db, [&] {
    QString cond = QStringLiteral("platform = ? AND TRIM(LOWER(name)) = ?");
    SqlParams p{platform, FoldName(title.trimmed())};
    // A null region means every region of the title; an empty but non-null region still adds the
    // region test.
    if (!region.isNull()) {
      cond += QStringLiteral(" AND TRIM(LOWER(region)) = ?");
      p << FoldName(region.trimmed());
    }
    // Only the user's codes of the user's games: a code with fdb 0 names a
    // shipped game, whatever its id number.
    db.exec(QStringLiteral("DELETE FROM gg_code WHERE platform = ? AND fdb = 1 AND id_gg IN (SELECT id FROM gg_list "
                           "WHERE ") +
                cond + QLatin1Char(')'),
            SqlParams{platform} + p);
    // The game rows go after their codes. The codes' DELETE takes platform first, then the same
    // values as cond.
    db.exec(QStringLiteral("DELETE FROM gg_list WHERE ") + cond, p);
  });
}

bool DeleteFormat(Database& db, int platform, const QString& title, const QString& region, const QString& format) {
  return inTransaction(db, [&] {
    const QString where = QStringLiteral(
        " WHERE c.platform = ? AND TRIM(LOWER(l.name)) = ? AND TRIM(LOWER(c.format)) = ? AND "
        "TRIM(LOWER(l.region)) = ?");
    const SqlParams p{platform, FoldName(title.trimmed()), FoldName(format.trimmed()), FoldName(region.trimmed())};
    // Gathers the user's codes of that format on user games (fdb 1) and on shipped games (fdb 0)
    // before any is deleted.
    const ResultTablePtr codes = db.query(
        QStringLiteral("SELECT c.id,c.fdb,c.id_gg FROM gg_code c INNER JOIN gg_list l ON c.platform = l.platform AND "
                       "c.id_gg = l.id AND c.fdb = 1") +
            where +
            QStringLiteral(" UNION ALL SELECT c.id,c.fdb,c.id_gg FROM gg_code c INNER JOIN [secrets].[gg_list] l ON "
                           "c.platform = l.platform AND c.id_gg = l.id AND c.fdb = 0") +
            where,
        p + p);
    for (int r = 0; r < codes->rowCount(); ++r) {
      db.exec(QStringLiteral("DELETE FROM gg_code WHERE platform = ? AND id = ?"), {platform, codes->integer(r, 0)});
      // After a code on a user game is deleted, that game goes too once no user code names it.
      if (codes->integer(r, 1) != 0) deleteGameIfUnused(db, platform, codes->integer(r, 2));
    }
    // true when shipped codes of that format remain for the title and region, so the format still
    // lists. The same where fits because the shipped tables are also aliased c and l.
    return db
        .scalar(QStringLiteral("SELECT 1 FROM [secrets].[gg_code] c INNER JOIN [secrets].[gg_list] l ON c.platform = "
                               "l.platform AND c.id_gg = l.id") +
                    where + QStringLiteral(" LIMIT 1"),
                p)
        .isValid();
  });
}

void DeleteCode(Database& db, int platform, qint64 codeId) {
  inTransaction(db, [&] {
    const ResultTablePtr t =
        db.query(QStringLiteral("SELECT id_gg,fdb FROM gg_code WHERE platform = ? AND id = ?"), {platform, codeId});
    if (t->isEmpty()) return;
    db.exec(QStringLiteral("DELETE FROM gg_code WHERE platform = ? AND id = ?"), {platform, codeId});
    // A NULL or non-zero fdb marks the user's own game, which may now be removed.
    if (t->isNull(0, 1) || t->integer(0, 1) != 0) deleteGameIfUnused(db, platform, t->integer(0, 0));
  });
}

std::optional<EditedSecret> LoadSecret(Database& db, qint64 id) {
  // Reads the user's secrets only, by id alone, whatever the platform.
  const ResultTablePtr t = db.query(QStringLiteral("SELECT name,text FROM secrets WHERE id = ?"), {id});
  if (t->isEmpty()) return std::nullopt;
  return EditedSecret{t->text(0, 0), t->text(0, 1)};
}

void AddSecret(Database& db, int platform, const QString& name, const QString& text) {
  inTransaction(db, [&] {
    db.exec(QStringLiteral("INSERT INTO secrets(name,platform,text) VALUES(?,?,?)"), {name, platform, text});
  });
}

void UpdateSecret(Database& db, qint64 id, const QString& name, const QString& text) {
  inTransaction(db, [&] { db.exec(QStringLiteral("UPDATE secrets SET name = ?, text = ? WHERE id = ?"), {name, text, id}); });
}

void DeleteSecret(Database& db, int platform, qint64 id) {
  inTransaction(db, [&] {
    // Only the user's table: a shipped secret is never deleted here.
    db.exec(QStringLiteral("DELETE FROM secrets WHERE platform = ? AND id = ?"), {platform, id});
  });
}

}  // namespace kv
