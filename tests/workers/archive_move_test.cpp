// Moving games between 7z archives and loose files when the disk and the
// catalogue disagree, when the batch is killed, and what the next run
// finds: a missing source is that game's error and removes nothing; a kill
// at any moment leaves every game's bytes and rows agreeing once the next
// start has repaired what was half done; the program's temporary names are
// removed and never catalogued.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <csignal>
#include <map>

#include "archive_move_rows.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/temp_names.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/archive_act.h"
#include "workers/archive_move.h"
#include "workers/sync.h"

using namespace kv;
using namespace kv::test;

namespace {

class ArchiveMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    AbortFlag = false;
    app.openMainDB();
  }
  void TearDown() override { setFeedbackSink(nullptr); }
  QString roms() const { return romsOf(app.path()); }
  int state(const ArchiveActRow& r) {
    return MainDB->scalar(QStringLiteral("SELECT [7z] FROM games_7z WHERE id = ?"), {r.id.toLongLong()}).toInt();
  }

  TempAppDir app;
  RecordingSink sink;
};

}  // namespace

// The catalogue and the disk disagree: what the row names is not there,
// while the other form of the game is. Yes to every question; the copy on
// disk must survive, the rows stay, and the game is an error, not a move.
TEST_F(ArchiveMoveTest, AMissingSourceIsAnErrorAndRemovesNothing) {
  struct Case {
    const char* what;
    bool archived, one;
    Files onDisk;  // what is really there (besides the archive, when packed)
    bool packedOnDisk;
  };
  const QByteArray bytes = randomBytes(200000);
  const Case cases[] = {
      {"loose file recorded, only the archive there", false, true, {}, true},
      {"folder recorded, only the archive there", false, false, {}, true},
      {"archive recorded, only the loose file there", true, false, {{"Game.nes", bytes}}, false},
  };
  for (const Case& c : cases) {
    ClearDir(roms(), true);
    QDir().mkpath(roms());
    MainDB->exec(QStringLiteral("DELETE FROM games_7z"));
    MainDB->exec(QStringLiteral("DELETE FROM games"));
    if (c.packedOnDisk) make7z(roms() + "Game.7z", {{"Game.nes", bytes}});
    for (const auto& [name, data] : c.onDisk) writeFile(roms() + name, data);
    const QStringList before = tree(roms());
    const QByteArray archiveBefore = readFile(roms() + "Game.7z");
    const ArchiveActRow game = addMoveGame("Game", c.archived, c.one, {"Game.nes"});
    sink.statusTexts.clear();
    sink.logLines.clear();
    EXPECT_EQ(moveAll({game}), 1) << c.what;
    EXPECT_EQ(tree(roms()), before) << c.what;
    if (c.packedOnDisk) EXPECT_EQ(readFile(roms() + "Game.7z"), archiveBefore) << c.what;
    if (!c.packedOnDisk) EXPECT_EQ(readFile(roms() + "Game.nes"), bytes) << c.what;
    EXPECT_EQ(state(game), c.archived ? 1 : 0) << c.what;
    ASSERT_FALSE(sink.statusTexts.isEmpty()) << c.what;
    EXPECT_TRUE(sink.statusTexts.last().startsWith("Moved records: 0, ERROR: 1 ["))
        << c.what << ": " << sink.statusTexts.last().toStdString();
    EXPECT_TRUE(sink.logLines.join('\n').contains("MoveRom: [NES] Game: ")) << c.what << sink.logLines.join('\n').toStdString();
  }
}

// Yes to overwriting: the copy already there goes only once the new one is
// complete, and what the game had (favourite, rating, runs) stays with it.
TEST_F(ArchiveMoveTest, OverwritingReplacesTheOldCopyAndKeepsTheGamesMarks) {
  const QByteArray a = randomBytes(50000), b = randomBytes(60000);
  writeFile(roms() + "Disc/t1.bin", a);
  writeFile(roms() + "Disc/t2.bin", b);
  make7z(roms() + "Disc.7z", {{"old.bin", "old"}});
  const ArchiveActRow disc = addMoveGame("Disc", false, false, {"t1.bin", "t2.bin"});
  EXPECT_EQ(moveAll({disc}), 1);
  EXPECT_EQ(state(disc), 1);
  EXPECT_EQ(tree(roms()), QStringList{"Disc.7z"});
  QByteArray member;
  ASSERT_TRUE(ReadArchiveMember(roms() + "Disc.7z", "t2.bin", member).ok());
  EXPECT_EQ(member, b);

  // Back, over a folder of the same name that holds something else.
  writeFile(roms() + "Disc/stale.bin", "stale");
  EXPECT_EQ(moveAll(moveRowsNow()), 1);
  EXPECT_EQ(state(disc), 0);
  EXPECT_EQ(tree(roms()), (QStringList{"Disc", "Disc/t1.bin", "Disc/t2.bin"}));
  EXPECT_EQ(readFile(roms() + "Disc/t1.bin"), a);
  EXPECT_EQ(MainDB->scalar("SELECT COUNT(*) FROM games WHERE fav = 1 AND rate = 4 AND runs = 7 AND [7z] = 0").toInt(), 2);
  EXPECT_TRUE(QDir(app.path() + "DB").entryList({"archive-move-*"}, QDir::Files).isEmpty());
}

// A batch commits its games a few at a time; a game whose place another
// game of the same batch has just taken still finds it taken: two archives
// that each hold "Same.nes" give the question for the second, and No keeps
// the first game's file and the second game's archive.
TEST_F(ArchiveMoveTest, TwoGamesOfOneBatchUnpackingToOneNameAskBeforeTheSecond) {
  const QByteArray a = randomBytes(40000), b = randomBytes(41000);
  make7z(roms() + "First.7z", {{"Same.nes", a}});
  make7z(roms() + "Second.7z", {{"Same.nes", b}});
  const ArchiveActRow first = addMoveGame("First", true, true, {"Same.nes"});
  const ArchiveActRow second = addMoveGame("Second", true, true, {"Same.nes"});
  sink.answer = IDNO;
  sink.messages.clear();
  EXPECT_EQ(moveAll({first, second}), 2);
  EXPECT_EQ(sink.messages.size(), 1);
  EXPECT_EQ(tree(roms()), (QStringList{"Same.nes", "Second.7z"}));
  EXPECT_EQ(readFile(roms() + "Same.nes"), a);
  EXPECT_EQ(state(first), 0);
  EXPECT_EQ(state(second), 1);
}

TEST(ProgramTempNames, OnlyTheProgramsOwnMarkersAreTemporary) {
  const struct {
    const char* name;
    bool temp;
  } cases[] = {
      {"Game 0.7z.kvnew-9ccfe77a5df6", true},
      {"Game 0.kvold-0123456789ab", true},
      {".kv-extract-AbC123", true},
      {".kv-update-x1Y2z3", true},
      {"Game 0.7z.kvnew-9ccfe77a5df6.kvnew-0123456789ab", true},
      {"Game 0.7z.kvnew-9ccfe77a5df6.tmp", true},  // 7zz's work file for one of ours
      {"Game 0.7z", false},
      {"Game 0.7z.tmp", false},
      {"Game.kvnew-abc.tmp", false},
      {"Game.kvnew-", false},            // no random part
      {"Game.kvnew-abc", false},         // too short to be ours
      {"Game.kvnew-0123456789abcd", false},  // too long
      {"Game.kvnew-01234-6789ab", false},
      {"kvnew-0123456789ab", false},
      {"Game (kvnew-0123456789ab).nes", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsProgramTempName(QString::fromUtf8(c.name)), c.temp) << c.name;
}

// What a killed run left: the start removes the program's temporary names
// in the ROM folders and DOWNLOADS (and nothing else), and a synchroniser
// run never takes one for a game.
TEST_F(ArchiveMoveTest, LeftoversAreRemovedAtTheStartAndNeverCatalogued) {
  HeartBeat.Online = false;
  writeFile(roms() + "Game 1.nes", "game");
  writeFile(roms() + "Game 2.7z.kvnew-9ccfe77a5df6", "half an archive");
  writeFile(roms() + "Game 3.kvnew-0123456789ab/Game 3.nes", "half unpacked");
  writeFile(app.path() + "DOWNLOADS/.kv-extract-AbC123/pack.nes", "half a pack");
  writeFile(app.path() + "DOWNLOADS/pack.7z", "a download");
  SyncOptions o;
  o.checkedPlatforms = {1};
  auto run = StartSync(o);
  ASSERT_TRUE(waitUntil([&] { return run->done(); }, 60000));
  EXPECT_EQ(MainDB->scalar("SELECT group_concat(name, '|') FROM games_7z").toString(), "Game 1");

  // A damaged journal that names paths outside the ROM folder, or a user's
  // file as a temporary one, moves and removes nothing.
  writeFile(app.path() + "outside/keep.txt", "the user's");
  const qlonglong id = MainDB->scalar("SELECT id FROM games_7z WHERE name = 'Game 1'").toLongLong();
  const struct {
    const char* what;
    QString source, temp, stage;
  } damaged[] = {
      {"source outside", app.path() + "outside/keep.txt", roms() + "Game 1.7z.kvnew-0123456789ab", {}},
      {"stage outside", roms() + "Game 1.nes", {}, app.path() + "outside"},
      {"a user's file as the temporary one", roms() + "Game 9.nes", roms() + "Game 1.nes", {}},
  };
  // Left by an earlier run; the rows say "loose", so each would be rolled back.
  int n = 0;
  for (const auto& d : damaged) {
    QJsonObject o;
    o.insert("id", QString::number(id));
    o.insert("platform", 1);
    o.insert("packed", 1);
    o.insert("source", d.source);
    o.insert("target", roms() + "Game 1.7z");
    o.insert("temp", d.temp);
    o.insert("stage", d.stage);
    writeFile(app.path() + "DB/archive-move-damaged" + QString::number(++n) + ".journal",
              QJsonDocument(o).toJson(QJsonDocument::Compact));
  }
  // A settings file a killed run was writing whole: its temporary file goes,
  // the file itself stays.
  writeFile(app.path() + "CFG/Default.ini", "[settings]");
  writeFile(app.path() + "CFG/Default.ini.kvnew-0123456789ab", "[sett");
  RepairArchiveLeftovers();
  EXPECT_EQ(tree(roms()), QStringList{"Game 1.nes"});
  EXPECT_EQ(tree(app.path() + "DOWNLOADS"), QStringList{"pack.7z"});
  EXPECT_EQ(tree(app.path() + "CFG"), QStringList{"Default.ini"});
  EXPECT_EQ(tree(app.path() + "outside"), QStringList{"keep.txt"});
  EXPECT_TRUE(QDir(app.path() + "DB").entryList({"archive-move-*"}, QDir::Files).isEmpty());
}

// A game packed or unpacked outside the program: the synchroniser finds it
// in its new form and it keeps its favourite mark, rating and run count.
TEST_F(ArchiveMoveTest, AGameThatChangedFormOutsideKeepsItsMarksThroughASync) {
  HeartBeat.Online = false;
  const QByteArray a = randomBytes(4000), b = randomBytes(5000);
  addMoveGame("Game A", false, true, {"Game A.nes"});
  addMoveGame("Game B", true, false, {"Game B.nes"});
  addMoveGame("Game C", false, true, {"Game C.nes"});
  MainDB->exec("UPDATE games SET fav = 0, rate = 0, runs = 0 WHERE name = 'Game C.nes'");
  make7z(roms() + "Game A.7z", {{"Game A.nes", a}});
  writeFile(roms() + "Game B.nes", b);
  writeFile(roms() + "Game C.nes", "c");
  SyncOptions o;
  o.checkedPlatforms = {1};
  auto run = StartSync(o);
  ASSERT_TRUE(waitUntil([&] { return run->done(); }, 60000));
  EXPECT_EQ(MainDB->scalar("SELECT group_concat(name || ':' || [7z], '|') FROM "
                           "(SELECT name, [7z] FROM games_7z ORDER BY name)").toString(),
            "Game A:1|Game B:0|Game C:0");
  EXPECT_EQ(MainDB->scalar("SELECT group_concat(name || ':' || [7z] || ':' || fav || rate || runs, '|') FROM "
                           "(SELECT name, [7z], fav, rate, runs FROM games ORDER BY name)").toString(),
            "Game A.nes:1:147|Game B.nes:0:147|Game C.nes:0:000");
}

// ---- killed batches ---------------------------------------------------------

namespace {

// The fixture of a killed batch: loose single files, one-file archives and
// a folder game, each with its own bytes.
struct KillGame {
  QString name;
  Files files;  // a single file's name, or the folder's files
  bool folder = false;
};

std::vector<KillGame> killGames(int bytes) {
  std::vector<KillGame> games;
  for (int i = 0; i < 6; ++i)
    games.push_back({QStringLiteral("Game %1").arg(i), {{QStringLiteral("Game %1.nes").arg(i), randomBytes(bytes)}}, false});
  games.push_back({QStringLiteral("Disc"), {{"t1.bin", randomBytes(bytes)}, {"sub/t2.bin", randomBytes(bytes / 2)}}, true});
  games.push_back({QStringLiteral("Disc2"), {{"a.bin", randomBytes(bytes)}, {"b.bin", randomBytes(bytes)}}, true});
  return games;
}

// Lays the games out: even ones loose, odd ones packed.
void layOutKillGames(const QString& app, const std::vector<KillGame>& games) {
  const QString roms = romsOf(app);
  for (size_t i = 0; i < games.size(); ++i) {
    const KillGame& g = games[i];
    const bool packed = i % 2 == 1;
    QStringList names;
    for (const auto& f : g.files) names << f.first.section('/', -1);
    addMoveGame(g.name, packed, !g.folder && !packed, names);
    if (packed) {
      make7z(roms + g.name + ".7z", g.files);
    } else {
      for (const auto& [n, data] : g.files) writeFile(roms + (g.folder ? g.name + '/' : QString()) + n, data);
    }
  }
}

// Every game is whole in the form its row names, and only there.
void expectAgreement(const QString& app, const std::vector<KillGame>& games, const QString& when) {
  const QString roms = romsOf(app);
  QStringList expectedTree;
  for (const KillGame& g : games) {
    const int packed =
        MainDB->scalar(QStringLiteral("SELECT [7z] FROM games_7z WHERE name = ?"), {g.name}).toInt();
    EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games WHERE [7z] <> ? AND id_z7 = "
                                            "(SELECT id FROM games_7z WHERE name = ?)"),
                             {packed, g.name})
                  .toInt(),
              0)
        << when.toStdString() << g.name.toStdString();
    if (packed) {
      expectedTree << g.name + ".7z";
      for (const auto& [n, data] : g.files) {
        QByteArray member;
        EXPECT_TRUE(ReadArchiveMember(roms + g.name + ".7z", n, member).ok()) << when.toStdString() << n.toStdString();
        EXPECT_EQ(member, data) << when.toStdString() << g.name.toStdString();
      }
    } else if (g.folder) {
      expectedTree << g.name;
      for (const auto& [n, data] : g.files) {
        EXPECT_EQ(readFile(roms + g.name + '/' + n), data) << when.toStdString() << n.toStdString();
        for (QString p = n; p.contains('/'); p = p.section('/', 0, -2)) expectedTree << g.name + '/' + p.section('/', 0, -2);
        expectedTree << g.name + '/' + n;
      }
    } else {
      expectedTree << g.files.front().first;
      EXPECT_EQ(readFile(roms + g.files.front().first), g.files.front().second) << when.toStdString();
      EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT one FROM games_7z WHERE name = ?"), {g.name}).toInt(), 1);
    }
  }
  expectedTree.removeDuplicates();
  expectedTree.sort();
  EXPECT_EQ(tree(roms), expectedTree) << when.toStdString();
  EXPECT_EQ(MainDB->scalar("PRAGMA integrity_check").toString(), "ok") << when.toStdString();
  EXPECT_EQ(MainDB->scalar("SELECT COUNT(*) FROM games WHERE fav = 1 AND rate = 4 AND runs = 7").toInt(),
            MainDB->scalar("SELECT COUNT(*) FROM games").toInt())
      << when.toStdString();
  EXPECT_TRUE(QDir(app + "DB").entryList({"archive-move-*"}, QDir::Files).isEmpty()) << when.toStdString();
}

// What the parent watches to pick its moments: the names in the ROM and DB
// folders (every half-written file, rename, removal and journal shows).
QStringList snapshot(const QString& app) { return tree(romsOf(app)) + tree(app + "DB"); }

}  // namespace

// The child: one move batch over every game of the app folder it is given.
TEST(ArchiveMoveKillChild, MoveEveryGame) {
  const QString dir = qEnvironmentVariable(kChildEnv);
  if (dir.isEmpty()) GTEST_SKIP() << "started by ArchiveMoveKill only";
  RecordingSink sink;
  ScopedSink scoped(&sink);
  setAppDir(dir);
  MainDB = OpenMainDB(dir);
  moveAll(moveRowsNow());
  delete MainDB;
  MainDB = nullptr;
}

// A move batch killed at many moments (each a different change the parent
// saw on disk); the next start repairs, and a full batch after it moves
// every game again without loss.
TEST_F(ArchiveMoveTest, AKilledBatchLeavesEveryGameWholeAndInAgreement) {
  const std::vector<KillGame> games = killGames(300000);
  const QString fresh = app.path() + "fresh/";
  // The fixture once, copied for every kill.
  {
    const QString saved = app.path();
    layOutKillGames(saved, games);
    delete MainDB;
    MainDB = nullptr;
    QDir().mkpath(fresh);
    for (const QString& rel : tree(saved + "ROMs") + QStringList{})
      if (QFileInfo(saved + "ROMs/" + rel).isFile()) {
        QDir().mkpath(QFileInfo(fresh + "ROMs/" + rel).path());
        QFile::copy(saved + "ROMs/" + rel, fresh + "ROMs/" + rel);
      }
    QDir().mkpath(fresh + "DB");
    for (const QString& f : QDir(saved + "DB").entryList(QDir::Files)) QFile::copy(saved + "DB/" + f, fresh + "DB/" + f);
  }
  const auto prepare = [&](const QString& run) {
    for (const QString& rel : tree(fresh))
      if (QFileInfo(fresh + rel).isFile()) {
        QDir().mkpath(QFileInfo(run + rel).path());
        QFile::copy(fresh + rel, run + rel);
      }
    for (const char* d : {"TEMP", "LOG", "CFG", "LANG", "DOWNLOADS"}) QDir(run).mkpath(d);
  };
  // Runs the batch in a child on run and kills it at the killAt-th change
  // of the folders the parent sees (never when killAt is 0); returns the
  // changes seen, and whether the kill met the batch while it ran.
  const auto runChild = [&](const QString& run, int killAt, bool& killed) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildEnv, run);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ArchiveMoveKillChild.MoveEveryGame", "--gtest_also_run_disabled_tests"});
    EXPECT_TRUE(child.waitForStarted());
    QStringList last = snapshot(run);
    int changes = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
          if (child.state() == QProcess::NotRunning) return true;
          const QStringList now = snapshot(run);
          if (now != last) {
            last = now;
            if (++changes == killAt) {
              ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
              return true;
            }
          }
          return false;
        },
        120000));
    child.waitForFinished(30000);
    killed = child.exitStatus() == QProcess::CrashExit;
    return changes;
  };
  // How many changes a whole batch shows here (it depends on the machine's
  // speed): the kills are spread over them, a later one each round.
  bool calibrationKilled = false;
  prepare(app.path() + "whole/");
  const int seen = runChild(app.path() + "whole/", 0, calibrationKilled);
  ClearDir(app.path() + "whole/", true);
  ASSERT_GE(seen, 4) << "the batch showed almost no change to watch";
  int killedMidway = 0;
  const int kMoments = 14;
  for (int moment = 1; moment <= kMoments; ++moment) {
    const QString run = app.path() + QStringLiteral("run%1/").arg(moment);
    prepare(run);
    bool killed = false;
    runChild(run, std::max(1, moment * seen / (kMoments + 1)), killed);
    if (HasFatalFailure()) return;
    if (killed) ++killedMidway;
    // The 7zz the child had started may still write its temporary file.
    ASSERT_TRUE(waitUntil([&] {
      QProcess pg;
      pg.start("pgrep", {"-f", run});
      pg.waitForFinished();
      return pg.exitCode() != 0;
    }, 30000));

    // The next start.
    setAppDir(run);
    MainDB = OpenMainDB(run);
    RepairArchiveLeftovers();
    const QString when = QStringLiteral("moment %1: ").arg(moment);
    expectAgreement(run, games, when);
    // And a full batch after it loses nothing either.
    moveAll(moveRowsNow());
    expectAgreement(run, games, when + QStringLiteral("after a full batch: "));
    delete MainDB;
    MainDB = nullptr;
    ClearDir(run, true);
    if (HasFailure()) break;
  }
  EXPECT_GE(killedMidway, kMoments / 2) << "too few kills met the batch while it ran";
  setAppDir(app.path());
  MainDB = OpenMainDB(app.path());
}
