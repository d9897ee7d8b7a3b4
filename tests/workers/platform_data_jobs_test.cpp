// The jobs that remove a platform's data: the platform removal of the
// platforms page (TKillPlatform) and the database page's clear job
// (TClearInfo), on a real catalogue and real folders.
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/run_on_main.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/clear_info.h"
#include "workers/download_pool.h"
#include "workers/kill_platform.h"

using namespace kv;
using namespace kv::test;

namespace {

// Fixture: platforms 1, 2 and 8 each get one games_7z row, one linked games row and one multiemuls
// row. The folders NES, SNES and PSX get a file under each of five roots, plus a MULTI emulator
// folder that no single platform owns.
class PlatformDataJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    AbortFlag = false;
    app.openMainDB();
    for (int p : {1, 2, 8}) {
      MainDB->exec(QStringLiteral("INSERT INTO games_7z(name,platform,year,publisher,genre,players,rate,irate,mus,pos) "
                                  "VALUES('G',?,'1990','P','Action','2',4,4.5,1,1)"),
                   {p});
      // last_insert_rowid() is the games_7z row just inserted, so each games row points at its own
      // platform's game.
      MainDB->exec(QStringLiteral("INSERT INTO games(id_z7,name,platform,rate) VALUES(last_insert_rowid(),'g',?,3)"), {p});
      MainDB->exec(QStringLiteral("INSERT INTO multiemuls(name,platform) VALUES('multi',?)"), {p});
    }
    for (const char* code : {"NES", "SNES", "PSX"})
      for (const char* root : {"EMU/", "IMAGES/BASE/", "ROMs/", "VIDEOS/", "MUSIC/"})
        writeFile(app.path() + QLatin1String(root) + QLatin1String(code) + QStringLiteral("/f.bin"), "x");
    // This shared folder must survive any single platform's removal.
    writeFile(app.path() + QStringLiteral("EMU/MULTI/retro/run"), "x");
  }
  void TearDown() override {
    // StartClearInfo runs on the global pool, so the job has to finish before the sink is detached
    // and the app folder is removed.
    QThreadPool::globalInstance()->waitForDone();
    setFeedbackSink(nullptr);
  }
  int count(const char* table, int platform) {
    return MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table) + QStringLiteral(" WHERE platform = ?"),
                          {platform})
        .toInt();
  }
  bool exists(const QString& rel) { return QFileInfo::exists(app.path() + rel); }
  // Reads the column from the first games_7z row of the platform; each platform has exactly one. A
  // null cell comes back as an empty QString, which the year checks rely on.
  QString field(const char* column, int platform) {
    return MainDB->query(QStringLiteral("SELECT ") + QLatin1String(column) + QStringLiteral(" FROM games_7z WHERE platform = ?"),
                         {platform})
        ->text(0, 0);
  }

  TempAppDir app;
  RecordingSink sink;
};

}  // namespace

TEST_F(PlatformDataJobsTest, RemovingAPlatformTakesItsRowsAndFoldersOnly) {
  // Platform 2 is the one stored with the SNES folders.
  TKillPlatform job(2, QStringLiteral("SNES"));
  EXPECT_TRUE(job.Execute());
  for (const char* t : {"games_7z", "games", "multiemuls"}) {
    EXPECT_EQ(count(t, 2), 0) << t;
    EXPECT_EQ(count(t, 1), 1) << t;
  }
  for (const char* root : {"EMU/", "IMAGES/BASE/", "ROMs/", "VIDEOS/", "MUSIC/"}) {
    EXPECT_FALSE(exists(QLatin1String(root) + QStringLiteral("SNES"))) << root;
    EXPECT_TRUE(exists(QLatin1String(root) + QStringLiteral("NES/f.bin"))) << root;
  }
  EXPECT_TRUE(exists(QStringLiteral("EMU/MULTI/retro/run")));
  // The job must report its steps to the log.
  EXPECT_FALSE(sink.logLines.isEmpty());
  // Missing folders: the steps run and report, nothing else changes.
  TKillPlatform again(2, QStringLiteral("SNES"));
  // Running it again with the rows and folders already gone still succeeds and leaves the other
  // platforms alone.
  EXPECT_TRUE(again.Execute());
  EXPECT_EQ(count("games_7z", 1), 1);
}

TEST_F(PlatformDataJobsTest, AnUnknownPlatformIdRemovesNothing) {
  // None of these ids names a platform, so every run fails and every row and file is kept.
  for (int id : {0, -1, 38, 1000}) {
    TKillPlatform job(id, QString());
    EXPECT_FALSE(job.Execute()) << id;
  }
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z")).toInt(), 3);
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM multiemuls")).toInt(), 3);
  for (const char* root : {"EMU/", "IMAGES/BASE/", "ROMs/", "VIDEOS/", "MUSIC/"})
    for (const char* code : {"NES", "SNES", "PSX"})
      EXPECT_TRUE(exists(QLatin1String(root) + QLatin1String(code) + QStringLiteral("/f.bin"))) << root << code;
}

TEST_F(PlatformDataJobsTest, ClearingFieldsFoldersAndRowsOfTheChosenPlatforms) {
  ClearInfoOptions videos;
  videos.platforms = {1, 2};
  videos.video = true;
  TClearInfo onlyVideos(videos, {});
  const ClearInfoResult r = onlyVideos.Execute();
  EXPECT_TRUE(r.ok);
  // The codes of the chosen platforms are returned in this order.
  EXPECT_EQ(r.codes, QStringLiteral("SNES,NES"));
  EXPECT_FALSE(exists(QStringLiteral("VIDEOS/NES")));
  EXPECT_FALSE(exists(QStringLiteral("VIDEOS/SNES")));
  EXPECT_TRUE(exists(QStringLiteral("VIDEOS/PSX/f.bin")));
  EXPECT_EQ(field("year", 1), QStringLiteral("1990"));  // no field was chosen

  ClearInfoOptions fields;
  fields.platforms = {1};
  // date clears the year, rate zeroes the rate in both games_7z and games, and posScr zeroes pos
  // and removes the platform's IMAGES/BASE folder. The publisher and platform 2 stay untouched.
  fields.date = fields.rate = fields.posScr = true;
  TClearInfo someFields(fields, {});
  EXPECT_TRUE(someFields.Execute().ok);
  EXPECT_EQ(field("year", 1), QString());
  EXPECT_EQ(field("rate", 1), QStringLiteral("0"));
  EXPECT_EQ(field("pos", 1), QStringLiteral("0"));
  EXPECT_EQ(field("publisher", 1), QStringLiteral("P"));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT rate FROM games WHERE platform = 1")).toInt(), 0);
  EXPECT_EQ(field("year", 2), QStringLiteral("1990"));
  EXPECT_FALSE(exists(QStringLiteral("IMAGES/BASE/NES")));
  EXPECT_FALSE(MainDB->inTransaction());

  // Every platform's rows: both counters restart.
  ClearInfoOptions all;
  all.platforms = {1, 2, 8};
  all.db = true;
  TClearInfo everything(all, {});
  EXPECT_TRUE(everything.Execute().ok);
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z")).toInt(), 0);
  MainDB->exec(QStringLiteral("INSERT INTO games_7z(name,platform) VALUES('New',1)"));
  // The new row gets id 1 although ids 1 to 3 were used before, so the id sequence was reset.
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT id FROM games_7z")).toInt(), 1);
}

TEST_F(PlatformDataJobsTest, AFailingClearEndsItsTransactionAndReportsTheFailure) {
  // The trigger makes every delete from games abort, so the clear fails partway through.
  MainDB->exec(QStringLiteral("CREATE TRIGGER no_delete BEFORE DELETE ON games BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  ClearInfoOptions o;
  o.platforms = {1};
  o.db = true;
  TClearInfo job(o, {});
  const ClearInfoResult r = job.Execute();
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.contains(QStringLiteral("refused")));
  EXPECT_FALSE(MainDB->inTransaction());
  // The rows deleted before the failure came back with the rollback.
  EXPECT_EQ(count("games_7z", 1), 1);
  // The next batch starts cleanly.
  BeginTrans();
  MainDB->exec(QStringLiteral("UPDATE games_7z SET year = '2000' WHERE platform = 2"));
  CommitTrans();
  EXPECT_EQ(field("year", 2), QStringLiteral("2000"));
}

TEST_F(PlatformDataJobsTest, TheClearJobWaitsForARunningCatalogueJob) {
  // held tells the main thread the lock is taken, release lets the other thread drop it, and done
  // records the job's result.
  std::atomic<bool> held{false}, release{false}, done{false};
  std::thread other([&] {
    CatalogJobLock lock;
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  // The job must only start once the lock is surely held, or it could run first and the check
  // would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return held.load(); }));
  ClearInfoOptions o;
  o.platforms = {1};
  o.db = true;
  StartClearInfo(o, [&](const ClearInfoResult& r) { done = r.ok; });
  // The job does not start its work while the other one runs.
  EXPECT_FALSE(waitUntil([&] { return done.load(); }, 300));
  EXPECT_EQ(count("games_7z", 1), 1);
  release = true;
  other.join();
  // Once the lock is released, the waiting job runs and deletes platform 1's row.
  EXPECT_TRUE(waitUntil([&] { return done.load(); }));
  EXPECT_EQ(count("games_7z", 1), 0);
}
