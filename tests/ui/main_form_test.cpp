// The shell's own handlers: closing and hiding, the stop buttons of the
// progress panel, the timers' start-up mark, the right-panel button, page
// changes, status bar, and the language, skin and profile menus.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "support/url_recorder.h"
#include "ui/control_kinds.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/image_lists.h"
#include "ui/lang_texts.h"
#include "ui/library_panel.h"
#include "ui/main_feedback.h"
#include "ui/main_form.h"
#include "ui/skin_manager.h"
#include "ui/tabs/tab_about.h"
#include "ui/widgets/category_panel.h"
#include "ui/widgets/image_label.h"
#include "ui/window_driver.h"
#include "ui/window_fixture.h"

using namespace kv;

namespace {

// Counts the emissions of a signal without arguments.
struct Counter {
  // Shared between the test and the connected lambda, so either handle sees the same count.
  int n = 0;
  int count() const { return n; }
};
// Uses f as the connection context, so the connection ends with the form; the lambda holds the
// shared_ptr, keeping the Counter alive even after the test drops its copy.
template <typename Signal>
std::shared_ptr<Counter> count(TMainForm* f, Signal signal) {
  auto c = std::make_shared<Counter>();
  QObject::connect(f, signal, f, [c] { ++c->n; });
  return c;
}

class MainFormTest : public kv::test::WindowFixture {
 protected:
  // Both helpers return null when the named control is not of the asked kind.
  QWidget* widget(const char* name) { return qobject_cast<QWidget*>(form().control(QLatin1String(name))); }
  QAction* action(const char* name) { return qobject_cast<QAction*>(form().control(QLatin1String(name))); }
  // An ASSERT in a void helper only leaves the helper; the failure is recorded but the calling
  // test goes on.
  void showPage(const char* name) { ASSERT_TRUE(kv::test::clickPage(form().tpMain(), QLatin1String(name))); }
  // The controls that a long task disables.
  bool mainControlsEnabled() {
    // One disabled control is enough to report the main controls as locked.
    for (const char* n : {"grpGames", "tsMain", "tsPlatforms", "tsEmuls", "tsScarData", "tsYouTube"})
      if (!widget(n)->isEnabled()) return false;
    return true;
  }
};

}  // namespace

TEST_F(MainFormTest, CloseWithoutHidingSavesTheSizes) {
  TMainForm& f = form();
  f.show();
  f.resize(1200, 800);
  // The fixed height of spnl2 is what the close saves as FilesHeight.
  widget("spnl2")->setFixedHeight(210);
  auto closed = count(&f, &TMainForm::closed);
  EXPECT_TRUE(f.close());
  EXPECT_EQ(closed->count(), 1);
  EXPECT_EQ(SettingsIni->ReadInteger(QStringLiteral("settings"), QStringLiteral("Width")), 1200);
  EXPECT_EQ(SettingsIni->ReadInteger(QStringLiteral("settings"), QStringLiteral("Height")), 800);
  EXPECT_EQ(SettingsIni->ReadInteger(QStringLiteral("settings"), QStringLiteral("FilesHeight")), 210);
}

TEST_F(MainFormTest, CloseWithHidingKeepsTheProgramReachableUntilARealExit) {
  // Set before the form is fetched, so the close below hides instead of ending the program.
  HideOnTaskBar = true;
  TMainForm& f = form();
  f.show();
  auto closed = count(&f, &TMainForm::closed);
  // The close event is ignored: closed does not fire and no sizes are written until the real exit.
  EXPECT_FALSE(f.close());
  EXPECT_EQ(closed->count(), 0);
  // The offscreen desktop has no tray: the window is minimised, not hidden.
  EXPECT_TRUE(f.isMinimized());
  EXPECT_FALSE(SettingsIni->ValueExists(QStringLiteral("settings"), QStringLiteral("Width")));
  // The tray menu's exit is a real exit.
  action("mnuTrayExit")->trigger();
  EXPECT_TRUE(ExitFlag);
  EXPECT_EQ(closed->count(), 1);
  EXPECT_TRUE(SettingsIni->ValueExists(QStringLiteral("settings"), QStringLiteral("Width")));
}

TEST_F(MainFormTest, CloseAndStopButtonClosesThePanelAndEnablesControlsAtOnce) {
  TMainForm& f = form();
  MainFeedback* fb = f.feedback();
  fb->showControls(false);  // a task starts
  fb->addLogLine(QStringLiteral("[12:00:00] working"), false);
  ASSERT_FALSE(mainControlsEnabled());
  ASSERT_FALSE(f.pnlProgress()->isHidden());

  // Unlike btnStop, btnStopClose hides the panel and re-enables the controls at once, while
  // AbortFlag stays set for the still-running task.
  qobject_cast<QToolButton*>(widget("btnStopClose"))->click();
  EXPECT_TRUE(f.pnlProgress()->isHidden());
  EXPECT_TRUE(mainControlsEnabled());
  // The task still runs and must see the stop request.
  EXPECT_TRUE(AbortFlag);

  // The task's end after an early close shows nothing again, clears AbortFlag and stops tmrETA.
  fb->showControls(true);  // the task ends
  EXPECT_TRUE(f.pnlProgress()->isHidden());
  EXPECT_TRUE(mainControlsEnabled());
  EXPECT_FALSE(f.tmrETA()->isActive());
  EXPECT_FALSE(AbortFlag);
}

TEST_F(MainFormTest, StopLeavesThePanelToTheTaskAndCloseEndsIt) {
  TMainForm& f = form();
  MainFeedback* fb = f.feedback();
  auto* stop = qobject_cast<QPushButton*>(widget("btnStop"));
  fb->showControls(false);
  fb->addLogLine(QStringLiteral("[12:00:00] a line"), false);
  // btnStop only sets AbortFlag; the panel and the disabled controls stay until the task reports
  // its end.
  stop->click();
  EXPECT_TRUE(AbortFlag);
  EXPECT_FALSE(f.pnlProgress()->isHidden());  // the running task ends itself
  fb->showControls(true);
  // The task wrote a log: the panel stays with a close button.
  EXPECT_EQ(s(stop->text()), "CLOSE");
  EXPECT_FALSE(f.pnlProgress()->isHidden());
  EXPECT_FALSE(mainControlsEnabled());
  // The second click, on CLOSE, hides the panel, re-enables the controls and clears AbortFlag.
  stop->click();
  EXPECT_TRUE(f.pnlProgress()->isHidden());
  EXPECT_TRUE(mainControlsEnabled());
  EXPECT_FALSE(AbortFlag);
}

TEST_F(MainFormTest, StopWhileAChatOfferWaitsEndsTheWait) {
  TMainForm& f = form();
  f.feedback()->showControls(false);
  XMPPTransferWait = true;
  // With a chat offer waiting, Stop ends the wait instead of raising AbortFlag, and closes the
  // panel and stops tmrETA at once.
  qobject_cast<QPushButton*>(widget("btnStop"))->click();
  EXPECT_FALSE(XMPPTransferWait);
  EXPECT_FALSE(AbortFlag);
  EXPECT_FALSE(f.tmrETA()->isActive());
  EXPECT_TRUE(f.pnlProgress()->isHidden());
  EXPECT_TRUE(mainControlsEnabled());
}

TEST_F(MainFormTest, ClearLogEmptiesTheLogOnly) {
  TMainForm& f = form();
  f.feedback()->showControls(false);
  f.feedback()->addLogLine(QStringLiteral("[12:00:00] x"), false);
  // Clearing the log neither aborts the task nor closes the panel.
  qobject_cast<QAbstractButton*>(widget("btnClearLog"))->click();
  EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(widget("mmoLog"))->toPlainText().isEmpty());
  EXPECT_FALSE(AbortFlag);
  EXPECT_FALSE(f.pnlProgress()->isHidden());
}

TEST_F(MainFormTest, StartUpMarkGivesOneStartupTickAndStopsTheTimer) {
  TMainForm& f = form();
  auto tick = count(&f, &TMainForm::startupTick);
  ElapsedTicks = 34;
  ArchivePercent = 40;
  // Tag 1 marks the start-up run: its first timeout emits startupTick, stops the timer and sets
  // the Tag back to 0, so it cannot tick twice.
  SetTag(f.tmrETA(), 1);
  f.tmrETA()->start();
  // waitUntil runs events until the first tick arrives; exactly one tick must have come by then.
  ASSERT_TRUE(kv::test::waitUntil([&] { return tick->count() > 0; }));
  EXPECT_EQ(tick->count(), 1);
  EXPECT_FALSE(f.tmrETA()->isActive());
  EXPECT_EQ(Tag(f.tmrETA()), 0);
  EXPECT_EQ(s(qobject_cast<QLabel*>(widget("lblETA"))->text()), "00:00:03");
  EXPECT_EQ(qobject_cast<QProgressBar*>(widget("prbBar2"))->value(), 40);
}

TEST_F(MainFormTest, HideButtonTogglesTheRightPanel) {
  TMainForm& f = form();
  auto* btnHide = widget("btnHide");
  // Called directly and then through a real click; both toggle alike: image 36 and 'Show' while
  // hidden, 35 and 'Hide' while shown.
  f.btnHideClick();
  EXPECT_TRUE(f.tpMain()->isHidden());
  EXPECT_EQ(ImageIndex(btnHide), 36);
  EXPECT_EQ(s(btnHide->toolTip()), "Show right panel");
  qobject_cast<QToolButton*>(btnHide)->click();
  EXPECT_FALSE(f.tpMain()->isHidden());
  EXPECT_EQ(ImageIndex(btnHide), 35);
  EXPECT_EQ(s(btnHide->toolTip()), "Hide right panel");
}

TEST_F(MainFormTest, PageChangesDoTheirPagesWork) {
  TMainForm& f = form();
  f.show();
  // The platform lists of the pages follow the one chosen in cbbPlatform.
  auto* platform = FindNamedAs<QComboBox>(&f, QStringLiteral("cbbPlatform"));
  auto* roms = FindNamedAs<QComboBox>(&f, QStringLiteral("cbbRomsPath"));
  // Both combos get platforms 1 and 8 in that order, so index 1 below selects platform 8, the
  // value the Game Genie and options pages must pick up.
  for (QComboBox* c : {platform, roms}) {
    c->addItem(PlatformName(1), 1);
    c->addItem(PlatformName(8), 8);
  }
  platform->setCurrentIndex(1);

  showPage("tsPlatforms");
  // Each page sets its own hint pause: 15000 on tsPlatforms, 3000 on tsGameGenie.
  EXPECT_EQ(f.hintManager()->pause(), 15000);
  showPage("tsGameGenie");
  EXPECT_EQ(f.hintManager()->pause(), 3000);
  auto* codes = FindNamedAs<QComboBox>(&f, QStringLiteral("cbbGGPlatform"));
  // The codes list holds every platform but the last, and each neighbouring pair must compare
  // equal or ascending under locale-aware compare.
  ASSERT_EQ(codes->count(), kPlatformCount - 1);
  EXPECT_EQ(codes->findData(kPlatformCount), -1);  // the last platform has no codes
  for (int i = 1; i < codes->count(); ++i)
    EXPECT_LE(QString::localeAwareCompare(codes->itemText(i - 1), codes->itemText(i)), 0);
  EXPECT_EQ(codes->currentData().toInt(), 8);
  // The codes list is filled once.
  showPage("tsMain");
  showPage("tsGameGenie");
  // A second visit must not append the platforms again.
  EXPECT_EQ(codes->count(), kPlatformCount - 1);
  // The options page syncs its ROM-folder list only on its system page.
  showPage("tsOptions");
  EXPECT_EQ(roms->currentData().toInt(), 8);
}

TEST_F(MainFormTest, AboutPageShowsTheMakersPageOnlyOnline) {
  TMainForm& f = form();
  f.show();
  OnlineMode = false;
  showPage("tsAbout");
  EXPECT_TRUE(widget("grpDonationAlerts")->isHidden());
  // Leaving and re-entering the page runs its show handling again, now with OnlineMode true.
  showPage("tsMain");
  OnlineMode = true;
  showPage("tsAbout");
  EXPECT_FALSE(widget("grpDonationAlerts")->isHidden());
  EXPECT_TRUE(qobject_cast<QTextBrowser*>(widget("webDonate"))->toHtml().contains(QStringLiteral("view=mobile")));

  // The three clicks are recorded in order: the home page, a mailto link and AboutAddress(5),
  // which must differ from the home page.
  kv::test::UrlRecorder desktop;
  for (const char* n : {"imgAboutHomePage", "imgAboutEmail", "imgAboutDonate2"})
    QTest::mouseClick(widget(n), Qt::LeftButton);
  const QList<QUrl>& opened = desktop.urls;
  ASSERT_EQ(opened.size(), 3);
  EXPECT_EQ(opened[0], TabAbout::AboutAddress(0));
  EXPECT_EQ(s(opened[1].scheme()), "mailto");
  EXPECT_EQ(opened[2], TabAbout::AboutAddress(5));
  EXPECT_NE(opened[0], opened[2]);
}

TEST_F(MainFormTest, StatusBarShowsVersionAndOnlineState) {
  TMainForm& f = form();
  // The title repeats the version caption, which ends with the architecture word; the online
  // picture switches from image 71 to 72 once online.
  f.setVersionCaptions();
  auto* version = FindNamedAs<QLabel>(&f, QStringLiteral("stsbrVersion"));
  EXPECT_EQ(s(version->text()), std::string("v.1.60 (") + KV_ARCH_WORD + ")");
  EXPECT_EQ(s(f.windowTitle()), "Kestrel Vault " + s(version->text()));
  auto* online = FindNamedAs<QLabel>(&f, QStringLiteral("stsbrOnline"));
  EXPECT_EQ(online->property("imageIndex").toInt(), 71);
  f.setOnline(true);
  EXPECT_EQ(online->property("imageIndex").toInt(), 72);
  EXPECT_TRUE(f.isOnline());
  f.feedback()->setStatusText(QStringLiteral("12 found"));
  EXPECT_EQ(s(f.statusText()), "12 found");
}

TEST_F(MainFormTest, SelectingTheCurrentLanguageAsksNothing) {
  installLanguage(QStringLiteral("Russian.ini"), QStringLiteral("Russian.ini"));
  installLanguage(QStringLiteral("English.ini"), QStringLiteral("English.ini"));
  TMainForm& f = form();
  // A restart would start this stand-in, which leaves a mark.
  const QString mark = m_app->path() + QStringLiteral("restarted");
  m_app->writeFile(QStringLiteral("restart.sh"), ("#!/bin/sh\necho \"$@\" > '" + mark + "'\n").toUtf8());
  QFile::setPermissions(m_app->path() + QStringLiteral("restart.sh"), QFile::ReadOwner | QFile::ExeOwner);
  f.setRestartProgram(m_app->path() + QStringLiteral("restart.sh"));
  GetLangList(&f);  // no CurLang yet: Russian is current
  auto* menu = FindNamedAs<QMenu>(&f, QStringLiteral("mnuMenuLang"));
  QAction *ru = nullptr, *en = nullptr;
  // Only two languages are installed, so every action not carrying Russian.ini is taken for
  // English.
  for (QAction* a : menu->actions()) (a->data().toString() == QLatin1String("Russian.ini") ? ru : en) = a;
  ASSERT_TRUE(ru && en);
  ru->trigger();
  // Picking the language already in use shows no message at all.
  EXPECT_TRUE(m_sink.messages.isEmpty());

  // Another language answered with No changes nothing.
  m_sink.answer = IDNO;
  en->trigger();
  ASSERT_EQ(m_sink.messages.size(), 1);
  EXPECT_TRUE(m_sink.messages[0].startsWith(QStringLiteral("Change language|To change language you need to restart program!\r\n")));
  EXPECT_TRUE(m_sink.messages[0].endsWith(QStringLiteral("|36")));
  // Answering No writes no CurLang and leaves the check marks where they were.
  EXPECT_FALSE(SettingsIni->ValueExists(QStringLiteral("settings"), QStringLiteral("CurLang")));
  EXPECT_TRUE(ru->isChecked());
  EXPECT_FALSE(en->isChecked());
  // The command ended with the answer; a restart would have asked the
  // window to close by then, and its stand-in marks its start soon after.
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(ExitFlag);
  EXPECT_FALSE(kv::test::waitUntil([&] { return QFileInfo::exists(mark); }, 200));
}

TEST_F(MainFormTest, ChangingLanguageWritesSettingsBeforeTheRestart) {
  installLanguage(QStringLiteral("Russian.ini"), QStringLiteral("Russian.ini"));
  installLanguage(QStringLiteral("English.ini"), QStringLiteral("English.ini"));
  TMainForm& f = form();
  f.show();
  // The stand-in records its arguments and the language the settings file
  // on disk names when it starts.
  const QString mark = m_app->path() + QStringLiteral("restarted");
  // The script writes to a .tmp file and renames it, so the wait never reads a half-written mark;
  // the grep shows what the settings file holds on disk when the restart runs, proving CurLang was
  // written first.
  m_app->writeFile(QStringLiteral("restart.sh"),
                   ("#!/bin/sh\n{ echo \"$@\"; grep -i '^CurLang=' '" + settingsPath() + "'; } > '" + mark + ".tmp'\n"
                    "mv '" + mark + ".tmp' '" + mark + "'\n").toUtf8());
  QFile::setPermissions(m_app->path() + QStringLiteral("restart.sh"), QFile::ReadOwner | QFile::ExeOwner);
  f.setRestartProgram(m_app->path() + QStringLiteral("restart.sh"));
  auto closed = count(&f, &TMainForm::closed);
  GetLangList(&f);
  m_sink.answer = IDYES;
  for (QAction* a : FindNamedAs<QMenu>(&f, QStringLiteral("mnuMenuLang"))->actions())
    if (a->data().toString() == QLatin1String("English.ini")) a->trigger();
  ASSERT_TRUE(kv::test::waitUntil([&] { return QFileInfo::exists(mark); }, 20000));
  QFile marked(mark);
  ASSERT_TRUE(marked.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(marked.readAll()).trimmed().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2);
  // The first line holds the restart's arguments, here r.
  EXPECT_EQ(s(lines[0]), "r");
  EXPECT_EQ(s(lines[1].trimmed()), "CurLang=English.ini");
  EXPECT_TRUE(ExitFlag);
  EXPECT_EQ(closed->count(), 1);
}

TEST_F(MainFormTest, FailedRestartKeepsTheProgramRunning) {
  TMainForm& f = form();
  f.show();
  f.setRestartProgram(m_app->path() + QStringLiteral("no such program"));
  auto closed = count(&f, &TMainForm::closed);
  // A restart program that cannot start makes RestartProgram return false with one error window;
  // the form neither closes nor sets ExitFlag.
  EXPECT_FALSE(f.RestartProgram());
  EXPECT_FALSE(ExitFlag);
  EXPECT_EQ(closed->count(), 0);
  EXPECT_EQ(m_sink.errorWindows.size(), 1);
}

TEST_F(MainFormTest, SkinMenuAppliesStyleSheetOrFusion) {
  m_app->writeFile(QStringLiteral("SKINS/Graphite.qss"), "QWidget { color: #123456; }");
  TMainForm& f = form();
  // The skin name saved and the SKINS/Graphite.qss file loaded come from the action text without
  // its '&'.
  QAction graphite(QStringLiteral("&Graphite"));
  f.OnSkinChange(&graphite);
  EXPECT_EQ(s(SettingsIni->ReadString(QStringLiteral("settings"), QStringLiteral("lvSkins"))), "Graphite");
  EXPECT_TRUE(f.skinManager()->isActive());
  EXPECT_TRUE(qApp->styleSheet().contains(QLatin1String("#123456")));
  // The translated 'No skin' entry removes the style sheet, clears lvSkins and leaves a
  // QProxyStyle over Fusion as the application style.
  QAction none(LangStr(7, QStringLiteral("No skin")));
  f.OnSkinChange(&none);
  EXPECT_FALSE(f.skinManager()->isActive());
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  EXPECT_EQ(s(SettingsIni->ReadString(QStringLiteral("settings"), QStringLiteral("lvSkins"))), "");
  auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(s(proxy->baseStyle()->name()), "fusion");
}

TEST_F(MainFormTest, ProfileSwitchReplacesTheSettingsFileAndRecordsIt) {
  TMainForm& f = form();
  // Written under the old profile just before the switch; finding it on disk later shows the
  // switch saved the old file.
  SettingsIni->WriteInteger(QStringLiteral("settings"), QStringLiteral("Width"), 1234);
  // The new profile's own settings reach the controls.
  IniFile second(m_app->path() + QStringLiteral("CFG/Second.ini"));
  second.WriteBool(QStringLiteral("settings"), QStringLiteral("chkShowYear"), true);
  // The second profile's file must be on disk before the switch reads it.
  second.UpdateFile();
  m_app->openMainDB();
  // One archive row and one game row for platform 1 give the refilled list exactly one game.
  MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,platform,name,[7z],one)VALUES(1,1,'Contra',0,1)"));
  MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,platform,name,[7z])VALUES(1,1,1,'Contra.nes',0)"));
  // The '&' in the item text is dropped to get the profile name Second.
  QAction item(QStringLiteral("&Second"));
  f.OnProfileChange(&item);
  EXPECT_TRUE(FindNamedAs<QAbstractButton>(&f, QStringLiteral("chkShowYear"))->isChecked());
  // The list was filled again under the new profile.
  EXPECT_TRUE(ListReady);
  EXPECT_EQ(f.gameList()->gamesModel()->rowCount(), 1);
  // The old profile reached the disk; the new one is recorded at once.
  EXPECT_EQ(IniFile(settingsPath()).ReadInteger(QStringLiteral("settings"), QStringLiteral("Width")), 1234);
  EXPECT_EQ(s(IniFile(m_app->path() + QStringLiteral("CFG/profiles.ini"))
                  .ReadString(QStringLiteral("profiles"), QStringLiteral("name"))),
            "Second");
  // SettingsIni now points at the new profile's file.
  EXPECT_EQ(s(SettingsIni->fileName()), s(m_app->path() + QStringLiteral("CFG/Second.ini")));
}

TEST_F(MainFormTest, FirstShowingCollapsesAllButOnePlatformPanel) {
  TMainForm& f = form();
  f.show();
  f.hide();
  // The second show must not undo the collapse of the first: only cpnlNintendo stays open.
  f.show();
  for (const char* n : {"cpnlAtari", "cpnlSega", "cpnlSony", "cpnlOthers"})
    EXPECT_TRUE(FindNamedAs<CategoryPanel>(&f, QLatin1String(n))->isCollapsed()) << n;
  EXPECT_FALSE(FindNamedAs<CategoryPanel>(&f, QStringLiteral("cpnlNintendo"))->isCollapsed());
}

TEST_F(MainFormTest, FilesPanelRemembersItsLastHeight) {
  TMainForm& f = form();
  f.show();
  auto* spnl2 = widget("spnl2");
  spnl2->setFixedHeight(230);
  // processEvents delivers the resize that records the height in the Tag; a height of 0 is not
  // recorded, so the last real height, 230, stays.
  QApplication::processEvents();
  EXPECT_EQ(Tag(spnl2), 230);
  spnl2->setFixedHeight(0);
  QApplication::processEvents();
  EXPECT_EQ(Tag(spnl2), 230);
}
