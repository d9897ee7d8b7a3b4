// PreparedStatement and StatementCache: one statement run many times keeps
// every value bound and byte for byte, leaves nothing of the last run behind
// (parameters, open reads, a failed step), and follows the transaction and
// the schema of its connection.
#include "core/prepared_statement.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv;

namespace {

struct Fixture {
  QTemporaryDir dir;
  Database db{dir.filePath(QStringLiteral("p.db"))};
  Fixture() { db.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT UNIQUE, year, data)")); }
};

}  // namespace

TEST(PreparedStatement, RunsOnceForEachRowWithItsOwnValues) {
  Fixture f;
  PreparedStatement insert(f.db, QStringLiteral("INSERT INTO t(id,name,year,data) VALUES(?,?,?,?)"));
  // Quotes, SQL-looking text, Cyrillic, a backslash, null, numbers and bytes.
  const QVector<SqlParams> rows = {
      {1, QStringLiteral("x' WHERE 1=1 --"), 1987, QByteArray("\0\1\2", 3)},
      {2, QStringLiteral("Приключения \\ \"Ёжика\""), 2.5, QVariant()},
      {3, QString(), QVariant(), QStringLiteral("last")},
  };
  for (const SqlParams& r : rows) {
    insert.exec(r);
    EXPECT_EQ(insert.changes(), 1);
  }
  const ResultTablePtr t = f.db.query(QStringLiteral("SELECT id,name,year,data,typeof(year),typeof(data) FROM t ORDER BY id"));
  ASSERT_EQ(t->rowCount(), 3);
  EXPECT_EQ(t->text(0, 1), QStringLiteral("x' WHERE 1=1 --"));
  EXPECT_EQ(t->integer(0, 2), 1987);
  EXPECT_EQ(t->text(0, 5), QStringLiteral("blob"));
  EXPECT_EQ(t->value(0, 3).toByteArray(), QByteArray("\0\1\2", 3));
  EXPECT_EQ(t->text(1, 1), QStringLiteral("Приключения \\ \"Ёжика\""));
  EXPECT_EQ(t->text(1, 4), QStringLiteral("real"));
  EXPECT_TRUE(t->isNull(1, 3));
  EXPECT_TRUE(t->isNull(2, 2));
  EXPECT_EQ(t->text(2, 3), QStringLiteral("last"));
}

TEST(PreparedStatement, ParametersNotGivenAreNullNotTheLastRunsValues) {
  Fixture f;
  PreparedStatement insert(f.db, QStringLiteral("INSERT INTO t(id,name,year) VALUES(?,?,?)"));
  insert.exec({1, QStringLiteral("a"), 1990});
  insert.exec({2, QStringLiteral("b")});
  const ResultTablePtr t = f.db.query(QStringLiteral("SELECT year FROM t WHERE id = 2"));
  ASSERT_EQ(t->rowCount(), 1);
  EXPECT_TRUE(t->isNull(0, 0));
  // More values than parameters is an error, as with Database::exec.
  EXPECT_THROW(insert.exec({3, QStringLiteral("c"), 1, 2}), DatabaseError);
}

TEST(PreparedStatement, AFailedRunThrowsAndTheNextRunWorks) {
  Fixture f;
  PreparedStatement insert(f.db, QStringLiteral("INSERT INTO t(id,name) VALUES(?,?)"));
  f.db.BeginTrans();
  insert.exec({1, QStringLiteral("same")});
  try {
    insert.exec({2, QStringLiteral("same")});
    FAIL() << "a second row of the same name was written";
  } catch (const DatabaseError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("UNIQUE"))) << e.message().toStdString();
  }
  insert.exec({3, QStringLiteral("other")});
  EXPECT_EQ(insert.changes(), 1);
  f.db.CommitTrans();
  EXPECT_FALSE(f.db.inTransaction());
  EXPECT_EQ(f.db.scalar(QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM t ORDER BY id)")).toString(),
            QStringLiteral("1,3"));
}

TEST(PreparedStatement, FollowsRollbackAndSchemaChanges) {
  Fixture f;
  PreparedStatement update(f.db, QStringLiteral("UPDATE t SET year = ? WHERE name = ?"));
  f.db.exec(QStringLiteral("INSERT INTO t(id,name) VALUES(1,'a')"));
  f.db.BeginTrans();
  update.exec({2000, QStringLiteral("a")});
  EXPECT_EQ(update.changes(), 1);
  f.db.Rollback();
  EXPECT_TRUE(f.db.scalar(QStringLiteral("SELECT year FROM t")).isNull());
  // A statement kept across a change of the table is prepared again by the
  // engine; a row that no longer exists changes nothing.
  f.db.exec(QStringLiteral("ALTER TABLE t ADD COLUMN extra"));
  update.exec({2001, QStringLiteral("a")});
  EXPECT_EQ(update.changes(), 1);
  update.exec({2002, QStringLiteral("missing")});
  EXPECT_EQ(update.changes(), 0);
  EXPECT_EQ(f.db.scalar(QStringLiteral("SELECT year FROM t")).toInt(), 2001);
}

TEST(PreparedStatement, BadTextThrowsWithTheEnginesMessage) {
  Fixture f;
  try {
    PreparedStatement bad(f.db, QStringLiteral("UPDATE nowhere SET x = ?"));
    FAIL() << "a statement on a missing table was prepared";
  } catch (const DatabaseError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("nowhere"))) << e.message().toStdString();
  }
  EXPECT_THROW(PreparedStatement(f.db, QStringLiteral("  ")), DatabaseError);
}

TEST(StatementCache, OneStatementPerTextReusedAcrossRows) {
  Fixture f;
  f.db.exec(QStringLiteral("INSERT INTO t(id,name) VALUES(1,'a'),(2,'b'),(3,'c')"));
  StatementCache cache(f.db);
  const QString setYear = QStringLiteral("UPDATE t SET year = ? WHERE id = ?");
  const QString setBoth = QStringLiteral("UPDATE t SET year = ?,data = ? WHERE id = ?");
  PreparedStatement& first = cache.get(setYear);
  EXPECT_EQ(&cache.get(setYear), &first);
  cache.exec(setYear, {1990, 1});
  cache.exec(setBoth, {1991, QStringLiteral("d"), 2});
  cache.exec(setYear, {1992, 3});
  EXPECT_EQ(cache.size(), 2);
  EXPECT_EQ(f.db.scalar(QStringLiteral("SELECT group_concat(year || ':' || ifnull(data,'-')) FROM "
                                       "(SELECT year,data FROM t ORDER BY id)"))
                .toString(),
            QStringLiteral("1990:-,1991:d,1992:-"));
  EXPECT_THROW(cache.exec(QStringLiteral("UPDATE t SET nope = ? WHERE id = ?"), {1, 1}), DatabaseError);
  EXPECT_EQ(cache.size(), 2);
}
