// The configuration windows in the running program, started as the program
// starts: what the user chooses in the cores window and the network-play
// window is in the command line of the next game start (a stand-in emulator
// records it); Debian's RetroArch starts a game with a core the cores window
// installed, and Debian's DOSBox runs the configuration the DOSBox window
// wrote. Real clicks and keys on the real window, real files, a loopback
// HTTPS server for the build server's files.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <csignal>
#include <gtest/gtest.h>

#include "app/app_session.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "support/https_fixture.h"
#include "support/libretro_server.h"
#include "support/required_tools.h"
#include "support/tcp_peers.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/dosbox_form.h"
#include "ui/dialogs/mednafen_form.h"
#include "ui/dialogs/retroarch_form.h"
#include "ui/main_form.h"
#include "support/processes.h"
#include "support/x_screen.h"
#include "ui/program_session.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

// The ROM file that the NES synchronisation picks up and that each game start passes on as its
// last argument.
QByteArray blankInes() { return InesImage(2, 1, 0x01, 0x00, {}, '\0'); }

class EmulatorConfigRoadTest : public ProgramSession {
 protected:
  void SetUp() override {
    // The base SetUp runs first, since m_app and settings() are used after it.
    ProgramSession::SetUp();
    AllowHttpTransfers();
    const QString root = m_app->path();
    settings([&](IniFile& ini) {
      // Online, with the maker's server where nothing answers and the build
      // server on the loopback fixture.
      ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), false);
      ini.WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), QStringLiteral("https://127.0.0.1:9"));
      // The cores window lists and downloads its cores from this fixture.
      ini.WriteString(QStringLiteral("settings"), QStringLiteral("LibretroUrl"), m_server.baseUrl());
      ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Name"), QStringLiteral("retroarch"));
      // Each emulator's run.sh appends its arguments, each followed by '|', and then a newline to
      // starts.txt. Each start therefore adds one line, such as "-L|<core>|<rom>|". The file's
      // path is single-quoted inside the script.
      for (const char* e : {"retroarch", "mednafen"}) {
        ini.WriteString(QStringLiteral("lvEmuNES"), QLatin1String(e) + QStringLiteral("_Exe"), QStringLiteral("run.sh"));
        const QString exe = root + QStringLiteral("EMU/MULTI/") + QLatin1String(e) + QStringLiteral("/run.sh");
        writeFile(exe, ("#!/bin/sh\n{ printf '%s|' \"$@\"; echo; } >> '" + starts() + "'\n").toUtf8());
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      }
    });
    writeFile(root + QStringLiteral("ROMs/NES/Contra.nes"), blankInes());
    m_core = debianNestopiaCore().isEmpty() ? QByteArray(4000, 'n') : readFile(debianNestopiaCore());
    const QByteArray info = debianNestopiaInfo().isEmpty()
                                ? QByteArray("corename = \"Nestopia\"\nsystemid = \"nes\"\n")
                                : readFile(debianNestopiaInfo());
    // The fixture serves the core's info file and one dated build of nestopia_libretro.so holding
    // m_core.
    publishLibretro(m_server, {{QStringLiteral("nestopia_libretro.info"), info}},
                    {{QStringLiteral("2024-03-04"), QStringLiteral("nestopia_libretro.so"), m_core}});
  }
  // The configuration windows are the test's own work; message boxes are not.
  bool awaitedDialog(const QDialog* d) const override { return !qobject_cast<const QMessageBox*>(d); }
  QString starts() const { return m_app->path() + QStringLiteral("starts.txt"); }
  QStringList startLines() const {
    // SkipEmptyParts drops the empty piece after the last newline, so the count equals the number
    // of starts.
    return QString::fromUtf8(readFile(starts())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // Hides ProgramSession::start. It inserts both emulators for platform 1 into MainDB only once
  // the program has started.
  TMainForm& start() {
    ProgramSession::start();
    MainDB->exec(QStringLiteral("INSERT INTO multiemuls(name,platform)VALUES('retroarch',1),('mednafen',1)"));
    return form();
  }
  template <typename T>
  static T* in(QWidget* window, const char* name) {
    // findChild searches all descendants by object name and gives null when none matches.
    return window->findChild<T*>(QLatin1String(name));
  }
  void click(QAbstractButton* b) {
    ASSERT_TRUE(b);
    // A disabled button fails here by name instead of taking a click that does nothing.
    ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
  }
  static void clickItem(QTreeWidget* lv, QTreeWidgetItem* item) {
    ASSERT_TRUE(item);
    // Scrolling first keeps visualItemRect inside the viewport, so the click lands on the item.
    lv->scrollToItem(item);
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(item).center());
  }
  static QTreeWidgetItem* row(QTreeWidget* lv, const QString& caption) {
    // Matches the first column exactly and gives null when no row has that caption; clickItem
    // asserts on null.
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (lv->topLevelItem(i)->text(0) == caption) return lv->topLevelItem(i);
    return nullptr;
  }
  template <typename T>
  T* openWindow() {
    T* found = nullptr;
    // The wait's result is not checked. After 20 s the result is null, which callers assert on. If
    // several windows are visible, the last one found wins.
    waitUntil([&] {
      for (T* t : form().findChildren<T*>())
        if (t->isVisible()) found = t;
      return found != nullptr;
    }, 20000);
    return found;
  }
  // The NES catalogue from the ROM folder, as the database page builds it.
  void synchroniseNes() {
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsScarData")));
    auto* b = named<QCheckBox>("chkSysNES");
    // Clicks only when unchecked, so the box ends checked. The click at x 6 falls on the
    // indicator.
    if (!b->isChecked()) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    // Queued before the click, since the message box it answers comes up during the
    // synchronisation.
    answerNextMessageBox(QMessageBox::Yes);
    click(named<QAbstractButton>("btnSync"));
    auto* games = named<QTableView>("lvGames");
    auto* log = named<QPlainTextEdit>("mmoLog");
    // The log line marks the end of the job. The table is then waited on separately, because its
    // rows may arrive later.
    ASSERT_TRUE(waitUntil([&] { return log->toPlainText().contains(QStringLiteral("Synchronization completed")); }, 30000))
        << log->toPlainText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return games->model()->rowCount() >= 1; }, 20000));
    click(named<QAbstractButton>("btnStop"));  // the finished job's panel closes
  }
  void openEmulatorsPageWith(const QString& emulator) {
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsEmuls")));
    // The page follows the platform chosen on the main page.
    auto* sys = named<QComboBox>("cbbEmuSys");
    // Platform 1 is the one start() inserted both emulators for. It is chosen only when not
    // already current.
    if (sys->currentData().toInt() != 1) ASSERT_TRUE(chooseComboItem(sys, sys->findData(1)));
    auto* lv = named<QTreeWidget>("lvEmu");
    clickItem(lv, row(lv, emulator));
    ASSERT_EQ(lv->currentItem()->text(0), emulator);
  }
  // Installs Nestopia through the cores window of the selected RetroArch.
  void installCoreThroughTheWindow() {
    // Opens the configuration window of the emulator selected in lvEmu.
    click(named<QAbstractButton>("btnEmuConf"));
    TRetroArchForm* win = openWindow<TRetroArchForm>();
    ASSERT_TRUE(win);
    auto* available = in<QTreeWidget>(win, "lvCores1");
    auto* installed = in<QTreeWidget>(win, "lvCores2");
    // The one published core must be listed and the window idle before the core can be picked.
    ASSERT_TRUE(waitUntil([&] { return available->topLevelItemCount() == 1 && !win->busy(); }, 30000));
    clickItem(available, available->topLevelItem(0));
    click(in<QToolButton>(win, "btnRetroArchAdd"));
    // The install is done once the installed list holds the core and the window is idle again.
    ASSERT_TRUE(waitUntil([&] { return installed->topLevelItemCount() == 1 && !win->busy(); }, 30000));
    click(in<QAbstractButton>(win, "btnRetroArchExit"));
    // Waits until the window is gone from the form's children, not just hidden, so a later
    // openWindow cannot find it.
    ASSERT_TRUE(waitUntil([&] { return form().findChildren<TRetroArchForm*>().isEmpty(); }));
  }
  void playContra() {
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMain")));
    ASSERT_TRUE(chooseComboText(named<QComboBox>("cbbPlatform"), PlatformName(1)));
    auto* games = named<QTableView>("lvGames");
    // The synchronisation produced exactly one game, Contra, and that row is played.
    ASSERT_EQ(games->model()->rowCount(), 1);
    clickRow(games, 0);
    click(named<QAbstractButton>("btnPlay"));
  }

  // Declared before m_server, so it is built before the fixture and destroyed after it.
  ScopedTestCa m_ca;
  HttpsFixture m_server;
  // The core bytes published in SetUp.
  QByteArray m_core;
};

}  // namespace

TEST_F(EmulatorConfigRoadTest, WhatTheWindowsChooseIsInTheNextGameStart) {
  start();
  synchroniseNes();
  const QString rom = m_app->path() + QStringLiteral("ROMs/NES/Contra.nes");

  // The cores window: the installed core becomes RetroArch's argument.
  openEmulatorsPageWith(QStringLiteral("retroarch"));
  // Installs into EMU/MULTI/retroarch/CORES, which is the path the start line must name.
  installCoreThroughTheWindow();
  playContra();
  ASSERT_TRUE(waitUntil([&] { return startLines().size() == 1; }));
  // For example
  // "-L|<root>EMU/MULTI/retroarch/CORES/nestopia_libretro.so|<root>ROMs/NES/Contra.nes|". The
  // trailing '|' comes from the script's printf.
  EXPECT_EQ(startLines().value(0), QStringLiteral("-L|") + m_app->path() +
                                       QStringLiteral("EMU/MULTI/retroarch/CORES/nestopia_libretro.so|") + rom +
                                       QLatin1Char('|'));

  // The network-play window: a server typed in and accepted.
  TcpListener server;
  // The listener stays open for the whole test, so the typed server points at a port that accepts
  // connections.
  openEmulatorsPageWith(QStringLiteral("mednafen"));
  click(named<QAbstractButton>("btnEmuConf"));
  TMednafen* win = openWindow<TMednafen>();
  ASSERT_TRUE(win);
  auto* host = in<QLineEdit>(win, "edtMNServer");
  host->setFocus();
  QTest::keyClicks(host, QStringLiteral("127.0.0.1"));
  auto* port = in<QSpinBox>(win, "edtMNPort");
  port->setFocus();
  // Selecting the whole spin box text makes the typed port replace the old value.
  port->selectAll();
  QTest::keyClicks(port, QString::number(server.port()));
  click(in<QAbstractButton>(win, "btnMNAddServer"));
  auto* lv = in<QTreeWidget>(win, "lvMNServers");
  // The server row added by btnMNAddServer is selected, so the start uses it.
  clickItem(lv, row(lv, QStringLiteral("127.0.0.1")));
  auto* nick = in<QLineEdit>(win, "edtMNNickname");
  nick->setFocus();
  QTest::keyClicks(nick, QStringLiteral("Bob"));
  click(in<QAbstractButton>(win, "btnMNOK"));
  // Each start appends a line, so this one is the file's second.
  playContra();
  ASSERT_TRUE(waitUntil([&] { return startLines().size() == 2; }));
  // The window's choices come before the ROM path as separate arguments: host, port of the
  // listener, nickname Bob and one local player.
  EXPECT_EQ(startLines().value(1), QStringLiteral("-connect|-netplay.host|127.0.0.1|-netplay.port|%1|-netplay.nick|Bob|"
                                                  "-netplay.localplayers|1|")
                                           .arg(server.port()) +
                                       rom + QLatin1Char('|'));
}

TEST_F(EmulatorConfigRoadTest, RetroArchStartsAGameWithTheInstalledCore) {
  const QString retroarch = QStandardPaths::findExecutable(QStringLiteral("retroarch"));
  QStringList missing = MissingPrograms({QStringLiteral("retroarch"), QStringLiteral("Xvfb"), QStringLiteral("dbus-daemon")});
  if (debianNestopiaCore().isEmpty()) missing << QStringLiteral("libretro-nestopia");
  // Skips unless RetroArch, Xvfb, dbus-daemon and Debian's Nestopia core are all present.
  if (!missing.isEmpty()) KV_SKIP_MISSING_TOOL(missing.join(QStringLiteral(", ")) + QStringLiteral(" not installed"));
  XScreen screen;
  ASSERT_FALSE(screen.display.isEmpty());
  // RetroArch keeps its configuration under the home folder: a fresh one.
  // Its game-mode client aborts without a session bus: a private one.
  QProcess bus;
  // With --print-address=1, the daemon writes its bus address as the first line on standard
  // output. That line becomes DBUS_SESSION_BUS_ADDRESS.
  bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                             QStringLiteral("--print-address=1")});
  ASSERT_TRUE(bus.waitForStarted());
  ASSERT_TRUE(waitUntil([&] { return bus.canReadLine(); }, 20000));
  // The old values are saved so they can be restored at the end; an empty value is restored as
  // unset.
  const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
  QTemporaryDir home;
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
  const QString folder = m_app->path() + QStringLiteral("EMU/MULTI/retroarch");
  // The real RetroArch is linked into the emulator folder under the name that Default.ini gives
  // below.
  ASSERT_TRUE(QFile::link(retroarch, folder + QStringLiteral("/retroarch")));
  {
    IniFile ini(m_app->path() + QStringLiteral("CFG/Default.ini"));
    ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("retroarch_Exe"), QStringLiteral("retroarch"));
    // Writes the file before start() reads it, replacing run.sh for RetroArch.
    ini.UpdateFile();
  }
  start();
  synchroniseNes();
  openEmulatorsPageWith(QStringLiteral("retroarch"));
  installCoreThroughTheWindow();
  playContra();
  const QString rom = m_app->path() + QStringLiteral("ROMs/NES/Contra.nes");
  QList<qint64> pids;
  // Finds every process with the ROM path on its command line. The assignment keeps the latest
  // list for the checks below.
  EXPECT_TRUE(waitUntil([&] { return !(pids = processesWith(rom)).isEmpty(); }, 20000));
  // Its window shows, with the core and the game loaded.
  EXPECT_TRUE(waitUntil([&] { return screen.windowShows(QStringLiteral("RetroArch")); }, 30000));
  const QString core = folder + QStringLiteral("/CORES/nestopia_libretro.so");
  bool coreLoaded = false;
  // The core counts as loaded once its installed path appears in one of those processes' memory
  // maps.
  EXPECT_TRUE(waitUntil([&] {
    for (qint64 pid : pids)
      if (QString::fromUtf8(readFile(QStringLiteral("/proc/%1/maps").arg(pid))).contains(core)) coreLoaded = true;
    return coreLoaded;
  }, 30000)) << [&] {
    // What the processes run and which libretro files they have loaded.
    std::string seen;
    for (qint64 pid : pids) {
      seen += QString::fromUtf8(readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).replace('\0', ' ')).toStdString() + "\n";
      for (const QByteArray& line : readFile(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n'))
        if (line.contains("libretro")) seen += line.toStdString() + "\n";
    }
    return seen;
  }();
  // The game processes and the private bus are stopped before the environment is restored.
  for (qint64 pid : pids) signalProcess(pid, SIGKILL);
  signalProcess(bus.processId(), SIGTERM);
  bus.waitForFinished();
  if (oldBus.isEmpty()) qunsetenv("DBUS_SESSION_BUS_ADDRESS"); else qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
  if (oldHome.isEmpty()) qunsetenv("HOME"); else qputenv("HOME", oldHome);
  if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(EmulatorConfigRoadTest, DosBoxRunsTheConfigurationTheWindowWrote) {
  const QString dosbox = QStandardPaths::findExecutable(QStringLiteral("dosbox"));
  const QStringList missing = MissingPrograms({QStringLiteral("dosbox"), QStringLiteral("Xvfb")});
  // Skips unless DOSBox and Xvfb are installed.
  if (!missing.isEmpty()) KV_SKIP_MISSING_TOOL(missing.join(QStringLiteral(", ")) + QStringLiteral(" not installed"));
  XScreen screen;
  ASSERT_FALSE(screen.display.isEmpty());
  // Creates the DOSBox emulator's folder under EMU/DOS.
  QDir().mkpath(m_app->path() + QStringLiteral("EMU/DOS/dosbox"));
  // A DOS game folder holding a small executable.
  writeFile(m_app->path() + QStringLiteral("ROMs/DOS/Game/GAME.EXE"), "MZ");
  // The user's configuration so far (a missing one is reported in an error window).
  writeFile(m_app->path() + QStringLiteral("CFG/dosbox.conf"), "# my settings\n[sdl]\nfullscreen=false\n\n[autoexec]\n");
  QTemporaryDir drive;
  start();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsEmuls")));
  auto* sys = named<QComboBox>("cbbEmuSys");
  if (sys->findData(24) < 0) sys->addItem(PlatformName(24), 24);  // the platforms page lists the platforms switched on
  ASSERT_TRUE(chooseComboItem(sys, sys->findData(24)));
  auto* lv = named<QTreeWidget>("lvEmu");
  clickItem(lv, row(lv, QStringLiteral("dosbox")));
  click(named<QAbstractButton>("btnEmuConf"));
  TDOSBoxForm* win = openWindow<TDOSBoxForm>();
  ASSERT_TRUE(win);
  // No sound card here; the autoexec text leaves a mark on the C: drive.
  QTest::mouseClick(in<QCheckBox>(win, "chkMIXERnosound"), Qt::LeftButton, {}, QPoint(6, 6));
  auto* memo = in<QPlainTextEdit>(win, "mmoAUTOEXEC");
  memo->setFocus();
  // The autoexec mounts the temporary folder as C:, switches to it and writes MARK.TXT there.
  // Return separates the typed lines.
  QTest::keyClicks(memo, QStringLiteral("mount c \"") + drive.path() + QStringLiteral("\""));
  for (const char* line : {"c:", "echo hello> MARK.TXT"}) {
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QLatin1String(line));
  }
  // btn1 ends the window; the configuration file must exist afterwards.
  click(in<QAbstractButton>(win, "btn1"));
  const QString conf = m_app->path() + QStringLiteral("CFG/dosbox.conf");
  ASSERT_TRUE(QFileInfo::exists(conf));

  QProcess box;
  box.setProgram(dosbox);
  box.setArguments({QStringLiteral("-conf"), conf});
  box.setProcessChannelMode(QProcess::MergedChannels);
  // Compares without case, in case DOSBox writes the name in another case. The mark must be the
  // first file listed.
  const auto marked = [&] {
    const QStringList files = QDir(drive.path()).entryList(QDir::Files);
    return !files.isEmpty() && files.first().compare(QStringLiteral("MARK.TXT"), Qt::CaseInsensitive) == 0;
  };
  box.start();
  ASSERT_TRUE(box.waitForStarted());
  // Waits for the mark or for DOSBox to end. The result is not checked here, since the checks
  // below report either outcome.
  waitUntil([&] { return marked() || box.state() == QProcess::NotRunning; }, 30000);
  // What DOSBox has printed so far is kept for the failure messages; later output is added in the
  // last check.
  const QString said = QString::fromUtf8(box.readAll());
  EXPECT_TRUE(marked()) << said.toStdString();
  EXPECT_TRUE(waitUntil([&] { return screen.windowShows(QStringLiteral("DOSBox")); }, 30000));
  // DOSBox must still be running after the autoexec ran; an early exit reports its code and
  // output.
  EXPECT_EQ(box.state(), QProcess::Running) << "DOSBox ended by itself: " << box.exitCode() << "\n"
                                            << (said + QString::fromUtf8(box.readAll())).toStdString();
  signalProcess(box.processId(), SIGKILL);
  box.waitForFinished();
}
