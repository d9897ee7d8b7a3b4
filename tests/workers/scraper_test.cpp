// The scraper against the reference catalogue in LOCAL.DB and a real MariaDB
// shared catalogue on loopback: source orders, the fill of empty fields
// only, values bound on the way into SQLite, one report line for a server
// that is down while the local steps still run, catalogue-art mode with
// downloads from the HTTPS fixture, and one wait for downloads at the end.
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/server_urls.h"
#include "support/https_fixture.h"
#include "support/mariadb_fixture.h"
#include "support/ports.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/download_pool.h"
#include "workers/scraper.h"
#include "workers/title_match.h"

using namespace kv;
using namespace kv::test;

namespace {

class ScraperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    AllowHttpTransfers();
    ProxyOn = false;
    ApplyProxySettings({});
    InitHttpPool();
    app.openMainDB();
    settings = std::make_unique<IniFile>(app.path() + QStringLiteral("CFG/Default.ini"));
    SettingsIni = settings.get();
    SettingsIni->WriteString(QStringLiteral("settings"), ServiceUrlKey(WebService::Maker), server.baseUrl());
    AbortFlag = false;
  }
  void TearDown() override {
    SettingsIni = nullptr;
    setFeedbackSink(nullptr);
  }
  void addGame(qint64 id, const QString& name, int platform, const QString& year = {}, const QString& publisher = {}) {
    MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,[7z],year,publisher) VALUES(?,?,?,1,?,?)"),
                 {id, name, platform, year.isEmpty() ? QVariant() : QVariant(year),
                  publisher.isEmpty() ? QVariant() : QVariant(publisher)});
    MainDB->exec(QStringLiteral("INSERT INTO games(id_z7,name,platform,[7z]) VALUES(?,?,?,1)"),
                 {id, name + QStringLiteral(".nes"), platform});
  }
  void addRef(const QString& name, int platform, const QString& year, const QString& publisher,
              const QString& genre = QStringLiteral("Action"), const QString& folder = {}, const QString& pos = QStringLiteral("0"),
              const QString& scr = QStringLiteral("0")) {
    MainDB->exec(QStringLiteral("INSERT INTO gamesdb(name,platform,year,publisher,genre,players,rate,folder,pos,scr,posb,mus) "
                                "VALUES(?,?,?,?,?,'1-2',3.5,?,?,?,'0','0')"),
                 {name, platform, year, publisher, genre, folder, pos, scr});
  }
  QStringList row(qint64 id) {
    const ResultTablePtr t =
        MainDB->query(QStringLiteral("SELECT name,year,publisher,genre,players FROM games_7z WHERE id = ?"), {id});
    QStringList out;
    for (int c = 0; c < 5; ++c) out << (t->isNull(0, c) ? QStringLiteral("NULL") : t->text(0, c));
    return out;
  }
  ScraperOptions options(int bord, const QVector<int>& platforms = {1}) {
    ScraperOptions o;
    o.checkedPlatforms = platforms;
    o.bord = bord;
    o.pauseBetweenSources = false;
    if (db) o.cloud = db->params();
    return o;
  }
  std::shared_ptr<ScrapeRun> scrape(const ScraperOptions& o) {
    auto run = StartScraper(o);
    EXPECT_TRUE(waitUntil([&] { return run->done(); }, 60000));
    return run;
  }
  QString allLogs() {
    QString all = sink.logLines.join(QLatin1Char('\n')) + sink.errorWindows.join(QLatin1Char('\n'));
    for (const QString& f : QDir(app.path() + QStringLiteral("LOG")).entryList(QDir::Files))
      all += QString::fromUtf8(readFile(app.path() + QStringLiteral("LOG/") + f));
    return all;
  }

  TempAppDir app;
  RecordingSink sink;
  ScopedTestCa ca;
  HttpsFixture server;
  std::unique_ptr<IniFile> settings;
  std::unique_ptr<MariaDbServer> db;
};

}  // namespace

// The reference catalogue fills only what is empty; a catalogue value that
// reads as SQL lands in its own field of its own row and nowhere else.
TEST_F(ScraperTest, BaseStepFillsEmptyFieldsWithBoundValues) {
  addGame(1, QStringLiteral("Contra"), 1);
  addGame(2, QStringLiteral("Metroid"), 1, QStringLiteral("1986"), QStringLiteral("Nintendo"));
  addGame(3, QStringLiteral("Kid Icarus"), 1);
  addRef(QStringLiteral("Contra"), 1, QStringLiteral("1988"), QStringLiteral("x' WHERE 1=1 --"));
  addRef(QStringLiteral("Metroid"), 1, QStringLiteral("1987"), QStringLiteral("Other"), QStringLiteral("Adventure"));
  const auto run = scrape(options(0));
  EXPECT_EQ(row(1), (QStringList{"Contra", "1988", "x' WHERE 1=1 --", "Action", "1-2"}));
  EXPECT_EQ(row(2), (QStringList{"Metroid", "1986", "Nintendo", "Adventure", "1-2"}));
  EXPECT_EQ(row(3), (QStringList{"Kid Icarus", "NULL", "NULL", "NULL", "NULL"}));
  ASSERT_EQ(run->reportLines().size(), 1);
  EXPECT_EQ(run->reportLines().first(),
            QStringLiteral("NES: Information: [2] Covers: [0] Back covers: [0] Screenshots: [0] Music: [0] Errors: [0]"));
  EXPECT_TRUE(sink.logLines.first().contains(QStringLiteral("REPORT:")));
}

// Both sources in either order: the first fills, the second fills only what
// the first left empty; a remote value that reads as SQL stays in its field.
TEST_F(ScraperTest, BothSourcesInEitherOrder) {
  db = std::make_unique<MariaDbServer>();
  ASSERT_TRUE(db->isRunning()) << db->error().toStdString();
  ASSERT_TRUE(db->sql(QStringLiteral(
      "INSERT INTO cloud.gamesdb(name,platform,year,publisher,genre,players,rate,screen) VALUES"
      "('Contra',1,'1990','Cloud Pub','Shooter','1',4.25,'0'),"
      "('Mega Man',1,'1987','x'' WHERE 1=1 --','Platform','1',0,'0'),"
      "('Contra',2,'1999','Wrong platform','X','1',1,'0');")));
  struct Case {
    int bord;
    QStringList contra, megaman;
    int lines;
    const char* cloudLine;
  } cases[] = {
      {2, {"Contra", "1988", "Base Pub", "Action", "1-2"}, {"Mega Man", "1987", "x' WHERE 1=1 --", "Platform", "1"}, 2,
       "Cloud > NES: Information: [1]"},
      {3, {"Contra", "1990", "Cloud Pub", "Shooter", "1"}, {"Mega Man", "1987", "x' WHERE 1=1 --", "Platform", "1"}, 2,
       "Cloud > NES: Information: [2]"},
      {1, {"Contra", "1990", "Cloud Pub", "Shooter", "1"}, {"Mega Man", "1987", "x' WHERE 1=1 --", "Platform", "1"}, 1,
       "Cloud > NES: Information: [2]"},
  };
  for (const Case& c : cases) {
    MainDB->exec(QStringLiteral("DELETE FROM games_7z"));
    MainDB->exec(QStringLiteral("DELETE FROM games"));
    MainDB->exec(QStringLiteral("DELETE FROM gamesdb"));
    addGame(1, QStringLiteral("Contra"), 1);
    addGame(2, QStringLiteral("Mega Man"), 1);
    addGame(3, QStringLiteral("Unrelated"), 1, QStringLiteral("2000"), QStringLiteral("Keep"));
    addRef(QStringLiteral("Contra"), 1, QStringLiteral("1988"), QStringLiteral("Base Pub"));
    const auto run = scrape(options(c.bord));
    EXPECT_EQ(row(1), c.contra) << c.bord;
    EXPECT_EQ(row(2), c.megaman) << c.bord;
    EXPECT_EQ(row(3), (QStringList{"Unrelated", "2000", "Keep", "NULL", "NULL"})) << c.bord;
    EXPECT_EQ(run->reportLines().size(), c.lines) << c.bord;
    EXPECT_EQ(run->cloudConnections(), 1);
    EXPECT_TRUE(run->reportLines().join(QLatin1Char('|')).contains(QLatin1String(c.cloudLine)))
        << run->reportLines().join(QLatin1Char('|')).toStdString();
  }
}

// A server that is down, and one that refuses the log-in: one clear line
// for the run, the local steps of every platform still run, and the
// password appears nowhere.
TEST_F(ScraperTest, CloudDownGivesOneLineAndLocalStepsRun) {
  addGame(1, QStringLiteral("Contra"), 1);
  addGame(2, QStringLiteral("Sonic"), 6);
  addRef(QStringLiteral("Contra"), 1, QStringLiteral("1988"), QStringLiteral("Konami"));
  addRef(QStringLiteral("Sonic"), 6, QStringLiteral("1991"), QStringLiteral("Sega"));
  ScraperOptions o = options(3, {1, 6});
  const ClosedLoopbackPort down;
  o.cloud.host = QStringLiteral("127.0.0.1");
  o.cloud.port = down.port();
  o.cloud.user = QStringLiteral("kvcloud");
  o.cloud.password = QStringLiteral("Secret-Never-Logged-42");
  o.cloud.timeoutSec = 3;
  const auto run = scrape(o);
  EXPECT_EQ(run->cloudConnections(), 1);
  EXPECT_EQ(row(1).value(1), QStringLiteral("1988"));
  EXPECT_EQ(row(2).value(1), QStringLiteral("1991"));
  const QString logs = allLogs();
  EXPECT_EQ(logs.count(QStringLiteral("ERROR[GetCloud]: [2]cannot connect to the shared catalogue at 127.0.0.1:")), 2)
      << logs.toStdString();  // once on screen, once in LOG/scrapers.log
  EXPECT_FALSE(logs.contains(QStringLiteral("Secret-Never-Logged")));
  const QStringList lines = run->reportLines();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].isEmpty());
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("NES: Information: [1]")));
  EXPECT_TRUE(lines[2].isEmpty());
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("GEN: Information: [1]")));
}

// Source order 3 on a platform without games rows: its one line, and no
// connection to the shared catalogue.
TEST_F(ScraperTest, EmptyPlatformGivesItsLineAndNoConnection) {
  ScraperOptions o = options(3, {1});
  const ClosedLoopbackPort down;
  o.cloud.port = down.port();
  const auto run = scrape(o);
  EXPECT_EQ(run->reportLines(), QStringList{QStringLiteral("NES (DATABASE EMPTY)")});
  EXPECT_EQ(run->cloudConnections(), 0);
}

// Catalogue mode: the art of catalog rows comes from the maker's server
// into IMAGES/CAT (platform 24 saves the cover as POS.jpg whatever region is
// offered); the run waits for its downloads once, at its end.
TEST_F(ScraperTest, CatalogueModeFetchesArt) {
  const QByteArray jpg = PictureBytes(8, 8, Qt::red);
  server.addFile(QStringLiteral("img/base/NES/contra/EU.jpg"), jpg);
  server.addFile(QStringLiteral("img/base/NES/contra/0.jpg"), jpg);
  server.addFile(QStringLiteral("img/base/NES/contra/1.jpg"), jpg);
  server.addFile(QStringLiteral("img/base/DOS/doom/US.jpg"), jpg);
  MainDB->exec(QStringLiteral("INSERT INTO catalog(id,name,platform,region) VALUES(1,'Contra',1,'EU'),(2,'Doom',24,'EU')"));
  addRef(QStringLiteral("Contra"), 1, QStringLiteral("1988"), QStringLiteral("Konami"), QStringLiteral("Action"),
         QStringLiteral("contra"), QStringLiteral("US,EU"), QStringLiteral("2"));
  addRef(QStringLiteral("Doom"), 24, QStringLiteral("1993"), QStringLiteral("id"), QStringLiteral("Action"),
         QStringLiteral("doom"), QStringLiteral("US"), QStringLiteral("0"));
  ScraperOptions o = options(0, {1, 24});
  o.bBaseCat = false;
  o.fill.bPos = o.fill.bScr = true;
  const auto run = scrape(o);
  const QString cat = app.path() + QStringLiteral("IMAGES/CAT/");
  EXPECT_TRUE(QFileInfo::exists(cat + QStringLiteral("NES/Contra/EU.jpg")));
  EXPECT_TRUE(QFileInfo::exists(cat + QStringLiteral("NES/Contra/0.jpg")));
  EXPECT_TRUE(QFileInfo::exists(cat + QStringLiteral("NES/Contra/1.jpg")));
  EXPECT_TRUE(QFileInfo::exists(cat + QStringLiteral("DOS/Doom/POS.jpg")));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT SUM(pos) FROM catalog")).toInt(), 2);
  // Each platform's line counts the downloads that arrived for it.
  EXPECT_EQ(run->reportLines(),
            (QStringList{"NES: Information: [0] Covers: [1] Back covers: [0] Screenshots: [2] Music: [0] Errors: [0]",
                         "DOS: Information: [0] Covers: [1] Back covers: [0] Screenshots: [0] Music: [0] Errors: [0]"}));
  EXPECT_EQ(server.count(QStringLiteral("/img/base/NES/contra/EU.jpg")), 1);
}

// The cloud step keys both sides once by title; what it fills is exactly
// what comparing every remote row with every local row by TitlesMatch
// would fill.
TEST_F(ScraperTest, CloudKeyingMatchesLikeComparingEveryPair) {
  db = std::make_unique<MariaDbServer>();
  ASSERT_TRUE(db->isRunning()) << db->error().toStdString();
  const QStringList remote = {"Mega Man II", "Legend of Zelda, The", "Contra", "Castlevania III", "Ninja Gaiden",
                              "КОНТРА", "Double Dragon"};
  const QStringList local = {"Mega Man 2", "The Legend of Zelda", "Contra (U)", "Castlevania 3", "Ninja Gaiden",
                             "Ninja Gaiden II", "контра", "Metroid", "Mega Man"};
  QString insert = QStringLiteral("INSERT INTO cloud.gamesdb(name,platform,year,publisher,screen) VALUES");
  for (int i = 0; i < remote.size(); ++i)
    insert += (i ? QStringLiteral(",") : QString()) + QStringLiteral("('%1',1,'19%2','P%2','0')").arg(remote[i]).arg(80 + i);
  ASSERT_TRUE(db->sql(insert + QLatin1Char(';')));
  for (int i = 0; i < local.size(); ++i) addGame(i + 1, local[i], 1);
  scrape(options(1));
  for (int i = 0; i < local.size(); ++i) {
    QString expected = QStringLiteral("NULL");
    for (int r = 0; r < remote.size(); ++r)
      if (TitlesMatch(remote[r], local[i], false, 1)) {
        expected = QStringLiteral("19%1").arg(80 + r);
        break;
      }
    EXPECT_EQ(row(i + 1).value(1), expected) << local[i].toStdString();
  }
  EXPECT_EQ(row(1).value(1), QStringLiteral("1980"));  // Mega Man 2 by its key
  EXPECT_EQ(row(8).value(1), QStringLiteral("NULL"));  // Metroid: nothing remote
}

// The report counts what arrived, per platform and per source, also when
// every picture is slow to come: a run that fetched 3 covers, 2 back covers
// and 5 screenshots from the reference catalogue and 1 cover and 2
// screenshots from the shared one says so, line by line.
TEST_F(ScraperTest, ReportLinesCountTheDownloadsThatArrived) {
  const QByteArray jpg = PictureBytes(8, 8, Qt::blue);
  const std::string body = jpg.toStdString();
  HttpsFixture slow(QStringLiteral("127.0.0.1"), [&body](httplib::Server& s) {
    s.Get(R"(/img/.*)", [&body](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      res.set_content(body, "image/jpeg");
    });
  });
  SettingsIni->WriteString(QStringLiteral("settings"), ServiceUrlKey(WebService::Maker), slow.baseUrl());
  db = std::make_unique<MariaDbServer>();
  ASSERT_TRUE(db->isRunning()) << db->error().toStdString();
  ASSERT_TRUE(db->sql(QStringLiteral(
      "INSERT INTO cloud.gamesdb(name,platform,year,publisher,genre,players,rate,cover,coverb,screen,cname) VALUES"
      "('Mega Man',1,'1987','Capcom','Platform','1',4,'EU',NULL,'2','megaman');")));
  addGame(1, QStringLiteral("Contra"), 1);
  addGame(2, QStringLiteral("Metroid"), 1);
  addGame(3, QStringLiteral("Mega Man"), 1);
  addGame(4, QStringLiteral("Sonic"), 6);
  MainDB->exec(QStringLiteral(
      "INSERT INTO gamesdb(name,platform,year,publisher,genre,players,rate,folder,pos,scr,posb,mus) VALUES"
      "('Contra',1,'1988','Konami','Action','1-2',4,'contra','US','3','US','0'),"
      "('Metroid',1,'1986','Nintendo','Action','1',4,'metroid','US','2','US','0'),"
      "('Sonic',6,'1991','Sega','Platform','1',4,'sonic','EU','0','0','0')"));
  ScraperOptions o = options(2, {1, 6});
  o.fill.bPos = o.fill.bPosBack = o.fill.bScr = true;
  const auto run = scrape(o);
  EXPECT_EQ(run->reportLines(),
            (QStringList{"NES: Information: [2] Covers: [2] Back covers: [2] Screenshots: [5] Music: [0] Errors: [0]",
                         "Cloud > NES: Information: [1] Covers: [1] Back covers: [0] Screenshots: [2] Music: [0] Errors: [0]",
                         "GEN: Information: [1] Covers: [1] Back covers: [0] Screenshots: [0] Music: [0] Errors: [0]",
                         "Cloud > GEN: Information: [0] Covers: [0] Back covers: [0] Screenshots: [0] Music: [0] Errors: [0]"}));
  EXPECT_TRUE(QFileInfo::exists(app.path() + QStringLiteral("IMAGES/BASE/NES/Mega Man/1.jpg")));
  EXPECT_TRUE(QFileInfo::exists(app.path() + QStringLiteral("IMAGES/BASE/NES/Contra/POS_BACK.jpg")));
}

// A user's art in other letter case ("pos.JPG", "Pos_Back.Jpg", "0.JPG", a
// catalogue cover "eu.JPG") is the art each source would fetch: none of them
// asks the server for it again or writes a second file beside it, while a
// game without art gets all of its own in the same run.
TEST_F(ScraperTest, UsersArtInAnyLetterCaseIsNotFetchedAgain) {
  db = std::make_unique<MariaDbServer>();
  ASSERT_TRUE(db->isRunning()) << db->error().toStdString();
  const QByteArray jpg = PictureBytes(8, 8, Qt::green);
  const QByteArray mine = PictureBytes(4, 4, Qt::yellow);
  for (const char* folder : {"base/NES/contra", "base/NES/metroid", "cloud/NES/contra", "cloud/NES/metroid",
                             "base/DOS/doom", "base/DOS/quake"})
    for (const char* file : {"US.jpg", "US_BACK.jpg", "EU.jpg", "EU_BACK.jpg", "0.jpg"})
      server.addFile(QStringLiteral("img/%1/%2").arg(QLatin1String(folder), QLatin1String(file)), jpg);
  ASSERT_TRUE(db->sql(QStringLiteral(
      "INSERT INTO cloud.gamesdb(name,platform,year,publisher,genre,players,rate,cover,coverb,screen,cname) VALUES"
      "('Contra',1,'1988','Konami','Action','1-2',4,'EU','EU','1','contra'),"
      "('Metroid',1,'1986','Nintendo','Action','1',4,'EU','EU','1','metroid');")));
  struct Case {
    const char* source;
    int bord;
    bool catalogue;
    QString root;                 // under IMAGES/
    QStringList users;            // the user's folder under root: its files
    QString userFolder;           // the server folder of the user's game
    QStringList fetched;          // the game without art: what it gets
  };
  const QString base = QStringLiteral("BASE/NES/");
  const Case cases[] = {
      {"reference catalogue", 0, false, base, {"Contra/0.JPG", "Contra/Pos_Back.Jpg", "Contra/pos.JPG"}, "/NES/contra/",
       {"Metroid/0.jpg", "Metroid/POS.jpg", "Metroid/POS_BACK.jpg"}},
      {"shared catalogue", 1, false, base, {"Contra/0.JPG", "Contra/Pos_Back.Jpg", "Contra/pos.JPG"}, "/NES/contra/",
       {"Metroid/0.jpg", "Metroid/POS.jpg", "Metroid/POS_BACK.jpg"}},
      {"catalogue art, by region", 0, true, QStringLiteral("CAT/NES/"),
       {"Contra/0.JPG", "Contra/Eu_Back.Jpg", "Contra/eu.JPG"}, "/NES/contra/",
       {"Metroid/0.jpg", "Metroid/EU.jpg", "Metroid/EU_BACK.jpg"}},
      {"catalogue art, one cover name", 0, true, QStringLiteral("CAT/DOS/"),
       {"Doom/0.JPG", "Doom/Pos_Back.Jpg", "Doom/pos.JPG"}, "/DOS/doom/",
       {"Quake/0.jpg", "Quake/POS.jpg", "Quake/POS_BACK.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    for (const char* table : {"games_7z", "games", "gamesdb", "catalog"})
      MainDB->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    QDir(app.path() + QStringLiteral("IMAGES")).removeRecursively();
    server.clearRequests();
    const bool dos = c.root.contains(QLatin1String("DOS"));
    const int platform = dos ? 24 : 1;
    const QString user = dos ? QStringLiteral("Doom") : QStringLiteral("Contra");
    const QString other = dos ? QStringLiteral("Quake") : QStringLiteral("Metroid");
    const QString root = app.path() + QStringLiteral("IMAGES/") + c.root;
    for (const QString& f : c.users) writeFile(root + f, mine);
    MainDB->exec(QStringLiteral(
                     "INSERT INTO gamesdb(name,platform,year,publisher,genre,players,rate,folder,pos,scr,posb,mus) VALUES"
                     "(?,?,'1988','P','Action','1',4,?,'US,EU','1','US,EU','0'),(?,?,'1986','P','Action','1',4,?,'US,EU','1','US,EU','0')"),
                 {user, platform, user.toLower(), other, platform, other.toLower()});
    ScraperOptions o = options(c.bord, {platform});
    o.fill.bPos = o.fill.bPosBack = o.fill.bScr = true;
    if (c.catalogue) {
      o.bBaseCat = false;
      MainDB->exec(QStringLiteral("INSERT INTO catalog(id,name,platform,region) VALUES(1,?,?,'EU'),(2,?,?,'EU')"),
                   {user, platform, other, platform});
    } else {
      addGame(1, user, platform);
      addGame(2, other, platform);
    }
    const auto run = scrape(o);

    // The user's folder holds the user's files and nothing more, unchanged.
    QStringList present;
    for (const QString& f : QDir(root + user).entryList(QDir::Files)) present << user + QLatin1Char('/') + f;
    present.sort();
    EXPECT_EQ(present, c.users);
    for (const QString& f : c.users) EXPECT_EQ(readFile(root + f), mine) << f.toStdString();
    QStringList asked;
    for (const RecordedRequest& r : server.requests())
      if (r.path.contains(c.userFolder)) asked << r.path;
    EXPECT_EQ(asked, QStringList{});
    // The game without art got all three: the sources were asked and answered.
    QStringList got;
    for (const QString& f : QDir(root + other).entryList(QDir::Files)) got << other + QLatin1Char('/') + f;
    got.sort();
    EXPECT_EQ(got, c.fetched) << run->reportLines().join(QLatin1Char('|')).toStdString();
    // The user's cover counts as the game's cover.
    if (c.catalogue)
      EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT pos FROM catalog WHERE id = 1")).toInt(), 1);
  }
}
