// ResultTable's in-memory order and row selection against the engine's own
// ORDER BY on the same values.
#include "core/catalog_db.h"
#include "core/database.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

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
                             QStringLiteral("Super Mario Bros 3\u0001"),
                             // Beginnings longer than 24 bytes, and a text
                             // that differs from another only after a zero byte.
                             QStringLiteral("Super Mario Bros. 3 (USA) (Rev 1)"),
                             QStringLiteral("Super Mario Bros. 3 (USA) (Rev 0)"),
                             QStringLiteral("Super Mario Bros. 3 (USA)"),
                             QStringLiteral("Super Mario Bros. 3 (USA) (Rev 0) [!]"),
                             QStringLiteral("Super Mario Bros. 3 (USA") + QChar(0) + QStringLiteral("x"),
                             QStringLiteral("Super Mario Bros. 3 (USA") + QChar(0)};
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

// Several keys, each in its own direction, over values of every storage
// class, on a table large enough to be sorted on several threads: the order
// the engine gives with the table order as the last key.
TEST(ResultTableOrder, SeveralKeysOrderLikeTheEngine) {
  QTemporaryDir dir;
  Database db(dir.filePath(QStringLiteral("keys.db")));
  db.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a, b)"));
  const QVariant as[] = {QVariant(), QVariant(1), QVariant(0), QVariant(2.5), QStringLiteral(""), QStringLiteral("x"),
                         QStringLiteral("Ёж"), QByteArray("\x00\x01", 2)};
  const QVariant bs[] = {QVariant(), QVariant(-3), QVariant(10), QVariant(9.75), QStringLiteral("1990"),
                         QStringLiteral("12.1994"), QStringLiteral("abc"), QStringLiteral("abd")};
  db.BeginTrans();
  for (int i = 0; i < 40000; ++i)
    db.exec(QStringLiteral("INSERT INTO t(a,b) VALUES(?,?)"), {as[(i * 7) % 8], bs[(i * 13 / 3) % 8]});
  db.CommitTrans();
  const ResultTablePtr scan = db.query(QStringLiteral("SELECT id, a, b, a IS NULL FROM t"));
  const struct {
    std::vector<ResultTable::SortKey> keys;
    const char* orderBy;
  } cases[] = {
      {{{3, false}, {1, false}}, "a IS NULL, a"},
      {{{3, false}, {1, true}}, "a IS NULL, a DESC"},
      {{{2, true}, {1, false}}, "b DESC, a"},
      {{{1, true}, {2, true}}, "a DESC, b DESC"},
  };
  for (const auto& c : cases) {
    const ResultTablePtr sql = db.query(QStringLiteral("SELECT id FROM t ORDER BY ") + QLatin1String(c.orderBy) +
                                        QStringLiteral(", id"));
    const ResultTablePtr mem = SortedBy(scan, c.keys, 1);
    ASSERT_EQ(mem->rowCount(), sql->rowCount());
    EXPECT_EQ(mem->columnCount(), 1);
    EXPECT_EQ(column(*mem, 0), column(*sql, 0)) << c.orderBy;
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

namespace {

// A table of n rows whose names share long beginnings, with repeats, nulls,
// numbers and Cyrillic; some rows deleted to leave holes in the rowids.
void fillNames(Database& db, int n) {
  db.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, name, n)"));
  const char* words[] = {"Super", "Mario", "Bros", "Super Mario Bros", "Ёжик", "Жаба", "zelda", "10"};
  quint32 seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  db.BeginTrans();
  for (int i = 1; i <= n; ++i) {
    QVariant name;
    const quint32 r = next() >> 8;
    if (r % 41 == 0) {
      name = QVariant();
    } else if (r % 37 == 0) {
      name = QVariant(static_cast<int>(r % 100));
    } else {
      QString s;
      for (quint32 w = 0; w <= (r >> 4) % 3; ++w) s += QString::fromUtf8(words[(next() >> 8) % 8]) + QLatin1Char(' ');
      name = s + QString::number((r >> 10) % 50);  // repeats
    }
    db.exec(QStringLiteral("INSERT INTO t(id,name,n) VALUES(?,?,?)"), {i, name, i % 9});
  }
  db.exec(QStringLiteral("DELETE FROM t WHERE id BETWEEN 1000 AND 9000"));
  db.exec(QStringLiteral("INSERT INTO t(id,name,n) VALUES(70000,'Zz last',1)"));
  db.CommitTrans();
}

QStringList rowsText(const ResultTable& t) {
  QStringList out = column(t, 0);
  for (int r = 0; r < t.rowCount(); ++r) out[r] += QLatin1Char('|') + t.text(r, 1);
  return out;
}

}  // namespace

// A table large enough to be read in ranges on several connections and
// ordered on several threads gives what the engine gives.
TEST(ResultTableOrder, LargeTablesReadInRangesAndOrderLikeTheEngine) {
  QTemporaryDir dir;
  Database db(dir.filePath(QStringLiteral("large.db")));
  fillNames(db, 60000);
  const QString where = QStringLiteral(" n <> ?");
  const ResultTablePtr whole = db.query(QStringLiteral("SELECT name,id FROM t WHERE") + where, {4});
  ResultTablePtr ranged = db.queryByRowidRanges(
      QStringLiteral("t"), QStringLiteral("SELECT name,id FROM t WHERE t.rowid BETWEEN ? AND ? AND") + where, {4}, 1000);
  ASSERT_GT(whole->rowCount(), 40000);
  EXPECT_EQ(rowsText(*ranged), rowsText(*whole));
  EXPECT_EQ(ranged->columns(), whole->columns());

  for (const bool desc : {false, true}) {
    // Equal names keep table order in both directions.
    const ResultTablePtr sql = db.query(QStringLiteral("SELECT name,id FROM t WHERE") + where +
                                            QStringLiteral(" ORDER BY name") + (desc ? QStringLiteral(" DESC") : QString()) +
                                            QStringLiteral(", id"),
                                        {4});
    const ResultTablePtr mem = SortedByText(ranged, 0, desc);
    EXPECT_EQ(rowsText(*mem), rowsText(*sql)) << "desc " << desc;
  }
  // A reordered table keeps its texts after the tables it came from are gone.
  ResultTablePtr sorted = SortedByText(ranged, 0, false);
  const QString last = sorted->text(sorted->rowCount() - 1, 0);
  ranged.reset();
  EXPECT_EQ(sorted->text(sorted->rowCount() - 1, 0), last);
}

// The ranges are cut between the table's first and last rowid, wherever
// those lie: rows deleted at either end or in the middle, and a table whose
// rowids start far from 1, read the same rows as one query.
TEST(ResultTableOrder, RangesFollowTheTablesOwnRowids) {
  const struct {
    const char* what;
    const char* change;
  } cases[] = {
      {"head deleted", "DELETE FROM t WHERE id <= 20000"},
      {"tail deleted", "DELETE FROM t WHERE id > 25000"},
      {"middle deleted", "DELETE FROM t WHERE id BETWEEN 5000 AND 30000"},
      {"rowids moved up", "UPDATE t SET id = id + 5000000"},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    Database db(dir.filePath(QStringLiteral("bounds.db")));
    fillNames(db, 40000);
    db.exec(QLatin1String(c.change));
    const ResultTablePtr whole = db.query(QStringLiteral("SELECT name,id FROM t"));
    const ResultTablePtr ranged = db.queryByRowidRanges(
        QStringLiteral("t"), QStringLiteral("SELECT name,id FROM t WHERE t.rowid BETWEEN ? AND ?"), {}, 1000);
    ASSERT_GT(whole->rowCount(), 9000) << c.what;
    EXPECT_EQ(rowsText(*ranged), rowsText(*whole)) << c.what;
  }
}

// What only this connection can see is read here: an open transaction's
// rows, a database in memory; a table too small to split reads once.
TEST(ResultTableOrder, RangedReadsFallBackToTheOwnConnection) {
  QTemporaryDir dir;
  Database db(dir.filePath(QStringLiteral("tx.db")));
  fillNames(db, 40000);
  const QString sql = QStringLiteral("SELECT id FROM t WHERE t.rowid BETWEEN ? AND ?");
  const int before = db.queryByRowidRanges(QStringLiteral("t"), sql, {}, 1000)->rowCount();
  db.BeginTrans();
  db.exec(QStringLiteral("INSERT INTO t(id,name,n) VALUES(2000000,'new',0)"));
  db.exec(QStringLiteral("DELETE FROM t WHERE id = 1"));
  EXPECT_EQ(db.queryByRowidRanges(QStringLiteral("t"), sql, {}, 1000)->rowCount(), before);
  const ResultTablePtr inTx = db.queryByRowidRanges(QStringLiteral("t"), sql, {}, 1000);
  EXPECT_EQ(inTx->integer(inTx->rowCount() - 1, 0), 2000000);
  EXPECT_NE(inTx->integer(0, 0), 1);
  db.Rollback();

  Database mem(QStringLiteral(":memory:"));
  mem.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY)"));
  mem.exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 50000) "
                          "INSERT INTO t SELECT x FROM c"));
  EXPECT_EQ(mem.queryByRowidRanges(QStringLiteral("t"), sql, {}, 1000)->rowCount(), 50000);
  Database empty(dir.filePath(QStringLiteral("empty.db")));
  empty.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY)"));
  const ResultTablePtr none = empty.queryByRowidRanges(QStringLiteral("t"), sql, {}, 1000);
  EXPECT_EQ(none->rowCount(), 0);
  EXPECT_EQ(none->columns(), QStringList{QStringLiteral("id")});
}

// A read started ahead does not stand in for the real one: rows written in
// between are read, and a database closed while it runs waits for it.
TEST(ResultTableOrder, WarmedRangesReadWhatIsThereWhenAsked) {
  QTemporaryDir dir;
  const QString sql = QStringLiteral("SELECT name,id FROM t WHERE t.rowid BETWEEN ? AND ? AND n <> ?");
  {
    Database db(dir.filePath(QStringLiteral("warm.db")));
    fillNames(db, 40000);
    db.warmRowidRanges(QStringLiteral("t"), sql, {4}, 1000);
    db.exec(QStringLiteral("INSERT INTO t(id,name,n) VALUES(45000,'added',1)"));
    db.exec(QStringLiteral("UPDATE t SET name = 'renamed' WHERE id = 12"));
    const ResultTablePtr ranged = db.queryByRowidRanges(QStringLiteral("t"), sql, {4}, 1000);
    const ResultTablePtr whole = db.query(QStringLiteral("SELECT name,id FROM t WHERE n <> ?"), {4});
    EXPECT_EQ(rowsText(*ranged), rowsText(*whole));
    EXPECT_TRUE(rowsText(*ranged).contains(QStringLiteral("added|45000")));
    // Rows read ahead serve an unchanged table, not one that another
    // connection changed meanwhile, nor a read with other values.
    db.warmRowidRanges(QStringLiteral("t"), sql, {4}, 1000);
    EXPECT_EQ(rowsText(*db.queryByRowidRanges(QStringLiteral("t"), sql, {4}, 1000)), rowsText(*whole));
    db.warmRowidRanges(QStringLiteral("t"), sql, {4}, 1000);
    {
      Database other(dir.filePath(QStringLiteral("warm.db")));
      other.exec(QStringLiteral("UPDATE t SET name = 'elsewhere' WHERE id = (SELECT MIN(id) FROM t WHERE n <> 4)"));
    }
    const QStringList changed = rowsText(*db.queryByRowidRanges(QStringLiteral("t"), sql, {4}, 1000));
    EXPECT_EQ(changed.filter(QStringLiteral("elsewhere|")).size(), 1);
    EXPECT_EQ(changed, rowsText(*db.query(QStringLiteral("SELECT name,id FROM t WHERE n <> ?"), {4})));
    db.warmRowidRanges(QStringLiteral("t"), sql, {4}, 1000);
    EXPECT_EQ(rowsText(*db.queryByRowidRanges(QStringLiteral("t"), sql, {5}, 1000)),
              rowsText(*db.query(QStringLiteral("SELECT name,id FROM t WHERE n <> ?"), {5})));
    db.warmRowidRanges(QStringLiteral("t"), sql, {4}, 1000);
  }
  // A table that cannot be read starts nothing and breaks nothing.
  Database db(dir.filePath(QStringLiteral("warm.db")));
  db.warmRowidRanges(QStringLiteral("missing"), sql, {4}, 1000);
  EXPECT_EQ(db.queryByRowidRanges(QStringLiteral("t"), sql, {4}, 1000)->rowCount(),
            db.query(QStringLiteral("SELECT name,id FROM t WHERE n <> ?"), {4})->rowCount());
}

// Rows read ahead before the connection that asks for them was opened serve
// that connection only while they are what it would read itself: the same
// text and values, and no write by any connection since.
TEST(ResultTableOrder, ReadAheadBeforeOpeningGivesWhatTheConnectionWouldRead) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("ahead.db"));
  const QString aux = dir.filePath(QStringLiteral("aux.db"));
  {
    Database make(file);
    fillNames(make, 40000);
    Database other(aux);
    other.exec(QStringLiteral("CREATE TABLE extra(k)"));
  }
  const QVector<QPair<QString, QString>> attached{{aux, QStringLiteral("aux")}};
  const QString sql = QStringLiteral("SELECT name,id FROM t WHERE t.rowid BETWEEN ? AND ? AND n <> ?");
  const QString plain = QStringLiteral("SELECT name,id FROM t WHERE n <> ?");
  struct Case {
    const char* what;
    SqlParams params;    // of the read that is asked for (the read ahead has {4})
    QString ownWrite;    // by the connection that takes the rows over
    QString otherWrite;  // by a third connection
    bool inTransaction;  // the own write left uncommitted
  };
  const Case cases[] = {
      {"nothing changed", {4}, {}, {}, false},
      {"other values", {5}, {}, {}, false},
      {"written by the connection itself", {4}, QStringLiteral("UPDATE t SET name = 'own' WHERE id = 12"), {}, false},
      {"written by another connection", {4}, {}, QStringLiteral("UPDATE t SET name = 'other' WHERE id = 14"), false},
      {"a row added at the end", {4}, QStringLiteral("INSERT INTO t(id,name,n) VALUES(80000,'added',1)"), {}, false},
      {"an open transaction", {4}, QStringLiteral("INSERT INTO t(id,name,n) VALUES(90000,'uncommitted',1)"), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Database> ahead =
        Database::ReadAhead(file, attached, kMainDBMmapSize, QStringLiteral("t"), sql, {4}, 1000);
    ASSERT_TRUE(ahead);
    ahead->waitForReadAhead();  // every write below comes after the read
    Database db(file);
    db.attach(aux, QStringLiteral("aux"));
    db.exec(QStringLiteral("PRAGMA mmap_size=") + QString::number(kMainDBMmapSize));
    db.adoptReadAhead(std::move(ahead));
    // The same read asked for again does not replace it.
    db.warmRowidRanges(QStringLiteral("t"), sql, {4}, 1000);
    if (c.inTransaction) db.BeginTrans();
    if (!c.ownWrite.isEmpty()) db.exec(c.ownWrite);
    if (!c.otherWrite.isEmpty()) Database(file).exec(c.otherWrite);
    const QStringList got = rowsText(*db.queryByRowidRanges(QStringLiteral("t"), sql, c.params, 1000));
    const QStringList expected = rowsText(*db.query(plain, c.params));
    EXPECT_EQ(got, expected);
    EXPECT_GT(got.size(), 25000);
    // Later reads on the readers taken over see the attached file too.
    const ResultTablePtr joined = db.queryByRowidRanges(
        QStringLiteral("t"),
        QStringLiteral("SELECT name,id FROM t WHERE t.rowid BETWEEN ? AND ? AND n <> ? "
                       "AND NOT EXISTS (SELECT 1 FROM aux.extra)"),
        c.params, 1000);
    EXPECT_EQ(rowsText(*joined), expected);
    if (c.inTransaction) {
      EXPECT_TRUE(got.contains(QStringLiteral("uncommitted|90000")));
      db.Rollback();
    }
  }
  // A file that is not there, or an attached file that is not, reads nothing
  // ahead and breaks nothing.
  EXPECT_FALSE(Database::ReadAhead(dir.filePath(QStringLiteral("none.db")), {}, 0, QStringLiteral("t"), sql, {4}, 1000));
  std::unique_ptr<Database> missingAux = Database::ReadAhead(
      file, {{dir.filePath(QStringLiteral("none.db")), QStringLiteral("aux")}}, 0, QStringLiteral("t"), sql, {4}, 1000);
  Database db(file);
  db.adoptReadAhead(std::move(missingAux));
  EXPECT_EQ(rowsText(*db.queryByRowidRanges(QStringLiteral("t"), sql, {4}, 1000)), rowsText(*db.query(plain, {4})));
}

// A read ahead told the order its rows are shown in sorts them there: the
// list then takes that order as it is, the same as sorting it itself; an
// order it was not told is sorted as before.
TEST(ResultTableOrder, ReadAheadSortsByTheNameColumnItWasGiven) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("sorted.db"));
  {
    Database make(file);
    fillNames(make, 40000);
  }
  const QString sql = QStringLiteral("SELECT name,id FROM t WHERE t.rowid BETWEEN ? AND ? AND n <> ?");
  for (const bool desc : {false, true}) {
    SCOPED_TRACE(desc ? "descending" : "ascending");
    // What is prepared there sees the very rows the list shows.
    ResultTablePtr prepared;
    std::thread::id preparedOn;
    std::unique_ptr<Database> ahead =
        Database::ReadAhead(file, {}, kMainDBMmapSize, QStringLiteral("t"), sql, {4}, 1000, 0, desc,
                            [&](const ResultTablePtr& rows) {
                              prepared = rows;
                              preparedOn = std::this_thread::get_id();
                            });
    ASSERT_TRUE(ahead);
    Database db(file);
    db.exec(QStringLiteral("PRAGMA mmap_size=") + QString::number(kMainDBMmapSize));
    db.adoptReadAhead(std::move(ahead));
    const ResultTablePtr read = db.queryByRowidRanges(QStringLiteral("t"), sql, {4}, 1000);
    const ResultTablePtr shown = SortedByText(read, 0, desc);
    // Made in advance: asked twice, the same table.
    EXPECT_EQ(SortedByText(read, 0, desc), shown);
    EXPECT_EQ(prepared, shown);
    EXPECT_NE(preparedOn, std::this_thread::get_id());
    const ResultTablePtr expected = db.query(
        QStringLiteral("SELECT name,id FROM t WHERE n <> ? ORDER BY name ") + (desc ? "DESC" : "ASC") + ", rowid", {4});
    EXPECT_EQ(rowsText(*shown), rowsText(*expected));
    EXPECT_GT(shown->rowCount(), 25000);
    // The other direction is sorted on asking, and right too.
    const ResultTablePtr other = SortedByText(read, 0, !desc);
    EXPECT_NE(SortedByText(read, 0, !desc), other);
    EXPECT_EQ(rowsText(*other), rowsText(*db.query(QStringLiteral("SELECT name,id FROM t WHERE n <> ? ORDER BY name ") +
                                                       (desc ? "ASC" : "DESC") + ", rowid",
                                                   {4})));
  }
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

// Large results are written into memory that earlier results used (their
// mappings are kept when they go): each table holds its own values, however
// many were read and dropped before it, and a table still held is never
// written over by the next.
TEST(ResultTableMemory, ResultsReadIntoReusedMemoryHoldTheirOwnValues) {
  QTemporaryDir dir;
  Database db(dir.filePath(QStringLiteral("reuse.db")));
  db.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER)"));
  db.BeginTrans();
  for (int i = 1; i <= 60000; ++i)
    db.exec(QStringLiteral("INSERT INTO t(name,n) VALUES(?,?)"),
            {QStringLiteral("Game number %1 with a long enough name").arg(i), i * 7});
  db.CommitTrans();
  const auto expectRows = [](const ResultTable& t, int every, bool upper, const char* what) {
    ASSERT_EQ(t.rowCount(), 60000 / every) << what;
    for (int r = 0; r < t.rowCount(); r += 997) {
      const int id = (r + 1) * every;
      const QString name = QStringLiteral("Game number %1 with a long enough name").arg(id);
      ASSERT_EQ(t.integer(r, 0), id) << what << " row " << r;
      ASSERT_EQ(t.text(r, 1), upper ? name.toUpper() : name) << what << " row " << r;
      ASSERT_EQ(t.integer(r, 2), id * 7) << what << " row " << r;
    }
  };
  const struct {
    const char* sql;
    int every;
    bool upper;
  } reads[] = {
      {"SELECT id, name, n FROM t ORDER BY id", 1, false},
      {"SELECT id, UPPER(name), n FROM t WHERE id % 2 = 0 ORDER BY id", 2, true},
      {"SELECT id, name, n FROM t WHERE id % 3 = 0 ORDER BY id", 3, false},
      {"SELECT id, UPPER(name), n FROM t ORDER BY id", 1, true},
  };
  ResultTablePtr held;
  for (int round = 0; round < 3; ++round) {
    for (const auto& read : reads) {
      const ResultTablePtr t = db.query(QLatin1String(read.sql));
      EXPECT_GT(t->memoryBytes(), size_t(2) << 20) << read.sql;
      expectRows(*t, read.every, read.upper, read.sql);
      // The table kept from the round before is still intact.
      if (held) expectRows(*held, 1, false, "held");
    }
    held = db.query(QStringLiteral("SELECT id, name, n FROM t ORDER BY id"));
  }
  // Tables read on several connections at once, each into kept memory.
  const ResultTablePtr ranged = db.queryByRowidRanges(
      QStringLiteral("t"), QStringLiteral("SELECT id, name, n FROM t WHERE t.rowid BETWEEN ? AND ? ORDER BY id"), {}, 4000);
  expectRows(*ranged, 1, false, "ranged");
  expectRows(*held, 1, false, "held");
}
