// The catalogue fill: the in-memory lookup against SQLite's own LIKE and the
// two catalogue queries, and the fill rules (complete games, offline, kept
// values, genre and screenshot limits, back-cover regions, malformed rows).
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/http_client.h"
#include "support/https_fixture.h"
#include "support/test_app.h"
#include "workers/catalog_fill.h"
#include "workers/download_pool.h"
#include "workers/sync_test_support.h"

using namespace kv;
using namespace kv::test;

namespace {

// SqlLikeMatch must give SQLite's own LIKE result for every pattern and text pair. The grid covers
// empty patterns and texts, a lone % or _, a doubled %, anchored prefixes and suffixes, and ASCII
// case (abc against ABC). It also includes non-ASCII letters, whose case SQLite's built-in LIKE
// does not fold.
TEST(SqlLikeMatchTest, AgreesWithSqlite) {
  // An in-memory database supplies SQLite's LIKE as the reference without any file on disk.
  Database db(QStringLiteral(":memory:"));
  const QStringList patterns = {"%c%ntra%", "%1942%", "", "%", "_", "a_c", "%ab%c", "%%", "%zelda", "abc%",
                                "%ńö%", "%a_b%", "%super%mari%"};
  const QStringList texts = {"contra", "super contra", "1942", "", "a", "abc", "aXc", "ABC", "abxabyc", "the legend of zelda",
                             "zelda ii", "ńöx", "a-b", "super mario bros.", "cntra", "ccontra"};
  for (const QString& p : patterns)
    for (const QString& t : texts)
      EXPECT_EQ(SqlLikeMatch(p, t), db.scalar("SELECT ? LIKE ?", {t, p}).toInt() == 1)
          << p.toStdString() << " / " << t.toStdString();
}

class CatalogFillTest : public ::testing::Test {
 protected:
  // Each test starts online, with no proxy and no abort, and with a fresh main database in the
  // temporary app folder. Feedback goes to the recording sink so that log lines can be checked.
  void SetUp() override {
    setFeedbackSink(&sink);
    AllowHttpTransfers();
    ProxyOn = false;
    ApplyProxySettings({});
    app.openMainDB();
    // Online has to be set: offline the fill neither fills nor queues anything (see
    // OfflineNothingIsFilledOrQueued).
    HeartBeat.Online = true;
    AbortFlag = false;
  }
  void TearDown() override {
    // Downloads still running on the last job are awaited before the sink is detached and the
    // server and app folder go away.
    if (job) waitUntil([&] { return job->runningTasks() == 0; }, 30000);
    setFeedbackSink(nullptr);
    HeartBeat.Online = false;
  }
  // Inserts one catalogue row. pos and posb hold region lists and scr the screenshot count as
  // text, so a malformed count such as "abc" can be stored. platform defaults to 1, the platform
  // that makeFill begins.
  void addRow(const QString& name, const QString& year, const QString& publisher, const QString& folder,
              const QString& pos, const QString& scr, const QString& posb, const QString& genre, const QString& players,
              double rate, const QString& mus, int platform = 1) {
    MainDB->exec("INSERT INTO gamesdb(name,platform,year,publisher,folder,pos,scr,posb,genre,players,rate,mus) "
                 "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
                 {name, platform, year, publisher, folder, pos, scr, posb, genre, players, rate, mus});
  }
  // Each call makes a new DownloadJob and replaces the member, so fetched() and TearDown follow
  // only the latest fill's tasks. The platform's image and music URLs point at the fixture server.
  // bEmpty is false unless asked, so the platform counts as one that already had games.
  std::unique_ptr<CatalogFill> makeFill(const CatalogFillOptions& o, bool empty = false) {
    job = std::make_shared<DownloadJob>();
    auto f = std::make_unique<CatalogFill>(o, job);
    CatalogPlatform p;
    p.id = 1;
    p.code = "NES";
    p.sUrlImg = server.url("/img/base/NES/");
    p.sUrlMus = server.url("/music/NES/");
    p.sFldMus = app.path() + "MUSIC/NES/";
    p.bEmpty = empty;
    f->beginPlatform(p);
    return f;
  }
  // URL paths the fill asked for, once its tasks have ended.
  QStringList fetched() {
    // Requests accumulate on the server across fills until clearRequests. They are sorted so that
    // the order in which parallel downloads arrive does not matter.
    EXPECT_TRUE(waitUntil([&] { return job->runningTasks() == 0; }, 30000));
    QStringList paths;
    for (const auto& r : server.requests()) paths << r.path;
    paths.sort();
    return paths;
  }

  TempAppDir app;
  ScopedTestCa ca;
  HttpsFixture server;
  RecordingSink sink;
  // Shared with the fill, which queues its downloads on it.
  std::shared_ptr<DownloadJob> job;
};

// After TitlesMatch filters both, the index lookup must give exactly the names of two LIKE
// queries. The first runs on the lower-cased name; the second runs on the name with spaces,
// hyphens, apostrophes, dots, colons and slashes removed. The names are near-twins: leading
// articles, Roman against Arabic numbers, punctuation, and Cyrillic in both cases.
TEST_F(CatalogFillTest, TheIndexGivesWhatTheTwoQueriesAndTheTitleMatchGive) {
  const QStringList names = {"The Legend of Zelda", "Legend of Zelda, The", "Zelda II - The Adventure of Link",
                             "Contra", "Super Contra", "Contra (Japan)", "Final Fantasy III", "Final Fantasy 3",
                             "Street Fighter II Turbo", "Mega Man 2", "Mega-Man II", "Dr. Mario", "Dr Mario",
                             "Ninja Gaiden: Episode II", "Castlevania", "КОНТРА", "контра", "1942", "Kid's Game",
                             "Kids Game"};
  for (const QString& n : names) addRow(n, "", "", "", "", "0", "", "", "", 0, "0");
  // Both the index load and the SQL keep to platform 1, so this row must never appear.
  addRow("Contra", "", "", "", "", "0", "", "", "", 0, "0", 2);  // another platform
  const QStringList titles = {"Legend of Zelda, The (U)", "The Legend of Zelda", "Contra (U) [!]", "Contra",
                              "Final Fantasy 3", "Mega Man II", "Megaman 2", "Dr.Mario", "Dr Mario (E)",
                              "Ninja Gaiden - Episode 2", "КОНТРА", "Контра (R)", "1942", "Kids' Game", "Unknown Game",
                              "(Proto) Contra"};
  // Every check runs once with brackets counted and once with them ignored, since load and
  // TitlesMatch both take the setting.
  for (bool brackets : {false, true}) {
    CatalogIndex index;
    index.load(*MainDB, 1, brackets);
    for (const QString& title : titles) {
      // One LIKE pattern feeds both SQL queries, so they differ only in the column expression.
      const QString pattern = LikePattern(title, 1);
      const auto viaSql = [&](const QString& column) {
        QStringList out;
        // ORDER BY name makes the lists comparable element by element, so the index must also give
        // its candidates in name order.
        const auto t = MainDB->query("SELECT name FROM gamesdb WHERE " + column +
                                         " LIKE ? AND platform = 1 ORDER BY name",
                                     {pattern});
        for (int r = 0; r < t->rowCount(); ++r)
          if (TitlesMatch(title, t->text(r, 0), brackets, 1)) out << t->text(r, 0);
        return out;
      };
      const auto viaIndex = [&](bool stripped) {
        QStringList out;
        for (int i : index.lookup(title, stripped))
          if (TitlesMatch(title, index.row(i).name, brackets, 1)) out << index.row(i).name;
        return out;
      };
      EXPECT_EQ(viaIndex(false), viaSql("LOWER(name)")) << title.toStdString() << " brackets " << brackets;
      // stripped=true corresponds to this REPLACE chain; '''' is the SQL-escaped single quote.
      EXPECT_EQ(viaIndex(true),
                viaSql("REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(LOWER(name),' ',''),'-',''),'''',''),'.',''),"
                       "':',''),'/','')"))
          << title.toStdString() << " stripped, brackets " << brackets;
    }
  }
}

// The walk compares a game with a row through the texts and keys worked out
// once; that must decide as TitlesMatch does, for every row and not only for
// the candidates of a lookup.
TEST_F(CatalogFillTest, TheIndexComparesTitlesAsTitlesMatchDoes) {
  const QStringList names = {"The Legend of Zelda", "Legend of Zelda, The", "Contra (Japan)", "Super Contra",
                             "  Final Fantasy 3 ", "Mega-Man II", "КОНТРА", "контра (R)", "1942", "Kid's Game",
                             "Ёжик", "[b] Dr. Mario", "(Proto)"};
  for (const QString& n : names) addRow(n, "", "", "", "", "0", "", "", "", 0, "0");
  const QStringList titles = {"Legend of Zelda, The (U)", "Contra", "contra (u)", "Final Fantasy III", "Mega Man 2",
                              "Контра", "КОНТРА (R)", "1942", "Kids Game", "Ёжик (R)", "Dr Mario", "", "(Proto)"};
  for (bool brackets : {false, true}) {
    CatalogIndex index;
    index.load(*MainDB, 1, brackets);
    // Every row of the platform is loaded, including the padded name, the bracket-only name and
    // the case twins; none is merged or dropped.
    ASSERT_EQ(index.rowCount(), names.size());
    for (const QString& title : titles) {
      // A probe holds the title's texts and keys worked out once. Looking up by probe must give
      // what looking up by title gives, including for the empty title.
      const CatalogIndex::Probe probe = index.probe(title);
      EXPECT_EQ(index.lookup(probe, false), index.lookup(title, false)) << title.toStdString();
      EXPECT_EQ(index.lookup(probe, true), index.lookup(title, true)) << title.toStdString();
      for (int i = 0; i < index.rowCount(); ++i)
        EXPECT_EQ(index.names(probe, i), TitlesMatch(title, index.row(i).name, brackets, 1))
            << title.toStdString() << " / " << index.row(i).name.toStdString() << " brackets " << brackets;
    }
  }
}

// The game already has year, publisher, genre, players and rate, and the cover and music it wants
// exist locally. So no lookup is made, the index is never loaded and no download starts.
TEST_F(CatalogFillTest, ACompleteGameIsNotLookedUp) {
  addRow("Contra", "1988", "Konami", "contra", "US", "3", "US", "Action", "2", 4.0, "1");
  writeBytes(app.path() + "IMAGES/BASE/NES/Contra/POS.jpg", "c");
  writeBytes(app.path() + "MUSIC/NES/Contra.nsf", "m");
  CatalogFillOptions o;
  o.bPos = o.bMus = true;
  auto fill = makeFill(o);
  // CatalogGame fields in order: name, year, publisher, genre, players, rate.
  CatalogGame g{"Contra", "1988", "Konami", "Action", "2", 4.0};
  fill->fill().GamePos = 1;
  fill->fill().GameMus = 1;
  fill->LookupCatalogData(g);
  EXPECT_EQ(fill->lookups(), 0);
  EXPECT_FALSE(fill->index().isLoaded());
  EXPECT_EQ(job->startedTasks(), 0);
  // Even without a lookup, the flags put into fill() come out as the pending update.
  EXPECT_EQ(fill->fill().PendingSetList.text(), ",mus = 1,pos = 1");

  // The same game without its music is looked up.
  QFile::remove(app.path() + "MUSIC/NES/Contra.nsf");
  fill->fill().GameMus = 0;
  fill->LookupCatalogData(g);
  EXPECT_EQ(fill->lookups(), 1);
  EXPECT_EQ(fetched(), QStringList{"/music/NES/contra.nsf"});
}

TEST_F(CatalogFillTest, ACompleteGameWithEverythingItWantsIsNotLookedUp) {
  addRow("Contra", "1988", "Konami", "contra", "US", "3", "US", "Action", "2", 4.0, "1");
  writeBytes(app.path() + "IMAGES/BASE/NES/Contra/POS.jpg", "c");
  struct Case {
    const char* what;
    bool pos, mus;
    CatalogGame game;
    int lookups;
  } cases[] = {
      {"downloads off, all data", false, false, {"Contra", "1988", "Konami", "Action", "2", 4.0}, 0},
      {"cover wanted and here", true, false, {"Contra", "1988", "Konami", "Action", "2", 4.0}, 0},
      {"no rating", false, false, {"Contra", "1988", "Konami", "Action", "2", 0.0}, 1},
      {"no players", false, false, {"Contra", "1988", "Konami", "Action", "", 4.0}, 1},
      // Last: its download is awaited below through the last fill's job.
      {"music wanted and missing", false, true, {"Contra", "1988", "Konami", "Action", "2", 4.0}, 1},
  };
  // Each case gets its own fill and job. A missing rating or player count alone is enough to
  // trigger a lookup.
  for (auto& c : cases) {
    CatalogFillOptions o;
    o.bPos = c.pos;
    o.bMus = c.mus;
    auto fill = makeFill(o);
    CatalogGame g = c.game;
    fill->LookupCatalogData(g);
    EXPECT_EQ(fill->lookups(), c.lookups) << c.what;
    // What a lookup would give, the game already had.
    if (c.lookups == 1 && !c.mus) EXPECT_EQ(g.sPlayers + "|" + QString::number(g.dRate), "2|4") << c.what;
  }
  // The server keeps requests from every case, so this single path also proves the earlier cases
  // fetched nothing.
  EXPECT_EQ(fetched(), QStringList{"/music/NES/contra.nsf"});
}

// The user's art and music count whatever the letter case of their names:
// nothing that is there is fetched again beside it under the program's name.
TEST_F(CatalogFillTest, TheUsersFilesInAnyCaseAreNotFetchedAgain) {
  addRow("Contra", "1988", "Konami", "contra", "US", "3", "US", "Action", "2", 4.0, "1");
  const struct {
    const char* what;
    const char* file;  // under the app folder
    bool pos, posBack, scr, mus;
  } cases[] = {
      {"cover", "IMAGES/BASE/NES/Contra/pos.JPG", true, false, false, false},
      {"cover in a folder of other case", "IMAGES/BASE/NES/CONTRA/POS.jpg", true, false, false, false},
      {"back cover", "IMAGES/BASE/NES/Contra/Pos_Back.JPG", false, true, false, false},
      {"first screenshot", "IMAGES/BASE/NES/Contra/0.JPG", false, false, true, false},
      {"music", "MUSIC/NES/CONTRA.NSF", false, false, false, true},
      {"music in the other kind", "MUSIC/NES/Contra.NSFE", false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders are cleared each time so that only this case's file exists.
    QDir(app.path() + "IMAGES").removeRecursively();
    QDir(app.path() + "MUSIC").removeRecursively();
    writeBytes(app.path() + QLatin1String(c.file), "mine");
    CatalogFillOptions o;
    o.bPos = c.pos;
    o.bPosBack = c.posBack;
    o.bScr = c.scr;
    o.bMus = c.mus;
    auto fill = makeFill(o);
    CatalogGame g{"Contra", "1988", "Konami", "Action", "2", 4.0};
    fill->LookupCatalogData(g);
    EXPECT_EQ(fill->lookups(), 0);
    // Tasks are allowed to settle first, so a download queued late would still show in
    // startedTasks.
    EXPECT_TRUE(waitUntil([&] { return job->runningTasks() == 0; }, 30000));
    EXPECT_EQ(job->startedTasks(), 0);
  }
  EXPECT_EQ(fetched(), QStringList{});
}

TEST_F(CatalogFillTest, OfflineNothingIsFilledOrQueued) {
  addRow("Contra", "1988", "Konami", "contra", "US", "3", "US", "Action", "2", 4.0, "1");
  HeartBeat.Online = false;
  CatalogFillOptions o;
  o.bPos = o.bMus = o.bScr = o.bPosBack = true;
  auto fill = makeFill(o);
  // Only the name is known, so online this game would need every field and file; offline it gets
  // none.
  CatalogGame g{"Contra"};
  fill->LookupCatalogData(g);
  EXPECT_TRUE(fill->fill().PendingSetList.isEmpty());
  EXPECT_TRUE(g.sYear.isEmpty());
  EXPECT_EQ(fill->lookups(), 0);
  EXPECT_EQ(job->startedTasks(), 0);
}

// The row's year 1988 differs from the game's 1987. The game keeps its own year, so no year
// appears in the pending update. The genre list "Action, Shooter, Shoot-'Em-Up" is cut to
// iGenreNum=2 items, giving "Action, Shooter". The rate 4.0 is written as irate=4.00.
TEST_F(CatalogFillTest, RecordedValuesStayAndTheGenreIsCut) {
  addRow("Contra", "1988", "Konami", "contra", "", "0", "", "Action, Shooter, Shoot-'Em-Up", "2", 4.0, "0");
  CatalogFillOptions o;
  o.bGenre = true;
  o.iGenreNum = 2;
  auto fill = makeFill(o);
  CatalogGame g{"Contra", "1987"};
  fill->LookupCatalogData(g);
  // bCatch marks that a catalogue row matched the game.
  EXPECT_TRUE(fill->bCatch);
  EXPECT_EQ(g.sYear, "1987");
  EXPECT_EQ(g.sGenre, "Action, Shooter");
  EXPECT_EQ(fill->fill().PendingSetList.text(), ",publisher='Konami',genre='Action, Shooter',players='2',irate=4.00");
  EXPECT_EQ(job->counter(kCountInfo), 1);
  EXPECT_EQ(job->startedTasks(), 0);
  // The platform had games: the filled information is logged.
  EXPECT_TRUE(sink.logLines.join('\n').contains("NES> [Contra] information [1988,Konami,Action, Shooter,2,4.00]"));
}

// The row lists 10 screenshots and the limit is 6, so indices 0 to 5 are candidates. Files 1 and 4
// are already there, which leaves 0, 2, 3 and 5 to fetch from the row's folder.
TEST_F(CatalogFillTest, ScreenshotsUpToTheLimitAndOnlyMissingOnes) {
  addRow("Contra", "", "", "contra", "", "10", "", "", "", 0, "0");
  writeBytes(app.path() + "IMAGES/BASE/NES/Contra/1.jpg", "mine");
  writeBytes(app.path() + "IMAGES/BASE/NES/Contra/4.jpg", "mine");
  CatalogFillOptions o;
  o.bScr = true;
  o.bScrLimit = true;
  o.iScrNum = 6;
  auto fill = makeFill(o);
  CatalogGame g{"Contra"};
  fill->LookupCatalogData(g);
  EXPECT_EQ(fetched(), (QStringList{"/img/base/NES/contra/0.jpg", "/img/base/NES/contra/2.jpg",
                                    "/img/base/NES/contra/3.jpg", "/img/base/NES/contra/5.jpg"}));
}

// The catalogues keep a screenshot count in eight signed bits: a count
// above 127 queues none; one up to it queues as many as the limit lets by.
TEST_F(CatalogFillTest, QueuedScreenshotsFollowTheCountAndTheLimit) {
  struct Case {
    int count;
    bool limit;
    int limitNum;
    int queued;
  };
  // Count 0 queues nothing; 3 without a limit queues 3; 127 with limit 2 queues 2; 128 and 200
  // exceed the signed range and queue none.
  const Case cases[] = {{0, false, 0, 0}, {3, false, 0, 3}, {127, true, 2, 2}, {128, true, 2, 0}, {200, false, 0, 0}};
  // QueueScreenshots is called directly without a fill, so the job is made here and shared by
  // every case.
  job = std::make_shared<DownloadJob>();
  for (const Case& c : cases) {
    CatalogFillOptions o;
    o.bScrLimit = c.limit;
    o.iScrNum = c.limitNum;
    // Each count gets its own folder and URL, so the cases' downloads cannot collide.
    const QString folder = app.path() + QStringLiteral("IMAGES/BASE/NES/Game%1/").arg(c.count);
    QDir().mkpath(folder);
    EXPECT_EQ(QueueScreenshots(server.url(QStringLiteral("/img/base/NES/game%1/").arg(c.count)), folder, c.count, o,
                               QStringLiteral("Game"), 1, job),
              c.queued)
        << c.count;
  }
  EXPECT_EQ(fetched(), (QStringList{"/img/base/NES/game127/0.jpg", "/img/base/NES/game127/1.jpg",
                                    "/img/base/NES/game3/0.jpg", "/img/base/NES/game3/1.jpg",
                                    "/img/base/NES/game3/2.jpg"}));
}

// The fill decides which region the cover is taken in. The back cover is fetched only when its
// list includes that region. Delta has no cover region, so it gets neither a cover nor a back.
TEST_F(CatalogFillTest, ABackCoverOnlyForTheCoversRegion) {
  struct Case {
    const char* name;
    const char* pos;
    const char* posb;
    bool back;
  };
  const Case cases[] = {
      {"Alpha", "US,EU", "EU", false},
      {"Beta", "EU", "EU,JP", true},
      {"Gamma", "JP,KR", "KR", true},
      {"Delta", "", "US", false},
  };
  CatalogFillOptions o;
  o.bPos = o.bPosBack = true;
  auto fill = makeFill(o);
  // The rows are added after makeFill. The index is not loaded before the first lookup (see
  // ACompleteGameIsNotLookedUp), so they are still seen.
  for (const Case& c : cases) addRow(c.name, "", "", c.name, c.pos, "0", c.posb, "", "", 0, "0");
  for (const Case& c : cases) {
    // The fill and job are reused, so requests are cleared to keep only this game's paths.
    server.clearRequests();
    CatalogGame g{QString::fromLatin1(c.name)};
    fill->LookupCatalogData(g);
    const QStringList paths = fetched();
    const bool back = !paths.filter("_BACK.jpg").isEmpty();
    EXPECT_EQ(back, c.back) << c.name;
    // The expected count is one cover when the row lists a cover region, plus one back cover when
    // the case expects it.
    EXPECT_EQ(paths.size(), (*c.pos ? 1 : 0) + (c.back ? 1 : 0)) << c.name;
  }
}

TEST_F(CatalogFillTest, AMalformedRowIsLoggedAndTheWalkGoesOn) {
  // The first row's screenshot count "abc" cannot be parsed. An error naming the platform is
  // logged, and the walk moves on to "Contra (U)". That row matches once brackets are ignored, so
  // its two screenshots come from contra-b.
  addRow("Contra", "", "Konami", "contra-a", "", "abc", "", "", "", 0, "0");
  addRow("Contra (U)", "", "Konami", "contra-b", "", "2", "", "", "", 0, "0");
  CatalogFillOptions o;
  o.bScr = true;
  o.bBrIgnore = true;
  auto fill = makeFill(o);
  CatalogGame g{"Contra"};
  fill->LookupCatalogData(g);
  EXPECT_TRUE(sink.logLines.join('\n').contains("[NES] ERROR[TSync.PreMegaSmasher]: 'abc' is not a valid integer value"));
  EXPECT_EQ(g.sPublisher, "Konami");
  EXPECT_EQ(fetched(), (QStringList{"/img/base/NES/contra-b/0.jpg", "/img/base/NES/contra-b/1.jpg"}));
}

TEST_F(CatalogFillTest, CatalogueFoldersAreOneUrlSegment) {
  // The apostrophe, space, slash, question mark and hash are percent-encoded, so the whole folder
  // stays one path segment after the base.
  EXPECT_EQ(UrlWithSegment("https://h/img/base/NES/", "Kid's Game/../x?y#z"),
            "https://h/img/base/NES/Kid%27s%20Game%2F..%2Fx%3Fy%23z");
  addRow("Escape", "", "", "../../../secret", "US", "0", "", "", "", 0, "0");
  CatalogFillOptions o;
  o.bPos = true;
  auto fill = makeFill(o);
  CatalogGame g{"Escape"};
  fill->LookupCatalogData(g);
  // The request still names the whole folder after the platform's base, with no dot segments
  // resolved away.
  EXPECT_EQ(fetched(), QStringList{"/img/base/NES/../../../secret/US.jpg"});
}

}  // namespace
