// ResultTable's in-memory order and row selection against the engine's own
// ORDER BY on the same values.
#include "core/database.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv;

namespace {

QStringList column(const ResultTable& t, int col) {
  QStringList out;
  for (int r = 0; r < t.rowCount(); ++r) out << (t.isNull(r, col) ? QStringLiteral("<null>") : t.text(r, col));
  return out;
}

}  // namespace

TEST(ResultTableOrder, NameOrderMatchesOrderBy) {
  QTemporaryDir dir;
  Database db(dir.filePath(QStringLiteral("order.db")));
  db.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, name)"));
  // Shared beginnings longer than eight bytes, letter case, Cyrillic, an
  // empty text, numbers stored as numbers, nulls and repeats.
  const QVariant values[] = {QStringLiteral("Super Mario Bros 3"), QStringLiteral("Super Mario Bros 2"),
                             QStringLiteral("super mario"),        QStringLiteral("Super Mario Bros"),
                             QStringLiteral("Ёжик"),               QStringLiteral("Жаба"),
                             QString(""),                          QVariant(),
                             QVariant(42),                         QVariant(7.5),
                             QStringLiteral("Zelda"),              QStringLiteral("Super Mario Bros 2"),
                             QVariant(),                           QStringLiteral("10"),
                             QStringLiteral("Super Mario Bros 3\u0001")};
  for (const QVariant& v : values) db.exec(QStringLiteral("INSERT INTO t(name) VALUES(?)"), {v});
  const ResultTablePtr scan = db.query(QStringLiteral("SELECT name,id FROM t ORDER BY id"));
  for (const bool desc : {false, true}) {
    const ResultTablePtr sql =
        db.query(QStringLiteral("SELECT name,id FROM t ORDER BY name") + (desc ? QStringLiteral(" DESC") : QString()));
    const ResultTablePtr mem = scan->rows(scan->orderByText(0, desc));
    ASSERT_EQ(mem->rowCount(), sql->rowCount());
    EXPECT_EQ(column(*mem, 0), column(*sql, 0)) << "desc " << desc;
    // Equal names keep the order they were read in.
    QStringList ids;
    for (int r = 0; r < mem->rowCount(); ++r)
      if (mem->text(r, 0) == QLatin1String("Super Mario Bros 2")) ids << mem->text(r, 1);
    EXPECT_EQ(ids, QStringList({QStringLiteral("2"), QStringLiteral("12")}));
  }
}

TEST(ResultTableOrder, RowsSelectsAndSharesCells) {
  QTemporaryDir dir;
  Database db(dir.filePath(QStringLiteral("rows.db")));
  db.exec(QStringLiteral("CREATE TABLE t(a, b)"));
  db.exec(QStringLiteral("INSERT INTO t VALUES('один', 1), (NULL, 2.5), ('', 3), (X'0102', NULL)"));
  const ResultTablePtr t = db.query(QStringLiteral("SELECT a, b FROM t"));
  const ResultTablePtr sub = t->rows({3, 0, 0, 7, -1, 1});  // rows out of range are left out
  ASSERT_EQ(sub->rowCount(), 4);
  EXPECT_EQ(sub->columns(), t->columns());
  EXPECT_EQ(sub->value(0, 0).toByteArray(), QByteArray("\x01\x02"));
  EXPECT_TRUE(sub->isNull(0, 1));
  EXPECT_EQ(sub->text(1, 0), QStringLiteral("один"));
  EXPECT_EQ(sub->text(2, 0), QStringLiteral("один"));
  EXPECT_TRUE(sub->isNull(3, 0));
  EXPECT_DOUBLE_EQ(sub->real(3, 1), 2.5);
  // A null text has no bytes, an empty one has none but is not null.
  EXPECT_TRUE(t->utf8(1, 0).isNull());
  EXPECT_FALSE(t->utf8(2, 0).isNull());
  EXPECT_EQ(t->utf8(2, 0).size(), 0);
  EXPECT_EQ(t->utf8(0, 0), QByteArrayView("один"));
  EXPECT_TRUE(t->utf8(0, 1).isNull());  // a number
  EXPECT_EQ(t->rows({})->rowCount(), 0);
}

TEST(ResultTableOrder, DataVersionFollowsWritesOfEveryConnection) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("v.db"));
  Database db(file);
  db.exec(QStringLiteral("CREATE TABLE t(a)"));
  const qint64 v0 = db.dataVersion();
  db.query(QStringLiteral("SELECT * FROM t"));
  EXPECT_EQ(db.dataVersion(), v0);
  db.exec(QStringLiteral("INSERT INTO t VALUES(1)"));
  const qint64 v1 = db.dataVersion();
  EXPECT_NE(v1, v0);
  {
    Database other(file);
    other.exec(QStringLiteral("UPDATE t SET a = 2"));
  }
  db.query(QStringLiteral("SELECT * FROM t"));
  EXPECT_NE(db.dataVersion(), v1);
}

TEST(ResultTableOrder, SortedTableMovesWholeRows) {
  QTemporaryDir dir;
  Database db(dir.filePath(QStringLiteral("q.db")));
  db.exec(QStringLiteral("CREATE TABLE t(name, n)"));
  for (int i = 0; i < 500; ++i)
    db.exec(QStringLiteral("INSERT INTO t VALUES(?, ?)"),
            {QStringLiteral("Game %1").arg((i * 7919) % 500, 3, 10, QLatin1Char('0')), i});
  const ResultTablePtr sql = db.query(QStringLiteral("SELECT name, n FROM t ORDER BY name DESC"));
  const ResultTablePtr read = db.query(QStringLiteral("SELECT name, n FROM t"));
  const ResultTablePtr mem = SortedByText(read, 0, true);
  ASSERT_EQ(mem->rowCount(), 500);
  for (int r = 0; r < 500; ++r) {
    EXPECT_EQ(mem->text(r, 0), sql->text(r, 0));
    EXPECT_EQ(mem->integer(r, 1), sql->integer(r, 1));  // each row moved whole
  }
  // Rows already in order are not copied.
  EXPECT_EQ(SortedByText(sql, 0, true), sql);
}
