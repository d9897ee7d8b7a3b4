/*
 * Tests of the emulators page, driven through the main window that the fixture builds over a main
 * database seeded with a small emulator catalogue. Each test makes emulator folders, some holding
 * a shell script as their program, writes settings, sets ParamsLoaded, and then chooses a platform
 * in cbbEmuSys; that choice fills the installed list lvEmu and the catalogue list lvEmuWeb and
 * sets the page's controls. Tests that reload the catalogue or install an emulator or BIOS start a
 * local HTTPS server under a test CA and allow HTTP transfers. Some swap in their own feedback
 * sink to answer the job's boxes and to record the state of the job buttons at the moment each box
 * shows. Folders and files the page opens are read back from the URL recorder rather than from the
 * desktop.
 */
#include "ui/tabs/tab_emulators.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "support/https_fixture.h"
#include "ui/control_kinds.h"
#include "ui/main_form.h"
#include "support/url_recorder.h"
#include "ui/window_driver.h"
#include "ui/window_fixture.h"

using namespace kv;
using namespace kv::test;

namespace {

// Every test gets a fresh window and main database from WindowFixture; the catalogue rows below
// are what lvEmuWeb can offer.
class TabEmulatorsTest : public WindowFixture {
 protected:
  // The base SetUp must run first, since it provides m_app, whose main database is opened and
  // seeded here.
  void SetUp() override {
    WindowFixture::SetUp();
    m_app->openMainDB();
    // The platform -1 row has the same shape as the server's '3.1|-1' version line in the reload
    // tests below. mednafen 1.32 is filed under platform 0, yet the selection test shows it on
    // platform 1, which only its multi value can account for.
    MainDB->exec(QStringLiteral(
        "INSERT INTO emuls(name,platform,multi)VALUES('2.0',-1,NULL),('fceux 2.6',1,NULL),('nestopia',1,NULL),"
        "('mednafen 1.32',0,'!1!!6!'),('pcsx',8,NULL)"));
  }

  // The page is looked up by its object name on every call, so it always belongs to the form the
  // fixture holds at that moment.
  TabEmulators& tab() { return *qobject_cast<TabEmulators*>(form().page(QStringLiteral("tsEmuls"))); }
  template <typename T>
  T* w(const char* name) {
    // qobject_cast gives null when the named control is of another type than T.
    return qobject_cast<T*>(form().control(QLatin1String(name)));
  }
  // Column 0 of every top-level row, in the list's own order. The tests compare whole lists, so
  // order and sorting count.
  QStringList items(const char* list) {
    QStringList out;
    auto* lv = w<QTreeWidget>(list);
    for (int i = 0; i < lv->topLevelItemCount(); ++i) out << lv->topLevelItem(i)->text(0);
    return out;
  }
  // Returns an empty string when the list has no current item, which happens when a platform has
  // nothing installed.
  QString current(const char* list) {
    auto* lv = w<QTreeWidget>(list);
    return lv->currentItem() ? lv->currentItem()->text(0) : QString();
  }
  // Setting the index to -1 first makes the choice below a real change even when the platform is
  // already selected. This lets selectPlatform(1) a second time refill the lists, as the BIOS test
  // needs.
  void selectPlatform(int id) {
    // The platforms tab fills the list from the platforms switched on.
    auto* c = w<QComboBox>("cbbEmuSys");
    if (c->findData(id) < 0) c->addItem(PlatformName(id), id);
    c->setCurrentIndex(-1);
    ASSERT_TRUE(chooseComboItem(c, c->findData(id)));
  }
  // When no row matches, the current item stays as it was. When several rows match, the last one
  // becomes current.
  void selectInstalled(const QString& name) {
    auto* lv = w<QTreeWidget>("lvEmu");
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (lv->topLevelItem(i)->text(0) == name) lv->setCurrentItem(lv->topLevelItem(i));
  }
  // With a script, the program file is named after the folder's last part up to its first blank,
  // so "EMU/MAME/mame 0.250" gets "mame". That is the value the MAME test expects in mame
  // 0.250_Exe. Without a script the folder stays empty.
  void makeEmu(const QString& rel, const QByteArray& script = {}) {
    QDir().mkpath(m_app->path() + rel);
    if (!script.isEmpty()) {
      const QString exe = m_app->path() + rel + QLatin1Char('/') + rel.section(QLatin1Char('/'), -1).section(QLatin1Char(' '), 0, 0);
      QFile f(exe);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(script);
      f.close();
      // The owner's execute bit is added to the existing permissions. A file without it is not
      // offered as the program.
      f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
  }
  // Reads SettingsIni as it stands now, so a test sees each write the page makes at the moment it
  // is made.
  QString ini(const QString& section, const QString& key) { return SettingsIni->ReadString(section, key); }

  UrlRecorder desktop;
  // Local file paths of the opened URLs, in the order they were opened.
  QStringList opened() const {
    QStringList paths;
    for (const QUrl& u : desktop.urls) paths << u.toLocalFile();
    return paths;
  }
};

}  // namespace

// ParamsLoaded is left unset here: although the folder exists, choosing a platform fills neither
// list.
TEST_F(TabEmulatorsTest, NothingHappensBeforeTheSettingsAreLoaded) {
  makeEmu(QStringLiteral("EMU/NES/fceux 2.6"));
  selectPlatform(1);
  EXPECT_TRUE(items("lvEmu").isEmpty());
  EXPECT_TRUE(items("lvEmuWeb").isEmpty());
}

TEST_F(TabEmulatorsTest, PlatformSelectionFillsBothListsAndTheControls) {
  makeEmu(QStringLiteral("EMU/NES/fceux 2.6"), "#!/bin/sh\n");
  makeEmu(QStringLiteral("EMU/NES/nestopia 1.5"));
  // The section's Name key marks the platform's default emulator, which becomes the current row of
  // lvEmu.
  SettingsIni->WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Name"), QStringLiteral("nestopia 1.5"));
  ParamsLoaded = true;
  selectPlatform(1);
  EXPECT_EQ(items("lvEmu"), (QStringList{"fceux 2.6", "nestopia 1.5"}));
  EXPECT_EQ(current("lvEmu"), "nestopia 1.5");  // the platform's default
  // Installed names hide the catalogue entries they begin with.
  EXPECT_EQ(items("lvEmuWeb"), QStringList{"mednafen 1.32"});
  EXPECT_EQ(current("lvEmuWeb"), "mednafen 1.32");
  EXPECT_TRUE(w<QWidget>("btnEmuAdd")->isEnabled());
  EXPECT_TRUE(w<QWidget>("btnEmuDel")->isEnabled());
  EXPECT_FALSE(w<QWidget>("btnEmuBIOS")->isHidden());
  EXPECT_TRUE(w<QWidget>("edtEmuCDExt")->isHidden());
  // Each control the page enables or disables with the installed list carries tag 1; the test
  // checks the tag only.
  for (const char* n : {"lvEmu", "btnEmuConf", "cbbEmuExe", "mmoEmuCMD", "edtEmuCDExt", "btnEmuRun", "btnEmuOpenFolder"})
    EXPECT_EQ(Tag(form().control(QLatin1String(n))), 1) << n;

  selectPlatform(8);  // PSX: disc images, nothing installed
  EXPECT_FALSE(w<QWidget>("edtEmuCDExt")->isHidden());
  EXPECT_TRUE(items("lvEmu").isEmpty());
  EXPECT_EQ(items("lvEmuWeb"), QStringList{"pcsx"});
  EXPECT_FALSE(w<QWidget>("btnEmuDel")->isEnabled());
  EXPECT_FALSE(w<QWidget>("btnEmuRun")->isEnabled());

  // With OnlineMode off, BIOS download is hidden and installing from the catalogue is off,
  // although an emulator is still installed.
  OnlineMode = false;
  selectPlatform(1);
  EXPECT_TRUE(w<QWidget>("btnEmuBIOS")->isHidden());
  EXPECT_FALSE(w<QWidget>("btnEmuAdd")->isEnabled());
}

TEST_F(TabEmulatorsTest, EditsAreStoredAsTypedInTheSectionTheGameStartReads) {
  makeEmu(QStringLiteral("EMU/GEN/genplus"), "#!/bin/sh\n");
  // An empty, non-executable file beside the script, which cbbEmuExe must leave out.
  QFile readme(m_app->path() + QStringLiteral("EMU/GEN/genplus/readme.txt"));
  ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
  readme.close();
  ParamsLoaded = true;
  selectPlatform(10);  // Sega CD uses the GEN section and folders
  ASSERT_EQ(items("lvEmu"), QStringList{"genplus"});
  // Only the executable file is offered, and the choice is stored.
  EXPECT_EQ(w<QComboBox>("cbbEmuExe")->count(), 1);
  EXPECT_EQ(w<QComboBox>("cbbEmuExe")->currentText(), "genplus");
  EXPECT_EQ(ini(QStringLiteral("lvEmuGEN"), QStringLiteral("Name")), "genplus");
  EXPECT_EQ(ini(QStringLiteral("lvEmuGEN"), QStringLiteral("genplus_Exe")), "genplus");

  // The padding in both texts must reach the ini untrimmed.
  w<QPlainTextEdit>("mmoEmuCMD")->setPlainText(QStringLiteral("  -scd %ROM%  "));
  w<QLineEdit>("edtEmuCDExt")->setText(QStringLiteral(" cue;iso "));
  EXPECT_EQ(ini(QStringLiteral("lvEmuGEN"), QStringLiteral("genplus_Cmd")), "  -scd %ROM%  ");
  EXPECT_EQ(ini(QStringLiteral("lvEmuGEN"), QStringLiteral("genplus_CDExt")), " cue;iso ");
  // Nothing may be written under a section of the Sega CD's own.
  EXPECT_FALSE(SettingsIni->SectionExists(QStringLiteral("lvEmuSCD")));

  // With no installed emulator selected nothing is written.
  w<QTreeWidget>("lvEmu")->setCurrentItem(nullptr);
  w<QPlainTextEdit>("mmoEmuCMD")->setPlainText(QStringLiteral("-other"));
  EXPECT_EQ(ini(QStringLiteral("lvEmuGEN"), QStringLiteral("genplus_Cmd")), "  -scd %ROM%  ");
}

TEST_F(TabEmulatorsTest, RunStartsTheChosenProgramOnlyWhenOneIsChosen) {
  const QString marker = m_app->path() + QStringLiteral("ran.txt");
  makeEmu(QStringLiteral("EMU/NES/fceux 2.6"), "#!/bin/sh\necho ran > \"" + marker.toUtf8() + "\"\n");
  ParamsLoaded = true;
  selectPlatform(1);
  ASSERT_EQ(current("lvEmu"), "fceux 2.6");

  // With no program chosen, Run gives no launch status text.
  w<QComboBox>("cbbEmuExe")->setCurrentIndex(-1);
  w<QPushButton>("btnEmuRun")->click();
  EXPECT_FALSE(m_sink.statusTexts.contains("Emulator launch fceux 2.6"));

  w<QComboBox>("cbbEmuExe")->setCurrentIndex(0);
  w<QPushButton>("btnEmuRun")->click();
  EXPECT_TRUE(m_sink.statusTexts.contains("Emulator launch fceux 2.6"));
  // The script runs as its own process, so the marker file may appear only after the click
  // returns.
  EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }));
}

TEST_F(TabEmulatorsTest, ConfigureIsOfferedForEmulatorsWithAConfigurationWindow) {
  makeEmu(QStringLiteral("EMU/MULTI/mednafen 1.32"));
  makeEmu(QStringLiteral("EMU/MULTI/retroarch 1.1"));
  makeEmu(QStringLiteral("EMU/DOS/dosbox 0.74"));
  makeEmu(QStringLiteral("EMU/MAME/mame 0.250"));
  makeEmu(QStringLiteral("EMU/NES/fceux 2.6"));
  // A DOSBox-named folder under platform 21's own folder, as opposed to the one in EMU/DOS.
  makeEmu(QStringLiteral("EMU/") + PlatformCode(21) + QStringLiteral("/dosbox c64"));
  // These multiemuls rows bring the MULTI folders into platform 1's installed list. Without them,
  // selectInstalled would find no row and the checks would look at the previous selection.
  MainDB->exec(QStringLiteral("INSERT INTO multiemuls(name,platform)VALUES('mednafen 1.32',1),('retroarch 1.1',1)"));
  ParamsLoaded = true;
  auto* conf = w<QPushButton>("btnEmuConf");
  selectPlatform(1);
  for (const char* n : {"mednafen 1.32", "retroarch 1.1"}) {
    selectInstalled(QLatin1String(n));
    EXPECT_FALSE(conf->isHidden()) << n;
    EXPECT_TRUE(conf->isEnabled()) << n;
  }
  selectInstalled(QStringLiteral("fceux 2.6"));
  EXPECT_TRUE(conf->isHidden());
  selectPlatform(24);
  selectInstalled(QStringLiteral("dosbox 0.74"));
  EXPECT_FALSE(conf->isHidden());
  EXPECT_TRUE(conf->isEnabled());
  // A DOSBox build on another platform has no DOSBox window.
  selectPlatform(21);
  selectInstalled(QStringLiteral("dosbox c64"));
  ASSERT_EQ(current("lvEmu"), "dosbox c64");
  EXPECT_TRUE(conf->isHidden());
  // For MAME only isEnabled is checked.
  selectPlatform(23);
  selectInstalled(QStringLiteral("mame 0.250"));
  EXPECT_TRUE(conf->isEnabled());
}

TEST_F(TabEmulatorsTest, MameConfigurationIsWrittenByTheEmulatorThenOpened) {
  // The script writes mame.ini only when run with -cc. The expected path shows that the page runs
  // it inside the emulator's own folder.
  makeEmu(QStringLiteral("EMU/MAME/mame 0.250"),
          "#!/bin/sh\n[ \"$1\" = -cc ] && echo 'rompath roms' > mame.ini\n");
  // This program exits without writing mame.ini, so no second file is opened and the page reports
  // the missing file instead.
  makeEmu(QStringLiteral("EMU/MAME/mame silent 1"), "#!/bin/sh\nexit 0\n");
  ParamsLoaded = true;
  selectPlatform(23);
  selectInstalled(QStringLiteral("mame 0.250"));
  ASSERT_EQ(ini(QStringLiteral("lvEmuMAME"), QStringLiteral("mame 0.250_Exe")), "mame");
  w<QPushButton>("btnEmuConf")->click();
  const QString made = m_app->path() + QStringLiteral("EMU/MAME/mame 0.250/mame.ini");
  EXPECT_EQ(opened(), QStringList{made});

  selectInstalled(QStringLiteral("mame silent 1"));
  w<QPushButton>("btnEmuConf")->click();
  EXPECT_EQ(opened().size(), 1);
  ASSERT_FALSE(m_sink.messages.isEmpty());
  // Message texts reach the sink as "title|text|flags".
  EXPECT_TRUE(m_sink.messages.last().startsWith("File not found|File \""));
  EXPECT_TRUE(m_sink.messages.last().endsWith("mame silent 1/mame.ini\" not found!|16"));
}

TEST_F(TabEmulatorsTest, OpenFolderHelpAndTheOpenWithMenu) {
  makeEmu(QStringLiteral("EMU/NES/fceux 2.6"));
  makeEmu(QStringLiteral("EMU/MULTI/mednafen 1.32"));
  MainDB->exec(QStringLiteral("INSERT INTO multiemuls(name,platform)VALUES('mednafen 1.32',1)"));
  SettingsIni->WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Name"), QStringLiteral("mednafen 1.32"));
  ParamsLoaded = true;
  selectPlatform(1);
  // The platform's default is the MULTI emulator, so the folder opened is under EMU/MULTI, not
  // EMU/NES.
  w<QPushButton>("btnEmuOpenFolder")->click();
  EXPECT_EQ(opened(), QStringList{m_app->path() + QStringLiteral("EMU/MULTI/mednafen 1.32")});
  // With the folder gone, a second click opens nothing and shows an error window naming the
  // folder.
  QDir(m_app->path() + QStringLiteral("EMU/MULTI/mednafen 1.32")).removeRecursively();
  w<QPushButton>("btnEmuOpenFolder")->click();
  EXPECT_EQ(opened().size(), 1);
  EXPECT_EQ(m_sink.errorWindows, QStringList{"Folder \"" + m_app->path() + "EMU/MULTI/mednafen 1.32\" not found"});

  w<QPushButton>("btnEmuCmdHelp")->click();
  ASSERT_FALSE(m_sink.messages.isEmpty());
  EXPECT_TRUE(m_sink.messages.last().startsWith("VARIABLES|%APP% - program folder\r\n%EMU% - "));
  EXPECT_TRUE(m_sink.messages.last().endsWith("DOSBox (CNF\\dosbox.conf)\r\n|64"));

  QStringList started;
  QObject::connect(&tab(), &TabEmulators::startGameRequested, &tab(), [&](const QString& e) { started << e; });
  // Builds the "open with" menu for platform 1. Its two entries are fceux from EMU/NES and
  // mednafen through multiemuls, and the checked one is the default named in the settings.
  tab().ShowEmuls(1, false);
  auto* mnuOpenAs = qobject_cast<QMenu*>(form().control(QStringLiteral("mnuOpenAs")));
  ASSERT_TRUE(mnuOpenAs);
  ASSERT_EQ(mnuOpenAs->actions().size(), 2);
  EXPECT_TRUE(mnuOpenAs->menuAction()->isVisible());
  EXPECT_FALSE(mnuOpenAs->actions()[0]->isChecked());
  EXPECT_TRUE(mnuOpenAs->actions()[1]->isChecked());
  EXPECT_EQ(qobject_cast<QAction*>(form().control(QStringLiteral("mnuEmu")))->text(),
            "Open in emulator (mednafen 1.32)");
  // Triggering the unchecked entry asks for a game start with that emulator; the menu's checked
  // default does not decide it.
  mnuOpenAs->actions()[0]->trigger();
  EXPECT_EQ(started, QStringList{"fceux 2.6"});
}

TEST_F(TabEmulatorsTest, ReloadOfTheListSetsTheCaptionAndRefills) {
  ScopedTestCa ca;
  HttpsFixture server;
  AllowHttpTransfers();
  SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), server.baseUrl());
  // A version line followed by two platform-2 entries. The list shows them sorted, bsnes before
  // snes9x, although the server sends snes9x first.
  server.addFile(QStringLiteral("update/emuls.php"), "3.1|-1||||||\nsnes9x|2||||||\nbsnes|2||||||\n");
  form();
  ParamsLoaded = true;
  selectPlatform(2);
  // The seeded catalogue has nothing for platform 2, so any row after the reload came from the
  // server.
  EXPECT_TRUE(items("lvEmuWeb").isEmpty());
  w<QPushButton>("btnEmuUpdate")->click();
  // The reload runs on a pool thread; the window answers when it is done.
  EXPECT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return w<QGroupBox>("grpEmuls")->title() == QLatin1String("Emulators v.3.1");
  }));
  EXPECT_EQ(w<QGroupBox>("grpEmuls")->title(), "Emulators v.3.1");
  EXPECT_EQ(items("lvEmuWeb"), (QStringList{"bsnes", "snes9x"}));
}

namespace {
// Answers the job's question while checking what the tab shows meanwhile.
class QuestionSink final : public FeedbackSink {
 public:
  // Called for each question the job asks. Without it every question is answered with no.
  std::function<int()> onQuestion;
  // Counts every question. A second job started by a click would raise this above one.
  int questions = 0;
  bool longTaskRunning() const override { return false; }
  void showErrorWindow(const QString&) override {}
  void addLogLine(const QString&, bool) override {}
  void setInfoTitle(const QString&) override {}
  int messageBox(const QString&, const QString&, int, bool) override {
    ++questions;
    return onQuestion ? onQuestion() : IDNO;
  }
  void setStatusText(const QString&) override {}
  void setDbVersionCaption(const QString&) override {}
  void setBar(int, int, int) override {}
  void showControls(bool) override {}
  void requestClose() override {}
};
}  // namespace

TEST_F(TabEmulatorsTest, JobButtonsAreOffWhileAJobRuns) {
  ScopedTestCa ca;
  HttpsFixture server;
  AllowHttpTransfers();
  // The install job fetches update.php before asking its question, so the server must answer it.
  server.addFile(QStringLiteral("update/update.php"), "1.60");
  SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), server.baseUrl());
  makeEmu(QStringLiteral("EMU/NES/fceux 2.6"));
  ParamsLoaded = true;
  selectPlatform(1);
  auto* add = w<QToolButton>("btnEmuAdd");
  ASSERT_TRUE(add->isEnabled());

  QuestionSink sink;
  ScopedSink scoped(&sink);
  bool runningSeen = false;
  // The question arrives while the job runs. It records whether the job buttons are off at that
  // moment and clicks Add again, which must start no second job.
  sink.onQuestion = [&] {
    runningSeen = tab().jobRunning() && !add->isEnabled() && !w<QWidget>("btnEmuDel")->isEnabled() &&
                  !w<QWidget>("btnEmuBIOS")->isEnabled();
    tab().btnEmuCtrlClick(add);  // a second click meanwhile starts nothing
    return IDNO;
  };
  add->click();
  // The job runs off the GUI thread, so the test waits for it to end rather than for the click to
  // return.
  ASSERT_TRUE(waitUntil([&] { return !tab().jobRunning(); }, 30000));
  EXPECT_TRUE(runningSeen);
  EXPECT_EQ(sink.questions, 1);
  EXPECT_TRUE(add->isEnabled());
  EXPECT_TRUE(w<QWidget>("btnEmuDel")->isEnabled());
}

// A BIOS download that the server holds keeps its job running. Refreshing
// the lists meanwhile (the refresh button, choosing the platform again)
// must not give the job buttons back: BIOS stays off and a click on it
// starts no second job. They come back when the job ends.
TEST_F(TabEmulatorsTest, ARefreshWhileABiosJobRunsKeepsItsButtonsOff) {
  ScopedTestCa ca;
  std::atomic<bool> release{false};
  // The handler holds the BIOS request until release is set, then answers 404, which keeps the job
  // running for as long as the test needs.
  HttpsFixture server(QStringLiteral("127.0.0.1"), [&](httplib::Server& s) {
    s.Get("/bios/nes.7z", [&](const httplib::Request&, httplib::Response& res) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      res.status = 404;
    });
  });
  // The held answer ends before the server does, whatever fails below.
  struct Release {
    std::atomic<bool>& flag;
    // releaseAtEnd is declared after server, so it is destroyed first and frees the held handler
    // before the server stops.
    ~Release() { flag = true; }
  } releaseAtEnd{release};
  AllowHttpTransfers();
  server.addFile(QStringLiteral("update/emuls.php"), "3.1|-1||||||\nfceux 2.6|1||||||\nnestopia|1||||||\n");
  SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), server.baseUrl());
  makeEmu(QStringLiteral("EMU/NES/fceux 2.6"));
  ParamsLoaded = true;
  selectPlatform(1);
  auto* bios = w<QToolButton>("btnEmuBIOS");
  ASSERT_FALSE(bios->isHidden());
  ASSERT_TRUE(bios->isEnabled());
  // The job asks first; the window's sink answers yes.
  const auto biosQuestions = [&] { return m_sink.messages.filter(QStringLiteral("Install BIOS")).size(); };

  QTest::mouseClick(bios, Qt::LeftButton);
  // Once the server has seen the request, the job is held mid-download, which is the state the
  // refresh checks below need.
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return server.count(QStringLiteral("/bios/nes.7z")) >= 1;
  }, 20000));
  ASSERT_TRUE(tab().jobRunning());
  EXPECT_EQ(biosQuestions(), 1);

  // Besides checking the buttons, it clicks BIOS. biosQuestions still being 1 at the end proves
  // that none of these clicks started a job.
  const auto jobButtonsOff = [&](const char* after) {
    SCOPED_TRACE(after);
    for (const char* n : {"btnEmuBIOS", "btnEmuAdd", "btnEmuDel"}) EXPECT_FALSE(w<QWidget>(n)->isEnabled()) << n;
    QTest::mouseClick(bios, Qt::LeftButton);
    QApplication::processEvents();
  };
  QTest::mouseClick(w<QPushButton>("btnEmuUpdate"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return w<QGroupBox>("grpEmuls")->title() == QLatin1String("Emulators v.3.1");
  }));
  ASSERT_EQ(items("lvEmu"), QStringList{"fceux 2.6"});
  jobButtonsOff("the refresh button");
  selectPlatform(1);
  ASSERT_EQ(items("lvEmu"), QStringList{"fceux 2.6"});
  jobButtonsOff("the platform chosen again");
  EXPECT_TRUE(tab().jobRunning());

  // The held request now gets its 404, so the download fails and the job ends.
  release = true;
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return !tab().jobRunning();
  }, 30000));
  EXPECT_EQ(biosQuestions(), 1);
  EXPECT_TRUE(bios->isEnabled());
  EXPECT_TRUE(w<QWidget>("btnEmuDel")->isEnabled());
}

namespace {
// Records the job's boxes and status texts with the state of the job
// buttons at the moment each box shows; answers every question with yes.
class JobMessageSink final : public FeedbackSink {
 public:
  // Evaluated at each box, so buttonsAtBox holds the buttons' state at the moment the box showed.
  std::function<bool()> buttonsOn;
  QStringList boxes;   // "title|text"
  // One entry per entry of boxes, in the same order.
  QList<bool> buttonsAtBox;
  QStringList statuses;
  bool longTaskRunning() const override { return false; }
  // The log's error window is a box the user has to close too.
  void showErrorWindow(const QString& s) override {
    boxes << QStringLiteral("error window|") + s;
    buttonsAtBox << buttonsOn();
  }
  void addLogLine(const QString&, bool) override {}
  void setInfoTitle(const QString&) override {}
  // The sink receives the text before the title. It stores them as "title|text" and answers yes,
  // so the install question goes on to the download.
  int messageBox(const QString& s, const QString& t, int, bool) override {
    boxes << t + QLatin1Char('|') + s;
    buttonsAtBox << buttonsOn();
    return IDYES;
  }
  void setStatusText(const QString& s) override { statuses << s; }
  void setDbVersionCaption(const QString&) override {}
  void setBar(int, int, int) override {}
  void showControls(bool) override {}
  void requestClose() override {}
};
}  // namespace

// An emulator name from the server that is no folder name is refused with
// one box that says so (no download failure is claimed); a download that
// fails gives one box with its code and the status bar says it, not
// "downloading". Each time the job buttons are back when the box shows.
TEST_F(TabEmulatorsTest, AFailedInstallGivesOneTrueMessageAndTheButtonsBack) {
  ScopedTestCa ca;
  HttpsFixture server;
  AllowHttpTransfers();
  server.addFile(QStringLiteral("update/update.php"), "1.60");
  // One entry's name holds path parts. The page must refuse it before any request under /emu/ is
  // made.
  server.addFile(QStringLiteral("update/emuls.php"), "3.1|-1||||||\n../../PWNED|1||||||\nnestopia 1.5|1||||||\n");
  SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), server.baseUrl());
  form();
  ParamsLoaded = true;
  selectPlatform(1);
  QTest::mouseClick(w<QPushButton>("btnEmuUpdate"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return items("lvEmuWeb").contains(QStringLiteral("nestopia 1.5"));
  }));
  auto* add = w<QToolButton>("btnEmuAdd");
  JobMessageSink sink;
  // True only when no job runs and Add is enabled, that is, when the job buttons are back.
  sink.buttonsOn = [&] { return !tab().jobRunning() && add->isEnabled(); };
  ScopedSink scoped(&sink);
  // Clicks the emulator and the install button; returns once the job has
  // ended and its boxes (this many) have shown.
  const auto install = [&](const QString& name, int boxes) {
    auto* web = w<QTreeWidget>("lvEmuWeb");
    const QList<QTreeWidgetItem*> found = web->findItems(name, Qt::MatchExactly);
    EXPECT_FALSE(found.isEmpty()) << name.toStdString() << " " << items("lvEmuWeb").join('|').toStdString();
    if (found.isEmpty()) return false;
    // A list refilled by the last job's end may take the first press: the
    // user presses again once the row shows.
    for (int attempt = 0; attempt < 5 && web->currentItem() != found.first(); ++attempt) {
      QApplication::processEvents();
      // Each press is held 300 ms, giving a list still being refilled time to take it.
      QTest::mouseClick(web->viewport(), Qt::LeftButton, {}, web->visualItemRect(found.first()).center(), 300);
    }
    EXPECT_EQ(web->currentItem(), found.first()) << name.toStdString();
    if (web->currentItem() != found.first()) return false;
    QTest::mouseClick(add, Qt::LeftButton);
    // Waits for both: the job's end, and the expected number of boxes, the last of which may show
    // after the job has ended.
    return waitUntil([&] {
      QApplication::processEvents();
      return !tab().jobRunning() && sink.boxes.size() >= boxes;
    }, 30000);
  };

  ASSERT_TRUE(install(QStringLiteral("../../PWNED"), 1));
  ASSERT_EQ(sink.boxes.size(), 1) << sink.boxes.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(sink.boxes.first(),
            "ERROR|The emulator name \"../../PWNED\" sent by the server is not a valid folder name: nothing was downloaded");
  EXPECT_EQ(sink.buttonsAtBox, QList<bool>{true});
  ASSERT_FALSE(sink.statuses.isEmpty());
  EXPECT_TRUE(sink.statuses.last().contains(QStringLiteral("not a valid folder name")));
  // No download request reached the server for the refused name.
  EXPECT_EQ(server.count(QStringLiteral("/emu/")), 0);
  EXPECT_TRUE(add->isEnabled());

  sink.boxes.clear();
  sink.buttonsAtBox.clear();
  sink.statuses.clear();
  ASSERT_TRUE(install(QStringLiteral("nestopia 1.5"), 2));  // no archive on the server: a 404
  ASSERT_EQ(sink.boxes.size(), 2) << sink.boxes.join(QLatin1Char('\n')).toStdString();
  // The question is asked first and the failure box follows once the 404 has ended the job.
  EXPECT_EQ(sink.boxes[0], "Install emulator ?|Install emulator \"nestopia 1.5\" ?");
  EXPECT_EQ(sink.boxes[1], "ERROR|Emulator not received\r\nThe download of \"nestopia 1.5.7z\" failed or was cut short");
  // The question comes while the job runs; the failure once it has ended.
  EXPECT_EQ(sink.buttonsAtBox, (QList<bool>{false, true}));
  ASSERT_FALSE(sink.statuses.isEmpty());
  // The last status text names the failure instead of the download that was under way.
  EXPECT_EQ(sink.statuses.last(), "Emulator not received: the download of \"nestopia 1.5.7z\" failed or was cut short");
  EXPECT_TRUE(add->isEnabled());
}
