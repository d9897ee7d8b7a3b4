// The configuration windows of the emulators tab, opened by its configure
// button and driven as a user does: the network-play window, the libretro
// cores window against the build server's files on a loopback HTTPS server,
// and the DOSBox window on a real configuration file.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/libretro_cores.h"
#include "core/platforms.h"
#include "support/https_fixture.h"
#include "support/libretro_server.h"
#include "support/tcp_peers.h"
#include "support/test_files.h"
#include "ui/dialogs/dosbox_form.h"
#include "ui/dialogs/mednafen_form.h"
#include "ui/dialogs/retroarch_form.h"
#include "ui/lang_texts.h"
#include "ui/main_form.h"
#include "ui/window_driver.h"
#include "ui/window_fixture.h"
#include "workers/check_servers.h"

using namespace kv;
using namespace kv::test;

namespace {

// Builds the text of a libretro description file from three keys; info("Nestopia", "nes") gives
// corename = "Nestopia", display_version = "1" and systemid = "nes", each on its own line.
QByteArray info(const char* name, const char* system) {
  return QByteArray("corename = \"") + name + "\"\ndisplay_version = \"1\"\nsystemid = \"" + system + "\"\n";
}

// The start of an ELF executable of the class byte given (1: 32-bit, 2: 64-bit).
QByteArray elfHeader(char elfClass) {
  // The literal is split so that the hex escape ends at 7f and does not take the E that follows as
  // one more hex digit; the explicit length of 4 keeps exactly those four bytes.
  QByteArray b("\x7f" "ELF", 4);
  // After the class byte come the ELF data byte (1, little-endian) and the ident version byte (1),
  // as the ELF ident layout orders them.
  b.append(elfClass).append('\x01').append('\x01');
  // Pads to 64 bytes in all (4 + 3 + 57), the size of a 64-bit ELF header, so a reader of the
  // header finds enough bytes whichever class is given.
  b.append(QByteArray(57, '\0'));
  return b;
}

// Each test starts with a main database and four emulator folders, two of them under MULTI and
// registered as multi-emulators for platform 1; the tests later find these four names in the
// installed list.
class EmulatorWindowsTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // The database must be open before the INSERT below and before the form reads any emulator
    // list.
    m_app->openMainDB();
    for (const char* e : {"EMU/MULTI/mednafen 1.32", "EMU/MULTI/retroarch", "EMU/NES/fceux", "EMU/DOS/dosbox 0.74"})
      QDir().mkpath(m_app->path() + QLatin1String(e));
    MainDB->exec(QStringLiteral("INSERT INTO multiemuls(name,platform)VALUES('mednafen 1.32',1),('retroarch',1)"));
    ParamsLoaded = true;
  }
  // Visible dialogs are closed and their events handled before the base fixture tears the form
  // down, so a failed test does not leave a window open into the next one.
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w) && w->isVisible()) w->close();
    QApplication::processEvents();
    WindowFixture::TearDown();
  }
  // Looks up a control of the main form by name; qobject_cast gives null when the control is not
  // of type T.
  template <typename T>
  T* w(const char* name) {
    return qobject_cast<T*>(form().control(QLatin1String(name)));
  }
  // Searches a given window's children rather than the main form, for controls of the dialogs the
  // tests open.
  template <typename T>
  static T* in(QWidget* window, const char* name) {
    return window->findChild<T*>(QLatin1String(name));
  }
  // The platform is added to the combo box when it is missing, and the index is cleared first, so
  // choosing it is always a change of index, even when it was already the current one.
  void selectPlatform(int id) {
    auto* c = w<QComboBox>("cbbEmuSys");
    if (c->findData(id) < 0) c->addItem(PlatformName(id), id);
    c->setCurrentIndex(-1);
    ASSERT_TRUE(chooseComboItem(c, c->findData(id)));
  }
  // Clicks every row with the caption; the assertion checks that the click really made that row
  // the current one.
  void selectInstalled(const QString& name) {
    auto* lv = w<QTreeWidget>("lvEmu");
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (lv->topLevelItem(i)->text(0) == name) clickItem(lv, lv->topLevelItem(i));
    ASSERT_TRUE(lv->currentItem() && lv->currentItem()->text(0) == name) << name.toStdString();
  }
  // Scrolling first keeps the item's rectangle inside the viewport; a row out of view would give a
  // click point that misses it.
  static void clickItem(QTreeWidget* lv, QTreeWidgetItem* item) {
    lv->scrollToItem(item);
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(item).center());
  }
  // Returns the first top-level row with the caption, or null when there is none.
  static QTreeWidgetItem* row(QTreeWidget* lv, const QString& caption) {
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (lv->topLevelItem(i)->text(0) == caption) return lv->topLevelItem(i);
    return nullptr;
  }
  void configure() {
    auto* b = w<QPushButton>("btnEmuConf");
    // Accepts a button that is shown, or one that is not hidden itself while its tab is not on
    // screen.
    ASSERT_TRUE(b->isVisible() || !b->isHidden());
    ASSERT_TRUE(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Waits up to 20 s for a visible child window of type T; it returns null on a time-out, so
  // callers assert on the result.
  template <typename T>
  T* openWindow() {
    T* found = nullptr;
    waitUntil([&] {
      for (T* t : form().findChildren<T*>())
        if (t->isVisible()) found = t;
      return found != nullptr;
    }, 20000);
    return found;
  }
  QString cmd() { return w<QPlainTextEdit>("mmoEmuCMD")->toPlainText(); }
  QString ini(const QString& section, const QString& key) { return SettingsIni->ReadString(section, key); }
  // Selecting all first makes the keystrokes replace the old content; without it, typing a port
  // into a spin box holding 4046 would append to that number.
  static void type(QWidget* target, const QString& text) {
    target->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(target)) e->selectAll();
    if (auto* s = qobject_cast<QSpinBox*>(target)) s->selectAll();
    QTest::keyClicks(target, text);
  }
};

}  // namespace

TEST_F(EmulatorWindowsTest, ConfigureOpensTheWindowOfEachEmulator) {
  selectPlatform(1);
  selectInstalled(QStringLiteral("mednafen 1.32"));
  configure();
  TMednafen* netplay = openWindow<TMednafen>();
  ASSERT_TRUE(netplay);
  // A second click must not create another window: the form still has exactly one TMednafen.
  EXPECT_EQ(netplay->windowTitle(), "Mednafen");
  // A second click shows the same window.
  configure();
  EXPECT_EQ(form().findChildren<TMednafen*>().size(), 1);
  netplay->close();

  // Offline, the cores window has nothing to fetch, so this part only checks its title, its
  // modality and its exit.
  OnlineMode = false;  // nothing to fetch here
  selectInstalled(QStringLiteral("retroarch"));
  configure();
  TRetroArchForm* cores = openWindow<TRetroArchForm>();
  ASSERT_TRUE(cores);
  EXPECT_EQ(cores->windowTitle(), "Setting retroarch for " + PlatformName(1));
  // The cores window is modal, unlike the network-play window, which stays modeless.
  EXPECT_TRUE(cores->isModal());
  QTest::mouseClick(in<QPushButton>(cores, "btnRetroArchExit"), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return form().findChildren<TRetroArchForm*>().isEmpty(); }));

  // The dosbox 0.74 folder is listed under this platform, not under platform 1.
  selectPlatform(24);
  selectInstalled(QStringLiteral("dosbox 0.74"));
  configure();
  TDOSBoxForm* dosbox = openWindow<TDOSBoxForm>();
  ASSERT_TRUE(dosbox);
  EXPECT_EQ(dosbox->windowTitle(), "Settings DOSBox");
  // No file yet: the defaults show, and the read reports the missing file.
  EXPECT_EQ(in<QComboBox>(dosbox, "cbbSBLASTERsbtype")->currentText(), "sb16");
  EXPECT_TRUE(in<QCheckBox>(dosbox, "chkSDLautolock")->isChecked());
  EXPECT_EQ(in<QSpinBox>(dosbox, "edtDOSBOXmemsize")->value(), 16);
  QTest::mouseClick(in<QPushButton>(dosbox, "btnCancel"), Qt::LeftButton);
  // Cancel writes no configuration file.
  EXPECT_FALSE(QFileInfo::exists(m_app->path() + "CFG/dosbox.conf"));
}

TEST_F(EmulatorWindowsTest, NetworkPlayServersArePingedAddedDeletedAndAccepted) {
  TcpListener up;
  SilentTcpServer silent;
  ASSERT_TRUE(silent.silent());
  // Server entries are stored per host as "port|password|description"; here "localhost" gets the
  // silent server's port, the password "pw 1" and a description.
  SettingsIni->WriteString(QStringLiteral("MednafenServers"), QStringLiteral("localhost"),
                           QStringLiteral("%1|pw 1|nobody home").arg(silent.port()));
  SettingsIni->WriteString(QStringLiteral("MednafenServers"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("%1||local").arg(up.port()));
  // MNServer names the server chosen last, which the window selects again when it opens.
  SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("MNServer"), QStringLiteral("127.0.0.1"));
  selectPlatform(1);
  selectInstalled(QStringLiteral("mednafen 1.32"));
  configure();
  TMednafen* win = openWindow<TMednafen>();
  ASSERT_TRUE(win);
  auto* lv = in<QTreeWidget>(win, "lvMNServers");
  ASSERT_EQ(lv->topLevelItemCount(), 2);
  // The server chosen last is selected again and named in the caption.
  EXPECT_EQ(lv->currentItem()->text(0), "127.0.0.1");
  EXPECT_EQ(win->windowTitle(), "Mednafen (Server: 127.0.0.1)");
  // Before the checker reports, each ping cell reads "wait".
  EXPECT_EQ(row(lv, "localhost")->text(3), "wait");
  // The checker fills the ping column: 127.0.0.1 answers; the server at
  // "localhost" does not, and shows so once its 3 s time-out has passed.
  ASSERT_TRUE(waitUntil([&] {
    return row(lv, "127.0.0.1")->text(3) != QLatin1String("wait") && row(lv, "localhost")->text(3) != QLatin1String("wait");
  }, 20000));
  // "N\\A" is the C++ spelling of the text N\A that marks a server giving no answer.
  EXPECT_NE(row(lv, "127.0.0.1")->text(3), "N\\A");
  EXPECT_EQ(row(lv, "localhost")->text(3), "N\\A");

  // Add: a server whose name begins a listed one is refused; so is a host
  // name that could carry more arguments.
  type(in<QLineEdit>(win, "edtMNServer"), QStringLiteral("127.0"));
  QTest::mouseClick(in<QPushButton>(win, "btnMNAddServer"), Qt::LeftButton);
  // value(size - 1) gives an empty string instead of failing when no message was recorded at all.
  EXPECT_EQ(m_sink.messages.value(m_sink.messages.size() - 1), "Add server|Server already exists|64");
  // The space in "x -connect" is enough for the name to be refused.
  type(in<QLineEdit>(win, "edtMNServer"), QStringLiteral("x -connect"));
  QTest::mouseClick(in<QPushButton>(win, "btnMNAddServer"), Qt::LeftButton);
  EXPECT_EQ(m_sink.messages.last(), "Add server|Invalid server name or port|16");
  EXPECT_EQ(lv->topLevelItemCount(), 2);
  // A server where nothing listens, added with no password or description.
  type(in<QLineEdit>(win, "edtMNServer"), QStringLiteral(" 127.0.0.2 "));
  type(in<QSpinBox>(win, "edtMNPort"), QString::number(silent.port()));
  QTest::mouseClick(in<QPushButton>(win, "btnMNAddServer"), Qt::LeftButton);
  // With no password and no description, both fields stay empty: the stored entry is the port
  // followed by "||".
  EXPECT_EQ(ini(QStringLiteral("MednafenServers"), QStringLiteral("127.0.0.2")), QString::number(silent.port()) + "||");
  // After an add, the port goes back to 4046 and the server field is cleared.
  EXPECT_EQ(in<QSpinBox>(win, "edtMNPort")->value(), 4046);
  EXPECT_TRUE(in<QLineEdit>(win, "edtMNServer")->text().isEmpty());
  ASSERT_EQ(lv->topLevelItemCount(), 3);
  EXPECT_EQ(row(lv, "127.0.0.2")->text(3), "wait");
  EXPECT_TRUE(waitUntil([&] { return row(lv, "127.0.0.2")->text(3) == QLatin1String("N\\A"); }, 20000));

  // Delete through the list's menu.
  clickItem(lv, row(lv, "127.0.0.2"));
  // The menu's action is found by its object name and triggered directly, without opening the
  // context menu.
  auto* del = win->findChild<QAction*>(QStringLiteral("mnuMNServerDelete"));
  ASSERT_TRUE(del);
  del->trigger();
  EXPECT_EQ(lv->topLevelItemCount(), 2);
  // Deleting removes the ini key too, not only the row.
  EXPECT_FALSE(SettingsIni->ValueExists(QStringLiteral("MednafenServers"), QStringLiteral("127.0.0.2")));

  // Accept: the arguments of the chosen server become the emulator's.
  clickItem(lv, row(lv, "localhost"));
  // Clicking a row stores it as MNServer at once, before OK is pressed.
  EXPECT_EQ(ini(QStringLiteral("settings"), QStringLiteral("MNServer")), "localhost");
  type(in<QLineEdit>(win, "edtMNNickname"), QStringLiteral(" Bob "));
  type(in<QSpinBox>(win, "edtMNPlayers"), QStringLiteral("2"));
  // The QPointers turn null once their objects are destroyed, which is how the end of the checker
  // and of the window is seen below.
  QPointer<TCheckServers> checker = win->checker();
  ASSERT_TRUE(checker);
  QPointer<TMednafen> guard = win;
  QTest::mouseClick(in<QPushButton>(win, "btnMNOK"), Qt::LeftButton);
  const QString expected = QStringLiteral(
      "-connect -netplay.host localhost -netplay.port %1 -netplay.nick Bob -netplay.localplayers 2 "
      "-netplay.password \"pw 1\"").arg(silent.port());
  // The nickname " Bob " appears trimmed, and the password, which holds a space, appears in
  // quotes.
  EXPECT_EQ(cmd(), expected);
  // The command is also stored under the platform's section, keyed by the emulator's name followed
  // by "_Cmd".
  EXPECT_EQ(ini(QStringLiteral("lvEmuNES"), QStringLiteral("mednafen 1.32_Cmd")), expected);
  EXPECT_EQ(ini(QStringLiteral("settings"), QStringLiteral("MNNick")), "Bob");
  EXPECT_EQ(ini(QStringLiteral("settings"), QStringLiteral("MNPlayers")), "2");
  // The checker ended before the window went.
  EXPECT_FALSE(checker);
  EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

TEST_F(EmulatorWindowsTest, AcceptForAnotherEmulatorStoresTheOptionsOnly) {
  SettingsIni->WriteString(QStringLiteral("MednafenServers"), QStringLiteral("srv.example"), QStringLiteral("4046||"));
  selectPlatform(1);
  selectInstalled(QStringLiteral("mednafen 1.32"));
  configure();
  TMednafen* win = openWindow<TMednafen>();
  ASSERT_TRUE(win);
  // A server is selected first, so that OK has one whose arguments it could use.
  clickItem(in<QTreeWidget>(win, "lvMNServers"), in<QTreeWidget>(win, "lvMNServers")->topLevelItem(0));
  // The window is modeless: the user picks another emulator meanwhile.
  selectInstalled(QStringLiteral("fceux"));
  const QString before = cmd();
  type(in<QLineEdit>(win, "edtMNKey"), QStringLiteral("k"));
  QTest::mouseClick(in<QPushButton>(win, "btnMNOK"), Qt::LeftButton);
  // With another emulator selected, OK leaves the command memo as it was, stores only the options,
  // and writes no command for mednafen.
  EXPECT_EQ(cmd(), before);
  EXPECT_EQ(ini(QStringLiteral("settings"), QStringLiteral("MNKey")), "k");
  EXPECT_EQ(ini(QStringLiteral("lvEmuNES"), QStringLiteral("mednafen 1.32_Cmd")), "");
  EXPECT_EQ(ini(QStringLiteral("lvEmuNES"), QStringLiteral("fceux_Cmd")), before);
}

TEST_F(EmulatorWindowsTest, CoresAreListedInstalledSelectedAndDeleted) {
  ScopedTestCa ca;
  HttpsFixture server;
  AllowHttpTransfers();
  SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("LibretroUrl"), server.baseUrl());
  // The core of the system's package is used when it exists; otherwise 4000 bytes stand for it.
  const QByteArray core = debianNestopiaCore().isEmpty() ? QByteArray(4000, 'n') : readFile(debianNestopiaCore());
  publishLibretro(server,
                  {{QStringLiteral("nestopia_libretro.info"), info("Nestopia", "nes")},
                   {QStringLiteral("fceumm_libretro.info"), info("FCEUmm", "nes")},
                   {QStringLiteral("snes9x_libretro.info"), info("Snes9x", "super_nes")},
                   {QStringLiteral("odd_libretro.info"), info("Odd", "unknown_system")}},
                  {{QStringLiteral("2024-03-04"), QStringLiteral("nestopia_libretro.so"), core},
                   {QStringLiteral("2024-03-05"), QStringLiteral("fceumm_libretro.so"), QByteArray(3000, 'f')},
                   {QStringLiteral("2024-03-05"), QStringLiteral("snes9x_libretro.so"), QByteArray(3000, 's')},
                   {QStringLiteral("2024-03-05"), QStringLiteral("odd_libretro.so"), QByteArray(3000, 'o')}},
                  {QStringLiteral("2024-03-05 00 ../../../evil_libretro.so.zip")});
  // The shipped English texts: each message's number must be the right one.
  installLanguage(QStringLiteral("English.ini"), QStringLiteral("English.ini"));
  // Applies the English texts to the form, so the status lines below are compared with the shipped
  // wording.
  SetLangStrings(&form(), QStringLiteral("English.ini"));  // as the start-up does
  selectPlatform(1);
  selectInstalled(QStringLiteral("retroarch"));
  configure();
  TRetroArchForm* win = openWindow<TRetroArchForm>();
  ASSERT_TRUE(win);
  auto* available = in<QTreeWidget>(win, "lvCores1");
  auto* installed = in<QTreeWidget>(win, "lvCores2");
  // Fewer than five description files: the list is fetched at once.
  ASSERT_TRUE(waitUntil([&] { return available->topLevelItemCount() == 2 && !win->busy(); }, 30000))
      << in<QLabel>(win, "lblRetroArchInfo")->text().toStdString();
  EXPECT_EQ(in<QLabel>(win, "lblRetroArchInfo")->text(), "Available cores for retroarch successfully updated");
  EXPECT_EQ(available->topLevelItem(0)->text(0), "Nestopia");
  EXPECT_EQ(available->topLevelItem(0)->text(1), "nestopia_libretro.so");
  // The server's date 2024-03-04 is shown as day.month.year: 04.03.2024.
  EXPECT_EQ(available->topLevelItem(0)->text(2), "04.03.2024");
  EXPECT_EQ(available->topLevelItem(1)->text(0), "FCEUmm");
  // The file-name column is wider than the longest core file name, so nothing is cut.
  EXPECT_GT(available->header()->sectionSize(1),
            available->fontMetrics().horizontalAdvance(QStringLiteral("nestopia_libretro.so")));
  // Four description files are published, but three rows are expected in retroarchcores.
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM retroarchcores")).toInt(), 3);
  EXPECT_EQ(installed->topLevelItemCount(), 0);

  // Install Nestopia.
  clickItem(available, available->topLevelItem(0));
  QTest::mouseClick(in<QToolButton>(win, "btnRetroArchAdd"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return installed->topLevelItemCount() == 1 && !win->busy(); }, 30000));
  EXPECT_EQ(in<QLabel>(win, "lblRetroArchInfo")->text(), "Core \"Nestopia\" successfully installed");
  const QString coreFile = m_app->path() + "EMU/MULTI/retroarch/CORES/nestopia_libretro.so";
  EXPECT_EQ(readFile(coreFile), core);
  EXPECT_EQ(installed->topLevelItem(0)->text(2), "04.03.2024");
  // No core file name is cut in either list.
  auto fileNameFits = [](QTreeWidget* list) {
    return list->header()->sectionSize(1) > list->fontMetrics().horizontalAdvance(QStringLiteral("nestopia_libretro.so"));
  };
  EXPECT_TRUE(fileNameFits(installed));
  // The same version is not offered again.
  ASSERT_EQ(available->topLevelItemCount(), 1);
  EXPECT_EQ(available->topLevelItem(0)->text(0), "FCEUmm");
  // The installed core is selected: the emulator's argument loads it.
  EXPECT_EQ(cmd(), "-L \"%EMU%/CORES/nestopia_libretro.so\"");
  EXPECT_EQ(ini(QStringLiteral("lvEmuNES"), QStringLiteral("retroarch_Cmd")), "-L \"%EMU%/CORES/nestopia_libretro.so\"");

  // A failed download leaves the installed core alone.
  MainDB->exec(QStringLiteral("UPDATE retroarchcores SET date = '2024-09-09' WHERE name = 'Nestopia'"));
  // The core path is used without its first character as the server's relative path; the 15-byte
  // body served there is not a whole archive, so the install must fail.
  server.addFile(RetroArchCoresPath().mid(1) + "nestopia_libretro.so.zip", QByteArray("PK\x03\x04 cut short", 15));
  QTest::mouseClick(in<QPushButton>(win, "btnRetroArchExit"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return form().findChildren<TRetroArchForm*>().isEmpty(); }));
  // With five or more description files, the reopened window does not fetch the list at once, so
  // the raised date stays and Nestopia is offered again.
  for (int i = 0; i < 5; ++i) writeFile(m_app->path() + QStringLiteral("EMU/MULTI/retroarch/INFO/x%1.info").arg(i), "");
  configure();
  win = openWindow<TRetroArchForm>();
  ASSERT_TRUE(win);
  available = in<QTreeWidget>(win, "lvCores1");
  installed = in<QTreeWidget>(win, "lvCores2");
  // The newer Nestopia is offered again.
  ASSERT_TRUE(waitUntil([&] { return available->topLevelItemCount() == 2; }));
  clickItem(available, row(available, "Nestopia"));
  QTest::mouseClick(in<QToolButton>(win, "btnRetroArchAdd"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !win->busy() && in<QLabel>(win, "lblRetroArchInfo")->text() == DamagedArchiveText("nestopia_libretro.so.zip"); },
                        30000))
      << in<QLabel>(win, "lblRetroArchInfo")->text().toStdString();
  // The failed install leaves the installed core's bytes as they were.
  EXPECT_EQ(readFile(coreFile), core);

  // Delete.
  clickItem(installed, installed->topLevelItem(0));
  QTest::mouseClick(in<QToolButton>(win, "btnRetroArchDel"), Qt::LeftButton);
  // Deleting is checked right after the click, with no wait, so the label is already set when the
  // click returns.
  EXPECT_EQ(in<QLabel>(win, "lblRetroArchInfo")->text(), "Core \"Nestopia\" successfully deleted");
  EXPECT_FALSE(QFileInfo::exists(coreFile));
  EXPECT_EQ(installed->topLevelItemCount(), 0);
  // With no installed core left, the delete button is disabled.
  EXPECT_FALSE(in<QToolButton>(win, "btnRetroArchDel")->isEnabled());
}

// The cores come from the server's folder for the emulator's own width, read
// from its executable: a 32-bit RetroArch gets the i686 cores and a 64-bit
// one the x86_64 cores, whatever this program's width; an executable whose
// header tells nothing (a start script) gets the cores of the program's
// width. The server lists another core in each folder.
TEST_F(EmulatorWindowsTest, TheCoresWindowFetchesTheCoresOfTheEmulatorsWidth) {
  ScopedTestCa ca;
  HttpsFixture server;
  AllowHttpTransfers();
  SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("LibretroUrl"), server.baseUrl());
  const Files infos = {{QStringLiteral("nestopia_libretro.info"), info("Nestopia", "nes")},
                       {QStringLiteral("fceumm_libretro.info"), info("FCEUmm", "nes")}};
  const QByteArray core32(3000, '3'), core64(3000, '6');
  // Each of the two server folders gets a different single core, so the name that is offered shows
  // which folder the window read.
  publishLibretro(server, infos, {{QStringLiteral("2024-03-04"), QStringLiteral("nestopia_libretro.so"), core32}}, {},
                  QStringLiteral("0"));
  publishLibretro(server, infos, {{QStringLiteral("2024-03-05"), QStringLiteral("fceumm_libretro.so"), core64}}, {},
                  QStringLiteral("1"));
  struct Case {
    const char* label;
    QByteArray program;
    QString core, file;
    QByteArray bytes;
  };
  const Case cores32 = {"", {}, QStringLiteral("Nestopia"), QStringLiteral("nestopia_libretro.so"), core32};
  const Case cores64 = {"", {}, QStringLiteral("FCEUmm"), QStringLiteral("fceumm_libretro.so"), core64};
  // A program whose pointers are 8 bytes wide gets the 64-bit case, so the start script's
  // expectation follows this program's width.
  const Case& own = sizeof(void*) == 8 ? cores64 : cores32;
  const Case cases[] = {
      {"32-bit RetroArch", elfHeader(1), cores32.core, cores32.file, cores32.bytes},
      {"64-bit RetroArch", elfHeader(2), cores64.core, cores64.file, cores64.bytes},
      {"start script", "#!/bin/sh\nexec /usr/bin/retroarch \"$@\"\n", own.core, own.file, own.bytes},
  };
  const QString folder = m_app->path() + QStringLiteral("EMU/MULTI/retroarch/");
  selectPlatform(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(folder + QStringLiteral("retroarch"), c.program);
    // The owner's execute right makes the file count as the emulator's program.
    QFile::setPermissions(folder + QStringLiteral("retroarch"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    selectInstalled(QStringLiteral("retroarch"));
    ASSERT_EQ(w<QComboBox>("cbbEmuExe")->currentText(), QStringLiteral("retroarch"));
    configure();
    TRetroArchForm* win = openWindow<TRetroArchForm>();
    ASSERT_TRUE(win);
    auto* status = in<QLabel>(win, "lblRetroArchInfo");
    auto* available = in<QTreeWidget>(win, "lvCores1");
    auto* installed = in<QTreeWidget>(win, "lvCores2");
    ASSERT_TRUE(waitUntil(
        [&] { return !win->busy() && status->text() == "Available cores for retroarch successfully updated"; }, 30000))
        << status->text().toStdString();
    ASSERT_EQ(available->topLevelItemCount(), 1);
    EXPECT_EQ(available->topLevelItem(0)->text(0), c.core);
    // Installed from the same folder of the server.
    clickItem(available, available->topLevelItem(0));
    QTest::mouseClick(in<QToolButton>(win, "btnRetroArchAdd"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !win->busy() && installed->topLevelItemCount() == 1; }, 30000))
        << status->text().toStdString();
    EXPECT_EQ(readFile(folder + QStringLiteral("CORES/") + c.file), c.bytes);
    // The next case starts without it.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("CORES/") + c.file));
    QTest::mouseClick(in<QPushButton>(win, "btnRetroArchExit"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return form().findChildren<TRetroArchForm*>().isEmpty(); }));
  }
}

TEST_F(EmulatorWindowsTest, DosBoxSavesOnlyWhatTheUserChanged) {
  const QByteArray file =
      "# DOSBox configuration with a comment\r\n"
      "[sdl]\r\n"
      "fullscreen=false\r\n"
      "output=overlay\r\n"
      "someoption=kept\r\n"
      "\r\n"
      "[cpu]\r\n"
      "core=auto\r\n"
      "cycles=fixed 4000\r\n"
      "\r\n"
      "[autoexec]\r\n"
      "mount c /games\r\n";
  const QString path = m_app->path() + "CFG/dosbox.conf";
  writeFile(path, file);
  selectPlatform(24);
  selectInstalled(QStringLiteral("dosbox 0.74"));
  configure();
  TDOSBoxForm* win = openWindow<TDOSBoxForm>();
  ASSERT_TRUE(win);
  EXPECT_EQ(in<QComboBox>(win, "cbbSDLoutput")->currentText(), "overlay");
  // "fixed 4000" is not one of the window's choices, so nothing is selected, yet the value is not
  // lost on save.
  EXPECT_EQ(in<QComboBox>(win, "cbbCPUcycles")->currentIndex(), -1);  // "fixed 4000" is no choice of the window
  // The memo shows the [autoexec] lines with \n, while the file keeps \r\n.
  EXPECT_EQ(in<QPlainTextEdit>(win, "mmoAUTOEXEC")->toPlainText(), "mount c /games\n");
  QTest::mouseClick(in<QPushButton>(win, "btn1"), Qt::LeftButton);
  // Saved unchanged: every key the window shows was in the file, so nothing moved.
  const QByteArray saved = readFile(path);
  // The comment, the key order and the unknown key someoption survive a save.
  EXPECT_TRUE(saved.startsWith("# DOSBox configuration with a comment\r\n[sdl]\r\nfullscreen=false\r\noutput=overlay\r\nsomeoption=kept\r\n"));
  EXPECT_TRUE(saved.contains("cycles=fixed 4000\r\n"));

  configure();
  win = openWindow<TDOSBoxForm>();
  ASSERT_TRUE(win);
  QTest::mouseClick(in<QCheckBox>(win, "chkSDLfullscreen"), Qt::LeftButton, {}, QPoint(6, 6));
  ASSERT_TRUE(in<QCheckBox>(win, "chkSDLfullscreen")->isChecked());
  auto* memo = in<QPlainTextEdit>(win, "mmoAUTOEXEC");
  memo->setFocus();
  memo->moveCursor(QTextCursor::End);
  QTest::keyClicks(memo, QStringLiteral("c:"));
  QTest::mouseClick(in<QPushButton>(win, "btn1"), Qt::LeftButton);
  const QString text = QString::fromUtf8(readFile(path));
  EXPECT_TRUE(text.contains("fullscreen=true\r\noutput=overlay\r\nsomeoption=kept\r\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("cycles=fixed 4000\r\n"));  // kept, not erased
  // The typed "c:" is saved as it was typed, with no line break added, at the very end of
  // [autoexec].
  EXPECT_TRUE(text.endsWith("\r\n\r\n[autoexec]\r\nmount c /games\r\nc:")) << text.toStdString();
  // A section missing from the file is written with its defaults, just before [autoexec].
  EXPECT_TRUE(text.contains("[ipx]\r\nipx=false\r\n\r\n[autoexec]"));  // a missing section, before [autoexec]

  // A file saved unchanged stays byte for byte the same.
  const QByteArray before = readFile(path);
  configure();
  win = openWindow<TDOSBoxForm>();
  ASSERT_TRUE(win);
  // Defaults change the controls, but Cancel leaves the file untouched.
  QTest::mouseClick(in<QPushButton>(win, "btnDef"), Qt::LeftButton);
  EXPECT_FALSE(in<QCheckBox>(win, "chkSDLfullscreen")->isChecked());
  QTest::mouseClick(in<QPushButton>(win, "btnCancel"), Qt::LeftButton);
  EXPECT_EQ(readFile(path), before);
  configure();
  win = openWindow<TDOSBoxForm>();
  ASSERT_TRUE(win);
  // A save with nothing changed gives back the same bytes.
  QTest::mouseClick(in<QPushButton>(win, "btn1"), Qt::LeftButton);
  EXPECT_EQ(readFile(path), before);
}
