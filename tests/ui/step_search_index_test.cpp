// The names index of step search on lists long enough to be indexed and
// searched on several threads: for every text of a typed sequence (each key
// narrowing the rows of the one before, then texts that do not narrow) the
// rows kept are those a plain test of every row with the search condition
// keeps, in the list's order, whether the index works on one thread or on
// several.
#include "ui/game_list/step_search_index.h"

#include <QMultiHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/database.h"
#include "core/filter_sql.h"

using namespace kv;

namespace {

constexpr int kIndexGames = 20000;

// Games with Latin and Cyrillic names, some without a name; files spread
// over them, some on another platform than their game, some of games that
// are not in the list.
void fill(Database& db) {
  db.exec(QStringLiteral("CREATE TABLE g(id INTEGER PRIMARY KEY, name, platform)"));
  db.exec(QStringLiteral("CREATE TABLE f(id INTEGER PRIMARY KEY, game, name, platform)"));
  const char* const words[] = {"Super", "Mario", "Kart", "Bros", "Zelda", "Контра", "Ёжик", "Game", "Quest", "mar"};
  db.BeginTrans();
  for (int i = 1; i <= kIndexGames; ++i) {
    QString name = QString::fromUtf8(words[i % 10]) + QLatin1Char(' ') + QString::fromUtf8(words[(i / 10) % 10]) +
                   QLatin1Char(' ') + QString::number(i % 997);
    const QVariant v = i % 211 == 0 ? QVariant() : QVariant(name);
    db.exec(QStringLiteral("INSERT INTO g(id,name,platform) VALUES(?,?,?)"), {i, v, 1 + i % 5});
    for (int k = 0; k < i % 4; ++k) {
      const QString file = QString::fromUtf8(words[(i + k * 3) % 10]) + QStringLiteral(" (%1).nes").arg(k);
      const int platform = (i + k) % 97 == 0 ? 9 : 1 + i % 5;
      db.exec(QStringLiteral("INSERT INTO f(game,name,platform) VALUES(?,?,?)"), {i, file, platform});
    }
  }
  for (int i = 0; i < 50; ++i)
    db.exec(QStringLiteral("INSERT INTO f(game,name,platform) VALUES(?,'Mario orphan.nes',1)"), {kIndexGames + 1 + i});
  db.CommitTrans();
}

// The ids (column 3) of a table's rows, in order.
std::vector<qint64> ids(const ResultTable& t) {
  std::vector<qint64> out;
  for (int r = 0; r < t.rowCount(); ++r) out.push_back(t.integer(r, 3));
  return out;
}

SearchMatcher::Name nameOf(const ResultTable& t, int row, int col, std::vector<QByteArray>& keep) {
  const QByteArrayView utf8 = t.utf8(row, col);
  keep.push_back(SearchMatcher::LowerName(utf8));
  return {utf8, keep.back()};
}

// Every row of base tested on its own, without an index.
std::vector<qint64> plainSearch(const ResultTable& base, bool archive, const ResultTable& names, const QString& text) {
  const SearchMatcher matcher(text);
  QMultiHash<qint64, int> byId;
  for (int i = names.rowCount() - 1; i >= 0; --i) byId.insert(names.integer(i, 0), i);
  std::vector<qint64> out;
  for (int r = 0; r < base.rowCount(); ++r) {
    std::vector<QByteArray> keep;
    keep.reserve(64);
    const SearchMatcher::Name own = nameOf(base, r, 0, keep);
    const qint64 id = base.integer(r, 3);
    std::vector<SearchMatcher::Name> others;
    for (auto it = byId.constFind(id); it != byId.constEnd() && it.key() == id; ++it) {
      if (archive && names.columnCount() > 2 && names.integer(*it, 2) != base.integer(r, 1)) continue;
      others.push_back(nameOf(names, *it, 1, keep));
    }
    bool kept;
    if (archive)
      kept = matcher.isEmpty() || matcher.matchesAny(own, others.data(), static_cast<int>(others.size()));
    else
      kept = matcher.isEmpty() || matcher.matches(others.empty() ? SearchMatcher::Name{} : others.front(), own);
    if (kept) out.push_back(id);
  }
  return out;
}

}  // namespace

TEST(StepSearchIndex, OneThreadAndSeveralKeepWhatAPlainTestKeeps) {
  QTemporaryDir dir;
  Database db(dir.filePath(QStringLiteral("names.db")));
  fill(db);
  // The list: columns name, platform, (unused), id, as the game list's
  // result has them, in name order.
  const ResultTablePtr games = db.query(QStringLiteral("SELECT name, platform, 0, id FROM g ORDER BY name, id"));
  const struct {
    const char* what;
    ResultTablePtr base;
    bool archive;
    ResultTablePtr names;
  } lists[] = {
      {"games with their files and platforms", games, true,
       db.query(QStringLiteral("SELECT game, name, platform FROM f ORDER BY id"))},
      {"games with their files", games, true, db.query(QStringLiteral("SELECT game, name FROM f ORDER BY id"))},
      {"files with their games", db.query(QStringLiteral("SELECT name, platform, 0, game FROM f ORDER BY name, id")),
       false, db.query(QStringLiteral("SELECT id, name FROM g"))},
  };
  ASSERT_EQ(games->rowCount(), kIndexGames);
  ASSERT_GT(lists[2].base->rowCount(), 25000);
  const QString texts[] = {QStringLiteral("m"),        QStringLiteral("ma"),           QStringLiteral("mar"),
                           QStringLiteral("mari"),     QStringLiteral("mario"),        QStringLiteral("mario k"),
                           QStringLiteral("mario kx"), QStringLiteral("конт"),         QStringLiteral("КОНТРА 1"),
                           QStringLiteral("ёж"),       QStringLiteral("mario -kart"),  QStringLiteral("zelda;конт -3"),
                           QStringLiteral("g_me 2*5"), QStringLiteral("(1).nes"),      QStringLiteral(""),
                           QStringLiteral("bros"),     QStringLiteral("bros q")};
  for (const auto& list : lists) {
    const StepSearchIndex one(list.base, list.archive, list.names, 1);
    const StepSearchIndex several(list.base, list.archive, list.names, 8);
    int found = 0;
    for (const QString& text : texts) {
      const std::vector<qint64> expected = plainSearch(*list.base, list.archive, *list.names, text);
      EXPECT_EQ(ids(*one.filter(text)), expected) << list.what << " '" << text.toStdString() << "' on one thread";
      EXPECT_EQ(ids(*several.filter(text)), expected) << list.what << " '" << text.toStdString() << "' on several";
      found += !expected.empty() && expected.size() < static_cast<size_t>(list.base->rowCount());
    }
    // The texts keep some rows and leave others out: the comparison can fail.
    EXPECT_GE(found, 10) << list.what;
  }
}
