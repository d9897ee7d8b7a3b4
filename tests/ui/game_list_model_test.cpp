/*
 * Tests the game list and file list table models against a temporary main database that SetUp
 * fills with nine games and ten files. Each test builds a result table the way listQuery or
 * FileListModel::FilesSQL does, then hands it to a model through reset, which also takes options,
 * or through setTable, which keeps the current options. It then checks headers, cell texts, typed
 * sort keys and row comparisons, reset signals, row-style hook calls and type-ahead. The shared
 * state is MainDB and the mapper-name function, which SetUp installs and TearDown removes.
 */
#include <QBrush>
#include <QFont>
#include <QTableView>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "core/catalog_db.h"
#include "core/filter_sql.h"
#include "support/test_app.h"
#include "ui/models/file_list_model.h"
#include "ui/models/game_list_model.h"

using namespace kv;

namespace {

// Gives "[n] " for every mapper number and appends "MMC3" only for "4", so the expected Mapper
// texts read "[1] " or "[4] MMC3" with no dependence on a real mapper table.
QString testMapperName(const QString& n) {
  return QLatin1Char('[') + n + QStringLiteral("] ") + (n == QLatin1String("4") ? QStringLiteral("MMC3") : QString());
}
// Counts the resets of a model.
struct ResetCounter {
  // Counts the two reset signals separately, so a test can tell how many resets began and how many
  // completed.
  int about = 0, done = 0;
  // Each lambda is connected with the model as its context object, so the connection ends when the
  // model is destroyed.
  explicit ResetCounter(QAbstractItemModel* m) {
    QObject::connect(m, &QAbstractItemModel::modelAboutToBeReset, m, [this] { ++about; });
    QObject::connect(m, &QAbstractItemModel::modelReset, m, [this] { ++done; });
  }
};

}  // namespace

class GameListModelTest : public ::testing::Test {
 protected:
  // The mapper function must be set before any model formats a cell. All inserts go into one
  // transaction that is committed at the end. Games 4 and 5 are on platforms 3 and 2, and the
  // others are on 1. Game 3 has two files.
  void SetUp() override {
    m_app.openMainDB();
    SetNesMapperNameFn(&testMapperName);
    MainDB->BeginTrans();
    // id, name, platform, 7z, one, year, publisher, genre, players, irate, pos, mus, rate
    game(1, "Zelda", 1, 1, 0, "21.03.1995", "Nintendo", "Action", "1", QVariant(3.5), 1, 0, 4);
    // Contra has 7z=0 and one=1, which gives rec.b false and rec.one true. Its null irate shows as
    // "0" in the catalogue rating column.
    game(2, "Contra", 1, 0, 1, "ОТМЕНЁН", "Konami", "Action", "1-2", QVariant(), 0, 1, 0);
    // "03.1995" is a month-only date; the archive view shows it as "March 1995".
    game(3, "Battletoads", 1, 1, 0, "03.1995", "Rare", "Action", "2", QVariant(4.0), 0, 0, 0);
    game(4, "Kirby", 3, 1, 0, "1995", "Nintendo", "Platform", "4", QVariant(2.0), 1, 1, 0);
    game(5, "Mario", 2, 1, 0, "12.1994", "Nintendo", "Platform", "1", QVariant(5.0), 0, 0, 0);
    game(6, "Tetris", 1, 1, 0, "ОЖИДАЕТСЯ", "Nintendo", "Puzzle", "1", QVariant(), 0, 0, 0);
    // Galaga has no date at all. Dig Dug below has an empty date string. Both count as "no date"
    // and sort last in either direction.
    game(7, "Galaga", 1, 1, 0, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), 0, 0, 0);
    game(8, "Pacman", 1, 1, 0, "1990", "Namco", "Arcade", "1", QVariant(1.5), 0, 0, 0);
    game(9, "Dig Dug", 1, 1, 0, "", "Namco", "Arcade", "1", QVariant(), 0, 0, 0);
    // id, game, name, platform, info, size, fav, rate, runs
    file(1, 1, "Zelda (U).nes", 1, "1|128|0", 131088, 1, 3, 2);
    file(2, 2, "Contra (U).nes", 1, "2|128|0", 131088, 0, 0, 0);
    file(3, 3, "Battletoads.fds", 1, "247|0|0", 65500, 0, 0, 0);
    // Mapper 255 with a board name shows the board, "NES-AOROM". The 247 on the .fds file shows
    // "FDS". The 256 on Tetris.txt shows "UNKNOWN".
    file(4, 3, "Battletoads (UNIF).unf", 1, "255|256|0|NES-AOROM", 262208, 0, 0, 1);
    file(5, 4, "Kirby.n64", 3, "", 8388608, 0, 0, 0);
    file(6, 5, "Mario.sfc", 2, "", 524288, 0, 0, 0);
    file(7, 6, "Tetris.txt", 1, "256|0|0|", 900, 0, 0, 0);
    file(8, 7, "Galaga.nes", 1, "4|16|8", 24592, 0, 0, 0);
    file(9, 8, "Pacman.nes", 1, "0|16|8", 24592, 0, 0, 0);
    file(10, 9, "Dig Dug.nes", 1, "0|16|8", 24592, 0, 0, 0);
    MainDB->CommitTrans();
  }
  // Clears the mapper function so that testMapperName does not leak into later tests.
  void TearDown() override {
    SetNesMapperNameFn(nullptr);
  }

  // The archive size is written as id*1000, which is why Zelda's archive-view Size reads "1000
  // bytes" while its file is 131088 bytes.
  void game(int id, const char* name, int platform, int z7, int one, const QVariant& year, const QVariant& publisher,
            const QVariant& genre, const QVariant& players, const QVariant& irate, int pos, int mus, int rate) {
    MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,[7z],one,year,publisher,genre,players,irate,"
                                "pos,mus,rate,size) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                 {id, QString::fromUtf8(name), platform, z7, one, year, publisher, genre, players, irate, pos, mus,
                  rate, id * 1000});
  }
  void file(int id, int game, const char* name, int platform, const char* info, qint64 size, int fav, int rate,
            int runs) {
    MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,fav,rate,runs) "
                                "VALUES(?,?,?,?,?,?,?,?,?)"),
                 {id, game, QString::fromUtf8(name), platform, QString::fromUtf8(info), size, fav, rate, runs});
  }

  // The game list query of a view, the way the window builds it.
  static ResultTablePtr listQuery(bool archive, const QString& where, const QString& orderBy) {
    // The where argument completes the platform condition, for example "< 38" or "= 1". The
    // archive view groups rows by archive id, and the file view drops version.nfo rows. The ORDER
    // BY text is appended last.
    QString sql = GameListModel::SelectSQL(archive) + QStringLiteral(" WHERE [games].[platform] ") + where;
    sql += archive ? QStringLiteral(" GROUP BY [games_7z].[id] ORDER BY ")
                   : QStringLiteral(" AND LOWER([games].[name]) <> 'version.nfo' ORDER BY ");
    return MainDB->query(sql + orderBy);
  }

  static QStringList column(const GameListModel& m, GameColumn c) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.cellText(r, c);
    return out;
  }
  static QStringList headers(const QAbstractItemModel& m, int role = Qt::DisplayRole) {
    QStringList out;
    for (int c = 0; c < m.columnCount(); ++c) out << m.headerData(c, Qt::Horizontal, role).toString();
    return out;
  }

  test::TempAppDir m_app;
};

TEST_F(GameListModelTest, ArchiveViewColumnsAndTexts) {
  GameListModel m;
  // "< 38" keeps every platform, so the list has all nine games in archive-id order: Zelda,
  // Contra, Battletoads, Kirby, Mario, Tetris, Galaga, Pacman and Dig Dug.
  const auto t = listQuery(true, QStringLiteral("< 38"), QStringLiteral("[games_7z].[id]"));
  ASSERT_EQ(t->columnCount(), GameListModel::kArchiveResultColumns);
  GameListOptions o;
  o.archiveView = true;
  o.platform = 1;  // the NES columns belong to the other views
  m.reset(t, o);
  ASSERT_EQ(m.rowCount(), 9);
  // The picture columns show their picture alone, their caption as the tip.
  EXPECT_EQ(headers(m), QStringList({"Name", "Date", "Publisher / Developer", "Genre", "Size", "", "Rate", "", ""}));
  // The three picture columns (Players, Icon, Music) have empty display headers and carry their
  // captions "P", "O" and "M" only as tooltips.
  EXPECT_EQ(headers(m, Qt::ToolTipRole),
            QStringList({"Name", "Date", "Publisher / Developer", "Genre", "Size", "P", "Rate", "O", "M"}));
  for (GameColumn c : {GameColumn::Players, GameColumn::Icon, GameColumn::Music})
    EXPECT_TRUE(m.headerData(m.columnOf(c), Qt::Horizontal, Qt::DecorationRole).isValid());
  EXPECT_EQ(m.headerData(m.columnOf(GameColumn::Icon), Qt::Horizontal, HeaderImageRole).toInt(), 41);
  EXPECT_EQ(column(m, GameColumn::Name).first(), QStringLiteral("Zelda"));
  // A full date stays as written, while month-only dates become month names. The two word values
  // show as "CANCELED" and "Expected", and null or empty dates show as "".
  EXPECT_EQ(column(m, GameColumn::Date), QStringList({"21.03.1995", "CANCELED",
                                                      "March 1995", "1995", "December 1994", "Expected", "", "1990",
                                                      ""}));
  EXPECT_EQ(column(m, GameColumn::Publisher)[2], QStringLiteral("Rare"));
  EXPECT_EQ(column(m, GameColumn::Size)[0], QStringLiteral("1000 bytes"));  // games_7z.size
  EXPECT_EQ(column(m, GameColumn::Players)[1], QStringLiteral("1-2"));
  // The catalogue rating; none reads 0.
  EXPECT_EQ(column(m, GameColumn::Rate), QStringList({"3.5", "0", "4", "2", "5", "0", "0", "1.5", "0"}));
  // Icon reads "Y" where pos=1 (Zelda, Kirby), and Music reads "Y" where mus=1 (Contra, Kirby).
  EXPECT_EQ(column(m, GameColumn::Icon), QStringList({"Y", "", "", "Y", "", "", "", "", ""}));
  EXPECT_EQ(column(m, GameColumn::Music), QStringList({"", "Y", "", "Y", "", "", "", "", ""}));
  EXPECT_EQ(m.data(m.index(0, 0), PlatformRole).toInt(), 1);
  EXPECT_EQ(m.data(m.index(3, 0), PlatformRole).toInt(), 3);
  EXPECT_EQ(m.data(m.index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

  // rec takes its id from the archive row, b from the 7z column and one from the one column.
  const TListRec zelda = m.rec(0), contra = m.rec(1);
  EXPECT_EQ(s(zelda.id), "1");
  EXPECT_TRUE(zelda.b);
  EXPECT_FALSE(zelda.one);
  EXPECT_FALSE(zelda.l);  // never set in the archive view
  EXPECT_FALSE(contra.b);
  EXPECT_TRUE(contra.one);

  // The user's rating instead of the catalogue's.
  o.myRate = true;
  m.setOptions(o);
  EXPECT_EQ(column(m, GameColumn::Rate)[0], QStringLiteral("4"));
  // With every show flag off, only Name and the two captionless picture columns (Icon, Music)
  // remain, because Players goes with showPlayers.
  o.showYear = o.showPublisher = o.showGenre = o.showSize = o.showPlayers = o.showRate = false;
  m.setOptions(o);
  EXPECT_EQ(headers(m), QStringList({"Name", "", ""}));
}

TEST_F(GameListModelTest, FileViewShowsNesFieldsForNesOnly) {
  GameListModel m;
  // Platform 1 only, so Kirby (platform 3) and Mario (platform 2) drop out and eight files remain,
  // in file-id order.
  const auto t = listQuery(false, QStringLiteral("= 1"), QStringLiteral("[games].[id]"));
  ASSERT_EQ(t->columnCount(), GameListModel::kFileResultColumns);
  GameListOptions o;
  o.archiveView = false;
  o.platform = 1;
  o.showByte = true;
  m.reset(t, o);
  EXPECT_EQ(headers(m), QStringList({"Name", "Date", "Publisher / Developer", "Genre", "Mapper", "PRG", "CHR", "Size",
                                     "", "Rate", ""}));
  EXPECT_EQ(m.headerData(m.columnOf(GameColumn::Icon), Qt::Horizontal, HeaderImageRole).toInt(), 39);
  EXPECT_EQ(column(m, GameColumn::Name),
            QStringList({"Zelda (U).nes", "Contra (U).nes", "Battletoads.fds", "Battletoads (UNIF).unf", "Tetris.txt",
                         "Galaga.nes", "Pacman.nes", "Dig Dug.nes"}));
  EXPECT_EQ(column(m, GameColumn::Mapper),
            QStringList({"[1] ", "[2] ", "FDS", "NES-AOROM", "UNKNOWN", "[4] MMC3", "[0] ", "[0] "}));
  EXPECT_EQ(column(m, GameColumn::Prg), QStringList({"128", "128", "0", "256", "0", "16", "16", "16"}));
  EXPECT_EQ(column(m, GameColumn::Chr), QStringList({"0", "0", "0", "0", "0", "8", "8", "8"}));
  // showByte appends the exact byte count. 131088 / 1024 = 128.015625, which is shown as 128.02
  // KB.
  EXPECT_EQ(column(m, GameColumn::Size)[0], QStringLiteral("128.02 KB (131088)"));
  // The file's own rating and favourite flag.
  EXPECT_EQ(column(m, GameColumn::Rate)[0], QStringLiteral("3"));
  EXPECT_EQ(column(m, GameColumn::Icon)[0], QStringLiteral("Y"));
  EXPECT_EQ(s(m.rec(0).id), "1");
  EXPECT_TRUE(m.rec(0).l);    // started twice
  EXPECT_TRUE(m.rec(3).l);
  EXPECT_FALSE(m.rec(1).l);

  // All Systems: the NES rows are listed without NES columns.
  o.platform = 0;
  m.reset(listQuery(false, QStringLiteral("< 38"), QStringLiteral("[games].[id]")), o);
  EXPECT_EQ(m.rowCount(), 10);
  EXPECT_EQ(m.columnOf(GameColumn::Mapper), -1);
  EXPECT_EQ(m.columnCount(), 8);
}

TEST_F(GameListModelTest, TypedSortKeys) {
  GameListModel m;
  GameListOptions o;
  o.archiveView = false;
  o.platform = 1;
  m.reset(listQuery(false, QStringLiteral("= 1"), QStringLiteral("[games].[id]")), o);
  // Sort keys are typed values rather than display texts. Size is a LongLong, Rate a Double, the
  // Icon flag an int, and PRG a LongLong.
  const QVariant size = m.data(m.index(0, m.columnOf(GameColumn::Size)), SortKeyRole);
  EXPECT_EQ(size.typeId(), QMetaType::LongLong);
  EXPECT_EQ(size.toLongLong(), 131088);
  EXPECT_EQ(m.sortKey(0, GameColumn::Rate).typeId(), QMetaType::Double);
  EXPECT_EQ(m.sortKey(0, GameColumn::Icon).toInt(), 1);
  EXPECT_EQ(m.sortKey(3, GameColumn::Prg).toLongLong(), 256);
  // By size the 900-byte text file comes first and the 256 KB image last,
  // which no ordering of the size texts gives.
  std::vector<int> rows(m.rowCount());
  std::iota(rows.begin(), rows.end(), 0);
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return m.lessThan(a, b, GameColumn::Size, false); });
  EXPECT_EQ(s(m.caption(rows.front())), "Tetris.txt");
  EXPECT_EQ(s(m.caption(rows.back())), "Battletoads (UNIF).unf");
  // A descending sort by PRG puts the 256 KB UNIF image first, since every other file has 128 or
  // less.
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return m.lessThan(a, b, GameColumn::Prg, true); });
  EXPECT_EQ(s(m.caption(rows.front())), "Battletoads (UNIF).unf");
}

// The ascending order is Pacman 1990, Mario 12.1994, then the three 1995 games as year-only Kirby,
// month-only Battletoads and full-date Zelda. Descending reverses only the dated games, and Tetris
// (expected) and then Contra (cancelled) follow them either way.
TEST_F(GameListModelTest, DateOrderInBothDirections) {
  // Dated games by year, month and day; then, either way, expected,
  // cancelled and undated games.
  auto sqlOrder = [&](bool desc) {
    GameListModel m;
    m.reset(listQuery(true, QStringLiteral("< 38"), GameListModel::OrderBy(GameColumn::Date, true, false, desc)),
            GameListOptions());
    QStringList names;
    for (int r = 0; r < m.rowCount(); ++r) names << m.caption(r);
    return names;
  };
  const QStringList asc = sqlOrder(false), desc = sqlOrder(true);
  ASSERT_EQ(asc.size(), 9);
  EXPECT_EQ(asc.mid(0, 7),
            QStringList({"Pacman", "Mario", "Kirby", "Battletoads", "Zelda", "Tetris", "Contra"}));
  EXPECT_EQ(desc.mid(0, 7),
            QStringList({"Zelda", "Battletoads", "Kirby", "Mario", "Pacman", "Tetris", "Contra"}));
  // A missing and an empty date are both "no date", always last.
  for (const QStringList& l : {asc, desc}) {
    // The two undated games may come in either order, so they are sorted before the comparison.
    QStringList last = l.mid(7);
    last.sort();
    EXPECT_EQ(last, QStringList({"Dig Dug", "Galaga"}));
  }

  // The typed comparison gives the same order.
  GameListModel m;
  m.reset(listQuery(true, QStringLiteral("< 38"), QStringLiteral("[games_7z].[id]")), GameListOptions());
  for (bool d : {false, true}) {
    std::vector<int> rows(m.rowCount());
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return m.lessThan(a, b, GameColumn::Date, d); });
    QStringList names;
    for (int r : rows) names << m.caption(r);
    EXPECT_EQ(names.mid(0, 7), (d ? desc : asc).mid(0, 7));
  }
  // The scalar key is the ascending order.
  EXPECT_LT(m.sortKey(7, GameColumn::Date).toLongLong(), m.sortKey(4, GameColumn::Date).toLongLong());  // 1990 < 12.1994
  EXPECT_LT(m.sortKey(5, GameColumn::Date).toLongLong(), m.sortKey(1, GameColumn::Date).toLongLong());  // expected < cancelled
}

TEST_F(GameListModelTest, ColumnOrderByRunsOnTheDatabase) {
  // Every ORDER BY text of both views is valid SQL on the real tables.
  for (bool archive : {true, false})
    for (int c = 0; c <= static_cast<int>(GameColumn::Music); ++c)
      for (bool myRate : {false, true}) {
        // Covers every column up to Music, both views and both rating sources, all descending. An
        // empty text means the column has no SQL order and is skipped.
        const QString ob = GameListModel::OrderBy(static_cast<GameColumn>(c), archive, myRate, true);
        if (ob.isEmpty()) continue;
        EXPECT_NO_THROW(listQuery(archive, QStringLiteral("< 38"), ob)) << s(ob);
      }
  GameListModel m;
  GameListOptions o;
  o.archiveView = false;
  m.reset(listQuery(false, QStringLiteral("= 1"), GameListModel::OrderBy(GameColumn::Prg, false, false, true)), o);
  // Descending by PRG the 256 KB file leads. Descending by name, "Zelda (U).nes" is last
  // alphabetically and so comes first.
  EXPECT_EQ(s(m.caption(0)), "Battletoads (UNIF).unf");
  m.reset(listQuery(false, QStringLiteral("= 1"), GameListModel::OrderBy(GameColumn::Name, false, false, true)), o);
  EXPECT_EQ(s(m.caption(0)), "Zelda (U).nes");
  EXPECT_EQ(s(GameListModel::WidthKey(GameColumn::Date)), "ColWidthYear");
  EXPECT_TRUE(GameListModel::WidthKey(GameColumn::Rate).isEmpty());
}

TEST_F(GameListModelTest, SwapIsOneReset) {
  GameListModel m;
  ResetCounter resets(&m);
  EXPECT_EQ(m.rowCount(), 0);
  const auto all = listQuery(true, QStringLiteral("< 38"), QStringLiteral("[games_7z].[name]"));
  // Each setTable produces exactly one begin/end reset pair.
  m.setTable(all);
  EXPECT_EQ(resets.about, 1);
  EXPECT_EQ(resets.done, 1);
  EXPECT_EQ(m.rowCount(), 9);
  EXPECT_EQ(m.table(), all);
  m.setTable(listQuery(true, QStringLiteral("= 2"), QStringLiteral("[games_7z].[name]")));
  EXPECT_EQ(resets.done, 2);
  EXPECT_EQ(m.rowCount(), 1);
  EXPECT_EQ(s(m.caption(0)), "Mario");
  // The table of another view does not fit: no rows rather than wrong ones.
  m.setTable(listQuery(false, QStringLiteral("< 38"), QStringLiteral("[games].[name]")));
  EXPECT_EQ(m.rowCount(), 0);
  GameListOptions o;
  o.archiveView = false;
  m.reset(listQuery(false, QStringLiteral("< 38"), QStringLiteral("[games].[name]")), o);
  EXPECT_EQ(resets.done, 4);
  EXPECT_EQ(m.rowCount(), 10);
  // The result table the list keeps is not touched by a refill elsewhere.
  const ResultTablePtr kept = m.table();
  m.setTable(nullptr);
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(kept->rowCount(), 10);
}

TEST_F(GameListModelTest, RowStylesComeFromTheHookOncePerRow) {
  GameListModel m;
  GameListOptions o;
  o.archiveView = false;
  o.platform = 1;
  m.reset(listQuery(false, QStringLiteral("= 1"), QStringLiteral("[games].[id]")), o);
  int calls = 0;
  QStringList seenMappers;
  m.setRowStyleHook([&](const ListRowInfo& i) {
    ++calls;
    seenMappers << i.mapperText;
    ListRowStyle st;
    if (i.caption.contains(QStringLiteral(".fds"))) st.color = Qt::red;
    if (i.rec.l) st.bold = true;
    EXPECT_FALSE(i.fileList);
    return st;
  });
  // Row 2 is Battletoads.fds, which is red but not bold because runs is 0. Row 0 is Zelda, started
  // twice, so it is bold in every column. Row 1 gets no style, so its foreground is invalid.
  EXPECT_EQ(m.data(m.index(2, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
  EXPECT_FALSE(m.data(m.index(2, 0), Qt::FontRole).isValid());
  EXPECT_TRUE(m.data(m.index(0, 3), Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(m.data(m.index(1, 0), Qt::ForegroundRole).isValid());
  m.data(m.index(2, 5), Qt::ForegroundRole);
  // Rows 2, 0 and 1 each call the hook once. The second query for row 2 in column 5 reuses the
  // cached style, which gives three calls in the order FDS, [1], [2].
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(seenMappers, QStringList({"FDS", "[1] ", "[2] "}));
  int changed = 0;
  QObject::connect(&m, &QAbstractItemModel::dataChanged, &m, [&] { ++changed; });
  // One dataChanged signal covers the whole refresh, and the cache is cleared, so the next query
  // for row 2 calls the hook again.
  m.refreshRowStyles();
  EXPECT_EQ(changed, 1);
  m.data(m.index(2, 0), Qt::ForegroundRole);
  EXPECT_EQ(calls, 4);
}

TEST_F(GameListModelTest, TypeAheadWrapsAndDrivesTheView) {
  GameListModel m;
  m.setTable(listQuery(true, QStringLiteral("< 38"), QStringLiteral("[games_7z].[name]")));
  // Battletoads, Contra, Dig Dug, Galaga, Kirby, Mario, Pacman, Tetris, Zelda
  EXPECT_EQ(m.findRow(QStringLiteral("ga"), 0, false), 3);
  EXPECT_EQ(m.findRow(QStringLiteral("BA"), 4, true), 0);
  EXPECT_EQ(m.findRow(QStringLiteral("ba"), 4, false), -1);
  EXPECT_EQ(m.findRow(QStringLiteral("x"), 2, true), -1);

  QTableView view;
  view.setModel(&m);
  view.resize(600, 300);
  view.show();
  // The search starts from Mario at row 5, so "co" has to wrap past the end to reach Contra at row
  // 1.
  view.setCurrentIndex(m.index(5, 0));
  view.keyboardSearch(QStringLiteral("co"));
  EXPECT_EQ(view.currentIndex().row(), 1);
  // Painting asks for every role of the visible cells.
  EXPECT_FALSE(view.grab().isNull());
}

TEST_F(GameListModelTest, FileListOfOneGame) {
  FileListModel m;
  ResetCounter resets(&m);
  TListRec game;
  game.id = QStringLiteral("3");
  game.b = true;
  game.one = true;
  // In the expected SQL, the unary plus on platform keeps SQLite from using that term for an index
  // lookup, and the plan checks below expect the id_z7 index for every offered order.
  const QString sql = FileListModel::FilesSQL(1, game.id, true, QString());
  EXPECT_EQ(s(sql),
            "SELECT name,platform,size,info,fav,id_z7,rate,runs FROM games WHERE +platform = 1 AND id_z7 = 3 ORDER BY ");
  // The game's rows are found through the archive id, for every order the
  // file list offers, never by reading all the platform's files.
  for (const FileColumn c : {FileColumn::Name, FileColumn::Size, FileColumn::Mapper, FileColumn::Rate}) {
    const auto plan = MainDB->query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql + FileListModel::OrderBy(c, false));
    QStringList steps;
    // The last column of an EXPLAIN QUERY PLAN row is its detail text, which names the index used.
    for (int i = 0; i < plan->rowCount(); ++i) steps << plan->text(i, plan->columnCount() - 1);
    EXPECT_TRUE(steps.join('\n').contains(QStringLiteral("USING INDEX idx_games_z7_platform (id_z7=?")))
        << s(steps.join('\n'));
  }
  FileListOptions o;
  o.platform = 1;
  // Descending by size puts the UNIF file (262208 bytes) before the FDS file (65500 bytes).
  // Without showByte, Size reads just 256.06 KB.
  m.reset(MainDB->query(sql + FileListModel::OrderBy(FileColumn::Size, true)), o, game);
  EXPECT_EQ(resets.done, 1);
  ASSERT_EQ(m.rowCount(), 2);
  EXPECT_EQ(headers(m), QStringList({"Name", "Mapper", "PRG", "CHR", "Size", "Rate", ""}));
  EXPECT_EQ(s(m.caption(0)), "Battletoads (UNIF).unf");
  EXPECT_EQ(s(m.cellText(0, FileColumn::Mapper)), "NES-AOROM");
  EXPECT_EQ(s(m.cellText(1, FileColumn::Mapper)), "FDS");
  EXPECT_EQ(s(m.cellText(0, FileColumn::Prg)), "256");
  EXPECT_EQ(s(m.cellText(0, FileColumn::Size)), "256.06 KB");
  EXPECT_EQ(m.sortKey(0, FileColumn::Size).toLongLong(), 262208);
  EXPECT_TRUE(m.lessThan(1, 0, FileColumn::Size, false));
  // rec takes id, b and one from the game that was passed in, while l comes from each file's runs:
  // the UNIF file was run once and the FDS file never.
  const TListRec r = m.rec(0);
  EXPECT_EQ(s(r.id), "3");
  EXPECT_TRUE(r.b);
  EXPECT_TRUE(r.one);
  EXPECT_TRUE(r.l);
  EXPECT_FALSE(m.rec(1).l);
  // In the file list the hook sees fileList true and the game's b flag, so only the FDS row at row
  // 1 turns bold.
  m.setRowStyleHook([](const ListRowInfo& i) {
    ListRowStyle st;
    st.bold = i.fileList && i.rec.b && i.mapperText == QLatin1String("FDS");
    return st;
  });
  EXPECT_FALSE(m.data(m.index(0, 0), Qt::FontRole).isValid());
  EXPECT_TRUE(m.data(m.index(1, 0), Qt::FontRole).value<QFont>().bold());
  // An empty hook removes row styling.
  m.setRowStyleHook({});

  // Another platform: no NES columns; a MAME game shows its file column.
  o.platform = 3;
  // Platform 3 with false as the third argument builds a query without size, so the Size cell is
  // empty.
  m.reset(MainDB->query(FileListModel::FilesSQL(3, QStringLiteral("4"), false, QString()) + QStringLiteral("name")), o,
          TListRec());
  EXPECT_EQ(headers(m), QStringList({"Name", "Size", "Rate", ""}));
  EXPECT_EQ(m.rowCount(), 1);
  EXPECT_EQ(s(m.cellText(0, FileColumn::Size)), "");  // size left out of the query
  // setOptions keeps the table and only changes the columns. Platform 23 adds the File column.
  o.platform = 23;
  m.setOptions(o);
  EXPECT_EQ(headers(m), QStringList({"Name", "File", "Size", "Rate", ""}));

  // The file half of the list's search narrows the files.
  const QString filter = SearchSQL(QStringLiteral("unif"), {QStringLiteral("[games].[name]")}).inlined();
  m.reset(MainDB->query(FileListModel::FilesSQL(1, QStringLiteral("3"), true, filter) + QStringLiteral("name")), o,
          game);
  EXPECT_EQ(m.rowCount(), 1);
  // A game id that is not a number matches no file.
  m.setTable(MainDB->query(FileListModel::FilesSQL(1, QStringLiteral("3 OR 1=1"), true, QString()) +
                           QStringLiteral("name")));
  EXPECT_EQ(m.rowCount(), 0);
  // Checks that every FileColumn with an ORDER BY text runs on the real table.
  for (int c = 0; c <= static_cast<int>(FileColumn::Fav); ++c) {
    const QString ob = FileListModel::OrderBy(static_cast<FileColumn>(c), false);
    if (ob.isEmpty()) continue;
    EXPECT_NO_THROW(MainDB->query(FileListModel::FilesSQL(1, QStringLiteral("3"), true, QString()) + ob)) << s(ob);
  }
}
