// Loading a profile's settings file into the main window: defaults, the
// start platform, automatic platform choice, ROM folders, the skins and
// profiles menus, colour rules, the write-back on close and the promise
// that loading never starts anything.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/roms_path.h"
#include "ui/control_kinds.h"
#include "ui/main_form.h"
#include "ui/presentation/list_presentation.h"
#include "ui/settings/profiles.h"
#include "ui/settings/read_params.h"
#include "ui/settings/skins.h"
#include "ui/skin_manager.h"
#include "ui/window_fixture.h"

using namespace kv;

namespace {

// Fixture for reading a profile's settings into the main window: w finds a widget under the form
// by object name, useSettings swaps in a new settings file and load runs ReadParams on it. Tests
// that need stored keys call useSettings before load; the others load the fixture's own file.
class SettingsTest : public kv::test::WindowFixture {
 protected:
  // QWidget is the default type, so checks of size, font or enabled state need no type argument.
  template <typename T = QWidget>
  T* w(const char* name) {
    return FindNamedAs<T>(&form(), QLatin1String(name));
  }
  bool ticked(const char* name) { return w<QCheckBox>(name)->isChecked(); }
  // Replaces the open settings file with this text.
  void useSettings(const QByteArray& text) {
    // The global IniFile is dropped and a new one opened on the rewritten file, so the next load
    // reads exactly this text and nothing held from the old object.
    delete SettingsIni;
    QFile f(settingsPath());
    // EXPECT rather than ASSERT: a failed open is reported, but the helper goes on and still opens
    // the path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    SettingsIni = new IniFile(settingsPath());
    SettingsIni->setAutoSave(true);
  }
  // Returns ReadParams's result; every test wraps it in ASSERT_TRUE, so a failed read stops the
  // test before any widget is checked.
  bool load() { return ReadParams(&form(), form().skinManager(), *SettingsIni); }
};

}  // namespace

TEST_F(SettingsTest, FileWithoutKeysGivesTheDefaults) {
  ASSERT_TRUE(load());
  EXPECT_TRUE(ParamsLoaded);
  // Unnamed check boxes are skipped. Each named box must be off, except chkAutoSelSys, the one box
  // that defaults to on.
  for (auto* box : form().findChildren<QCheckBox*>()) {
    if (box->objectName().isEmpty()) continue;
    EXPECT_EQ(box->isChecked(), box->objectName() == QLatin1String("chkAutoSelSys")) << s(box->objectName());
  }
  EXPECT_EQ(w<QSpinBox>("edtProxyPort")->value(), 3128);
  EXPECT_EQ(s(w<QComboBox>("cbbFontName")->currentText()), "Verdana");
  EXPECT_EQ(w<QSpinBox>("edtFontSize")->value(), 8);
  EXPECT_EQ(w<QWidget>("lvGames")->font().pointSize(), 8);
  EXPECT_EQ(s(w<QLineEdit>("edtEmuUpdExt")->text()), ".ini.cfg");
  EXPECT_EQ(s(w<QLineEdit>("edtYouTubeSearchOptions")->text()), "%NAME% %PL%");
  EXPECT_EQ(s(w<QLineEdit>("edtAria2HttpCmd")->text()), "-j 16 -s 16 -x 16 -k 1M");
  // Only the length of the default playlist ID is checked: 24 characters.
  EXPECT_EQ(w<QLineEdit>("edtYouTubePlayListID")->text().size(), 24);
  EXPECT_EQ(w<QSlider>("tbMPVVolume")->value(), 10);
  // These are list positions, not values, so they hold only while the combo items keep their
  // order.
  EXPECT_EQ(w<QComboBox>("cbb7zBlockSize")->currentIndex(), 10);
  EXPECT_EQ(w<QComboBox>("cbb7zDictSize")->currentIndex(), 5);
  EXPECT_EQ(w<QComboBox>("cbb7zCompression")->currentIndex(), 8);
  EXPECT_EQ(w<QComboBox>("cbbN8Colors")->currentIndex(), 1);
  EXPECT_EQ(w<QComboBox>("cbbYouTubeResults")->currentIndex(), 2);
  EXPECT_EQ(w<QSpinBox>("edtLimitScr")->value(), 6);
  // An empty key holds no rule, so the list and the rules stay in step.
  EXPECT_TRUE(ExtColors.isEmpty());
  // The colour lists follow their boxes; the proxy fields are off.
  EXPECT_FALSE(w("cbbN8Colors")->isEnabled());
  // The proxy fields stay disabled because chkProxyEnable defaults to off.
  EXPECT_FALSE(w("edtProxyHost")->isEnabled());
  EXPECT_FALSE(ProxyOn.load());
  EXPECT_EQ(s(w<QComboBox>("cbbPlatform")->currentText()), "All Systems");
}

TEST_F(SettingsTest, NamedKeysReachTheirControlsAndGlobals) {
  useSettings(
      "[Settings]\n"
      "chkAutoSelSys=0\nchkProxyEnable=1\nchkProxyAuth=1\nchkXMPPSavePass=1\nchkN8HL=1\nchkShowScr=1\n"
      "YOUTUBEMPVOPTIONS=  cache=yes, cache-secs=5 \n"
      "ProxyHost=proxy.lan\nProxyPort=8080\nProxyUsername=ann\nProxyPassword=p%1w\n"
      "XMPPLogin=  ann@chat  \nXMPPPass=c2VjcmV0\nXMPPDirection=1\n"
      "cbbScrNum=1\ncbb7zCompression=2\nFontName=Serif\nFontSize=11\nFilesHeight=222\n"
      "Aria2Http=-j 4=4,x\nHex=/usr/bin/ghex\ncbbYouTubeResults=3\n");
  ASSERT_TRUE(load());
  // The key is stored as YOUTUBEMPVOPTIONS under [Settings] and still reaches its field, so key
  // and section lookup ignore case. The value '  cache=yes, cache-secs=5 ' loses the space after
  // the comma and at both ends, giving 'cache=yes,cache-secs=5'.
  EXPECT_EQ(s(w<QLineEdit>("edtYouTubeMPVOptions")->text()), "cache=yes,cache-secs=5");
  // Only the first '=' on a line splits key from value, so '-j 4=4,x' comes through whole.
  EXPECT_EQ(s(w<QLineEdit>("edtAria2HttpCmd")->text()), "-j 4=4,x");
  EXPECT_EQ(s(w<QLineEdit>("edtHex")->text()), "/usr/bin/ghex");
  EXPECT_TRUE(ProxyOn.load());
  EXPECT_TRUE(ProxyAuthOn.load());
  EXPECT_EQ(s(ProxyHostName.get()), "proxy.lan");
  EXPECT_EQ(ProxyPortNum.load(), 8080);
  // '%1' in the password is kept as literal text.
  EXPECT_EQ(s(ProxyUserPass.get()), "p%1w");
  EXPECT_TRUE(w("edtProxyUsername")->isEnabled());
  // The login is trimmed: '  ann@chat  ' becomes 'ann@chat'.
  EXPECT_EQ(s(w<QLineEdit>("edtXMPPUser")->text()), "ann@chat");
  // The stored password is base64 text, and the field shows it decoded. This happens only because
  // chkXMPPSavePass=1 is stored; the next test shows the case without it.
  EXPECT_EQ(s(w<QLineEdit>("edtXMPPPass")->text()), "secret");
  EXPECT_TRUE(FindNamedAs<QAbstractButton>(&form(), QStringLiteral("rbXMPPLogin"))->isChecked());
  EXPECT_EQ(Tag(w("btnXMPPDirection")), 1);
  // XMPPDirection=1 sets both the button's tag, 1, and its picture index, 28.
  EXPECT_EQ(ImageIndex(w("btnXMPPDirection")), 28);
  EXPECT_EQ(w<QComboBox>("cbbScrNum")->currentIndex(), 1);
  // With chkShowScr=1 and cbbScrNum=1, the first screenshot box is shown.
  EXPECT_FALSE(w("imgScr0")->isHidden());
  EXPECT_EQ(w<QComboBox>("cbb7zCompression")->currentIndex(), 2);
  EXPECT_EQ(w("lvGames")->font().pointSize(), 11);
  EXPECT_EQ(s(w("lvGames")->font().family()), "Serif");
  EXPECT_EQ(w("spnl2")->height(), 222);
  // The expected height, with cbbYouTubeResults=3 stored, is (15 / 3) * 91 = 455.
  EXPECT_EQ(w("scrlbxYouTubePlayList")->height(), (15 / 3) * 91);
  // chkN8HL=1 enables the colour list that is disabled by default.
  EXPECT_TRUE(w("cbbN8Colors")->isEnabled());
}

TEST_F(SettingsTest, PasswordOfAnUnsavedChatAccountIsNotLoaded) {
  // There is no chkXMPPSavePass key here, so a stored password must not reach the field even
  // though a login is present.
  useSettings("[settings]\nXMPPLogin=ann\nXMPPPass=c2VjcmV0\n");
  ASSERT_TRUE(load());
  EXPECT_TRUE(w<QLineEdit>("edtXMPPPass")->text().isEmpty());
}

TEST_F(SettingsTest, StartPlatformFallsBackToAllSystems) {
  const struct {
    const char* stored;
    const char* selected;
  } cases[] = {
      {"Nintendo Entertainment System", "Nintendo Entertainment System"},
      {"Sega Nomad", "All Systems"},
      {"", "All Systems"},
  };
  for (const auto& c : cases) {
    // Only NES and SNES are switched on. The platform list is therefore All Systems plus those
    // two, three entries. A stored name outside it, such as 'Sega Nomad' or an empty one, falls
    // back to All Systems.
    useSettings(QByteArray("[settings]\nchkAutoSelSys=0\nchkChooseNES=1\nchkChooseSNES=1\ncbbStartPlatform=") +
                c.stored + "\n");
    ASSERT_TRUE(load());
    EXPECT_EQ(s(w<QComboBox>("cbbPlatform")->currentText()), c.selected) << c.stored;
    EXPECT_EQ(s(w<QComboBox>("cbbStartPlatform")->currentText()), c.selected) << c.stored;
    EXPECT_EQ(w<QComboBox>("cbbRomsPath")->currentIndex(), 0);
    // The lists hold the chosen platforms, "All Systems" first.
    EXPECT_EQ(w<QComboBox>("cbbPlatform")->count(), 3);
    EXPECT_EQ(s(w<QComboBox>("cbbPlatform")->itemText(0)), "All Systems");
    // The emulator list shows the NES / FDS entry even though only NES is switched on.
    EXPECT_EQ(s(w<QComboBox>("cbbEmuSys")->currentText()), "Nintendo Entertainment System / FDS");
  }
}

TEST_F(SettingsTest, AutoSelectTicksExactlyThePlatformsWithRoms) {
  // Stored values of the platform boxes are ignored while auto-select is on.
  useSettings("[settings]\nchkChooseNES=0\nchkChooseSNES=1\n");
  // NES has a file, SNES is an empty folder and GBA holds only a blank-named file. Only NES counts
  // as a platform with ROMs, whatever the stored boxes say.
  m_app->writeFile(QStringLiteral("ROMs/NES/game.nes"), "x");
  QDir().mkpath(m_app->path() + QStringLiteral("ROMs/SNES"));
  m_app->writeFile(QStringLiteral("ROMs/GBA/ "), "x");  // a blank name does not count
  ASSERT_TRUE(load());
  EXPECT_TRUE(ticked("chkChooseNES"));
  EXPECT_FALSE(ticked("chkChooseSNES"));
  EXPECT_FALSE(ticked("chkChooseGBA"));
  // The database tab offers the platforms that are switched on.
  m_app->writeFile(QStringLiteral("ROMs/PSX/game.cue"), "x");
  ASSERT_TRUE(load());
  EXPECT_TRUE(ticked("chkChoosePSX"));
  EXPECT_TRUE(w("chkSysPSX")->isEnabled());
  EXPECT_FALSE(w("chkSysPS2")->isEnabled());
}

TEST_F(SettingsTest, RomsPathOfAPlatform) {
  const struct {
    const char* stored;  // nullptr: no key
    QString expected;
  } cases[] = {
      {"/data/nes", QStringLiteral("/data/nes/")},
      {"  /data/nes/  ", QStringLiteral("/data/nes/")},
      {"   ", AppDir() + QStringLiteral("ROMs/NES/")},
      {nullptr, AppDir() + QStringLiteral("ROMs/NES/")},
  };
  for (const auto& c : cases) {
    // The key is removed on each pass, so one case's value never leaks into the next. A nullptr
    // case then leaves no key at all.
    SettingsIni->DeleteKey(QStringLiteral("settings"), QStringLiteral("RomsPathNES"));
    if (c.stored) SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("RomsPathNES"), QLatin1String(c.stored));
    // Platform 1 is the one stored under RomsPathNES. '  /data/nes/  ' is trimmed and keeps a
    // single trailing slash. A blank or missing key falls back to AppDir() + 'ROMs/NES/'.
    EXPECT_EQ(s(GetRomsPath(1)), s(c.expected)) << (c.stored ? c.stored : "(none)");
  }
}

TEST_F(SettingsTest, SkinsMenuWrapsIntoColumnsOfTwenty) {
  for (int i = 0; i < 45; ++i)
    m_app->writeFile(QStringLiteral("SKINS/Skin%1.qss").arg(i, 2, 10, QLatin1Char('0')), "QWidget {}");
  useSettings("[settings]\nlvSkins=Skin07\n");
  ASSERT_TRUE(load());
  auto* menu = w<QMenu>("mnuMenuSkin");
  // 45 skin files plus the leading 'No skin' entry make 46 actions.
  ASSERT_EQ(menu->actions().size(), 46);
  EXPECT_EQ(MenuColumnCount(menu), 3);
  // Breaks at positions 20 and 40 give columns of at most 20 entries, three columns for 46.
  EXPECT_TRUE(menu->actions().at(20)->property("menuBreak").toBool());
  EXPECT_TRUE(menu->actions().at(40)->property("menuBreak").toBool());
  EXPECT_EQ(s(menu->actions().at(0)->text()), "No skin");
  // Names sort Skin00 to Skin44 after 'No skin', so the stored Skin07 sits at position 1 + 7 = 8
  // and is both checked and the default action.
  EXPECT_TRUE(menu->actions().at(8)->isChecked());
  EXPECT_EQ(menu->defaultAction(), menu->actions().at(8));

  // Choosing a skin stores it without "&" and rebuilds the menu.
  SkinChanged(&form(), form().skinManager(), QStringLiteral("Skin&12"));
  EXPECT_EQ(s(SettingsIni->ReadString(QStringLiteral("settings"), QStringLiteral("lvSkins"))), "Skin12");
  EXPECT_EQ(w<QMenu>("mnuMenuSkin")->actions().size(), 46);
}

TEST_F(SettingsTest, ExtensionColourRulesAreSplitAtStars) {
  useSettings("[settings]\nextcolor=zip|clRed|y*.7z|$00FF0000|n\n");
  ASSERT_TRUE(load());
  // Rules are split at '*', so 'zip|clRed|y*.7z|$00FF0000|n' gives two rules. The list shows each
  // rule's text before its first '|'.
  EXPECT_EQ(ExtColors, (QStringList{"zip|clRed|y", ".7z|$00FF0000|n"}));
  auto* list = w<QListWidget>("lbExtColor");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(s(list->item(1)->text()), ".7z");

  useSettings("[settings]\nextcolor=\n");
  ASSERT_TRUE(load());
  // An empty key holds no rule, so the list and the rules stay in step.
  EXPECT_TRUE(ExtColors.isEmpty());
  EXPECT_EQ(w<QListWidget>("lbExtColor")->count(), 0);
}

TEST_F(SettingsTest, LoadingAndClosingWritesTheSameFileBack) {
  // The file starts with a UTF-8 byte-order mark, uses CRLF line ends and has an [lvEmuNES]
  // section. All of these must survive a load and close byte for byte.
  const QByteArray text =
      "\xEF\xBB\xBF[settings]\r\nchkAutoSelSys=0\r\nchkChooseNES=1\r\nchkShowSize=1\r\nchkLogSearch=1\r\n"
      "chkShowScr=1\r\nchkProxyEnable=1\r\nchkProxyAuth=0\r\ncbbStartPlatform=Nintendo Entertainment System\r\n"
      "ProxyHost=h\r\nProxyPort=3129\r\nXMPPLogin=ann\r\nextcolor=zip|clRed|y\r\nWidth=1600\r\nHeight=750\r\n"
      "FilesHeight=160\r\nColWidthName=250\r\nFontName=Verdana\r\n[lvEmuNES]\r\nfceux=fceux %ROM%\r\n";
  useSettings(text);
  ASSERT_TRUE(load());
  SettingsIni->setAutoSave(true);
  // ExitFlag is set before closing, and close() must then report the window closed.
  ExitFlag = true;
  ASSERT_TRUE(form().close());
  // The file is read back only after the global IniFile is deleted and cleared. Anything it writes
  // while being destroyed is therefore part of the comparison.
  delete SettingsIni;
  SettingsIni = nullptr;
  QFile f(settingsPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), text);
}

TEST_F(SettingsTest, SettingsFileIsPrivateOnceWritten) {
  useSettings("[settings]\nProxyPassword=pw\n");
  ASSERT_TRUE(load());
  SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("XMPPPass"), QStringLiteral("c2VjcmV0"));
  ASSERT_TRUE(SettingsIni->UpdateFile());
  // Once written, the file must have no read or write bits for group or others.
  EXPECT_EQ(QFileInfo(settingsPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                       QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
  // The proxy password 'pw' must not appear in any logged line.
  for (const QString& line : m_sink.logLines) EXPECT_FALSE(line.contains(QLatin1String("pw"))) << s(line);
}

TEST_F(SettingsTest, LoadingFiresNoHandler) {
  int fired = 0;
  auto* f = &form();
  QStringList names;
  // The per-widget lambdas copy note, but note holds fired and names by reference. Every signal
  // therefore counts into these two locals.
  auto note = [&fired, &names](QObject* o) {
    ++fired;
    names << o->objectName();
  };
  for (auto* b : f->findChildren<QAbstractButton*>())
    QObject::connect(b, &QAbstractButton::toggled, f, [note, b] { note(b); });
  for (auto* c : f->findChildren<QComboBox*>()) {
    QObject::connect(c, &QComboBox::currentIndexChanged, f, [note, c] { note(c); });
    QObject::connect(c, &QComboBox::activated, f, [note, c] { note(c); });
  }
  for (auto* e : f->findChildren<QLineEdit*>())
    QObject::connect(e, &QLineEdit::textChanged, f, [note, e] { note(e); });
  for (auto* sp : f->findChildren<QSpinBox*>())
    QObject::connect(sp, &QSpinBox::valueChanged, f, [note, sp] { note(sp); });
  for (auto* sl : f->findChildren<QAbstractSlider*>())
    QObject::connect(sl, &QAbstractSlider::valueChanged, f, [note, sl] { note(sl); });
  useSettings(
      "[settings]\nchkAutoSelSys=0\nchkChooseNES=1\nchkChooseGBA=1\nchkShowSize=1\nchkProxyEnable=1\n"
      "chkLogSearch=1\nchkShowScr=1\ncbbScrNum=1\nProxyHost=h\nYouTubeVolume=40\nFontSize=10\nXMPPLogin=a\n"
      "cbbStartPlatform=Game Boy Advance\nextcolor=zip|clRed|y\n");
  ASSERT_TRUE(load());
  // On failure, the message lists the object names of the widgets whose signals fired.
  EXPECT_EQ(fired, 0) << s(names.join(QLatin1Char(',')));
}

TEST_F(SettingsTest, ProfileSwitchUnticksPlatformsWithoutAskingOrRemoving) {
  auto* f = &form();
  useSettings("[settings]\nchkAutoSelSys=0\nchkChooseNES=1\n");
  ReadSettingsIntoWindow(f, f->skinManager());
  ASSERT_TRUE(ticked("chkChooseNES"));
  ASSERT_GE(w<QComboBox>("cbbPlatform")->findText(QStringLiteral("Nintendo Entertainment System")), 0);
  // The other profile keeps auto-select off and switches NES off.
  m_app->writeFile(QStringLiteral("CFG/Other.ini"), "[settings]\nchkAutoSelSys=0\nchkChooseNES=0\n");
  // The action carries only the text 'Other', with no file in its data. The switch must find
  // CFG/Other.ini from that name alone.
  auto* item = new QAction(QStringLiteral("Other"), f);
  f->OnProfileChange(item);
  EXPECT_TRUE(ParamsLoaded);
  EXPECT_FALSE(ticked("chkChooseNES"));
  EXPECT_LT(w<QComboBox>("cbbPlatform")->findText(QStringLiteral("Nintendo Entertainment System")), 0);
  // No message was shown: switching profile neither asks about nor removes the NES games.
  EXPECT_TRUE(m_sink.messages.isEmpty());
  // The profiles menu shows the new profile as the current one.
  auto* menu = w<QMenu>("mnuMenuProfile");
  QStringList names;
  for (QAction* a : menu->actions()) {
    names << a->text();
    EXPECT_EQ(a->isChecked(), a->text() == QLatin1String("Other"));
  }
  // The menu holds the new profile and 'Test'; only 'Other' is checked.
  EXPECT_EQ(names, (QStringList{"Other", "Test"}));
}

TEST_F(SettingsTest, ProfilesMenuListsTheUsersFilesEachWithItsFile) {
  m_app->writeFile(QStringLiteral("CFG/Default.ini"), "[settings]\n");
  // cloud.ini holds a [cloud] section rather than [settings], and profiles.ini is the profile list
  // itself. Neither may appear as a profile.
  m_app->writeFile(QStringLiteral("CFG/cloud.ini"), "[cloud]\nCloudServer=db\n");
  m_app->writeFile(QStringLiteral("CFG/Test.ini"), "[settings]\n");
  m_app->writeFile(QStringLiteral("CFG/profiles.ini"), "[profiles]\nname=Default\n");
  GetProfiles(&form(), QStringLiteral("Default"));
  auto* menu = w<QMenu>("mnuMenuProfile");
  QStringList names;
  for (QAction* a : menu->actions()) {
    names << a->text();
    // Each action's data is the full path of its file: the app path, 'CFG/', the text, then
    // '.ini'.
    EXPECT_EQ(a->data().toString(), m_app->path() + QStringLiteral("CFG/") + a->text() + QStringLiteral(".ini"));
    EXPECT_EQ(a->isChecked(), a->text() == QLatin1String("Default")) << a->text().toStdString();
  }
  // Neither the shared catalogue's account file nor the profiles file.
  EXPECT_EQ(names, (QStringList{"Default", "Test"}));
}
