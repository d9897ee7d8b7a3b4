// The program update killed (SIGKILL) at many moments of its switch, then
// the program's start-up step run on the app folder: the install is all old
// or all new, and the executable is never missing, not even between the kill
// and the start. The update runs in a separate process (the kill harness)
// against the HTTPS fixture server, with aria2c and 7zz.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "harness/immutable_folder.h"
#include "support/https_fixture.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/check_new_ver.h"
#include "workers/update_switch.h"

using namespace kv;
using namespace kv::test;

namespace {

// The executable's and its kept copy's names in this build ("x64" or "x86").
const QString kExe = QStringLiteral("Kestrelvault.") + QLatin1String(kArchWord).mid(1);
const QString kExeAside = QStringLiteral("TEMP/Kestrelvault_") + QLatin1String(kArchWord) + QStringLiteral(".old");
const QString kVersion = QStringLiteral("1.61");
const QByteArray kSql = "INSERT INTO emuls(name, platform) VALUES('from the update', 7);\n";

struct HarnessRun {
  bool killed = false;
  int exitCode = -1;
  int steps = -1;   // changes on disk it made, when it was not killed
  int result = -1;  // its outcome, when it was not killed
  QString output;
};

HarnessRun runHarness(const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(KV_UPDATE_KILL_HARNESS), args);
  HarnessRun run;
  if (!p.waitForFinished(300000)) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << "the harness did not end: " << args.join(QLatin1Char(' ')).toStdString();
    return run;
  }
  run.killed = p.exitStatus() == QProcess::CrashExit;
  run.exitCode = p.exitCode();
  run.output = QString::fromUtf8(p.readAll());
  static const QRegularExpression line(QStringLiteral("steps (\\d+) result (\\d+)"));
  const auto m = line.match(run.output);
  if (m.hasMatch()) {
    run.steps = m.captured(1).toInt();
    run.result = m.captured(2).toInt();
  }
  return run;
}

// An installed program and the update for it: the executable, the 7zz the
// program keeps in UTILS, and data files of which the first half exist in
// the old install (replaced) and the second half are new. blocked names a
// data file that the install holds as a folder, so the switch cannot finish.
class Install {
 public:
  Install(int files, std::optional<int> blocked) : m_files(files), m_blocked(blocked) {
    m_app.createDatabases();
    writeFile(path(kExe), "old program");
    QFile::setPermissions(path(kExe), QFile::permissions(path(kExe)) | QFileDevice::ExeOwner);
    writeFile(path(QStringLiteral("UTILS/x64/7zz")), "old tool");
    writeFile(path(QStringLiteral("LANG/untouched.txt")), "kept");
    for (int i = 0; i < files / 2; ++i) writeFile(path(data(i)), oldData(i));
    if (blocked) writeFile(path(data(*blocked) + QStringLiteral("/inside.txt")), "a folder");
  }
  Files update() const {
    Files f{{kExe, "new program"},
            {QStringLiteral("TEMP/update.sql"), kSql},
            {QStringLiteral("TEMP/x64/7zz"), "new tool"}};
    for (int i = 0; i < m_files; ++i) f.emplace_back(data(i), newData(i));
    return f;
  }
  QString root() const { return m_app.path(); }
  QString path(const QString& rel) const { return m_app.path() + rel; }
  static QString data(int i) { return QStringLiteral("DATA/%1/f%2.dat").arg(i % 7).arg(i, 4, 10, QLatin1Char('0')); }
  static QByteArray oldData(int i) { return "old " + QByteArray::number(i); }
  static QByteArray newData(int i) { return "new " + QByteArray::number(i); }

  // The executable is there and runnable, the old one or the new one.
  void expectExecutable(const std::string& when) const {
    const QByteArray exe = readFile(path(kExe));
    EXPECT_TRUE(exe == "old program" || exe == "new program") << when << ": executable is '" << exe.toStdString() << "'";
    EXPECT_TRUE(QFileInfo(path(kExe)).isExecutable()) << when;
  }
  // Every file of the install is new, or every one is old. Returns "new",
  // "old" or "mixed".
  std::string state() const {
    int olds = 0, news = 0, others = 0;
    const auto count = [&](const QString& rel, const QByteArray& oldBytes, const QByteArray& newBytes) {
      const QString file = path(rel);
      const bool there = QFileInfo(file).isFile();
      const QByteArray now = there ? readFile(file) : QByteArray();
      if (there && now == newBytes)
        ++news;
      else if ((oldBytes.isNull() && !QFileInfo::exists(file)) || (there && now == oldBytes))
        ++olds;
      else
        ++others;
    };
    count(kExe, "old program", "new program");
    count(QStringLiteral("UTILS/x64/7zz"), "old tool", "new tool");
    for (int i = 0; i < m_files; ++i) {
      if (m_blocked && i == *m_blocked) continue;
      count(data(i), i < m_files / 2 ? oldData(i) : QByteArray(), newData(i));
    }
    if (readFile(path(QStringLiteral("LANG/untouched.txt"))) != "kept") ++others;
    if (others || (olds && news)) return "mixed: " + std::to_string(olds) + " old, " + std::to_string(news) +
                                        " new, " + std::to_string(others) + " other";
    return news ? "new" : "old";
  }
  // Nothing of the switch is left for a later start.
  void expectNoJournal(const std::string& when) const {
    EXPECT_FALSE(QFileInfo::exists(path(kUpdateJournal))) << when;
    EXPECT_FALSE(QFileInfo::exists(path(kUpdateStageDir))) << when;
    EXPECT_FALSE(QFileInfo::exists(path(kUpdateAsideDir))) << when;
  }

 private:
  TempAppDir m_app;
  int m_files;
  std::optional<int> m_blocked;
};

class UpdateSwitchTest : public ::testing::Test {
 protected:
  // The update run in the harness, killed after change killAt (0: never);
  // with lockAfter, the folder of that file is made immutable once it has
  // moved in.
  HarnessRun update(const Install& install, int killAt, const QString& lockAfter = {}) {
    QStringList args{QStringLiteral("update"), install.root(), m_server.baseUrl(), kVersion, QString::number(killAt)};
    if (!lockAfter.isEmpty()) args << lockAfter;
    return runHarness(args);
  }
  // The program's start-up step in the harness, killed after change killAt.
  HarnessRun start(const Install& install, int killAt = 0) {
    return runHarness({QStringLiteral("start"), install.root(), QString::number(killAt)});
  }
  void serve(const Install& install) {
    m_server.addFile(QStringLiteral("update/update") + kVersion + QStringLiteral(".7z"), packed7z(install.update()));
  }
  // How many changes on disk a whole update makes.
  int stepsOfWholeUpdate(int files, std::optional<int> blocked) {
    Install install(files, blocked);
    const HarnessRun run = update(install, 0);
    EXPECT_FALSE(run.killed) << run.output.toStdString();
    EXPECT_GT(run.steps, 3) << run.output.toStdString();
    return run.steps;
  }
  // Kill the update after change k, check the executable, start, check the
  // install; returns the state after the start.
  std::string killThenStart(int files, std::optional<int> blocked, int k, bool expectKill = true) {
    Install install(files, blocked);
    const std::string when = "killed after change " + std::to_string(k);
    const HarnessRun run = update(install, k);
    EXPECT_EQ(run.killed, expectKill) << when << "\n" << run.output.toStdString();
    install.expectExecutable(when + ", before the start");
    const HarnessRun started = start(install);
    EXPECT_FALSE(started.killed) << when << "\n" << started.output.toStdString();
    EXPECT_EQ(started.exitCode, 0) << when << "\n" << started.output.toStdString();
    install.expectExecutable(when + ", after the start");
    install.expectNoJournal(when);
    const std::string state = install.state();
    // The statement of an update completed by the start waits for the
    // session to replay it.
    if (state == "new" && expectKill) EXPECT_EQ(readFile(install.path(QStringLiteral("TEMP/update.sql"))), kSql) << when;
    if (state == "old") EXPECT_FALSE(QFileInfo::exists(install.path(QStringLiteral("TEMP/update.sql")))) << when;
    return state;
  }

  ScopedTestCa m_ca;
  HttpsFixture m_server;
};

TEST_F(UpdateSwitchTest, WholeUpdateWithoutKillReplacesEverythingAndReplaysTheStatement) {
  Install install(40, std::nullopt);
  serve(install);
  const HarnessRun run = update(install, 0);
  ASSERT_FALSE(run.killed) << run.output.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_EQ(run.result, 6) << run.output.toStdString();  // Restarted
  EXPECT_EQ(install.state(), "new");
  install.expectExecutable("after the update");
  install.expectNoJournal("after the update");
  EXPECT_EQ(readFile(install.path(kExeAside)), "old program");
  EXPECT_EQ(readFile(install.path(QStringLiteral("TEMP/7z_x64.old"))), "old tool");
  EXPECT_FALSE(QFileInfo::exists(install.path(QStringLiteral("TEMP/update.sql"))));
  Database games(install.path(QStringLiteral("DB/GAMES.DB")));
  EXPECT_EQ(games.query(QStringLiteral("SELECT count(*) FROM emuls WHERE name = 'from the update'"))->text(0, 0),
            QStringLiteral("1"));
  // A start afterwards finds nothing to do.
  const HarnessRun started = start(install);
  EXPECT_EQ(started.result, static_cast<int>(UpdateSwitchResult::NoJournal)) << started.output.toStdString();
  EXPECT_EQ(started.steps, 0);
}

// Small enough to kill after every single change the switch makes.
TEST_F(UpdateSwitchTest, KilledAfterEveryChangeTheStartCompletesTheUpdate) {
  const int files = 6;
  {
    Install first(files, std::nullopt);
    serve(first);
  }
  const int steps = stepsOfWholeUpdate(files, std::nullopt);
  for (int k = 1; k <= steps; ++k) EXPECT_EQ(killThenStart(files, std::nullopt, k), "new") << "kill after change " << k;
  // One past the last change: the update ends by itself.
  EXPECT_EQ(killThenStart(files, std::nullopt, steps + 1, false), "new");
}

// 3,000 files: kills spread over the whole switch, bunched at its two ends.
TEST_F(UpdateSwitchTest, KilledAnywhereInALargeUpdateTheStartCompletesIt) {
  const int files = 3000;
  {
    Install first(files, std::nullopt);
    serve(first);
  }
  const int steps = stepsOfWholeUpdate(files, std::nullopt);
  ASSERT_GT(steps, files);
  std::set<int> kills{1, 2, 3, steps - 2, steps - 1, steps};
  for (int i = 1; i < 16; ++i) kills.insert(steps * i / 16);
  for (int k : kills) EXPECT_EQ(killThenStart(files, std::nullopt, k), "new") << "kill after change " << k;
}

// A file that cannot take its place (the install has a folder of that name):
// the switch puts every old file back, also when it is killed meanwhile.
TEST_F(UpdateSwitchTest, UpdateThatCannotFinishIsPutBackWholeEvenWhenKilled) {
  const int files = 8;
  const int blocked = 5;  // a new file, after some replaced ones
  {
    Install first(files, blocked);
    serve(first);
  }
  {
    Install install(files, blocked);
    const HarnessRun run = update(install, 0);
    ASSERT_FALSE(run.killed) << run.output.toStdString();
    EXPECT_EQ(run.result, 5) << run.output.toStdString();  // UpdateAborted
    EXPECT_EQ(install.state(), "old");
    install.expectExecutable("after the update");
    install.expectNoJournal("after the update");
    EXPECT_FALSE(QFileInfo::exists(install.path(kExeAside)));
    EXPECT_FALSE(QFileInfo::exists(install.path(QStringLiteral("TEMP/update.sql"))));
  }
  const int steps = stepsOfWholeUpdate(files, blocked);
  for (int k = 1; k <= steps; ++k) EXPECT_EQ(killThenStart(files, blocked, k), "old") << "kill after change " << k;
}

// The start itself killed while it finishes the switch; the next start
// finishes it all the same.
TEST_F(UpdateSwitchTest, StartKilledWhileFinishingIsFinishedByTheNextStart) {
  const int files = 10;
  {
    Install first(files, std::nullopt);
    serve(first);
  }
  const int killUpdateAt = 6;
  int recoverySteps = 0;
  {
    Install install(files, std::nullopt);
    ASSERT_TRUE(update(install, killUpdateAt).killed);
    const HarnessRun started = start(install);
    recoverySteps = started.steps;
    EXPECT_EQ(started.result, static_cast<int>(UpdateSwitchResult::Completed)) << started.output.toStdString();
  }
  ASSERT_GT(recoverySteps, 2);
  for (int j = 1; j <= recoverySteps; ++j) {
    Install install(files, std::nullopt);
    const std::string when = "start killed after change " + std::to_string(j);
    ASSERT_TRUE(update(install, killUpdateAt).killed);
    EXPECT_TRUE(start(install, j).killed) << when;
    install.expectExecutable(when);
    EXPECT_FALSE(start(install).killed) << when;
    install.expectNoJournal(when);
    EXPECT_EQ(install.state(), "new") << when;
  }
}

TEST(UpdateJournal, RefusesNamesOutsideTheAppFolderAndTheSwitchsOwnNames) {
  TempAppDir app;
  // A journal that names files outside the app folder is not carried out.
  writeFile(app.path() + QStringLiteral("UPDATE/stage/x"), "new");
  writeFile(app.path() + QStringLiteral("victim"), "keep");
  writeFile(app.path() + QStringLiteral("UPDATE/aside/victim"), "kept aside");
  const QByteArray evil[] = {
      R"({"format":"kestrelvault-update-switch","moves":[{"from":"UPDATE/stage/x","to":"../victim","aside":"UPDATE/aside/a","existed":true}]})",
      R"({"format":"kestrelvault-update-switch","moves":[{"from":"UPDATE/stage/../../victim","to":"x","aside":"UPDATE/aside/a","existed":false}]})",
      R"({"format":"kestrelvault-update-switch","moves":[{"from":"UPDATE/stage/x","to":"/tmp/kv_victim","aside":"UPDATE/aside/a","existed":false}]})",
      R"({"format":"kestrelvault-update-switch","moves":[{"from":"UPDATE/stage/x","to":"victim","aside":"DB/a","existed":true}]})",
      R"({"format":"kestrelvault-update-switch","moves":[{"from":"UPDATE/stage/x","to":"victim","aside":"TEMP/a","existed":true}]})",
      R"({"format":"kestrelvault-update-switch","moves":[{"from":"UPDATE/stage/x","to":"victim","aside":"UPDATE/aside/victim","keep":"DB/victim","existed":true}]})",
      R"({"format":"kestrelvault-update-switch","moves":[{"from":"UPDATE/stage/x","to":"victim","aside":"UPDATE/aside/victim","keep":"TEMP/../victim","existed":true}]})",
      "not json at all",
  };
  for (const QByteArray& journal : evil) {
    writeFile(app.path() + kUpdateJournal, journal);
    EXPECT_EQ(RunUpdateJournal(app.path()), UpdateSwitchResult::Broken) << journal.toStdString();
    EXPECT_EQ(readFile(app.path() + QStringLiteral("victim")), "keep");
    EXPECT_EQ(readFile(app.path() + QStringLiteral("UPDATE/stage/x")), "new");
    EXPECT_EQ(readFile(app.path() + QStringLiteral("UPDATE/aside/victim")), "kept aside");
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/kv_victim")));
    EXPECT_FALSE(QFileInfo::exists(app.path() + QStringLiteral("DB/victim")));
  }
  QFile::remove(app.path() + kUpdateJournal);
  // An update whose files would land on the switch's own names is refused
  // before anything moves.
  const QString stage = app.path() + kUpdateStageDir + QLatin1Char('/');
  writeFile(stage + kExe, "new program");
  for (const QString& own : {kUpdateJournal, kUpdateJournal + QStringLiteral(".back"),
                             kUpdateAsideDir + QStringLiteral("/LANG/x"), kExeAside}) {
    writeFile(stage + own, "clash");
    QString why;
    EXPECT_TRUE(PlanUpdateMoves(app.path(), kExe, kExeAside, &why).isEmpty())
        << own.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("reserved"))) << why.toStdString();
    QFile::remove(stage + own);
  }
  // Without the executable there is no update to switch to.
  QFile::remove(stage + kExe);
  QString why;
  EXPECT_TRUE(PlanUpdateMoves(app.path(), kExe, kExeAside, &why).isEmpty());
  EXPECT_TRUE(why.contains(kExe)) << why.toStdString();
}

// A switch that can neither finish nor roll back: a file moved in, then its
// folder can no longer be changed (marked immutable), so the next file cannot
// move into it and the first cannot be put back. The journal, its roll-back
// mark and the old files' copies stay outside TEMP, which the start empties;
// each start tries again, and once the folder can be changed the old install
// comes back whole, also when that start is killed at any change it makes.
TEST_F(UpdateSwitchTest, SwitchThatCanNeitherFinishNorRollBackIsKeptAndTriedAgainAtEachStart) {
  const int files = 8;
  // DATA/0 receives f0000 (replacing an old file) and then f0007 (a new one).
  const QString lockAfter = Install::data(0);
  {
    Install first(files, std::nullopt);
    serve(first);
  }
  int retrySteps = 0;
  for (int j = 0; j <= retrySteps; ++j) {
    Install install(files, std::nullopt);
    const QString lockedFolder = QFileInfo(install.path(lockAfter)).absolutePath();
    ImmutableGuard unlock(lockedFolder);
    const std::string when = j ? "retry killed after change " + std::to_string(j) : "retry not killed";
    const HarnessRun run = update(install, 0, lockAfter);
    ASSERT_FALSE(run.killed) << run.output.toStdString();
    if (!run.output.contains(QStringLiteral("locked 1")))
      GTEST_SKIP() << "this file system cannot mark a folder immutable";
    EXPECT_EQ(run.result, static_cast<int>(CheckNewVerResult::UpdateUnfinished)) << run.output.toStdString();
    install.expectExecutable(when + ", after the update");
    EXPECT_EQ(readFile(install.path(Install::data(0))), Install::newData(0)) << when;
    // What the next try needs is there, and not in TEMP.
    EXPECT_TRUE(QFileInfo::exists(install.path(kUpdateJournal))) << when;
    EXPECT_EQ(readFile(install.path(kUpdateAsideDir + QLatin1Char('/') + Install::data(0))), Install::oldData(0)) << when;
    EXPECT_EQ(readFile(install.path(kUpdateStageDir + QLatin1Char('/') + Install::data(7))), Install::newData(7)) << when;
    // A start while the folder still cannot be changed: tried again, kept.
    const HarnessRun stillLocked = start(install);
    EXPECT_EQ(stillLocked.result, static_cast<int>(UpdateSwitchResult::Broken)) << stillLocked.output.toStdString();
    EXPECT_TRUE(stillLocked.output.contains(QStringLiteral("UPDATE ERROR: left unfinished"))) << stillLocked.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(install.path(kUpdateJournal))) << when;
    EXPECT_TRUE(readFile(install.path(QStringLiteral("LOG/error.log"))).contains("UPDATE ERROR: left unfinished"));
    // That start empties TEMP, as the program's start does after this step.
    ASSERT_TRUE(QDir(install.path(QStringLiteral("TEMP"))).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(install.path(QStringLiteral("TEMP"))));
    // The user makes the folder writable and starts the program again.
    ASSERT_TRUE(SetFolderImmutable(lockedFolder, false));
    if (j == 0) {
      const HarnessRun retried = start(install);
      EXPECT_EQ(retried.result, static_cast<int>(UpdateSwitchResult::RolledBack)) << retried.output.toStdString();
      retrySteps = retried.steps;
      ASSERT_GT(retrySteps, 1);
    } else {
      EXPECT_TRUE(start(install, j).killed) << when;
      install.expectExecutable(when);
      const HarnessRun after = start(install);
      EXPECT_FALSE(after.killed) << when;
    }
    install.expectExecutable(when + ", after the start");
    install.expectNoJournal(when);
    EXPECT_EQ(install.state(), "old") << when;
    EXPECT_FALSE(QFileInfo::exists(install.path(kUpdateDir))) << when;
  }
}

// The update's database script killed after its lines were committed and
// before its file was removed: the next start runs none of them again.
TEST(UpdateSqlReplay, KilledBetweenCommitAndRemovalRunsOnceAtTheNextStart) {
  const QByteArray script =
      "INSERT INTO emuls(name, platform) VALUES('first', 7);\n"
      "THIS IS NOT SQL;\n"
      "INSERT INTO emuls(name, platform) VALUES('second', 7); INSERT INTO emuls(name, platform) VALUES('third', 7);\n";
  for (int killAt : {1, 2}) {
    TempAppDir app;
    app.createDatabases();
    const QString file = app.path() + QStringLiteral("TEMP/update.sql");
    writeFile(file, script);
    const std::string when = "killed after change " + std::to_string(killAt);
    EXPECT_TRUE(runHarness({QStringLiteral("sql"), app.path(), QString::number(killAt)}).killed) << when;
    EXPECT_EQ(QFileInfo::exists(file), killAt == 1) << when;
    const HarnessRun next = runHarness({QStringLiteral("sql"), app.path(), QStringLiteral("0")});
    EXPECT_FALSE(next.killed) << when << next.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file)) << when;
    Database games(app.path() + QStringLiteral("DB/GAMES.DB"));
    EXPECT_EQ(games.query(QStringLiteral("SELECT group_concat(name, ',') FROM emuls WHERE platform = 7"))->text(0, 0),
              QStringLiteral("first,second,third"))
        << when;
    // Nothing of the count is left once the file is gone.
    EXPECT_EQ(games.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'update_sql_done'")).toInt(), 0)
        << when;
    // The one failed line was reported by the run that ran it, not again.
    EXPECT_EQ(readFile(app.path() + QStringLiteral("LOG/error.log")).count("SQL Error: "), 1) << when;
  }
  // The same script brought by a later update runs again: the count went
  // with the file.
  TempAppDir app;
  app.createDatabases();
  const QString file = app.path() + QStringLiteral("TEMP/update.sql");
  for (int i = 0; i < 2; ++i) {
    writeFile(file, "INSERT INTO emuls(name, platform) VALUES('again', 8);\n");
    EXPECT_FALSE(runHarness({QStringLiteral("sql"), app.path(), QStringLiteral("0")}).killed);
  }
  Database games(app.path() + QStringLiteral("DB/GAMES.DB"));
  EXPECT_EQ(games.scalar(QStringLiteral("SELECT count(*) FROM emuls WHERE platform = 8")).toInt(), 2);
}

}  // namespace
