// The update check in the running program, started as the program starts,
// against the HTTPS fixture server: a newer program is offered, the user
// agrees, the program replaces itself with the newer build in the archive,
// starts it and closes, and the newer build runs on the same catalogue; a new
// catalogue replaces LOCAL.DB while the window works on.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "app/app_session.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "harness/immutable_folder.h"
#include "support/https_fixture.h"
#include "support/processes.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "ui/main_form.h"
#include "ui/music/music_player.h"
#include "ui/window_driver.h"
#include "workers/update_switch.h"

using namespace kv;
using namespace kv::test;

namespace {

const QString kExe = QStringLiteral("Kestrelvault.") + QLatin1String(kArchWord).mid(1);

// Processes whose executable is this file.
QList<int> processesRunning(const QString& exe) {
  QList<int> pids;
  const QString want = QFileInfo(exe).canonicalFilePath();
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const int pid = entry.toInt(&ok);
    if (!ok) continue;
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe"));
    if (!want.isEmpty() && target == want) pids << pid;
  }
  return pids;
}

QByteArray localDb(const QString& version) {
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/LOCAL.DB");
  {
    Database db(file);
    db.exec(QString::fromUtf8(readSourceFile(QStringLiteral("data/schema/local.sql"))));
    db.exec(QStringLiteral("INSERT INTO gamesdb(name, platform) VALUES(?, 0)"), {version});
  }
  return readFile(file);
}

// Every row of a query on a database file, each as "column|column|...".
QStringList rowsOf(const QString& file, const QString& sql) {
  Database db(file);
  const auto t = db.query(sql);
  QStringList rows;
  for (int r = 0; r < t->rowCount(); ++r) {
    QStringList cols;
    for (int c = 0; c < t->columnCount(); ++c) cols << t->text(r, c);
    rows << cols.join(QLatin1Char('|'));
  }
  return rows;
}

// The process id written first into a lock file of the single-instance lock;
// 0 while there is none.
int lockOwner(const QString& lockFile) {
  return readFile(lockFile).split('\n').value(0).trimmed().toInt();
}

// While it lives, this process's standard error goes to a file; a program
// started meanwhile keeps writing there after the end.
class StderrToFile {
 public:
  explicit StderrToFile(const QString& file) {
    std::fflush(stderr);
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (fd < 0) return;
    m_saved = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrToFile() { restore(); }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;
  void restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    m_saved = -1;
  }

 private:
  int m_saved = -1;
};

// Notes the title and text of the next message box that opens ("title|text")
// and closes it with its OK button, as the user would after reading it.
void noteNextMessageBox(QString* seen) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, seen] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible() || !box->button(QMessageBox::Ok)) continue;
      *seen = box->windowTitle() + QLatin1Char('|') + box->text();
      timer->stop();
      timer->deleteLater();
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
      return;
    }
  });
  timer->start(20);
}

QByteArray archiveOf(const Files& files) {
  QTemporaryDir dir;
  const QString out = dir.path() + QStringLiteral("/a.7z");
  make7z(out, files, {QStringLiteral("-mx=1")});
  return readFile(out);
}

class SelfUpdateRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qunsetenv("KV_NO_MODAL");  // the user answers the question here
    // An earlier session's close in this process stopped the transfers.
    AbortFlag = false;
    AllowHttpTransfers();
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());  // the started copy's lock stays here
    m_app = std::make_unique<TempAppDir>();
    m_app->createDatabases();
    const QString root = m_app->path();
    {
      Database games(root + QStringLiteral("DB/GAMES.DB"));
      games.exec(QStringLiteral("INSERT INTO emuls(name, platform) VALUES('e7', -1)"));
      Database local(root + QStringLiteral("DB/LOCAL.DB"));
      local.exec(QStringLiteral("INSERT INTO gamesdb(name, platform) VALUES('d9', 0)"));
    }
    IniFile profiles(root + QStringLiteral("CFG/profiles.ini"));
    profiles.WriteString(QStringLiteral("profiles"), QStringLiteral("name"), QStringLiteral("Default"));
    profiles.UpdateFile();
    IniFile ini(root + QStringLiteral("CFG/Default.ini"));
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), false);
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkCheckUpdate"), true);
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), m_server.baseUrl());
    ini.UpdateFile();
    m_server.addFile(QStringLiteral("update/update.php"), "online");
    // The running program's executable: a copy of the built program.
    m_exe = root + kExe;
    ASSERT_TRUE(QFile::copy(QStringLiteral(KV_APP_DIR "/") + kExe, m_exe));
  }
  void TearDown() override {
    for (int pid : m_children) {
      signalProcess(pid, SIGTERM);
      waitUntil([pid] { return !QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid)); }, 20000);
      signalProcess(pid, SIGKILL);
    }
    m_session.reset();
    m_app.reset();
    if (m_oldRuntime.isEmpty())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    qputenv("KV_NO_MODAL", "1");
  }
  TMainForm& start() {
    m_session = std::make_unique<AppSession>();
    m_session->start();
    form().setRestartProgram(m_exe);  // before the start-up timer's first tick
    return form();
  }
  TMainForm& form() { return m_session->form(); }

  ScopedTestCa m_ca;
  HttpsFixture m_server;
  QTemporaryDir m_runtime;
  QByteArray m_oldRuntime;
  std::unique_ptr<TempAppDir> m_app;
  std::unique_ptr<AppSession> m_session;
  QString m_exe;
  QList<int> m_children;
};

TEST_F(SelfUpdateRoadTest, AgreedUpdateReplacesTheProgramAndTheNewBuildComesUp) {
  const QString root = m_app->path();
  const QString next = QStringLiteral(KV_NEXT_VERSION);
  ASSERT_NE(next, AppVersion);
  const QString gamesDb = root + QStringLiteral("DB/GAMES.DB");
  {
    Database games(gamesDb);
    for (const char* name : {"Contra (U)", "Battletoads (E)", "Тетрис (R)"})
      games.exec(QStringLiteral("INSERT INTO games(name, platform, info, size, fav, runs) VALUES(?, 1, 'i', 40976, 1, 3)"),
                 {QString::fromUtf8(name)});
  }
  const QString gamesSql = QStringLiteral("SELECT * FROM games ORDER BY id");
  const QString emulsSql = QStringLiteral("SELECT name, platform FROM emuls ORDER BY rowid");
  const QStringList gamesBefore = rowsOf(gamesDb, gamesSql);
  const QStringList emulsBefore = rowsOf(gamesDb, emulsSql);
  ASSERT_EQ(gamesBefore.size(), 3);
  // The update as the maker packs it: the newer build under the program's
  // name, a statement for the catalogue and a new file. The server goes on
  // announcing that version after the update.
  const QByteArray newBuild = readFile(QStringLiteral(KV_NEXT_EXE));
  ASSERT_FALSE(newBuild.isEmpty());
  ASSERT_TRUE(newBuild != readFile(m_exe)) << "the newer build is the program itself";
  m_server.addFile(QStringLiteral("update/update") + next + QStringLiteral(".7z"),
                   archiveOf({{kExe, newBuild},
                              {QStringLiteral("TEMP/update.sql"),
                               "INSERT INTO emuls(name, platform) VALUES('from the update', 3);\n"},
                              {QStringLiteral("LANG/update-note.txt"), next.toUtf8()}}));
  m_server.addFile(QStringLiteral("update/update_en.php"), next.toUtf8() + "%Faster lists%e7%d9");
  TMainForm& f = start();
  // The old executable lies aside in TEMP once the old program closes; the
  // new build, started just before that close, empties TEMP as it starts.
  // So the file is looked at when the window closes, not whenever this
  // test's thread gets its turn afterwards.
  const QString aside = root + QStringLiteral("TEMP/Kestrelvault_") + QLatin1String(kArchWord) + QStringLiteral(".old");
  bool closed = false;
  qint64 asideAtClose = -1;
  QObject::connect(&f, &TMainForm::closed, [&] {
    closed = true;
    asideAtClose = QFileInfo(aside).size();
  });
  // The user reads the question and agrees; the build started later runs
  // unattended, writing to the standard error what it would ask.
  QTemporaryDir logs;
  const QString childErr = logs.path() + QStringLiteral("/stderr.txt");
  std::optional<StderrToFile> capture;
  QString question;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible() || !box->button(QMessageBox::Yes)) continue;
      answer.stop();
      question = box->windowTitle() + QLatin1Char('|') + box->text();
      qputenv("KV_NO_MODAL", "1");
      capture.emplace(childErr);
      QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
      return;
    }
  });
  answer.start(20);
  const bool ended = waitUntil([&] { return closed; }, 120000);
  capture.reset();
  ASSERT_TRUE(ended) << "the program did not close";
  // The download's requests (aria2c asks for ranges); the new build adds none.
  const QString archivePath = QStringLiteral("/update/update") + next + QStringLiteral(".7z");
  const int archiveRequests = m_server.count(archivePath);
  EXPECT_GE(archiveRequests, 1);
  EXPECT_EQ(question, QStringLiteral("Updating v.") + next + QStringLiteral("|Kestrel Vault v.") + next +
                          QStringLiteral("\r\nFaster lists\r\nUpdate ?"));
  // The old program ended: its window is gone and its executable lies aside.
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(asideAtClose, QFileInfo(QStringLiteral(KV_APP_DIR "/") + kExe).size());
  // The newer build is in its place.
  EXPECT_TRUE(QFileInfo(m_exe).isExecutable());
  EXPECT_TRUE(readFile(m_exe) == newBuild) << "the executable is not the newer build";
  EXPECT_EQ(readFile(root + QStringLiteral("LANG/update-note.txt")), next.toUtf8());
  EXPECT_FALSE(QFile::exists(root + QStringLiteral("TEMP/update.sql")));
  // The players were freed through their owners before the files moved.
  EXPECT_EQ(MusicObj, nullptr);
  EXPECT_EQ(f.video(), nullptr);

  // The newer build runs from the app folder and holds the single-instance
  // lock named by its version; no copy of the old version came up.
  ASSERT_TRUE(waitUntil([&] { return !processesRunning(m_exe).isEmpty(); }, 30000));
  m_children = processesRunning(m_exe);
  const QString runtime = m_runtime.path() + QStringLiteral("/Kestrelvault");
  EXPECT_TRUE(waitUntil([&] { return m_children.contains(lockOwner(runtime + next + QStringLiteral(".lock"))); }, 30000))
      << "the lock of version " << next.toStdString() << " is not held by the new process";
  EXPECT_FALSE(QFile::exists(runtime + AppVersion + QStringLiteral(".lock")));
  // It asks the server in its turn, finds itself current and asks the user
  // nothing; it runs on until it is told to end.
  EXPECT_TRUE(waitUntil([&] { return m_server.count(QStringLiteral("/update/update_en.php")) >= 2; }, 60000));
  waitUntil([] { return false; }, 3000);  // the time a question would take to come
  EXPECT_EQ(processesRunning(m_exe), m_children) << "the new build ended";
  for (int pid : m_children) signalProcess(pid, SIGTERM);
  ASSERT_TRUE(waitUntil([&] { return processesRunning(m_exe).isEmpty(); }, 30000)) << "the new build did not end";
  m_children.clear();
  m_session->close();
  const QByteArray written = readFile(childErr);
  EXPECT_FALSE(written.contains("Faster lists")) << "the new build asked again:\n" << written.toStdString();
  // The sanitizer build checks the new build's own leaks as it ends; any
  // report from it lands in the same output.
  static const QRegularExpression sanitizerReport(QStringLiteral("ERROR: (Address|Leak)Sanitizer|runtime error:"));
  EXPECT_FALSE(sanitizerReport.match(QString::fromUtf8(written)).hasMatch()) << written.toStdString();
  EXPECT_EQ(m_server.count(archivePath), archiveRequests);
  // The catalogue is the one the old program had, with the update's row.
  EXPECT_EQ(rowsOf(gamesDb, gamesSql), gamesBefore);
  EXPECT_EQ(rowsOf(gamesDb, emulsSql), emulsBefore + QStringList{QStringLiteral("from the update|3")});
}

// The program killed halfway through moving the update's files into place:
// the executable is still the old one, and the program's next start puts
// the rest of the update in place before anything else, so the update's
// statement is replayed and nothing of the update is lost to the emptying
// of TEMP.
TEST_F(SelfUpdateRoadTest, SwitchKilledHalfwayIsFinishedByTheProgramsNextStart) {
  const QString root = m_app->path();
  const QString next = QStringLiteral(KV_NEXT_VERSION);
  const QByteArray oldBuild = readFile(m_exe);
  const QByteArray newBuild = readFile(QStringLiteral(KV_NEXT_EXE));
  ASSERT_FALSE(newBuild.isEmpty());
  const QString gamesDb = root + QStringLiteral("DB/GAMES.DB");
  const QString emulsSql = QStringLiteral("SELECT name, platform FROM emuls ORDER BY rowid");
  const QStringList emulsBefore = rowsOf(gamesDb, emulsSql);
  Files files{{kExe, newBuild},
              {QStringLiteral("TEMP/update.sql"), "INSERT INTO emuls(name, platform) VALUES('from the update', 3);\n"}};
  for (int i = 0; i < 200; ++i)
    files.emplace_back(QStringLiteral("LANG/notes/n%1.txt").arg(i, 3, 10, QLatin1Char('0')), QByteArray::number(i));
  m_server.addFile(QStringLiteral("update/update") + next + QStringLiteral(".7z"), archiveOf(files));
  {
    // The next start asks the server nothing: what is checked is its own start.
    IniFile ini(root + QStringLiteral("CFG/Default.ini"));
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), true);
    ini.UpdateFile();
  }
  // The update, killed after the 100th change it made on disk.
  QProcess harness;
  harness.setProcessChannelMode(QProcess::MergedChannels);
  harness.start(QStringLiteral(KV_UPDATE_KILL_HARNESS),
                {QStringLiteral("update"), root, m_server.baseUrl(), next, QStringLiteral("100")});
  ASSERT_TRUE(harness.waitForFinished(120000));
  ASSERT_EQ(harness.exitStatus(), QProcess::CrashExit) << harness.readAll().toStdString();
  ASSERT_TRUE(QFileInfo::exists(root + kUpdateJournal));
  int movedNotes = 0;
  for (int i = 0; i < 200; ++i)
    movedNotes += QFileInfo::exists(root + QStringLiteral("LANG/notes/n%1.txt").arg(i, 3, 10, QLatin1Char('0')));
  ASSERT_GT(movedNotes, 0);
  ASSERT_LT(movedNotes, 200);
  EXPECT_TRUE(readFile(m_exe) == oldBuild) << "the executable was replaced before the other files";

  // The user starts the program again: the executable on disk, unattended.
  QTemporaryDir logs;
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KV_NO_MODAL"), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(env);
  program.setStandardOutputFile(logs.path() + QStringLiteral("/out.txt"));
  program.setStandardErrorFile(logs.path() + QStringLiteral("/err.txt"));
  program.start(m_exe, {});
  ASSERT_TRUE(program.waitForStarted());
  // It runs its session: the update's statement is replayed, TEMP emptied.
  const bool replayed = waitUntil([&] {
    return !QFileInfo::exists(root + QStringLiteral("TEMP/update.sql")) &&
           !QFileInfo::exists(root + kUpdateJournal) &&
           rowsOf(gamesDb, emulsSql).contains(QStringLiteral("from the update|3"));
  }, 60000);
  program.terminate();
  EXPECT_TRUE(program.waitForFinished(30000));
  ASSERT_TRUE(replayed) << readFile(logs.path() + QStringLiteral("/err.txt")).toStdString();
  EXPECT_TRUE(readFile(m_exe) == newBuild) << "the executable is not the newer build";
  EXPECT_TRUE(QFileInfo(m_exe).isExecutable());
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(readFile(root + QStringLiteral("LANG/notes/n%1.txt").arg(i, 3, 10, QLatin1Char('0'))), QByteArray::number(i)) << i;
  EXPECT_EQ(rowsOf(gamesDb, emulsSql), emulsBefore + QStringList{QStringLiteral("from the update|3")});
  EXPECT_FALSE(QFileInfo::exists(root + kUpdateDir));
  static const QRegularExpression sanitizerReport(QStringLiteral("ERROR: (Address|Leak)Sanitizer|runtime error:"));
  const QString err = QString::fromUtf8(readFile(logs.path() + QStringLiteral("/err.txt")));
  EXPECT_FALSE(sanitizerReport.match(err).hasMatch()) << err.toStdString();
}

TEST_F(SelfUpdateRoadTest, NewCatalogueSwapsLocalDbWhileTheWindowWorks) {
  // Both the emulator list and the catalogue are newer on the server.
  m_server.addFile(QStringLiteral("update/update_en.php"), "1.60%%e8%d10");
  m_server.addFile(QStringLiteral("update/emuls.php"), "e8|-1||||||\nsnes9x|2||||||\n");
  m_server.addFile(QStringLiteral("update/local.7z"), archiveOf({{QStringLiteral("LOCAL.DB"), localDb(QStringLiteral("d10"))}}));
  TMainForm& f = start();
  auto* grp = f.findChild<QGroupBox*>(QStringLiteral("grpDataBase"));
  ASSERT_NE(grp, nullptr);
  ASSERT_TRUE(waitUntil([&] { return m_server.count(QStringLiteral("/update/update_en.php")) >= 1; }, 30000));
  // The window answers the user while the catalogue comes in.
  QTabWidget* tabs = f.tpMain();
  ASSERT_TRUE(clickPage(tabs, QStringLiteral("tsScarData")));
  EXPECT_EQ(tabs->currentWidget()->objectName(), QStringLiteral("tsScarData"));
  ASSERT_TRUE(waitUntil([&] { return grp->title().endsWith(QStringLiteral("d10")); }, 60000)) << grp->title().toStdString();
  ASSERT_TRUE(waitUntil([&] {
    const auto t = MainDB->query(QStringLiteral("SELECT name FROM local.gamesdb WHERE platform = 0"));
    return t->rowCount() == 1 && t->text(0, 0) == QLatin1String("d10");
  }));
  ASSERT_TRUE(waitUntil([&] {
    const auto t = MainDB->query(QStringLiteral("SELECT name FROM emuls WHERE platform = -1"));
    return t->rowCount() == 1 && t->text(0, 0) == QLatin1String("e8");
  }));
  ASSERT_TRUE(clickPage(tabs, tabs->widget(0)->objectName()));
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(m_server.count(QStringLiteral("/update/update1.60.7z")), 0);
}

// The user agrees to an update whose archive never arrives: the progress
// panel stays open with the failure in its log, its button now closes it
// (it no longer offers to stop a task that has ended), and once closed the
// window works again.
TEST_F(SelfUpdateRoadTest, AFailedUpdateLeavesItsPanelForTheUserToClose) {
  m_server.addFile(QStringLiteral("update/update_en.php"), "1.61%Faster lists%e7%d9");  // only the program is newer
  answerNextMessageBox(QMessageBox::Yes, 60000);
  TMainForm& f = start();
  const QString log = m_app->path() + QStringLiteral("LOG/error.log");
  ASSERT_TRUE(waitUntil([&] { return readFile(log).contains("UPDATE ERROR: the update was not downloaded: "); }, 60000))
      << readFile(log).toStdString();
  EXPECT_EQ(m_server.count(QStringLiteral("/update/update1.61.7z")), 1);
  // The status line and the panel's title no longer say the update runs:
  // they say how it ended.
  const QString ended = QStringLiteral("Updating Kestrelvault v.1.61: failed; the program was left as it was");
  EXPECT_TRUE(waitUntil([&] { return f.statusText() == ended; })) << f.statusText().toStdString();
  auto* panel = f.pnlProgress();
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("lblInfo"))->text(), ended);
  auto* stop = panel->findChild<QPushButton*>(QStringLiteral("btnStop"));
  ASSERT_NE(stop, nullptr);
  const QString closeText = QLocale().toUpper(LangStr(25, QStringLiteral("CLOSE")));
  EXPECT_TRUE(waitUntil([&] { return stop->text() == closeText; })) << stop->text().toStdString();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(f.findChild<QWidget*>(QStringLiteral("tsScarData"))->isEnabled());
  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(f.findChild<QWidget*>(QStringLiteral("tsScarData"))->isEnabled());
  EXPECT_TRUE(f.isVisible());
}

// The first heartbeat finds no server: the update check does not start, so
// nothing is asked and no error window waits for the user.
TEST_F(SelfUpdateRoadTest, NoCheckWhenTheFirstHeartBeatFindsNoServer) {
  qputenv("KV_NO_MODAL", "1");
  QFile::remove(m_server.root() + QStringLiteral("update/update.php"));  // the heartbeat's page: 404
  m_server.addFile(QStringLiteral("update/update_en.php"), "1.61%Faster lists%e8%d10");
  TMainForm& f = start();
  const QString log = m_app->path() + QStringLiteral("LOG/error.log");
  // Both the heartbeat's answer and the start-up timer's first tick are in.
  ASSERT_TRUE(waitUntil([&] { return readFile(log).contains("HeartBeat: "); }, 30000));
  ASSERT_TRUE(waitUntil([&] { return !f.tmrETA()->isActive(); }, 30000));
  waitUntil([] { return false; }, 1500);
  EXPECT_EQ(m_server.count(QStringLiteral("/update/update.php")), 1);  // the heartbeat alone
  EXPECT_EQ(m_server.count(QStringLiteral("/update/update_en.php")), 0);
  EXPECT_FALSE(readFile(log).contains("UPDATE ERROR")) << readFile(log).toStdString();
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible()) << w->windowTitle().toStdString();
  EXPECT_TRUE(f.isVisible());
}

// The switch of an update could neither finish nor roll back (a folder of
// the program became unchangeable halfway). The user starts the program
// again: the start empties TEMP, yet the switch's record and the old files'
// copies are still there, and the window tells the user what happened and
// what to do. Once the folder can be changed, the next start puts the old
// files back.
TEST_F(SelfUpdateRoadTest, AnUpdateThatCouldNeitherFinishNorRollBackIsToldAtTheNextStart) {
  const QString root = m_app->path();
  const QString next = QStringLiteral(KV_NEXT_VERSION);
  const QString notes = root + QStringLiteral("DATA/notes");
  m_app->writeFile(QStringLiteral("DATA/notes/a.txt"), "old a");
  m_server.addFile(QStringLiteral("update/update") + next + QStringLiteral(".7z"),
                   archiveOf({{kExe, "new program"},
                              {QStringLiteral("DATA/notes/a.txt"), "new a"},
                              {QStringLiteral("DATA/notes/b.txt"), "new b"}}));
  {
    IniFile ini(root + QStringLiteral("CFG/Default.ini"));
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), true);
    ini.UpdateFile();
  }
  const QByteArray oldBuild = readFile(m_exe);
  ImmutableGuard unlock(notes);
  QProcess harness;
  harness.setProcessChannelMode(QProcess::MergedChannels);
  harness.start(QStringLiteral(KV_UPDATE_KILL_HARNESS), {QStringLiteral("update"), root, m_server.baseUrl(), next,
                                                         QStringLiteral("0"), QStringLiteral("DATA/notes/a.txt")});
  ASSERT_TRUE(harness.waitForFinished(120000));
  const QString out = QString::fromUtf8(harness.readAll());
  ASSERT_EQ(harness.exitStatus(), QProcess::NormalExit) << out.toStdString();
  if (!out.contains(QStringLiteral("locked 1"))) GTEST_SKIP() << "this file system cannot mark a folder immutable";
  ASSERT_TRUE(QFileInfo::exists(root + kUpdateJournal)) << out.toStdString();
  EXPECT_EQ(readFile(root + QStringLiteral("DATA/notes/a.txt")), "new a");

  // The user starts the program again; the folder still cannot be changed.
  m_app->writeFile(QStringLiteral("TEMP/leftover.txt"), "of an earlier run");
  EXPECT_EQ(FinishPendingUpdate(root), UpdateSwitchResult::Broken);  // the program's first step
  QString seen;
  noteNextMessageBox(&seen);
  TMainForm& f = start();
  ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }, 30000)) << "no message";
  EXPECT_TRUE(seen.startsWith(QStringLiteral("Update not finished|"))) << seen.toStdString();
  EXPECT_TRUE(seen.contains(QStringLiteral("could be neither finished nor undone"))) << seen.toStdString();
  EXPECT_TRUE(seen.contains(QStringLiteral("then start the program again"))) << seen.toStdString();
  EXPECT_TRUE(seen.contains(QStringLiteral("cannot put back DATA/notes/a.txt"))) << seen.toStdString();
  EXPECT_TRUE(f.isVisible());
  // The start emptied TEMP; the switch's record and copies are untouched.
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("TEMP/leftover.txt")));
  EXPECT_TRUE(QFileInfo::exists(root + kUpdateJournal));
  EXPECT_EQ(readFile(root + kUpdateAsideDir + QStringLiteral("/DATA/notes/a.txt")), "old a");
  EXPECT_TRUE(readFile(root + kUpdateAsideDir + QLatin1Char('/') + kExe) == oldBuild);
  EXPECT_TRUE(readFile(m_exe) == oldBuild);
  const QByteArray log = readFile(root + QStringLiteral("LOG/error.log"));
  EXPECT_TRUE(log.contains("UPDATE ERROR: left unfinished: ")) << log.toStdString();
  m_session->close();

  // Once the folder can be changed, the next start puts the old files back.
  ASSERT_TRUE(SetFolderImmutable(notes, false));
  EXPECT_EQ(FinishPendingUpdate(root), UpdateSwitchResult::RolledBack);
  EXPECT_EQ(readFile(root + QStringLiteral("DATA/notes/a.txt")), "old a");
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("DATA/notes/b.txt")));
  EXPECT_TRUE(readFile(m_exe) == oldBuild);
  EXPECT_FALSE(QFileInfo::exists(root + kUpdateDir));
  TakePendingUpdateOutcome();  // a later session of this process has nothing to tell
}

// A failing line of an update's database script at start-up: logged, and
// shown once the window is up; the other lines are applied.
TEST_F(SelfUpdateRoadTest, AFailingLineOfTheUpdatesScriptIsShownOnceTheWindowIsUp) {
  const QString root = m_app->path();
  {
    IniFile ini(root + QStringLiteral("CFG/Default.ini"));
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), true);
    ini.UpdateFile();
  }
  m_app->writeFile(QStringLiteral("TEMP/update.sql"),
                   "INSERT INTO emuls(name, platform) VALUES('from the script', 4);\n"
                   "INSERT INTO no_such_table VALUES(1);\n");
  QString seen;
  noteNextMessageBox(&seen);
  TMainForm& f = start();
  ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }, 30000)) << "no message";
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(seen.startsWith(QStringLiteral("Database update failed|"))) << seen.toStdString();
  EXPECT_TRUE(seen.contains(QStringLiteral("SQL Error: no such table: no_such_table"))) << seen.toStdString();
  EXPECT_TRUE(seen.contains(QStringLiteral("LOG/error.log"))) << seen.toStdString();
  const QByteArray log = readFile(root + QStringLiteral("LOG/error.log"));
  EXPECT_EQ(log.count("SQL Error: no such table: no_such_table"), 1) << log.toStdString();
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT count(*) FROM emuls WHERE name = 'from the script'")).toInt(), 1);
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("TEMP/update.sql")));
}

// The program ended while an update's switch was being undone; this start
// puts the old files back (the program's first step) and, once the window
// is up, tells the user once that the update was undone, with its reason.
TEST_F(SelfUpdateRoadTest, AnUpdateUndoneAtTheStartIsToldOnceTheWindowIsUp) {
  const QString root = m_app->path();
  {
    IniFile ini(root + QStringLiteral("CFG/Default.ini"));
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), true);
    ini.UpdateFile();
  }
  m_app->writeFile(QStringLiteral("DATA/notes/a.txt"), "old a");
  m_app->writeFile(kUpdateStageDir + QStringLiteral("/DATA/notes/a.txt"), "new a");
  UpdateMove move;
  move.from = kUpdateStageDir + QStringLiteral("/DATA/notes/a.txt");
  move.to = QStringLiteral("DATA/notes/a.txt");
  move.aside = kUpdateAsideDir + QStringLiteral("/DATA/notes/a.txt");
  move.existed = true;
  QString why;
  ASSERT_TRUE(WriteUpdateJournal(root, {move}, &why)) << why.toStdString();
  m_app->writeFile(kUpdateJournal + QStringLiteral(".back"), "");  // the earlier run had begun to go back
  EXPECT_EQ(FinishPendingUpdate(root), UpdateSwitchResult::RolledBack);  // the program's first step
  EXPECT_EQ(readFile(root + QStringLiteral("DATA/notes/a.txt")), "old a");
  QString seen;
  noteNextMessageBox(&seen);
  TMainForm& f = start();
  ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }, 30000)) << "no message";
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(seen.startsWith(QStringLiteral("Update undone|"))) << seen.toStdString();
  EXPECT_TRUE(seen.contains(QStringLiteral("this is the previous version"))) << seen.toStdString();
  EXPECT_TRUE(seen.contains(QStringLiteral("an earlier run began to put the old files back"))) << seen.toStdString();
  // Told once: the outcome was taken, a later window of this process has nothing to tell.
  EXPECT_EQ(TakePendingUpdateOutcome().result, UpdateSwitchResult::NoJournal);
}

// The start shows the failed lines of the update's database script while
// the update check offers a newer program: the question waits until the
// user has closed the list, and opens then, never on top of it.
TEST_F(SelfUpdateRoadTest, TheUpdateQuestionWaitsUntilTheScriptFailuresAreClosed) {
  m_server.addFile(QStringLiteral("update/update_en.php"), "1.61%Faster lists%e7%d9");  // only the program is newer
  m_app->writeFile(QStringLiteral("TEMP/update.sql"), "INSERT INTO no_such_table VALUES(1);\n");
  const auto openBoxes = [] {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes << box;
    return boxes;
  };
  // The user, as a timer (the boxes run their own loops): reads the list of
  // failed statements until the check has had its answer and a while after,
  // closes it, then answers the question No. Noted meanwhile: the most boxes
  // open at once, and the order of the boxes' titles.
  enum class Step { ReadingList, ListAfterAnswer, AwaitingQuestion, Done } step = Step::ReadingList;
  int most = 0;
  QStringList titles;  // of each box as it opens
  QList<QMessageBox*> seenBoxes;
  QElapsedTimer sinceAnswer;
  const int readMs = scaledTimeout(3000);
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    const QList<QMessageBox*> boxes = openBoxes();
    most = std::max(most, static_cast<int>(boxes.size()));
    for (QMessageBox* box : boxes)
      if (!seenBoxes.contains(box)) {
        seenBoxes << box;
        titles << box->windowTitle();
      }
    QMessageBox* list = nullptr;
    QMessageBox* question = nullptr;
    for (QMessageBox* box : boxes) {
      if (box->windowTitle() == QLatin1String("Database update failed")) list = box;
      if (box->button(QMessageBox::No)) question = box;
    }
    switch (step) {
      case Step::ReadingList:
        if (list && m_server.count(QStringLiteral("/update/update_en.php")) >= 1) {
          sinceAnswer.start();
          step = Step::ListAfterAnswer;
        }
        break;
      case Step::ListAfterAnswer:
        if (list && sinceAnswer.elapsed() >= readMs) {
          step = Step::AwaitingQuestion;
          QTest::mouseClick(list->button(QMessageBox::Ok), Qt::LeftButton);
        }
        break;
      case Step::AwaitingQuestion:
        if (question && !list) {
          step = Step::Done;
          QTest::mouseClick(question->button(QMessageBox::No), Qt::LeftButton);
        }
        break;
      case Step::Done: break;
    }
  });
  user.start(20);
  TMainForm& f = start();
  ASSERT_TRUE(waitUntil([&] { return step == Step::Done && openBoxes().isEmpty(); }, 120000))
      << static_cast<int>(step) << " " << titles.join(QStringLiteral(" / ")).toStdString();
  user.stop();
  EXPECT_EQ(most, 1) << titles.join(QStringLiteral(" / ")).toStdString();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Database update failed"), QStringLiteral("Updating v.1.61")}));
  EXPECT_TRUE(f.isVisible());
}

}  // namespace
