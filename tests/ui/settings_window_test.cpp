// The settings pages in the running program, used as a new user uses them:
// platforms switched on and off on the systems page (with the paired
// emulator entries, the removal question and a profile switch that must not
// remove anything), the ROM folder typed on the settings page used by the
// next synchronisation and game start, view options that apply at once and
// survive a restart, the extension-colour rules editor, and the restart an
// option asks for. Real clicks and keys on the real window; the settings
// file, the database and the folders checked on disk.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/http_client.h"
#include "core/platforms.h"
#include "support/https_fixture.h"
#include "support/test_files.h"
#include "ui/models/game_list_model.h"
#include "ui/image_lists.h"
#include "ui/presentation/list_presentation.h"
#include "ui/presentation/platform_controls.h"
#include "ui/program_session.h"
#include "ui/widgets/image_label.h"

using namespace kv;
using namespace kv::test;

namespace {

const char* const kSelectors[] = {"cbbPlatform", "cbbStartPlatform", "cbbYouTubePlaylist", "cbbRomsPath"};

QByteArray settingsInes(const char* tag) { return InesImage(2, 1, 0x01, 0x00, tag); }

class SettingsWindowTest : public ProgramSession {
 protected:
  int count(const char* combo, const QString& text) {
    auto* c = named<QComboBox>(combo);
    int n = 0;
    for (int i = 0; c && i < c->count(); ++i)
      if (c->itemText(i) == text) ++n;
    return n;
  }
  QCheckBox* choose(const char* code) { return named<QCheckBox>(QStringLiteral("chkChoose") + QLatin1String(code)); }
  void addNesGames() {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(1,'Contra',1,10,0),(2,'Zelda',2,10,0)"));
    db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,size,[7z]) VALUES(1,1,'Contra.nes',1,10,0),"
                           "(2,2,'Zelda.sfc',2,10,0)"));
  }
  int nesRows() {
    return MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE platform = 1")).toInt();
  }
  // The user's own choice of platforms, not the folders'.
  void noAutoSelect() {
    settings([](IniFile& ini) { ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkAutoSelSys"), false); });
  }
};

}  // namespace

TEST_F(SettingsWindowTest, TickingAPlatformSwitchesItOnEverywhereAndIsKept) {
  noAutoSelect();
  start();
  // The platform pictures are drawn when the page first shows: greyed, as
  // the platforms start switched off.
  auto* picture = named<ImageLabel>("imgSysNES");
  EXPECT_TRUE(picture->pixmap().isNull());
  page("tsPlatforms");
  const QImage plate = PlatformIcon(1).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  QImage shown = picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(shown.size(), QSize(32, 32));
  const QPoint middle(16, 16);
  EXPECT_EQ(qRed(shown.pixel(middle)), qGreen(shown.pixel(middle)));
  EXPECT_EQ(qGreen(shown.pixel(middle)), qBlue(shown.pixel(middle)));
  EXPECT_NE(shown, plate);
  const QString nes = PlatformName(1);
  for (const char* c : kSelectors) EXPECT_EQ(count(c, nes), 0) << c;
  tick(choose("NES"));
  ASSERT_TRUE(choose("NES")->isChecked());
  for (const char* c : kSelectors) EXPECT_EQ(count(c, nes), 1) << c;
  EXPECT_EQ(count("cbbEmuSys", EmuSysCaption(1)), 1);
  EXPECT_FALSE(picture->greyed());
  shown = picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(shown, plate);
  // A platform without a pack: its database box waits for the platform.
  EXPECT_FALSE(named<QCheckBox>("chkSysGC")->isEnabled());
  tick(choose("GC"));
  page("tsScarData");
  tick(named<QCheckBox>("chkSysGC"));
  tick(named<QCheckBox>("chkSysNES"));
  EXPECT_TRUE(named<QCheckBox>("chkSysGC")->isChecked());
  EXPECT_TRUE(named<QCheckBox>("chkSysNES")->isChecked());
  EXPECT_EQ(setting(QStringLiteral("chkChooseNES")), QStringLiteral("1"));  // at once, on disk at the latest on close
  close();
  EXPECT_EQ(setting(QStringLiteral("chkChooseNES")), QStringLiteral("1"));
  start();
  EXPECT_TRUE(choose("NES")->isChecked());
  EXPECT_EQ(count("cbbPlatform", nes), 1);
  EXPECT_TRUE(named<QCheckBox>("chkSysGC")->isEnabled());
}

TEST_F(SettingsWindowTest, PairedPlatformsShareOneEmulatorEntryUntilBothAreOff) {
  noAutoSelect();
  start();
  page("tsPlatforms");
  const QString shared = EmuSysCaption(1);
  tick(choose("NES"));
  tick(choose("FDS"));
  EXPECT_EQ(count("cbbEmuSys", shared), 1);
  tick(choose("NES"));  // off: NES has no games, nothing to ask
  EXPECT_EQ(count("cbbPlatform", PlatformName(1)), 0);
  EXPECT_EQ(count("cbbEmuSys", shared), 1);
  tick(choose("FDS"));
  EXPECT_EQ(count("cbbEmuSys", shared), 0);
  // On, off, on: never twice in a list.
  for (int i = 0; i < 3; ++i) tick(choose("GEN"));
  for (const char* c : kSelectors) EXPECT_EQ(count(c, PlatformName(6)), 1) << c;
  EXPECT_EQ(count("cbbEmuSys", EmuSysCaption(6)), 1);
  EXPECT_EQ(setting(QStringLiteral("chkChooseGEN")), QStringLiteral("1"));
}

TEST_F(SettingsWindowTest, SwitchingOffAPlatformWithGamesAsksAndRemovesOnlyOnYes) {
  addNesGames();
  writeFile(root() + QStringLiteral("ROMs/NES/Contra.nes"), settingsInes("c"));
  writeFile(root() + QStringLiteral("ROMs/SNES/Zelda.sfc"), "z");
  writeFile(root() + QStringLiteral("IMAGES/BASE/NES/Contra/notes.txt"), "j");
  start();  // the ROM folders switch NES and SNES on
  auto* games = named<QTableView>("lvGames");
  auto shown = [&] {
    QStringList names;
    for (int r = 0; r < games->model()->rowCount(); ++r) names << games->model()->index(r, 0).data().toString();
    return names;
  };
  EXPECT_EQ(shown(), (QStringList{QStringLiteral("Contra"), QStringLiteral("Zelda")}));
  page("tsPlatforms");
  ASSERT_TRUE(choose("NES")->isChecked());
  const QString before = setting(QStringLiteral("chkChooseNES"));
  answerNextMessageBox(QMessageBox::No);
  tick(choose("NES"));
  EXPECT_TRUE(choose("NES")->isChecked());
  EXPECT_EQ(count("cbbPlatform", PlatformName(1)), 1);
  EXPECT_EQ(setting(QStringLiteral("chkChooseNES")), before);
  EXPECT_EQ(nesRows(), 1);

  answerNextMessageBox(QMessageBox::Yes);
  tick(choose("NES"));
  EXPECT_FALSE(choose("NES")->isChecked());
  EXPECT_EQ(count("cbbPlatform", PlatformName(1)), 0);
  ASSERT_TRUE(waitUntil([&] { return nesRows() == 0 && !QFileInfo::exists(root() + QStringLiteral("ROMs/NES")); }))
      << QString::fromUtf8(readFile(root() + QStringLiteral("LOG/error.log"))).toStdString();
  ASSERT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000));
  EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("IMAGES/BASE/NES/Contra/notes.txt")));
  EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("ROMs/SNES/Zelda.sfc")));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE platform = 2")).toInt(), 1);
  EXPECT_EQ(setting(QStringLiteral("chkChooseNES")), QStringLiteral("0"));
  // The game list no longer offers the removed games, and its count says so.
  EXPECT_TRUE(waitUntil([&] { return shown() == QStringList{QStringLiteral("Zelda")}; })) << shown().join(',').toStdString();
  EXPECT_TRUE(named<QGroupBox>("grpGames")->title().endsWith(QStringLiteral(": 1"))) << named<QGroupBox>("grpGames")->title().toStdString();
}

TEST_F(SettingsWindowTest, LoadingAProfileNeverRemovesAPlatform) {
  addNesGames();
  writeFile(root() + QStringLiteral("ROMs/NES/Contra.nes"), settingsInes("c"));
  {
    IniFile other(root() + QStringLiteral("CFG/Other.ini"));
    other.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), true);
    other.WriteBool(QStringLiteral("settings"), QStringLiteral("chkAutoSelSys"), false);
    other.WriteBool(QStringLiteral("settings"), QStringLiteral("chkChooseNES"), false);
    other.UpdateFile();
  }
  start();
  ASSERT_TRUE(choose("NES")->isChecked());
  QAction* item = nullptr;
  for (QAction* a : named<QMenu>("mnuMenuProfile")->actions())
    if (a->text().remove(QLatin1Char('&')) == QLatin1String("Other")) item = a;
  ASSERT_NE(item, nullptr);
  item->trigger();
  EXPECT_FALSE(choose("NES")->isChecked());
  // The switch is done when the menu's handler returns; a removal it had
  // started, at once or from an event it posted, would be on the pool.
  ASSERT_TRUE(waitPoolIdle(30000));
  EXPECT_EQ(nesRows(), 1);
  EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("ROMs/NES/Contra.nes")));
}

TEST_F(SettingsWindowTest, ARomFolderTypedOnTheSettingsPageIsSyncedAndStartedFrom) {
  noAutoSelect();
  // A stand-in emulator that records the ROM it was given.
  const QString starts = root() + QStringLiteral("starts.txt");
  const QString exe = root() + QStringLiteral("EMU/NES/standin/run.sh");
  writeFile(exe, ("#!/bin/sh\n{ printf '%s|' \"$@\"; echo; } >> '" + starts + "'\n").toUtf8());
  QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  settings([](IniFile& ini) {
    ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Name"), QStringLiteral("standin"));
    ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("standin_Exe"), QStringLiteral("run.sh"));
    ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("standin_Cmd"), QStringLiteral("--fullscreen"));
  });
  const QString mine = root() + QStringLiteral("My Games/NES");
  writeFile(mine + QStringLiteral("/Contra.nes"), settingsInes("c"));
  start();
  page("tsPlatforms");
  tick(choose("NES"));
  optionsPage("tsSystem");
  auto* list = named<QComboBox>("cbbRomsPath");
  ASSERT_TRUE(chooseComboText(list, PlatformName(1)));
  auto* edit = named<QLineEdit>("edtRomsPath");
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, mine);
  EXPECT_EQ(setting(QStringLiteral("RomsPathNES")), mine);
  // The database page synchronises the folder the settings name.
  page("tsScarData");
  tick(named<QCheckBox>("chkSysNES"));
  answerNextMessageBox(QMessageBox::Yes);
  click("btnSync");
  ASSERT_TRUE(waitUntil([&] { return nesRows() == 1; }, 30000));
  ASSERT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000));
  page("tsMain");
  auto* games = named<QTableView>("lvGames");
  ASSERT_TRUE(waitUntil([&] { return games->model()->rowCount() == 1; }));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT name FROM games WHERE platform = 1")).toString(),
            QStringLiteral("Contra.nes"));
  // The finished run's panel closes ("Close"); then the game starts from the
  // typed folder, not from ROMs/NES.
  click("btnStop");
  ASSERT_TRUE(chooseComboText(named<QComboBox>("cbbPlatform"), PlatformName(1)));
  ASSERT_EQ(games->model()->rowCount(), 1);
  clickRow(games, 0);
  click("btnPlay");
  // The stand-in creates the file before it writes its line: wait for the line.
  ASSERT_TRUE(waitUntil([&] { return readFile(starts).endsWith('\n'); }, 20000));
  const QStringList lines = QString::fromUtf8(readFile(starts)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines.at(0), QStringLiteral("--fullscreen|") + mine + QStringLiteral("/Contra.nes|"));
}

TEST_F(SettingsWindowTest, ViewOptionsApplyAtOnceAndSurviveARestart) {
  addNesGames();
  writeFile(root() + QStringLiteral("ROMs/NES/Contra.nes"), settingsInes("c"));
  start();
  optionsPage("tsView");
  auto* model = qobject_cast<GameListModel*>(named<QTableView>("lvGames")->model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->columns().contains(GameColumn::Date));
  tick(named<QCheckBox>("chkShowYear"));
  EXPECT_TRUE(model->columns().contains(GameColumn::Date));
  auto* size = named<QSpinBox>("edtFontSize");
  size->setFocus();
  size->selectAll();
  QTest::keyClicks(size, QStringLiteral("13"));
  EXPECT_EQ(named<QTableView>("lvGames")->font().pointSize(), 13);
  tick(named<QCheckBox>("chkFontBold"));
  EXPECT_TRUE(named<QTableView>("lvGames")->font().bold());
  auto* launched = named<QComboBox>("cbbMarkLaunchedColor");
  EXPECT_FALSE(launched->isEnabled());
  tick(named<QCheckBox>("chkMarkLaunched"));
  ASSERT_TRUE(launched->isEnabled());
  ASSERT_TRUE(chooseComboItem(launched, 4));
  EXPECT_EQ(setting(QStringLiteral("cbbMarkLaunchedColor")), QStringLiteral("4"));
  close();
  start();
  auto* again = qobject_cast<GameListModel*>(named<QTableView>("lvGames")->model());
  EXPECT_TRUE(named<QCheckBox>("chkShowYear")->isChecked());
  EXPECT_TRUE(again->columns().contains(GameColumn::Date));
  EXPECT_EQ(named<QTableView>("lvGames")->font().pointSize(), 13);
  EXPECT_TRUE(named<QTableView>("lvGames")->font().bold());
  EXPECT_EQ(named<QComboBox>("cbbMarkLaunchedColor")->currentIndex(), 4);
  EXPECT_TRUE(named<QComboBox>("cbbMarkLaunchedColor")->isEnabled());
}

TEST_F(SettingsWindowTest, ExtensionColourListAndKeyStayInStep) {
  start();
  optionsPage("tsView");
  auto* edit = named<QLineEdit>("edtExtColor");
  auto* list = named<QListWidget>("lbExtColor");
  auto* colour = named<QComboBox>("cbbExtColorColor");
  EXPECT_EQ(list->count(), 0);
  auto add = [&](const QString& ext, bool bold) {
    edit->setFocus();
    QTest::keyClicks(edit, ext);
    if (bold) tick(named<QCheckBox>("chkExtColorBold"));
    click("btnExtColor");
  };
  auto inStep = [&] {
    const QStringList stored = setting(QStringLiteral("extcolor")).split(QLatin1Char('*'), Qt::SkipEmptyParts);
    EXPECT_EQ(stored, ExtColors);
    EXPECT_EQ(list->count(), ExtColors.size());
    for (int i = 0; i < list->count() && i < ExtColors.size(); ++i)
      EXPECT_EQ(list->item(i)->text(), ExtColors.at(i).section(QLatin1Char('|'), 0, 0));
  };
  ASSERT_EQ(colour->currentData().toString(), QStringLiteral("clMaroon"));
  add(QStringLiteral(".nes"), true);
  EXPECT_EQ(setting(QStringLiteral("extcolor")), QStringLiteral(".nes|clMaroon|y"));
  add(QStringLiteral(".7z"), false);
  inStep();
  EXPECT_EQ(ExtColors.size(), 2);
  // Edit the first without picking a colour: it keeps its colour and place.
  auto* button = named<QAbstractButton>("btnExtColor");
  auto picture = [&] { return button->icon().pixmap(16, 16).toImage(); };
  const QImage addPicture = picture();
  ASSERT_FALSE(addPicture.isNull());
  clickRow(list, 0);
  named<QAction>("mnuExtColorEdit")->trigger();
  EXPECT_FALSE(list->isEnabled());
  EXPECT_NE(picture(), addPicture);  // the button now saves the rule
  edit->selectAll();
  QTest::keyClicks(edit, QStringLiteral(".fds"));
  click("btnExtColor");
  EXPECT_EQ(ExtColors.at(0), QStringLiteral(".fds|clMaroon|y"));
  inStep();
  EXPECT_TRUE(list->isEnabled());
  // Saved: the button adds again, and looks it.
  EXPECT_EQ(picture(), addPicture);
  clickRow(list, 0);
  named<QAction>("mnuExtColorDelete")->trigger();
  inStep();
  ASSERT_EQ(ExtColors.size(), 1);
  EXPECT_TRUE(ExtColors.at(0).startsWith(QStringLiteral(".7z|")));
  // Texts that would break the stored list are refused.
  for (const QString& bad : {QStringLiteral("a|b"), QStringLiteral("a*b")}) {
    edit->clear();
    add(bad, false);
    inStep();
    EXPECT_EQ(ExtColors.size(), 1);
  }
  clickRow(list, 0);
  named<QAction>("mnuExtColorDelete")->trigger();
  EXPECT_EQ(setting(QStringLiteral("extcolor")), QString());
  EXPECT_EQ(list->count(), 0);
}

// Each box of the search options page says what it does: no two share a
// caption, in either language.
TEST_F(SettingsWindowTest, TheSearchPageBoxesHaveCaptionsOfTheirOwnInBothLanguages) {
  const struct {
    const char* file;
    const char* dropDown;
    const char* complete;
  } languages[] = {{"English.ini", "Auto dropdown", "Autocomplete"},
                   {"Russian.ini", "Автовыпадение списка", "Автодополнение"}};
  for (const auto& l : languages) {
    const QString file = QLatin1String(l.file);
    writeFile(root() + QStringLiteral("LANG/") + file, readSourceFile(QStringLiteral("data/LANG/") + file));
    settings([&](IniFile& ini) { ini.WriteString(QStringLiteral("settings"), QStringLiteral("CurLang"), QLatin1String(l.file)); });
    start();
    optionsPage("tsSearch");
    EXPECT_EQ(named<QCheckBox>("chkLogSearchADD")->text(), QString::fromUtf8(l.dropDown)) << l.file;
    EXPECT_EQ(named<QCheckBox>("chkLogSearchAC")->text(), QString::fromUtf8(l.complete)) << l.file;
    QStringList captions;
    for (auto* box : named<QWidget>("tsSearch")->findChildren<QCheckBox*>()) captions << box->text();
    captions.removeDuplicates();
    EXPECT_EQ(captions.size(), named<QWidget>("tsSearch")->findChildren<QCheckBox*>().size()) << l.file;
    close();
  }
}

// The colour lists of the view options show their colour names whole in
// either language, the chosen one in the box as well as in the list.
TEST_F(SettingsWindowTest, ColourNamesAreShownWholeInBothLanguages) {
  for (const char* file : {"English.ini", "Russian.ini"}) {
    const QString name = QLatin1String(file);
    writeFile(root() + QStringLiteral("LANG/") + name, readSourceFile(QStringLiteral("data/LANG/") + name));
    settings([&](IniFile& ini) { ini.WriteString(QStringLiteral("settings"), QStringLiteral("CurLang"), name); });
    start();
    optionsPage("tsView");
    for (const char* box : {"cbbExtColorColor", "cbbMarkUncompressColor", "cbbN8Colors", "cbbMarkLaunchedColor"}) {
      auto* combo = named<QComboBox>(box);
      ASSERT_NE(combo, nullptr) << box;
      // The room the style gives the chosen name in the box: its text field
      // less the swatch beside it, as the box's label is drawn.
      QStyleOptionComboBox opt;
      opt.initFrom(combo);
      opt.editable = false;
      opt.iconSize = combo->iconSize();
      const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
      const int room = field.width() - combo->iconSize().width() - 4 - 2;
      for (int i = 0; i < combo->count(); ++i)
        EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->itemText(i)), room)
            << file << " " << box << " " << combo->itemText(i).toStdString();
    }
    close();
  }
}

TEST(ExtColorRules, AnEmptyRuleMatchesNothing) {
  RowColorOptions o;
  o.extColors = {QString(), QStringLiteral("|clRed|y"), QStringLiteral(".nes|clRed|y")};
  ListRowInfo row;
  row.caption = QStringLiteral("Contra.sfc");
  const ListRowStyle s = ColorListItem(row, o);
  EXPECT_FALSE(s.bold);
  EXPECT_FALSE(s.color.isValid());
  row.caption = QStringLiteral("Contra.nes");
  EXPECT_TRUE(ColorListItem(row, o).bold);
}

TEST_F(SettingsWindowTest, ARestartStartsTheNewProcessWithTheNewValueOnDisk) {
  TMainForm& f = start();
  // The stand-in records what the settings file on disk says when it starts.
  const QString mark = root() + QStringLiteral("restarted");
  writeFile(root() + QStringLiteral("restart.sh"),
            ("#!/bin/sh\n{ echo \"$@\"; grep -i '^chkHideOnTaskBar=' '" + settingsFile() + "'; } > '" + mark +
             ".tmp'\nmv '" + mark + ".tmp' '" + mark + "'\n")
                .toUtf8());
  QFile::setPermissions(root() + QStringLiteral("restart.sh"), QFile::ReadOwner | QFile::ExeOwner);
  f.setRestartProgram(root() + QStringLiteral("restart.sh"));
  optionsPage("tsView");
  // No: the box and the key stay as they were.
  answerNextMessageBox(QMessageBox::No);
  tick(named<QCheckBox>("chkHideOnTaskBar"));
  EXPECT_FALSE(named<QCheckBox>("chkHideOnTaskBar")->isChecked());
  EXPECT_NE(setting(QStringLiteral("chkHideOnTaskBar")), QStringLiteral("1"));
  answerNextMessageBox(QMessageBox::Yes);
  tick(named<QCheckBox>("chkHideOnTaskBar"));
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(mark); }, 20000));
  const QStringList lines = QString::fromUtf8(readFile(mark)).trimmed().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines.at(0), QStringLiteral("r"));
  EXPECT_EQ(lines.at(1).trimmed(), QStringLiteral("chkHideOnTaskBar=1"));
  EXPECT_TRUE(ExitFlag);
  ExitFlag = false;
  HideOnTaskBar = false;
}

// Two downloads run (one on a client of the pool, one on a shared client)
// while the user switches the proxy on and types its address: both end
// whole, nothing in use is freed under them, and the requests started after
// the edit go through the new proxy.
TEST_F(SettingsWindowTest, AProxyEditLeavesADownloadInProgressWhole) {
  ScopedTestCa ca;
  const std::string body = [] {
    std::string b(512 * 1024, '\0');
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 7919u) >> 3);
    return b;
  }();
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  HttpsFixture server(QStringLiteral("127.0.0.1"), [&](httplib::Server& s) {
    // The first part at once, the rest once the edit is done.
    s.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body.size(), "application/octet-stream",
                               [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   ++started;
                                 } else {
                                   for (int i = 0; i < scaledTimeout(60000) / 20 && !release; ++i)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 }
                                 const size_t n = std::min<size_t>({length, 64 * 1024, body.size() - offset});
                                 sink.write(body.data() + offset, n);
                                 return true;
                               });
    });
  });
  server.addFile(QStringLiteral("after.txt"), "after the edit");
  TinyProxy proxy;
  ASSERT_TRUE(proxy.isRunning());
  const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(server.port());
  start();
  AllowHttpTransfers();  // an earlier window's close in this process stopped them
  ASSERT_TRUE(HttpClientPool.isBuilt());

  std::atomic<int> finished{0};
  bool pooled = false, shared = false;
  std::thread poolTask([&] {
    HttpPool::Lease lease = HttpClientPool.acquire();
    pooled = lease && HttpGetFile(server.url(QStringLiteral("/slow")), root() + QStringLiteral("pooled.bin"), lease.get());
    ++finished;
  });
  std::thread sharedTask([&] {
    shared = HttpGetFile(server.url(QStringLiteral("/slow")), root() + QStringLiteral("shared.bin"));
    ++finished;
  });
  const bool bothStarted = waitUntil([&] { return started == 2; }, 20000);
  if (bothStarted) {
    optionsPage("tsXMPP");
    tick(named<QCheckBox>("chkProxyEnable"));
    auto* host = named<QLineEdit>("edtProxyHost");
    host->setFocus();
    host->selectAll();
    QTest::keyClicks(host, proxy.host());  // every key applies the proxy again
    auto* port = named<QSpinBox>("edtProxyPort");
    port->setFocus();
    port->selectAll();
    QTest::keyClicks(port, QString::number(proxy.port()));
    click("btnProxySave");
  }
  release = true;
  ASSERT_TRUE(waitUntil([&] { return finished == 2; }, 30000));
  poolTask.join();
  sharedTask.join();
  ASSERT_TRUE(bothStarted);
  EXPECT_EQ(setting(QStringLiteral("ProxyHost")), proxy.host());
  EXPECT_EQ(setting(QStringLiteral("ProxyPort")), QString::number(proxy.port()));
  EXPECT_TRUE(pooled);
  EXPECT_TRUE(shared);
  const QByteArray expected(body.data(), static_cast<qsizetype>(body.size()));
  EXPECT_EQ(readFile(root() + QStringLiteral("pooled.bin")), expected);
  EXPECT_EQ(readFile(root() + QStringLiteral("shared.bin")), expected);
  // The running downloads kept their direct connections; the pool took no
  // old client back.
  EXPECT_EQ(proxy.connectionsTo(hostPort), 0);
  EXPECT_EQ(HttpClientPool.lentCount(), 0);
  // New requests, shared and pooled, use the proxy now.
  EXPECT_EQ(HttpGet(server.url(QStringLiteral("/after.txt"))), QStringLiteral("after the edit"));
  {
    HttpPool::Lease lease = HttpClientPool.acquire();
    ASSERT_TRUE(lease);
    EXPECT_TRUE(HttpGetFile(server.url(QStringLiteral("/after.txt")), root() + QStringLiteral("after.txt"), lease.get()));
  }
  EXPECT_TRUE(waitUntil([&] { return proxy.connectionsTo(hostPort) >= 2; }));
  ProxyOn = false;
  ProxyAuthOn = false;
  ApplyProxySettings({});
}
