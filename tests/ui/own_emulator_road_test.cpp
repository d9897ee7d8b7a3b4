// A user's own multi-system emulator in the running program, started as a
// new user starts it (offline, no emulator list from the maker's server): a
// folder under EMU/MULTI with a link to the program is offered among the
// available emulators of every platform, one click adds it for the platform
// without a download, choosing it makes it the platform's emulator, and its
// configuration window opens. Real clicks on the real window, the real
// database and folders.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "support/libretro_server.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "ui/dialogs/retroarch_form.h"
#include "ui/main_form.h"
#include "ui/program_session.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

class OwnEmulatorRoadTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    const QString root = m_app->path();
    // NES and SNES games: both platforms switch on by themselves.
    writeFile(root + QStringLiteral("ROMs/NES/Contra.nes"), InesImage(2, 1, 0x01, 0x00, {}, '\0'));
    writeFile(root + QStringLiteral("ROMs/SNES/Zelda.sfc"), QByteArray(4096, 'z'));
    // RetroArch as a user sets it up from the distribution's packages: a
    // link to the program, a core and its description file. A stand-in
    // program where RetroArch is not installed: only the link is looked at.
    const QString folder = root + QStringLiteral("EMU/MULTI/retroarch/");
    QDir().mkpath(folder + QStringLiteral("CORES"));
    QString program = QStandardPaths::findExecutable(QStringLiteral("retroarch"));
    if (program.isEmpty()) {
      program = root + QStringLiteral("standin.sh");
      writeFile(program, "#!/bin/sh\n");
      QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ASSERT_TRUE(QFile::link(program, folder + QStringLiteral("retroarch")));
    const QString core = folder + QStringLiteral("CORES/nestopia_libretro.so");
    if (!debianNestopiaCore().isEmpty())
      ASSERT_TRUE(QFile::link(debianNestopiaCore(), core));
    else
      writeFile(core, QByteArray(4000, 'n'));
    writeFile(folder + QStringLiteral("INFO/nestopia_libretro.info"),
              debianNestopiaInfo().isEmpty() ? QByteArray("corename = \"Nestopia\"\nsystemid = \"nes\"\n")
                                             : readFile(debianNestopiaInfo()));
    // A multi-system emulator that the emulator list knows, for SNES only.
    QDir().mkpath(root + QStringLiteral("EMU/MULTI/snes9x/"));
  }
  bool awaitedDialog(const QDialog* d) const override { return qobject_cast<const TRetroArchForm*>(d); }

  TMainForm& start() {
    ProgramSession::start();
    MainDB->exec(QStringLiteral("INSERT INTO emuls(name,platform,multi)VALUES('snes9x',0,'!2!')"));
    return form();
  }
  QStringList items(const char* list) {
    QStringList out;
    auto* lv = named<QTreeWidget>(list);
    for (int i = 0; i < lv->topLevelItemCount(); ++i) out << lv->topLevelItem(i)->text(0);
    return out;
  }
  static QTreeWidgetItem* row(QTreeWidget* lv, const QString& caption) {
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (lv->topLevelItem(i)->text(0) == caption) return lv->topLevelItem(i);
    return nullptr;
  }
  static void clickItem(QTreeWidget* lv, const QString& caption) {
    QTreeWidgetItem* item = row(lv, caption);
    ASSERT_TRUE(item) << caption.toStdString();
    lv->scrollToItem(item);
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(item).center());
  }
  void choosePlatform(int id) {
    auto* sys = named<QComboBox>("cbbEmuSys");
    ASSERT_GE(sys->findData(id), 0) << id;
    ASSERT_TRUE(chooseComboItem(sys, sys->findData(id)));
  }
  // The emulator settings button, then the cores window that it opens.
  TRetroArchForm* openCoresWindow() {
    click("btnEmuConf");
    TRetroArchForm* win = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      for (TRetroArchForm* f : form().findChildren<TRetroArchForm*>())
        if (f->isVisible()) win = f;
      return win != nullptr;
    }));
    return win;
  }
  QStringList registered() {
    QStringList out;
    const ResultTablePtr t = MainDB->query(QStringLiteral("SELECT name, platform FROM multiemuls ORDER BY platform"));
    for (int i = 0; i < t->rowCount(); ++i) out << t->text(i, 0) + QLatin1Char('/') + t->text(i, 1);
    return out;
  }
};

}  // namespace

TEST_F(OwnEmulatorRoadTest, AFolderUnderMultiIsAddedForThePlatformAndItsCoresWindowOpens) {
  start();
  page("tsEmuls");
  choosePlatform(1);
  // Offered for the NES (unknown to the list), not the known one listed for SNES only.
  EXPECT_EQ(items("lvEmuWeb"), QStringList{QStringLiteral("retroarch")});
  EXPECT_TRUE(items("lvEmu").isEmpty());

  // "No" adds nothing.
  auto* web = named<QTreeWidget>("lvEmuWeb");
  clickItem(web, QStringLiteral("retroarch"));
  answerNextMessageBox(QMessageBox::No);
  click("btnEmuAdd");
  EXPECT_TRUE(registered().isEmpty());
  // "Yes" adds it for the NES only, without the server (the program is offline).
  answerNextMessageBox(QMessageBox::Yes);
  click("btnEmuAdd");
  ASSERT_TRUE(waitUntil([&] { return items("lvEmu") == QStringList{QStringLiteral("retroarch")}; }));
  EXPECT_EQ(registered(), QStringList{QStringLiteral("retroarch/1")});
  EXPECT_TRUE(items("lvEmuWeb").isEmpty());
  EXPECT_FALSE(named<QAbstractButton>("btnEmuAdd")->isEnabled());
  EXPECT_EQ(form().statusText(), QStringLiteral("Emulator \"retroarch\" added for ") + PlatformName(1));

  // Chosen, it is the NES emulator, with its program and its configuration button.
  auto* lv = named<QTreeWidget>("lvEmu");
  clickItem(lv, QStringLiteral("retroarch"));
  EXPECT_EQ(SettingsIni->ReadString(QStringLiteral("lvEmuNES"), QStringLiteral("Name")), QStringLiteral("retroarch"));
  EXPECT_EQ(named<QComboBox>("cbbEmuExe")->currentText(), QStringLiteral("retroarch"));
  auto* conf = named<QAbstractButton>("btnEmuConf");
  ASSERT_TRUE(conf->isVisible());

  // Its cores window lists the core of the NES and sets the argument.
  TRetroArchForm* win = openCoresWindow();
  ASSERT_NE(win, nullptr);
  auto* installed = win->findChild<QTreeWidget*>(QStringLiteral("lvCores2"));
  ASSERT_TRUE(waitUntil([&] { return installed->topLevelItemCount() == 1; }));
  EXPECT_EQ(installed->topLevelItem(0)->text(0), QStringLiteral("Nestopia"));
  EXPECT_EQ(installed->topLevelItem(0)->text(1), QStringLiteral("nestopia_libretro.so"));
  QTest::mouseClick(win->findChild<QAbstractButton*>(QStringLiteral("btnRetroArchExit")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return form().findChildren<TRetroArchForm*>().isEmpty(); }));
  EXPECT_EQ(named<QPlainTextEdit>("mmoEmuCMD")->toPlainText(),
            QStringLiteral("-L \"%EMU%/CORES/nestopia_libretro.so\""));

  // The SNES: still offered there (added for the NES only), beside the known one.
  choosePlatform(2);
  EXPECT_EQ(items("lvEmuWeb"), (QStringList{QStringLiteral("snes9x"), QStringLiteral("retroarch")}));
  EXPECT_TRUE(items("lvEmu").isEmpty());
  // The known one is added from its folder too, offline.
  clickItem(named<QTreeWidget>("lvEmuWeb"), QStringLiteral("snes9x"));
  answerNextMessageBox(QMessageBox::Yes);
  click("btnEmuAdd");
  ASSERT_TRUE(waitUntil([&] { return items("lvEmu") == QStringList{QStringLiteral("snes9x")}; }));
  EXPECT_EQ(registered(), (QStringList{QStringLiteral("retroarch/1"), QStringLiteral("snes9x/2")}));
}

TEST_F(OwnEmulatorRoadTest, OfflineAnEmulatorToDownloadCannotBeAdded) {
  start();
  MainDB->exec(QStringLiteral("INSERT INTO emuls(name,platform,multi)VALUES('fceux',1,NULL)"));
  page("tsEmuls");
  choosePlatform(1);
  EXPECT_EQ(items("lvEmuWeb"), (QStringList{QStringLiteral("fceux"), QStringLiteral("retroarch")}));
  auto* web = named<QTreeWidget>("lvEmuWeb");
  auto* add = named<QAbstractButton>("btnEmuAdd");
  clickItem(web, QStringLiteral("fceux"));
  EXPECT_FALSE(add->isEnabled());  // it would need the server
  clickItem(web, QStringLiteral("retroarch"));
  EXPECT_TRUE(add->isEnabled());
}

// Online with no server answering (a user away from the maker's server and
// the build server): the folder is added without asking either, and its
// cores window, whose list refresh fails, still lists the core at hand.
TEST_F(OwnEmulatorRoadTest, OnlineWithoutServersTheFolderIsAddedAndItsCoreListed) {
  settings([](IniFile& ini) {
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), false);
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), QStringLiteral("https://127.0.0.1:9"));
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("LibretroUrl"), QStringLiteral("https://127.0.0.1:9"));
  });
  start();
  ASSERT_TRUE(OnlineMode);
  page("tsEmuls");
  choosePlatform(1);
  clickItem(named<QTreeWidget>("lvEmuWeb"), QStringLiteral("retroarch"));
  answerNextMessageBox(QMessageBox::Yes);
  click("btnEmuAdd");
  ASSERT_TRUE(waitUntil([&] { return items("lvEmu") == QStringList{QStringLiteral("retroarch")}; }));
  EXPECT_EQ(registered(), QStringList{QStringLiteral("retroarch/1")});
  // Nothing left to update it to.
  EXPECT_TRUE(named<QWidget>("btnEmuUpd")->isHidden());

  clickItem(named<QTreeWidget>("lvEmu"), QStringLiteral("retroarch"));
  TRetroArchForm* win = openCoresWindow();
  ASSERT_NE(win, nullptr);
  auto* status = win->findChild<QLabel*>(QStringLiteral("lblRetroArchInfo"));
  ASSERT_TRUE(waitUntil([&] { return !win->busy() && status->text().startsWith(QStringLiteral("Receiving error")); },
                        30000))
      << status->text().toStdString();
  auto* installed = win->findChild<QTreeWidget*>(QStringLiteral("lvCores2"));
  ASSERT_EQ(installed->topLevelItemCount(), 1);
  EXPECT_EQ(installed->topLevelItem(0)->text(0), QStringLiteral("Nestopia"));
  QTest::mouseClick(win->findChild<QAbstractButton*>(QStringLiteral("btnRetroArchExit")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return form().findChildren<TRetroArchForm*>().isEmpty(); }));
}

// A user who makes an emulator's folder with the program open, the emulators
// page showing, sees it listed at once: under "Available" for a folder under
// EMU/MULTI, under "Installed" for one under EMU/<code>; the choices they
// made in the lists stay. Leaving the page and coming back reads the folders
// too, and so does choosing the platform again.
TEST_F(OwnEmulatorRoadTest, FoldersMadeWithTheProgramOpenAreListedWithoutChoosingThePlatformAgain) {
  const QString root = m_app->path();
  start();
  page("tsEmuls");
  choosePlatform(1);
  ASSERT_EQ(items("lvEmuWeb"), QStringList{QStringLiteral("retroarch")});
  clickItem(named<QTreeWidget>("lvEmuWeb"), QStringLiteral("retroarch"));

  // As the README's step has it: the folder, then a link to the program.
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("EMU/MULTI/mednafen")));
  ASSERT_TRUE(QFile::link(QStringLiteral("/bin/true"), root + QStringLiteral("EMU/MULTI/mednafen/mednafen")));
  ASSERT_TRUE(waitUntil([&] {
    return items("lvEmuWeb") == QStringList{QStringLiteral("mednafen"), QStringLiteral("retroarch")};
  }));
  EXPECT_EQ(named<QTreeWidget>("lvEmuWeb")->currentItem()->text(0), QStringLiteral("retroarch"));
  EXPECT_TRUE(items("lvEmu").isEmpty());

  // A platform's own emulator: EMU/NES did not exist until now.
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("EMU/NES/fceux")));
  ASSERT_TRUE(waitUntil([&] { return items("lvEmu") == QStringList{QStringLiteral("fceux")}; }));
  EXPECT_TRUE(named<QWidget>("btnEmuRun")->isEnabled());

  // Another platform's folder is listed when that platform is chosen.
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("EMU/SNES/bsnes")));
  choosePlatform(2);
  ASSERT_TRUE(waitUntil([&] { return items("lvEmu") == QStringList{QStringLiteral("bsnes")}; }));

  // Away from the page, a folder goes; back on it, the list follows.
  choosePlatform(1);
  page("tsMain");
  ASSERT_TRUE(QDir(root + QStringLiteral("EMU/NES/fceux")).removeRecursively());
  page("tsEmuls");
  ASSERT_TRUE(waitUntil([&] { return items("lvEmu").isEmpty(); }));
}
