// The last step of a move: a name the new form cannot take is refused
// before anything changes and stays so through restarts and a second
// batch; a rename that fails all the same leaves the rows and the disk as
// they were; a kill at each file-system call of the finish leaves the game
// whole and in agreement after the next start (run twice) and after a
// second batch; a kill at each file-system call of the start's repair of
// what a killed batch left leaves the game whole after the next start; the
// new form is synced, renamed and its folder synced before the old form is
// removed; and no cleaner takes a copy that a pending journal names. The
// kills, failures and the order are seen through strace on a child process
// that runs the batch or the repair.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <functional>

#include "archive_move_rows.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/temp_names.h"
#include "support/required_tools.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/archive_act.h"
#include "workers/archive_move.h"

using namespace kv;
using namespace kv::test;

namespace {

// Every row of the catalogue, one line each: what a refused move must leave.
QString catalogue() {
  return MainDB
      ->scalar("SELECT group_concat(r, '|') FROM (SELECT name || ':' || [7z] || ':' || one || ':' || size AS r "
               "FROM games_7z UNION ALL SELECT name || ':' || [7z] || ':' || fav || rate || runs FROM games ORDER BY 1)")
      .toString();
}

// A file's bytes, or a folder's files with theirs: what a user's entry holds.
QString contentOf(const QString& path) {
  if (QFileInfo(path).isFile()) return QString::fromLatin1(readFile(path).toHex());
  QString out;
  for (const QString& rel : tree(path))
    out += rel + QLatin1Char('=') + QString::fromLatin1(readFile(path + QLatin1Char('/') + rel).toHex()) + QLatin1Char(';');
  return out;
}

// The next start of the program: the catalogue opened again and the
// start's repair of what a batch left.
void restart(const QString& app) {
  delete MainDB;
  MainDB = nullptr;
  setAppDir(app);
  MainDB = OpenMainDB(app);
  RepairArchiveLeftovers();
}

class ArchiveMoveFinishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    AbortFlag = false;
    app.openMainDB();
  }
  void TearDown() override {
    setFeedbackSink(nullptr);
    setAppDir(app.path());
  }
  QString roms() const { return romsOf(app.path()); }

  TempAppDir app;
  RecordingSink sink;
};

}  // namespace

// A folder of the user's under the name the new form would take, in both
// directions and with Yes to every question: the game is refused with a
// message naming that folder, and nothing changes: not at once, not after
// two starts of the program, not after a second batch in the same run.
TEST_F(ArchiveMoveFinishTest, ANameTakenByAUsersFolderIsRefusedAndNothingChanges) {
  struct Case {
    const char* what;
    bool packed;
    const char* inTheWay;  // the user's folder
  };
  const Case cases[] = {{"pack", false, "Game 0.7z"}, {"unpack", true, "Game 0.nes"}};
  const QByteArray bytes = randomBytes(120000);
  for (const Case& c : cases) {
    ClearDir(roms(), true);
    QDir().mkpath(roms());
    MainDB->exec("DELETE FROM games_7z");
    MainDB->exec("DELETE FROM games");
    if (c.packed)
      make7z(roms() + "Game 0.7z", {{"Game 0.nes", bytes}});
    else
      writeFile(roms() + "Game 0.nes", bytes);
    writeFile(roms() + c.inTheWay + "/keep.txt", "the user's own file");
    writeFile(roms() + c.inTheWay + "/sub/more.txt", "and more");
    addMoveGame("Game 0", c.packed, !c.packed, {"Game 0.nes"}, bytes.size());
    const QStringList before = tree(roms());
    const QString rows = catalogue();
    const QString game = contentOf(roms() + (c.packed ? "Game 0.7z" : "Game 0.nes"));
    const QString folder = contentOf(roms() + c.inTheWay);
    const auto unchanged = [&](const QString& when) {
      const std::string w = std::string(c.what) + ", " + when.toStdString();
      EXPECT_EQ(tree(roms()), before) << w;
      EXPECT_EQ(catalogue(), rows) << w;
      EXPECT_EQ(contentOf(roms() + (c.packed ? "Game 0.7z" : "Game 0.nes")), game) << w;
      EXPECT_EQ(contentOf(roms() + c.inTheWay), folder) << w;
      EXPECT_TRUE(QDir(app.path() + "DB").entryList({"archive-move-*"}, QDir::Files).isEmpty()) << w;
    };
    for (const char* batch : {"first batch", "second batch in the same run"}) {
      sink.messages.clear();
      sink.statusTexts.clear();
      EXPECT_EQ(moveAll(moveRowsNow()), 1) << c.what;
      ASSERT_EQ(sink.messages.size(), 1) << c.what << ": " << sink.messages.join('\n').toStdString();
      EXPECT_EQ(sink.messages.first(), QStringLiteral("Not moved|Game \"Game 0\" was not moved: \"%1\" is taken by a "
                                                      "folder or another entry that cannot be replaced|%2")
                                           .arg(roms() + c.inTheWay)
                                           .arg(MB_ICONERROR))
          << c.what;
      ASSERT_FALSE(sink.statusTexts.isEmpty());
      EXPECT_TRUE(sink.statusTexts.last().startsWith("Moved records: 0, ERROR: 1 ["))
          << sink.statusTexts.last().toStdString();
      unchanged(batch);
      restart(app.path());
      unchanged(QStringLiteral("%1, first start after it").arg(batch));
      restart(app.path());
      unchanged(QStringLiteral("%1, second start after it").arg(batch));
    }
  }
}

// A move of this process is under way (its journal written, its copy being
// made): the start's cleaner and another batch's own cleaner leave its copy
// and its journal alone; once it is rolled back, the copy is gone.
TEST_F(ArchiveMoveFinishTest, NoCleanerTakesACopyThatAPendingJournalNames) {
  const QByteArray bytes = randomBytes(5000);
  writeFile(roms() + "Game 0.nes", bytes);
  const ArchiveActRow game = addMoveGame("Game 0", false, true, {"Game 0.nes"}, bytes.size());
  writeFile(roms() + "Other.7z.kvnew-0123456789ab", "a leftover no journal names");
  ArchiveMoveJournal j;
  j.id = game.id.toLongLong();
  j.platform = 1;
  j.packed = 1;
  j.source = roms() + "Game 0.nes";
  j.target = roms() + "Game 0.7z";
  j.temp = FreeTempName(j.target, ".kvnew-");
  QString error;
  ASSERT_TRUE(WriteArchiveMoveJournal(j, error)) << error.toStdString();
  writeFile(j.temp, "the copy being made");
  RepairArchiveLeftovers();
  QStringList kept{"Game 0.nes", QFileInfo(j.temp).fileName()};
  kept.sort();
  EXPECT_EQ(tree(roms()), kept);
  // Another batch on the same game, while the first still runs.
  moveAll({game});
  EXPECT_TRUE(QFileInfo::exists(j.temp));
  EXPECT_TRUE(QFileInfo::exists(j.file));
  RollBackArchiveMove(j);
  EXPECT_FALSE(QFileInfo::exists(j.temp));
  EXPECT_FALSE(QFileInfo::exists(j.file));
}

// The entry at the target decides what a journal left by a stopped run
// becomes: the sealed new form is finished (rows first), anything else of
// the same name (a user's folder, a file of other bytes) is rolled back and
// kept, and the game's source with it.
TEST_F(ArchiveMoveFinishTest, AJournalIsFinishedOnlyWhenTheTargetIsTheNewFormItMade) {
  struct Case {
    const char* what;
    std::function<void(const QString& target, const QString& temp)> atTarget;
    bool finished;
  };
  const Case cases[] = {
      {"the new form in place", [](const QString& t, const QString& tmp) { QFile::rename(tmp, t); }, true},
      {"a user's folder", [](const QString& t, const QString&) { writeFile(t + "/keep.txt", "mine"); }, false},
      {"a file of the same size with other bytes",
       [](const QString& t, const QString& tmp) {
         QByteArray b = readFile(tmp);
         b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 1);
         writeFile(t, b);
       },
       false},
      {"nothing yet", [](const QString&, const QString&) {}, false},
  };
  const QByteArray bytes = randomBytes(70000);
  for (const Case& c : cases) {
    ClearDir(roms(), true);
    QDir().mkpath(roms());
    MainDB->exec("DELETE FROM games_7z");
    MainDB->exec("DELETE FROM games");
    writeFile(roms() + "Game 0.nes", bytes);
    const ArchiveActRow game = addMoveGame("Game 0", false, true, {"Game 0.nes"}, bytes.size());
    ArchiveMoveJournal j;
    j.id = game.id.toLongLong();
    j.platform = 1;
    j.packed = 1;
    j.size = 999;
    j.one = 0;
    j.oldSize = bytes.size();
    j.oldOne = 1;
    j.source = roms() + "Game 0.nes";
    j.target = roms() + "Game 0.7z";
    j.temp = FreeTempName(j.target, ".kvnew-");
    QString error;
    ASSERT_TRUE(WriteArchiveMoveJournal(j, error));
    ASSERT_TRUE(CompressArchive(j.source, j.temp));
    ASSERT_TRUE(SealArchiveMove(j, error)) << error.toStdString();
    ReleaseArchiveMove(j);  // as a stopped run leaves it
    c.atTarget(j.target, j.temp);
    const QString atTarget = QFileInfo::exists(j.target) ? contentOf(j.target) : QString();
    // The rows already moved, as an older run committed them first.
    MainDB->exec("UPDATE games_7z SET [7z] = 1, one = 0, size = 999");
    MainDB->exec("UPDATE games SET [7z] = 1");
    restart(app.path());
    restart(app.path());
    if (c.finished) {
      EXPECT_EQ(tree(roms()), QStringList{"Game 0.7z"}) << c.what;
      EXPECT_EQ(catalogue(), "Game 0.nes:1:147|Game 0:1:0:999") << c.what;
      QByteArray member;
      EXPECT_TRUE(ReadArchiveMember(j.target, "Game 0.nes", member).ok());
      EXPECT_EQ(member, bytes) << c.what;
    } else {
      EXPECT_EQ(readFile(roms() + "Game 0.nes"), bytes) << c.what;
      EXPECT_EQ(catalogue(), QStringLiteral("Game 0.nes:0:147|Game 0:0:1:%1").arg(bytes.size())) << c.what;
      EXPECT_FALSE(QFileInfo::exists(j.temp)) << c.what;
      if (!atTarget.isEmpty()) EXPECT_EQ(contentOf(j.target), atTarget) << c.what;
    }
    EXPECT_TRUE(QDir(app.path() + "DB").entryList({"archive-move-*"}, QDir::Files).isEmpty()) << c.what;
  }
}

// ---- a batch in a child process under strace ---------------------------------

namespace {

const char* kTraced = "rename,renameat,renameat2,unlink,unlinkat,rmdir,fsync,fdatasync";

// One traced call: its name and its arguments as strace shows them (-y: an
// open descriptor with its path in <>).
struct Call {
  QString name, args;
};

// The fixture of one move: a single game, so that the child's calls come in
// the same order every run.
struct MoveCase {
  const char* what;
  bool packed;       // the game's form before the move
  bool folder;       // a folder game
  Files files;       // its files
  Files userFolder;  // a folder of the user's at the unpacked place (Yes to overwrite it)
};

std::vector<MoveCase> moveCases() {
  return {
      {"pack", false, false, {{"Game 0.nes", randomBytes(300000)}}, {}},
      {"unpack", true, false, {{"Game 0.nes", randomBytes(300000)}}, {}},
      {"unpack over a folder", true, true, {{"t1.bin", randomBytes(200000)}, {"sub/t2.bin", randomBytes(90000)}},
       {{"old.bin", "the user's old copy"}}},
  };
}

QString gameName(const MoveCase& c) { return c.folder ? QStringLiteral("Disc") : QStringLiteral("Game 0"); }

// Lays the case out in a new app folder with its own catalogue, made from
// the fresh databases of schema (an app folder's DB folder).
void layOut(const QString& app, const MoveCase& c, const QString& schema) {
  QDir().mkpath(app);
  for (const char* d : {"TEMP", "LOG", "CFG", "LANG", "DOWNLOADS", "DB"}) QDir(app).mkpath(d);
  for (const QString& f : QDir(schema).entryList(QDir::Files)) QFile::copy(schema + '/' + f, app + "DB/" + f);
  setAppDir(app);
  MainDB = OpenMainDB(app);
  const QString roms = romsOf(app), name = gameName(c);
  QStringList names;
  qint64 size = 0;
  for (const auto& [n, data] : c.files) {
    names << n.section('/', -1);
    size += data.size();
  }
  addMoveGame(name, c.packed, !c.folder && !c.packed, names, size);
  if (c.packed) {
    make7z(roms + name + ".7z", c.files);
  } else {
    for (const auto& [n, data] : c.files) writeFile(roms + (c.folder ? name + '/' : QString()) + n, data);
  }
  for (const auto& [n, data] : c.userFolder) writeFile(roms + name + '/' + n, data);
  delete MainDB;
  MainDB = nullptr;
}

// The game is whole in the form its rows name and only there (besides the
// user's folder that a rolled-back unpack keeps, when userFolderKept), with
// no temporary name or journal left.
void expectWhole(const QString& app, const MoveCase& c, const std::string& when, bool userFolderKept = true) {
  const QString roms = romsOf(app), name = gameName(c);
  const int packed = MainDB->scalar("SELECT [7z] FROM games_7z WHERE name = ?", {name}).toInt();
  EXPECT_EQ(MainDB->scalar("SELECT COUNT(*) FROM games WHERE [7z] <> ?", {packed}).toInt(), 0) << when;
  EXPECT_EQ(MainDB->scalar("SELECT COUNT(*) FROM games WHERE fav = 1 AND rate = 4 AND runs = 7").toInt(),
            MainDB->scalar("SELECT COUNT(*) FROM games").toInt())
      << when;
  QStringList expected;
  if (packed) {
    expected << name + ".7z";
    for (const auto& [n, data] : c.files) {
      QByteArray member;
      EXPECT_TRUE(ReadArchiveMember(roms + name + ".7z", n, member).ok()) << when << " " << n.toStdString();
      EXPECT_EQ(member, data) << when << " " << n.toStdString();
    }
    if (!c.userFolder.empty() && userFolderKept) {
      expected << name;
      for (const auto& [n, data] : c.userFolder) {
        expected << name + '/' + n;
        EXPECT_EQ(readFile(roms + name + '/' + n), data) << when;
      }
    }
  } else {
    EXPECT_EQ(MainDB->scalar("SELECT one FROM games_7z WHERE name = ?", {name}).toInt(), c.folder ? 0 : 1) << when;
    if (c.folder) expected << name;
    for (const auto& [n, data] : c.files) {
      const QString rel = c.folder ? name + '/' + n : n;
      for (QString p = rel; p.contains('/'); p = p.section('/', 0, -2)) expected << p.section('/', 0, -2);
      expected << rel;
      EXPECT_EQ(readFile(roms + rel), data) << when << " " << rel.toStdString();
    }
  }
  expected.removeDuplicates();
  expected.sort();
  EXPECT_EQ(tree(roms), expected) << when;
  EXPECT_TRUE(QDir(app + "DB").entryList({"archive-move-*"}, QDir::Files).isEmpty()) << when;
  EXPECT_EQ(MainDB->scalar("PRAGMA integrity_check").toString(), "ok") << when;
}

// Runs the move batch of the child test (or the child test named) on app
// under strace (the main thread, which runs the batch; 7zz is not traced);
// inject is an strace tampering expression or empty. Returns the traced
// calls; killed tells whether the child died by a signal.
QVector<Call> runTraced(const QString& app, const QString& inject, bool& killed,
                        const QString& childTest = QStringLiteral("ArchiveMoveKillChild.MoveEveryGame")) {
  const QString log = app + "strace.log";
  QStringList args = {"-o", log, "-qq", "-y", "-e", QStringLiteral("trace=") + kTraced};
  if (!inject.isEmpty()) args << "-e" << inject;
  args << "--" << QCoreApplication::applicationFilePath() << "--gtest_filter=" + childTest;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kChildEnv, app);
  child.setProcessEnvironment(env);
  child.start("strace", args);
  EXPECT_TRUE(child.waitForStarted());
  EXPECT_TRUE(child.waitForFinished(scaledTimeout(120000)));
  killed = child.exitStatus() == QProcess::CrashExit || child.exitCode() == 128 + 9;
  QVector<Call> calls;
  static const QRegularExpression line(QStringLiteral(R"(^(\w+)\((.*)\)\s+= )"));
  for (const QString& l : QString::fromUtf8(readFile(log)).split('\n')) {
    const auto m = line.match(l);
    if (m.hasMatch()) calls.push_back({m.captured(1), m.captured(2)});
  }
  QFile::remove(log);
  return calls;
}

// The index of the first call named name (any when empty) whose arguments
// match re, from `from` on; -1 when none.
int find(const QVector<Call>& calls, const QString& name, const QString& re, int from = 0) {
  const QRegularExpression r(re);
  for (int i = std::max(0, from); i < calls.size(); ++i)
    if ((name.isEmpty() || calls[i].name == name) && r.match(calls[i].args).hasMatch()) return i;
  return -1;
}

QString quoted(const QString& path) { return QRegularExpression::escape(path); }

// strace's injection of what (an error or a signal) at calls[at]: the call
// named so, counted as strace counts it (1 for the first of that name).
QString injectAt(const QVector<Call>& calls, int at, const QString& what) {
  int nth = 0;
  for (int i = 0; i <= at; ++i) nth += calls[i].name == calls[at].name;
  return QStringLiteral("inject=%1:%2:when=%3").arg(calls[at].name, what).arg(nth);
}

}  // namespace

// The new form's data is synced, then it is renamed into place, then its
// folder is synced, and only after that is the old form removed; the sealed
// journal is on the disk before the rename.
TEST_F(ArchiveMoveFinishTest, TheNewFormIsSyncedRenamedAndItsFolderSyncedBeforeTheOldFormGoes) {
  if (!MissingPrograms({"strace"}).isEmpty()) KV_SKIP_MISSING_TOOL("strace");
  delete MainDB;
  MainDB = nullptr;
  int n = 0;
  for (const MoveCase& c : moveCases()) {
    const QString run = app.path() + QStringLiteral("order%1/").arg(++n);
    layOut(run, c, app.path() + "DB");
    const QString roms = romsOf(run), name = gameName(c);
    const QString target = roms + (c.packed ? (c.folder ? name : QStringLiteral("Game 0.nes")) : name + ".7z");
    const QString source = roms + (c.packed ? name + ".7z" : QStringLiteral("Game 0.nes"));
    bool killed = false;
    const QVector<Call> calls = runTraced(run, {}, killed);
    const std::string w = c.what;
    ASSERT_FALSE(killed) << w;
    const QString temp = quoted(target) + R"(\.kvnew-\w+)";
    const int synced = find(calls, "fsync", "^\\d+<" + temp + ">$");
    const int renamed = find(calls, "", "^(AT_FDCWD(<[^>]*>)?, )?\"" + temp + "\", (AT_FDCWD(<[^>]*>)?, )?\"" + quoted(target) + "\"");
    const int folderSynced = find(calls, "fsync", "^\\d+<" + quoted(QDir::cleanPath(roms)) + ">$", renamed);
    const int removed = find(calls, "", "\"" + quoted(source) + "\"", renamed);
    const int journalSynced = find(calls, "fsync", R"(^\d+<.*/DB/archive-move-\w+\.journal\.new>$)");
    const int journalFolderSynced = find(calls, "fsync", "^\\d+<" + quoted(QDir::cleanPath(run + "DB")) + ">$");
    EXPECT_GE(synced, 0) << w;
    EXPECT_GT(renamed, synced) << w;
    EXPECT_GT(folderSynced, renamed) << w;
    EXPECT_GT(removed, folderSynced) << w;
    EXPECT_GE(journalSynced, 0) << w;
    EXPECT_GT(journalFolderSynced, journalSynced) << w;
    EXPECT_LT(journalFolderSynced, renamed) << w;
    setAppDir(run);
    MainDB = OpenMainDB(run);
    EXPECT_EQ(MainDB->scalar("SELECT [7z] FROM games_7z").toInt(), c.packed ? 0 : 1) << w;
    expectWhole(run, c, w + ", moved");
    delete MainDB;
    MainDB = nullptr;
    if (HasFailure()) {
      for (const Call& k : calls) ADD_FAILURE() << k.name.toStdString() << "(" << k.args.toStdString() << ")";
      break;
    }
  }
  setAppDir(app.path());
  MainDB = OpenMainDB(app.path());
}

// The final rename fails all the same (the call made to fail in the child):
// the game keeps its rows and its old form, and the copy made is gone.
TEST_F(ArchiveMoveFinishTest, AFinalRenameThatFailsLeavesTheRowsAndRemovesTheCopy) {
  if (!MissingPrograms({"strace"}).isEmpty()) KV_SKIP_MISSING_TOOL("strace");
  delete MainDB;
  MainDB = nullptr;
  int n = 0;
  for (const MoveCase& c : moveCases()) {
    const std::string w = c.what;
    const QString dry = app.path() + QStringLiteral("dry%1/").arg(++n);
    layOut(dry, c, app.path() + "DB");
    const QString roms = romsOf(dry), name = gameName(c);
    const QString target = roms + (c.packed ? (c.folder ? name : QStringLiteral("Game 0.nes")) : name + ".7z");
    bool killed = false;
    const QVector<Call> calls = runTraced(dry, {}, killed);
    const int renamed =
        find(calls, "", "^(AT_FDCWD(<[^>]*>)?, )?\"" + quoted(target) + R"(\.kvnew-\w+", (AT_FDCWD(<[^>]*>)?, )?")" + quoted(target) + "\"");
    ASSERT_GE(renamed, 0) << w;

    const QString run = app.path() + QStringLiteral("fail%1/").arg(n);
    layOut(run, c, app.path() + "DB");
    setAppDir(run);
    MainDB = OpenMainDB(run);
    const QString rows = catalogue();
    const QStringList before = tree(romsOf(run));
    delete MainDB;
    MainDB = nullptr;
    runTraced(run, injectAt(calls, renamed, QStringLiteral("error=EIO")), killed);
    EXPECT_FALSE(killed) << w;
    setAppDir(run);
    MainDB = OpenMainDB(run);
    EXPECT_EQ(catalogue(), rows) << w;
    EXPECT_EQ(tree(romsOf(run)), before) << w;
    expectWhole(run, c, w + ", after the failed rename");
    restart(run);
    EXPECT_EQ(tree(romsOf(run)), before) << w;
    expectWhole(run, c, w + ", after a start");
    delete MainDB;
    MainDB = nullptr;
  }
  setAppDir(app.path());
  MainDB = OpenMainDB(app.path());
}

// A kill at each traced call of the finish (from the sealed journal's rename
// to the journal's removal): two starts after it leave the game whole in
// one form, rows in agreement; a second batch moves it again without loss.
TEST_F(ArchiveMoveFinishTest, AKillAtEachStepOfTheFinishLeavesTheGameWhole) {
  if (!MissingPrograms({"strace"}).isEmpty()) KV_SKIP_MISSING_TOOL("strace");
  delete MainDB;
  MainDB = nullptr;
  int n = 0;
  for (const MoveCase& c : moveCases()) {
    const std::string w = c.what;
    const QString dry = app.path() + QStringLiteral("dry%1/").arg(++n);
    layOut(dry, c, app.path() + "DB");
    bool killed = false;
    const QVector<Call> calls = runTraced(dry, {}, killed);
    const int first = find(calls, "", R"(/DB/archive-move-\w+\.journal\.new", )");
    const int last = find(calls, "", R"(^(AT_FDCWD(<[^>]*>)?, )?".*/DB/archive-move-\w+\.journal"(, 0)?$)", first + 1);
    ASSERT_GE(first, 0) << w;
    ASSERT_GT(last, first) << w;
    int killedRuns = 0;
    for (int step = first; step <= last; ++step) {
      const QString run = app.path() + QStringLiteral("kill%1-%2/").arg(n).arg(step);
      layOut(run, c, app.path() + "DB");
      runTraced(run, injectAt(calls, step, QStringLiteral("signal=SIGKILL")), killed);
      killedRuns += killed;
      const std::string when = w + ", killed at " + calls[step].name.toStdString() + "(" +
                               calls[step].args.toStdString() + ")";
      EXPECT_TRUE(killed) << when;
      restart(run);
      expectWhole(run, c, when + ", first start");
      restart(run);
      expectWhole(run, c, when + ", second start");
      const int packed = MainDB->scalar("SELECT [7z] FROM games_7z").toInt();
      moveAll(moveRowsNow());
      EXPECT_EQ(MainDB->scalar("SELECT [7z] FROM games_7z").toInt(), 1 - packed) << when;
      // The user's folder went when the game was unpacked over it.
      expectWhole(run, c, when + ", second batch", false);
      delete MainDB;
      MainDB = nullptr;
      ClearDir(run, true);
      if (HasFailure()) break;
    }
    EXPECT_GE(killedRuns, 5) << w;
    if (HasFailure()) break;
  }
  setAppDir(app.path());
  MainDB = OpenMainDB(app.path());
}

// ---- the start's repair killed ------------------------------------------------

namespace {

// Every file and folder of from copied to to: one state, many runs.
void copyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QString& rel : tree(from)) {
    const QString src = from + '/' + rel, dst = to + '/' + rel;
    if (QFileInfo(src).isDir())
      QDir().mkpath(dst);
    else
      ASSERT_TRUE(QFile::copy(src, dst)) << src.toStdString();
  }
}

}  // namespace

// The child: the start's repair of the app folder it is given, after a
// mark (the removal of "repair-begins") that tells its calls from those of
// opening the catalogue.
TEST(ArchiveMoveKillChild, RepairLeftovers) {
  const QString dir = qEnvironmentVariable(kChildEnv);
  if (dir.isEmpty()) GTEST_SKIP() << "started by ArchiveMoveFinishTest only";
  RecordingSink sink;
  ScopedSink scoped(&sink);
  setAppDir(dir);
  MainDB = OpenMainDB(dir);
  writeFile(dir + "repair-begins", {});
  QFile::remove(dir + "repair-begins");
  RepairArchiveLeftovers();
  delete MainDB;
  MainDB = nullptr;
}

// What a killed batch leaves (a journal not yet sealed, sealed with its copy
// not in place, in place with the rows not yet committed, the rows committed
// with the old form not yet removed, and rows that name the new form while
// it is not in place), in both directions: the start's repair killed at each
// of its file-system calls, then run again, leaves the game whole in one
// form that its rows name, with no journal and no leftover.
TEST_F(ArchiveMoveFinishTest, AKillAtEachStepOfTheStartsRepairLeavesTheGameWhole) {
  if (!MissingPrograms({"strace"}).isEmpty()) KV_SKIP_MISSING_TOOL("strace");
  delete MainDB;
  MainDB = nullptr;
  std::vector<MoveCase> cases = moveCases();
  // A single file unpacked takes the same steps as the packed one: the
  // folder over a user's folder adds the steps of what stepped aside.
  cases.erase(cases.begin() + 1);
  int n = 0;
  for (const MoveCase& c : cases) {
    ++n;
    const std::string w = c.what;
    const QString dry = app.path() + QStringLiteral("repair-dry%1/").arg(n);
    layOut(dry, c, app.path() + "DB");
    const QString roms = romsOf(dry), name = gameName(c);
    const QString target = roms + (c.packed ? (c.folder ? name : QStringLiteral("Game 0.nes")) : name + ".7z");
    bool killed = false;
    const QVector<Call> batch = runTraced(dry, {}, killed);
    ClearDir(dry, true);
    const QString temp = quoted(target) + R"(\.kvnew-\w+)";
    const int renamed = find(batch, "", "^(AT_FDCWD(<[^>]*>)?, )?\"" + temp + "\", (AT_FDCWD(<[^>]*>)?, )?\"" +
                                            quoted(target) + "\"");
    const int folderSynced = find(batch, "fsync", "^\\d+<" + quoted(QDir::cleanPath(roms)) + ">$", renamed);
    struct State {
      const char* what;
      int killAt;             // the batch's call it was killed at
      bool rowsAhead = false;  // then the rows set to the new form
    };
    const State states[] = {
        // The sealed journal written beside the unsealed one, not yet renamed.
        {"not sealed", find(batch, "fsync", R"(^\d+<.*/DB/archive-move-\w+\.journal\.new>$)")},
        {"sealed, not in place", renamed},
        {"in place, rows not committed", folderSynced},
        {"rows committed, old form not removed",
         find(batch, "", "\"" + quoted(QDir::cleanPath(roms)) + "/", folderSynced + 1)},
        {"rows naming the new form, not in place", renamed, true},
    };
    for (const State& s : states) {
      const std::string what = w + ", " + s.what;
      ASSERT_GE(s.killAt, 0) << what;
      // The state, made once by a batch killed there and kept aside; every
      // run starts from it in the same folder (the journal names its paths).
      const QString run = app.path() + QStringLiteral("repair%1/").arg(n);
      const QString state = app.path() + QStringLiteral("state%1/").arg(n);
      layOut(run, c, app.path() + "DB");
      runTraced(run, injectAt(batch, s.killAt, QStringLiteral("signal=SIGKILL")), killed);
      ASSERT_TRUE(killed) << what;
      ASSERT_EQ(QDir(run + "DB").entryList({"archive-move-*.journal"}, QDir::Files).size(), 1) << what;
      if (s.rowsAhead) {
        setAppDir(run);
        MainDB = OpenMainDB(run);
        MainDB->exec("UPDATE games_7z SET [7z] = 1 - [7z], one = ?", {c.packed && !c.folder ? 1 : 0});
        MainDB->exec("UPDATE games SET [7z] = 1 - [7z]");
        delete MainDB;
        MainDB = nullptr;
      }
      copyTree(run, state);
      const auto fromState = [&] {
        ClearDir(run, true);
        copyTree(state, run);
      };
      // The repair's calls, from a run that is not killed.
      const QVector<Call> repair = runTraced(run, {}, killed, QStringLiteral("ArchiveMoveKillChild.RepairLeftovers"));
      EXPECT_FALSE(killed) << what;
      const int begins = find(repair, "", R"(/repair-begins")");
      ASSERT_GE(begins, 0) << what;
      ASSERT_GT(repair.size(), begins + 1) << what << ": the repair made no call";
      setAppDir(run);
      MainDB = OpenMainDB(run);
      expectWhole(run, c, what + ", repaired");
      delete MainDB;
      MainDB = nullptr;
      // Of the catalogue's own commit (its journal synced, its file synced,
      // its journal removed) only the first call and the last are killed
      // at: up to the last SQLite's journal takes the rows back, and the
      // call after it finds them committed.
      const auto inCatalogue = [&](int i) {
        return i > begins && i < repair.size() &&
               QRegularExpression(R"((/DB/GAMES\.DB|/DB>$))").match(repair[i].args).hasMatch();
      };
      for (int step = begins + 1; step < repair.size() && !HasFailure(); ++step) {
        if (inCatalogue(step - 1) && inCatalogue(step) && inCatalogue(step + 1)) continue;
        fromState();
        runTraced(run, injectAt(repair, step, QStringLiteral("signal=SIGKILL")), killed,
                  QStringLiteral("ArchiveMoveKillChild.RepairLeftovers"));
        const std::string when = what + ", repair killed at " + repair[step].name.toStdString() + "(" +
                                 repair[step].args.toStdString() + ")";
        EXPECT_TRUE(killed) << when;
        restart(run);
        expectWhole(run, c, when + ", the next start");
        delete MainDB;
        MainDB = nullptr;
      }
      ClearDir(run, true);
      ClearDir(state, true);
      if (HasFailure()) {
        for (const Call& k : repair) ADD_FAILURE() << k.name.toStdString() << "(" << k.args.toStdString() << ")";
        break;
      }
    }
    if (HasFailure()) break;
  }
  setAppDir(app.path());
  MainDB = OpenMainDB(app.path());
}

// A batch killed at each moment that leaves a journal (not sealed; sealed,
// not in place; in place, rows not committed; rows committed, old form not
// removed), in both directions: the next start's repair writes one line to
// the error log, naming the game and saying whether its move was completed
// or undone, as the game's rows then say.
TEST_F(ArchiveMoveFinishTest, TheStartsRepairLogsOneLinePerGameItCompletedOrUndid) {
  if (!MissingPrograms({"strace"}).isEmpty()) KV_SKIP_MISSING_TOOL("strace");
  delete MainDB;
  MainDB = nullptr;
  const std::vector<MoveCase> cases = moveCases();
  int n = 0;
  for (const MoveCase& c : {cases[0], cases[1]}) {
    ++n;
    const QString dry = app.path() + QStringLiteral("log-dry%1/").arg(n);
    layOut(dry, c, app.path() + "DB");
    const QString roms = romsOf(dry), name = gameName(c);
    const QString target = roms + (c.packed ? QStringLiteral("Game 0.nes") : name + ".7z");
    bool killed = false;
    const QVector<Call> batch = runTraced(dry, {}, killed);
    ClearDir(dry, true);
    const int renamed = find(batch, "", "^(AT_FDCWD(<[^>]*>)?, )?\"" + quoted(target) + R"(\.kvnew-\w+", )" +
                                            "(AT_FDCWD(<[^>]*>)?, )?\"" + quoted(target) + "\"");
    const int folderSynced = find(batch, "fsync", "^\\d+<" + quoted(QDir::cleanPath(roms)) + ">$", renamed);
    struct State {
      const char* what;
      int killAt;
      bool completed;
    };
    const State states[] = {
        {"not sealed", find(batch, "fsync", R"(^\d+<.*/DB/archive-move-\w+\.journal\.new>$)"), false},
        {"sealed, not in place", renamed, false},
        {"in place, rows not committed", folderSynced, true},
        {"rows committed, old form not removed", find(batch, "", "\"" + quoted(QDir::cleanPath(roms)) + "/", folderSynced + 1),
         true},
    };
    for (const State& s : states) {
      const std::string what = std::string(c.what) + ", " + s.what;
      ASSERT_GE(s.killAt, 0) << what;
      const QString run = app.path() + QStringLiteral("log%1/").arg(n);
      layOut(run, c, app.path() + "DB");
      runTraced(run, injectAt(batch, s.killAt, QStringLiteral("signal=SIGKILL")), killed);
      ASSERT_TRUE(killed) << what;
      ASSERT_EQ(QDir(run + "DB").entryList({"archive-move-*.journal"}, QDir::Files).size(), 1) << what;
      restart(run);
      expectWhole(run, c, what + ", repaired");
      const bool completed = MainDB->scalar("SELECT [7z] FROM games_7z").toInt() != (c.packed ? 1 : 0);
      EXPECT_EQ(completed, s.completed) << what;
      const QStringList lines =
          QString::fromUtf8(readFile(run + "LOG/error.log")).split('\n', Qt::SkipEmptyParts);
      ASSERT_EQ(lines.size(), 1) << what << ":\n" << lines.join('\n').toStdString();
      const QString said =
          completed ? "] The move of the game [NES] " + name +
                          " that an earlier run left unfinished was completed: its new copy stood whole in place"
                    : "] The move of the game [NES] " + name +
                          " that an earlier run left unfinished was undone: its new copy was not whole in place, so "
                          "the game keeps its earlier form";
      EXPECT_TRUE(lines.first().contains(said)) << what << ": " << lines.first().toStdString();
      // The next start has nothing left to repair and says nothing more.
      restart(run);
      EXPECT_EQ(QString::fromUtf8(readFile(run + "LOG/error.log")).split('\n', Qt::SkipEmptyParts).size(), 1) << what;
      delete MainDB;
      MainDB = nullptr;
      ClearDir(run, true);
      if (HasFailure()) break;
    }
    if (HasFailure()) break;
  }
  setAppDir(app.path());
  MainDB = OpenMainDB(app.path());
}
