// The main road in the running program, started as the program starts: a
// user fills the catalogue from a ROM folder on the database page, browses
// and searches it, sees a game's art and starts games in an emulator from a
// loose file, from a 7z archive and from a disc folder. Real clicks and keys
// on the real window, the real databases, files and 7zz.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/app_session.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "support/processes.h"
#include "support/required_tools.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "support/x_screen.h"
#include "ui/art/art_panel.h"
#include "ui/control_kinds.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/main_form.h"
#include "ui/program_session.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

QByteArray roadInes(const char* tag) { return InesImage(2, 1, 0x01, 0x00, tag); }

void writeRedJpeg(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QImage img(320, 240, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(path, "JPG"));
}

class MainRoadTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();  // offline: nothing reaches the network
    const QString root = m_app->path();
    settings([&](IniFile& ini) {
      for (const char* code : {"NES", "PSX"}) {
        const QString section = QStringLiteral("lvEmu") + QLatin1String(code);
        ini.WriteString(section, QStringLiteral("Name"), QStringLiteral("standin"));
        ini.WriteString(section, QStringLiteral("standin_Exe"), QStringLiteral("run.sh"));
        ini.WriteString(section, QStringLiteral("standin_Cmd"), QStringLiteral("--fullscreen"));
        // The stand-in emulator writes one line per start: its arguments.
        const QString exe = root + QStringLiteral("EMU/") + QLatin1String(code) + QStringLiteral("/standin/run.sh");
        writeFile(exe, ("#!/bin/sh\n{ printf '%s|' \"$@\"; echo; } >> '" + starts() + "'\n").toUtf8());
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      }
    });
    writeFile(root + QStringLiteral("ROMs/NES/Contra.nes"), roadInes("contra"));
    make7z(root + QStringLiteral("ROMs/NES/Battle City.7z"), {{QStringLiteral("Battle City (J).nes"), roadInes("bc")}});
    writeFile(root + QStringLiteral("ROMs/PSX/Crash (E)/Crash.cue"), "FILE \"DATA/Crash.bin\" BINARY\n");
    writeFile(root + QStringLiteral("ROMs/PSX/Crash (E)/DATA/Crash.bin"), QByteArray(4096, '\0'));
    writeRedJpeg(root + QStringLiteral("IMAGES/BASE/NES/Contra/POS.jpg"));
  }

  QString starts() const { return m_app->path() + QStringLiteral("starts.txt"); }
  QStringList startLines() const {
    const QString text = QString::fromUtf8(readFile(starts()));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QTableView* list(const char* name) { return named<QTableView>(name); }
  int rowOf(QTableView* view, const QString& caption) {
    for (int r = 0; r < view->model()->rowCount(); ++r)
      if (view->model()->index(r, 0).data().toString() == caption) return r;
    return -1;
  }
  // Synchronises the ticked platforms from the database page.
  void synchronise(const std::vector<const char*>& boxes) {
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsScarData")));
    for (const char* box : boxes) {
      auto* b = named<QCheckBox>(box);
      ASSERT_TRUE(b->isEnabled()) << box;
      if (!b->isChecked()) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
      ASSERT_TRUE(b->isChecked()) << box;
    }
    answerNextMessageBox(QMessageBox::Yes);
    click("btnSync");
  }
  QString logText() { return named<QPlainTextEdit>("mmoLog")->toPlainText(); }
};

}  // namespace

TEST_F(MainRoadTest, SynchroniseBrowseSeeArtAndStartGames) {
  TMainForm& f = start();
  auto* games = list("lvGames");
  EXPECT_EQ(games->model()->rowCount(), 0);
  // Both platforms with files were switched on at start-up.
  auto* platform = named<QComboBox>("cbbPlatform");
  ASSERT_GE(platform->findText(PlatformName(1)), 0);

  const QSize before = f.size();
  synchronise({"chkSysNES", "chkSysPSX"});
  ASSERT_TRUE(waitUntil([&] { return logText().contains(QStringLiteral("Synchronization completed")); }, 20000))
      << logText().toStdString();
  EXPECT_TRUE(named<QWidget>("pnlProgress")->isVisible());
  // The panel lies over the window's bottom; the window keeps its size.
  EXPECT_EQ(f.size(), before);
  EXPECT_TRUE(logText().contains(QStringLiteral("[NES] Added: [2] Deleted: [0] Errors: [0]"))) << logText().toStdString();
  EXPECT_TRUE(logText().contains(QStringLiteral("[PSX] Added: [1]"))) << logText().toStdString();
  // The list shows the new games without being asked.
  ASSERT_TRUE(waitUntil([&] { return games->model()->rowCount() == 3; })) << games->model()->rowCount();
  click("btnStop");  // the finished job's panel closes ("Close")
  EXPECT_FALSE(named<QWidget>("pnlProgress")->isVisible());

  // Pick the platform and search.
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsMain")));
  ASSERT_TRUE(chooseComboText(platform, PlatformName(1)));
  EXPECT_EQ(games->model()->rowCount(), 2);
  auto* search = named<QComboBox>("cbbSearch");
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("contra"));
  click("btnSearch");
  ASSERT_EQ(games->model()->rowCount(), 1);
  click("btnClear");
  ASSERT_EQ(games->model()->rowCount(), 2);
  // Sorting by a column header: a second click turns the order round.
  const QString firstBefore = games->model()->index(0, 0).data().toString();
  QHeaderView* header = games->horizontalHeader();
  const QPoint nameSection(header->sectionViewportPosition(0) + 20, header->height() / 2);
  for (int i = 0; i < 2 && games->model()->index(0, 0).data().toString() == firstBefore; ++i)
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameSection);
  EXPECT_NE(games->model()->index(0, 0).data().toString(), firstBefore);
  EXPECT_EQ(games->model()->index(1, 0).data().toString(), firstBefore);

  // Selecting a game shows its files and its cover, and allows a start.
  const int contra = rowOf(games, QStringLiteral("Contra"));
  ASSERT_GE(contra, 0);
  clickRow(games, contra);
  auto* files = list("lvFiles");
  ASSERT_EQ(files->model()->rowCount(), 1);
  EXPECT_EQ(files->model()->index(0, 0).data().toString(), QStringLiteral("Contra.nes"));
  EXPECT_TRUE(waitUntil([&] { return f.artPanel()->artFile().endsWith(QStringLiteral("NES/Contra/POS.jpg")); }))
      << f.artPanel()->artFile().toStdString();
  EXPECT_TRUE(named<QWidget>("btnPlay")->isEnabled());

  // btnPlay starts the loose file.
  click("btnPlay");
  ASSERT_TRUE(waitUntil([&] { return startLines().size() == 1; }));
  const QString romsNes = m_app->path() + QStringLiteral("ROMs/NES/");
  EXPECT_EQ(startLines().value(0), QStringLiteral("--fullscreen|") + romsNes + QStringLiteral("Contra.nes|"));
  EXPECT_EQ(MainDB->query(QStringLiteral("SELECT runs FROM games WHERE name = 'Contra.nes'"))->text(0, 0), "1");

  // A double-click on the file of an archived game extracts it first.
  clickRow(games, rowOf(games, QStringLiteral("Battle City")));
  ASSERT_EQ(files->model()->rowCount(), 1);
  clickRow(files, 0, true);
  ASSERT_TRUE(waitUntil([&] { return startLines().size() == 2; }));
  EXPECT_EQ(startLines().value(1), QStringLiteral("--fullscreen|") + TempDir() + QStringLiteral("/Battle City (J).nes|"));
  EXPECT_TRUE(QFileInfo::exists(TempDir() + QStringLiteral("/Battle City (J).nes")));

  // The file view: Enter starts the selected file, and so does "Open in
  // emulator" from the list's menu.
  click("rbFiles");
  const int contraFile = rowOf(games, QStringLiteral("Contra.nes"));
  ASSERT_GE(contraFile, 0);
  clickRow(games, contraFile);
  QTest::keyClick(games, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return startLines().size() == 3; }));
  EXPECT_EQ(startLines().value(2), QStringLiteral("--fullscreen|") + romsNes + QStringLiteral("Contra.nes|"));
  auto* pmGames = named<QMenu>("pmGames");
  auto* mnuEmu = named<QAction>("mnuEmu");
  ASSERT_TRUE(pmGames && mnuEmu);
  const QRect cell = games->visualRect(games->model()->index(contraFile, 0));
  QTest::mouseClick(games->viewport(), Qt::RightButton, {}, cell.center());
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, cell.center(), games->viewport()->mapToGlobal(cell.center()));
  QApplication::sendEvent(games->viewport(), &menuEvent);
  ASSERT_TRUE(waitUntil([&] { return pmGames->isVisible(); }, 20000));
  QTest::mouseClick(pmGames, Qt::LeftButton, {}, pmGames->actionGeometry(mnuEmu).center());
  ASSERT_TRUE(waitUntil([&] { return startLines().size() == 4; }));

  // A disc game kept as a folder with sub-folders starts its cue sheet.
  click("rbArchive");
  ASSERT_TRUE(chooseComboText(platform, PlatformName(8)));
  ASSERT_EQ(games->model()->rowCount(), 1);
  clickRow(games, 0);
  ASSERT_GE(files->model()->rowCount(), 1);
  clickRow(files, 0);
  click("btnPlay");
  ASSERT_TRUE(waitUntil([&] { return startLines().size() == 5; }));
  EXPECT_EQ(startLines().value(4),
            QStringLiteral("--fullscreen|") + m_app->path() + QStringLiteral("ROMs/PSX/Crash (E)/Crash.cue|"));
}

TEST_F(MainRoadTest, StopEndsARunningSynchronisation) {
  // Enough files that the run is still going when the user presses STOP.
  for (int i = 0; i < 4000; ++i)
    writeFile(m_app->path() + QStringLiteral("ROMs/NES/Game %1.nes").arg(i, 5, 10, QLatin1Char('0')), roadInes("g"));
  for (int i = 0; i < 300; ++i)
    make7z(m_app->path() + QStringLiteral("ROMs/NES/Pack %1.7z").arg(i), {{QStringLiteral("p.nes"), roadInes("p")}},
           {QStringLiteral("-ms=off")});
  start();
  synchronise({"chkSysNES"});
  auto* panel = named<QWidget>("pnlProgress");
  ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }, 20000));
  click("btnStop");
  ASSERT_TRUE(waitUntil([&] { return logText().contains(QStringLiteral("Synchronization aborded by user")); }, 20000))
      << logText().toStdString();
  // What was recorded before the stop stays; the panel waits for "Close".
  EXPECT_LT(MainDB->query(QStringLiteral("SELECT COUNT(*) FROM games_7z"))->text(0, 0).toInt(), 4302);
  EXPECT_TRUE(panel->isVisible());
  click("btnStop");
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(AbortFlag);
}

TEST_F(MainRoadTest, RealEmulatorStartsUnderX) {
  const QString fceux = QStringLiteral("/usr/games/fceux");
  const QStringList missing = MissingPrograms({fceux, QStringLiteral("Xvfb")});
  if (!missing.isEmpty()) KV_SKIP_MISSING_TOOL(missing.join(QStringLiteral(", ")) + QStringLiteral(" not installed"));
  // A screen of its own for the emulator; the window under test stays offscreen.
  XScreen screen;
  ASSERT_FALSE(screen.display.isEmpty()) << "Xvfb did not start or does not answer";
  // The emulator's folder holds a link to Debian's fceux.
  const QString folder = m_app->path() + QStringLiteral("EMU/NES/fceux");
  QDir().mkpath(folder);
  ASSERT_TRUE(QFile::link(fceux, folder + QStringLiteral("/fceux")));
  IniFile ini(m_app->path() + QStringLiteral("CFG/Default.ini"));
  ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Name"), QStringLiteral("fceux"));
  ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("fceux_Exe"), QStringLiteral("fceux"));
  ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("fceux_Cmd"), QString());
  ini.UpdateFile();

  start();
  synchronise({"chkSysNES"});
  auto* games = list("lvGames");
  ASSERT_TRUE(waitUntil([&] { return rowOf(games, QStringLiteral("Contra")) >= 0; }, 20000));
  click("btnStop");
  clickRow(games, rowOf(games, QStringLiteral("Contra")));
  click("btnPlay");
  const QString rom = m_app->path() + QStringLiteral("ROMs/NES/Contra.nes");
  QList<qint64> pids;
  EXPECT_TRUE(waitUntil([&] { return !(pids = processesWith(rom)).isEmpty(); }, 20000));
  // Its window shows on the screen.
  EXPECT_TRUE(waitUntil([&] { return screen.windowShows(QStringLiteral("FCEUX")); }, 30000));
  for (qint64 pid : pids) signalProcess(pid, SIGKILL);
}

TEST_F(MainRoadTest, EmulatorsPageShowsTheCurrentPlatformsEmulators) {
  TMainForm& f = start();
  auto* platform = named<QComboBox>("cbbPlatform");
  ASSERT_TRUE(chooseComboText(platform, PlatformName(1)));
  // Opening the page shows the platform's installed emulators at once.
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsEmuls")));
  auto* sys = named<QComboBox>("cbbEmuSys");
  auto* installed = named<QTreeWidget>("lvEmu");
  EXPECT_EQ(sys->currentData().toInt(), 1);
  ASSERT_EQ(installed->topLevelItemCount(), 1);
  EXPECT_EQ(installed->topLevelItem(0)->text(0), QStringLiteral("standin"));
  EXPECT_EQ(named<QComboBox>("cbbEmuExe")->currentText(), QStringLiteral("run.sh"));
  // Choosing another platform while the page is open: the page follows.
  ASSERT_TRUE(chooseComboText(platform, PlatformName(8)));
  EXPECT_EQ(sys->currentData().toInt(), 8);
  ASSERT_EQ(installed->topLevelItemCount(), 1);
  // Offline, what needs the maker's server cannot be pressed.
  for (const char* n : {"btnEmuUpdate", "btnEmuAdd", "lblCloudLink", "chkPoster", "chkPosterBack", "chkScreen"})
    EXPECT_FALSE(named<QWidget>(n)->isEnabled()) << n;
  EXPECT_FALSE(named<QWidget>("cbbBaseOrder")->isEnabled());
  EXPECT_FALSE(f.tpMain()->isTabVisible(f.tpMain()->indexOf(named<QWidget>("tsOnline"))));
}

TEST_F(MainRoadTest, OnlineTheServerControlsWork) {
  // Online, with the maker's server on a port where nothing answers.
  IniFile ini(m_app->path() + QStringLiteral("CFG/Default.ini"));
  ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), false);
  ini.WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), QStringLiteral("https://127.0.0.1:9"));
  ini.UpdateFile();
  TMainForm& f = start();
  for (const char* n : {"btnEmuUpdate", "lblCloudLink", "chkPoster", "chkPosterBack", "chkScreen", "cbbBaseOrder"})
    EXPECT_TRUE(named<QWidget>(n)->isEnabled()) << n;
  EXPECT_TRUE(f.tpMain()->isTabVisible(f.tpMain()->indexOf(named<QWidget>("tsOnline"))));
  // The server does not answer: no dialog, the status bar's picture, and
  // one line in the log.
  const QString log = m_app->path() + QStringLiteral("LOG/error.log");
  ASSERT_TRUE(waitUntil([&] { return readFile(log).contains("HeartBeat: https://127.0.0.1:9"); }, 20000));
  EXPECT_EQ(readFile(log).count("HeartBeat:"), 1);
  EXPECT_FALSE(f.isOnline());
}
