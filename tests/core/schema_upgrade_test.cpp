// The user's catalogue across builds and versions: the build makes a
// database only where none exists, and a newer schema reaches an existing
// file through the versioned upgrade, with every row kept.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/schema_upgrade.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

const QString kSourceDir = QStringLiteral(KV_SOURCE_DIR);

// Fills the catalogue as a user's would be after a sync and some use: games
// with favourites, ratings and run counts, a search history, a code.
void fillCatalogue(Database& db) {
  db.exec(QStringLiteral("BEGIN"));
  for (int i = 1; i <= 43; ++i) {
    db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,year,publisher,rate) VALUES(?,?,?,?,?,?,?)"),
            {i, QStringLiteral("Игра %1.7z").arg(i), i % 3, i * 1000, QStringLiteral("19%1").arg(80 + i % 20),
             QStringLiteral("Maker %1").arg(i), i % 5});
    db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,size,fav,rate,runs) VALUES(?,?,?,?,?,?,?,?)"),
            {i, i, QStringLiteral("Игра %1.nes").arg(i), i % 3, i * 1000, i % 2, i % 5, i * 7});
  }
  db.exec(QStringLiteral("INSERT INTO search_log(txt,type,platform) VALUES('контра',0,0)"));
  db.exec(QStringLiteral("COMMIT"));
}

// Every user row of the catalogue as one text, to compare before and after.
QString catalogueRows(Database& db) {
  QString out;
  for (const char* sql : {"SELECT id,id_z7,name,platform,size,fav,rate,runs FROM games ORDER BY id",
                          "SELECT id,name,platform,size,year,publisher,rate FROM games_7z ORDER BY id",
                          "SELECT txt,type,platform FROM search_log ORDER BY rowid"}) {
    const auto t = db.query(QLatin1String(sql));
    for (int r = 0; r < t->rowCount(); ++r) {
      for (int c = 0; c < t->columnCount(); ++c) out += t->text(r, c) + QLatin1Char('|');
      out += QLatin1Char('\n');
    }
  }
  return out;
}

QByteArray fileHash(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Runs the build's database step for one file, as the build does.
int runBuildStep(const QString& schema, const QString& out) {
  const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
  QProcess p;
  p.start(QStringLiteral("cmake"), {QStringLiteral("-DSQLITE3=") + sqlite3,
                                    QStringLiteral("-DSCHEMA=") + kSourceDir + QStringLiteral("/data/schema/") + schema,
                                    QStringLiteral("-DOUT=") + out, QStringLiteral("-P"),
                                    kSourceDir + QStringLiteral("/data/make_database.cmake")});
  if (!p.waitForFinished(60000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int userVersion(Database& db, const char* schema) {
  return db.scalar(QStringLiteral("PRAGMA %1.user_version").arg(QLatin1String(schema)), {}, -1).toInt();
}

}  // namespace

TEST(SchemaUpgrade, TheBuildMakesMissingDatabasesAndLeavesExistingOnes) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty());
  TempAppDir app;
  const QString games = app.path() + QStringLiteral("DB/GAMES.DB");

  // No database yet: the build makes it from the schema, at the schema's version.
  ASSERT_EQ(runBuildStep(QStringLiteral("games.sql"), games), 0);
  ASSERT_TRUE(QFileInfo::exists(games));
  EXPECT_FALSE(QFileInfo::exists(games + QStringLiteral(".new")));
  {
    Database db(games);
    EXPECT_EQ(userVersion(db, "main"), kSchemaVersion);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='games'")).toInt(), 1);
  }

  // The user's catalogue, and a schema file newer than it (as after a pull):
  // the next build leaves the file exactly as it was.
  app.createDatabases();
  {
    std::unique_ptr<Database> db(OpenMainDB(app.path()));
    fillCatalogue(*db);
  }
  const QByteArray before = fileHash(games);
  QFile(games).setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime);
  ASSERT_EQ(runBuildStep(QStringLiteral("games.sql"), games), 0);
  EXPECT_EQ(fileHash(games), before);
  std::unique_ptr<Database> db(OpenMainDB(app.path()));
  EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM games")).toInt(), 43);
}

TEST(SchemaUpgrade, ShippedSchemaFilesAreAtTheProgramsVersion) {
  TempAppDir app;
  app.createDatabases();
  std::unique_ptr<Database> db(OpenMainDB(app.path()));
  for (const char* schema : {"main", "secrets", "local"}) EXPECT_EQ(userVersion(*db, schema), kSchemaVersion) << schema;
  // The last step of each file is the version the schema files set.
  for (const char* schema : {"main", "secrets", "local"}) {
    int last = 0;
    for (const SchemaStep& s : SchemaSteps())
      if (s.schema == QLatin1String(schema)) last = std::max(last, s.version);
    EXPECT_EQ(last, kSchemaVersion) << schema;
  }
}

TEST(SchemaUpgrade, ADatabaseFromBeforeVersionsOpensWithEveryRow) {
  TempAppDir app;
  app.createDatabases();
  QString rows;
  {
    Database db(app.path() + QStringLiteral("DB/GAMES.DB"));
    db.attach(app.path() + QStringLiteral("DB/LOCAL.DB"), QStringLiteral("local"));
    db.attach(app.path() + QStringLiteral("DB/SECRETS.DB"), QStringLiteral("secrets"));
    fillCatalogue(db);
    rows = catalogueRows(db);
    for (const char* schema : {"main", "secrets", "local"})
      db.exec(QStringLiteral("PRAGMA %1.user_version=0").arg(QLatin1String(schema)));
  }
  std::unique_ptr<Database> db(OpenMainDB(app.path()));
  for (const char* schema : {"main", "secrets", "local"}) EXPECT_EQ(userVersion(*db, schema), kSchemaVersion) << schema;
  EXPECT_EQ(catalogueRows(*db), rows);
  EXPECT_FALSE(db->inTransaction());
}

TEST(SchemaUpgrade, StepsRunOnceInOrderAndAFailingStepChangesNothing) {
  TempAppDir app;
  app.createDatabases();
  std::unique_ptr<Database> db(OpenMainDB(app.path()));
  fillCatalogue(*db);
  const QString rows = catalogueRows(*db);

  // A later version adds a column filled from the existing rows, an index
  // and a table that counts how often its step ran.
  const std::vector<SchemaStep> next = {
      {QStringLiteral("main"), kSchemaVersion + 1,
       {QStringLiteral("ALTER TABLE games ADD COLUMN note TEXT"), QStringLiteral("UPDATE games SET note = 'runs ' || runs"),
        QStringLiteral("CREATE INDEX idx_games_note ON games(note)"),
        QStringLiteral("CREATE TABLE step_runs(n INTEGER)"), QStringLiteral("INSERT INTO step_runs VALUES(1)")}},
      {QStringLiteral("local"), kSchemaVersion + 1, {QStringLiteral("ALTER TABLE sysinfo ADD COLUMN extra TEXT")}},
  };
  UpgradeSchema(*db, next);
  UpgradeSchema(*db, next);  // a second start: nothing runs again
  EXPECT_EQ(userVersion(*db, "main"), kSchemaVersion + 1);
  EXPECT_EQ(userVersion(*db, "local"), kSchemaVersion + 1);
  EXPECT_EQ(userVersion(*db, "secrets"), kSchemaVersion);
  EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM step_runs")).toInt(), 1);
  EXPECT_EQ(db->scalar(QStringLiteral("SELECT note FROM games WHERE id=3")).toString(), QStringLiteral("runs 21"));
  EXPECT_EQ(catalogueRows(*db), rows);

  // A step that fails part-way leaves the file as it was: rows, columns and version.
  const std::vector<SchemaStep> broken = {
      {QStringLiteral("main"), kSchemaVersion + 2,
       {QStringLiteral("ALTER TABLE games ADD COLUMN half TEXT"), QStringLiteral("DELETE FROM games"),
        QStringLiteral("NOT SQL AT ALL")}},
  };
  EXPECT_THROW(UpgradeSchema(*db, broken), DatabaseError);
  EXPECT_FALSE(db->inTransaction());
  EXPECT_EQ(userVersion(*db, "main"), kSchemaVersion + 1);
  EXPECT_EQ(catalogueRows(*db), rows);
  EXPECT_THROW(db->exec(QStringLiteral("SELECT half FROM games")), DatabaseError);
}
