// Game sharing in the running program against prosody (with its SOCKS5
// proxy) on loopback; the other user is a second copy of the chat logic in
// this process, with its own folders. The window receives three games of
// two platforms, answers the question with a click, stores them in its ROM
// folders and shows them in its game list after the synchroniser run; and
// the window offers games from the game list's menu to the roster user and
// sends a file chosen in the roster menu's file dialog. Real clicks and keys
// on the window the program builds.
#include <QAbstractButton>
#include <QCheckBox>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/app_session.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "media/chat/file_transfer.h"
#include "media/chat/game_exchange.h"
#include "media/chat/xmpp_client.h"
#include "support/catalogue_rows.h"
#include "support/https_fixture.h"
#include "support/prosody_fixture.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "support/xmpp_peer_process.h"
#include "ui/chat/xmpp_unit.h"
#include "ui/control_kinds.h"
#include "ui/main_form.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

// The other user: the chat logic without a window, with its own folders.
struct OtherUser {
  explicit OtherUser(const QString& dir) : app(dir + QLatin1Char('/')) {
    GameExchangeHost host;
    host.appDir = [this] { return app; };
    host.romsPath = [this](int id) { return app + QStringLiteral("ROMs/") + PlatformCode(id) + QLatin1Char('/'); };
    host.startSync = [this](const QVector<int>& ids) { syncIds = ids; };
    host.transferWait = &wait;
    exchange = std::make_unique<GameExchange>(&client, host);
    QObject::connect(client.transfers(), &XmppFileTransfer::finished,
                     [this](const QString&, int, const QString& name, bool ok, const QString&) {
                       ended << name + (ok ? "/ok" : "/failed");
                     });
    QObject::connect(&client, &XmppClient::presence, [this](const QString& u, const QString&, const QString&, bool on) {
      if (on) online << u;
    });
  }
  bool logIn(const ProsodyFixture& server, const QString& user) {
    ChatLoginOptions o;
    o.host = server.domain();
    o.port = server.port();
    o.user = user;
    o.password = QStringLiteral("pw");
    o.proxyJid = server.proxyJid();
    o.proxyHost = QStringLiteral("127.0.0.1");
    o.proxyPort = server.proxyPort();
    bool in = false;
    QObject::connect(&client, &XmppClient::loggedIn, [&in] { in = true; });
    client.start(o);
    return waitUntil([&] { return in; }, 20000);
  }
  QString app;
  XmppClient client;
  std::atomic<bool> wait{false};
  std::unique_ptr<GameExchange> exchange;
  QVector<int> syncIds;
  QStringList ended, online;
};

class SharingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.running()) << m_server.log().toStdString();
    ASSERT_TRUE(m_server.addUser(QStringLiteral("anna"), QStringLiteral("pw")));
    ASSERT_TRUE(m_server.addUser(QStringLiteral("boris"), QStringLiteral("pw")));
    qunsetenv("KV_NO_MODAL");  // the questions are answered here with a click
    m_watch.setInterval(50);
    QObject::connect(&m_watch, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
          m_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
          if (QAbstractButton* yes = box->button(QMessageBox::Yes))
            QTest::mouseClick(yes, Qt::LeftButton);
          else
            box->accept();
        }
    });
    m_watch.start();
    m_app = std::make_unique<TempAppDir>();
    m_app->createDatabases();
    m_web.addFile(QStringLiteral("update/update.php"), "1");
    IniFile profiles(m_app->path() + QStringLiteral("CFG/profiles.ini"));
    profiles.WriteString(QStringLiteral("profiles"), QStringLiteral("name"), QStringLiteral("Default"));
    profiles.UpdateFile();
    IniFile ini(m_app->path() + QStringLiteral("CFG/Default.ini"));
    ini.WriteBool(kSettings, QStringLiteral("chkNoOnline"), false);
    ini.WriteString(kSettings, QStringLiteral("ServerUrl"), m_web.baseUrl());
    ini.WriteString(kSettings, QStringLiteral("XMPPHost"), m_server.domain());
    ini.WriteInteger(kSettings, QStringLiteral("XMPPPort"), m_server.port());
    ini.WriteInteger(kSettings, QStringLiteral("XMPPProxyPort"), m_server.proxyPort());
    ini.WriteBool(kSettings, QStringLiteral("chkXMPPSound"), true);
    ini.UpdateFile();
  }
  void TearDown() override {
    m_watch.stop();
    qputenv("KV_NO_MODAL", "1");
    m_session.reset();
    m_app.reset();
  }
  TMainForm& start() {
    AbortFlag = false;
    XMPPTransferWait = false;
    AllowHttpTransfers();
    m_session = std::make_unique<AppSession>();
    m_session->start();
    EXPECT_TRUE(waitUntil([&] { return ListReady.load(); }));
    return m_session->form();
  }
  template <typename T>
  T* named(const char* name) {
    return FindNamedAs<T>(&m_session->form(), QLatin1String(name));
  }
  // Logs the window in as user, as the user does on the chat page.
  void logIn(TMainForm& f, const QString& user) {
    ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOnline")));
    QTest::mouseClick(named<QAbstractButton>("rbXMPPLogin"), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClicks(named<QLineEdit>("edtXMPPUser"), user);
    QTest::keyClicks(named<QLineEdit>("edtXMPPPass"), QStringLiteral("pw"));
    QTest::mouseClick(named<QAbstractButton>("btnXMPPRegLog2"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
      return named<QAbstractButton>("btnXMPPRegLog2")->text() == LangStr(241, QStringLiteral("Disconnect"));
    }, 20000)) << m_boxes.join('\n').toStdString();
  }
  QTreeWidgetItem* rosterRow(const QString& caption) {
    auto* lv = named<QTreeWidget>("lvXMPPRoster");
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (lv->topLevelItem(i)->text(0) == caption) return lv->topLevelItem(i);
    return nullptr;
  }
  QStringList listNames() {
    QStringList names;
    auto* lv = named<QTableView>("lvGames");
    for (int r = 0; r < lv->model()->rowCount(); ++r) names << lv->model()->index(r, 0).data().toString();
    return names;
  }
  // Opens a view's context menu at a point, as a right click does.
  static void contextMenu(QAbstractItemView* view, const QPoint& at) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    view->setFocus();
    QApplication::sendEvent(view->viewport(), &e);
  }
  QString log() { return named<QPlainTextEdit>("mmoLog")->toPlainText(); }

  ScopedTestCa m_ca;
  HttpsFixture m_web;
  ProsodyFixture m_server{{QStringLiteral("anna"), QStringLiteral("boris")}};
  std::unique_ptr<TempAppDir> m_app;
  std::unique_ptr<AppSession> m_session;
  QTemporaryDir m_otherDir;
  QTimer m_watch;
  QStringList m_boxes;
};

}  // namespace

TEST_F(SharingWindowTest, ReceivedGamesLandInTheRomFoldersAndShowInTheListAfterTheSync) {
  TMainForm& f = start();
  logIn(f, QStringLiteral("boris"));
  if (HasFatalFailure()) return;
  OtherUser anna(m_otherDir.path());
  ASSERT_TRUE(anna.logIn(m_server, QStringLiteral("anna")));
  ASSERT_TRUE(waitUntil([&] { return rosterRow(QStringLiteral("anna")) && anna.online.contains("boris"); }, 20000));
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsMain")));

  const QByteArray contra = randomBytes(200000), mario = randomBytes(90000), zelda = randomBytes(120000);
  make7z(anna.app + "ROMs/NES/Contra.7z", {{"Contra.nes", contra}}, {QStringLiteral("-mx=0")});
  make7z(anna.app + "ROMs/NES/Super Mario Bros.7z", {{"Super Mario Bros.nes", mario}}, {QStringLiteral("-mx=0")});
  make7z(anna.app + "ROMs/SNES/Zelda.7z", {{"Zelda.sfc", zelda}}, {QStringLiteral("-mx=0")});
  ASSERT_TRUE(anna.exchange->offer("boris", {"2|Zelda", "1|Super Mario Bros", "1|Contra"}));

  // The window asks (answered Yes with a click), the games arrive one by
  // one, and after the synchroniser run the list shows them.
  ASSERT_TRUE(waitUntil([&] {
    const QStringList names = listNames();
    return names.contains("Contra") && names.contains("Super Mario Bros") && names.contains("Zelda");
  }, 60000))
      << m_boxes.join('\n').toStdString() << "\n" << log().toStdString();
  EXPECT_TRUE(m_boxes.first().startsWith(QStringLiteral("Game transfer request from anna|anna wants to share games:")))
      << m_boxes.join('\n').toStdString();
  EXPECT_EQ(readFile(m_app->path() + "ROMs/NES/Contra.7z"), readFile(anna.app + "ROMs/NES/Contra.7z"));
  EXPECT_EQ(readFile(m_app->path() + "ROMs/NES/Super Mario Bros.7z"), readFile(anna.app + "ROMs/NES/Super Mario Bros.7z"));
  EXPECT_EQ(readFile(m_app->path() + "ROMs/SNES/Zelda.7z"), readFile(anna.app + "ROMs/SNES/Zelda.7z"));
  ASSERT_TRUE(waitUntil([&] {
    return MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE name IN ('Contra','Super Mario Bros','Zelda')"))
               .toInt() == 3;
  }, 30000));
  // One synchroniser run over both platforms, reporting the transfer.
  EXPECT_EQ(log().count(QStringLiteral("Synchronization  and file transfer completed")), 1) << log().toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("[NES] Added: [2]")));
  EXPECT_TRUE(log().contains(QStringLiteral("[SNES] Added: [1]")));
  EXPECT_EQ(anna.ended, (QStringList{"Zelda.7z/ok", "Super Mario Bros.7z/ok", "Contra.7z/ok"}));
  EXPECT_TRUE(f.chat()->exchange()->XMPPFiles.isEmpty());
}

// The user's NES folder already holds a catalogued game whose texts the
// sync left empty. A game received for NES is catalogued by the sync that
// follows the share, and the row of the game already there stays as it was,
// value for value (its empty texts not turned into NULL).
TEST_F(SharingWindowTest, TheSyncAfterAShareLeavesTheRowsOfTheGamesAlreadyThereAsTheyWere) {
  make7z(m_app->path() + "ROMs/NES/Known.7z", {{"Known (U).nes", randomBytes(40000)}}, {QStringLiteral("-mx=0")});
  TMainForm& f = start();
  // Catalogued from the database page (the question is answered with a click).
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsScarData")));
  auto* nes = named<QCheckBox>("chkSysNES");
  if (!nes->isChecked()) QTest::mouseClick(nes, Qt::LeftButton, {}, QPoint(6, nes->height() / 2));
  ASSERT_TRUE(nes->isChecked());
  QTest::mouseClick(named<QAbstractButton>("btnSync"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return log().contains(QStringLiteral("Synchronization completed")); }, 30000))
      << m_boxes.join('\n').toStdString() << "\n" << log().toStdString();
  QTest::mouseClick(named<QAbstractButton>("btnStop"), Qt::LeftButton);
  ASSERT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE name = 'Known' AND platform = 1 AND "
                                          "[year] = '' AND publisher = '' AND genre = '' AND players = ''"))
                .toInt(),
            1)
      << CatalogueRows().join('\n').toStdString();
  const QStringList before = CatalogueRows();

  logIn(f, QStringLiteral("boris"));
  if (HasFatalFailure()) return;
  OtherUser anna(m_otherDir.path());
  ASSERT_TRUE(anna.logIn(m_server, QStringLiteral("anna")));
  ASSERT_TRUE(waitUntil([&] { return rosterRow(QStringLiteral("anna")) && anna.online.contains("boris"); }, 20000));
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsMain")));
  make7z(anna.app + "ROMs/NES/Contra.7z", {{"Contra.nes", randomBytes(50000)}}, {QStringLiteral("-mx=0")});
  ASSERT_TRUE(anna.exchange->offer("boris", {"1|Contra"}));
  ASSERT_TRUE(waitUntil([&] {
    return log().contains(QStringLiteral("Synchronization  and file transfer completed")) &&
           MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE name = 'Contra' AND platform = 1")).toInt() == 1;
  }, 60000))
      << m_boxes.join('\n').toStdString() << "\n" << log().toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("[NES] Added: [1]"))) << log().toStdString();
  const QString received = QStringLiteral("(SELECT id FROM games_7z WHERE name = 'Contra')");
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games WHERE id_z7 IN ") + received).toInt(), 1);
  const QStringList after = WholeRows(QStringLiteral("games_7z"), QStringLiteral("id NOT IN ") + received) +
                            WholeRows(QStringLiteral("games"), QStringLiteral("id_z7 NOT IN ") + received);
  EXPECT_EQ(after, before);
}

// The list is refilled once the received game is catalogued; the status
// line still ends with how the share ended, not with the list's count.
TEST_F(SharingWindowTest, AfterAReceivedGameTheStatusLineEndsWithTheSharesOutcome) {
  TMainForm& f = start();
  logIn(f, QStringLiteral("boris"));
  if (HasFatalFailure()) return;
  OtherUser anna(m_otherDir.path());
  ASSERT_TRUE(anna.logIn(m_server, QStringLiteral("anna")));
  ASSERT_TRUE(waitUntil([&] { return rosterRow(QStringLiteral("anna")) && anna.online.contains("boris"); }, 20000));
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsMain")));

  make7z(anna.app + "ROMs/NES/Contra.7z", {{"Contra.nes", randomBytes(50000)}}, {QStringLiteral("-mx=0")});
  ASSERT_TRUE(anna.exchange->offer("boris", {"1|Contra"}));
  const QString outcome = QStringLiteral("Synchronization  and file transfer completed [");
  ASSERT_TRUE(waitUntil([&] { return listNames().contains("Contra") && log().contains(outcome); }, 60000))
      << m_boxes.join('\n').toStdString() << "\n" << log().toStdString();
  const QString status = named<QWidget>("stsbrText")->property("text").toString();
  EXPECT_TRUE(status.startsWith(outcome)) << status.toStdString();
  // The same line as the log's, elapsed time and all.
  EXPECT_TRUE(log().contains(QStringLiteral("] ") + status + QLatin1Char('\n'))) << status.toStdString() << "\n"
                                                                                << log().toStdString();
}

TEST_F(SharingWindowTest, TheGameListMenuOffersGamesAndTheRosterMenuSendsAFile) {
  // Two archived NES games in the window's catalogue and ROM folder.
  const QByteArray contra = randomBytes(150000), metroid = randomBytes(80000);
  make7z(m_app->path() + "ROMs/NES/Contra.7z", {{"Contra.nes", contra}}, {QStringLiteral("-mx=0")});
  make7z(m_app->path() + "ROMs/NES/Metroid.7z", {{"Metroid.nes", metroid}}, {QStringLiteral("-mx=0")});
  {
    Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
    int id = 1;
    for (const char* name : {"Contra", "Metroid"}) {
      db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(?,?,1,?,1)"), {id, QLatin1String(name), 1000});
      db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,size,[7z]) VALUES(?,?,?,1,?,1)"),
              {id, id, QLatin1String(name) + QStringLiteral(".nes"), 1000});
      ++id;
    }
  }
  TMainForm& f = start();
  logIn(f, QStringLiteral("boris"));
  if (HasFatalFailure()) return;
  OtherUser anna(m_otherDir.path());
  ASSERT_TRUE(anna.logIn(m_server, QStringLiteral("anna")));
  ASSERT_TRUE(waitUntil([&] { return rosterRow(QStringLiteral("anna")) != nullptr; }, 20000));
  // The user picks anna in the roster, then the games in the list.
  auto* roster = named<QTreeWidget>("lvXMPPRoster");
  clickRow(roster, roster->indexOfTopLevelItem(rosterRow(QStringLiteral("anna"))));
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsMain")));
  auto* lv = named<QTableView>("lvGames");
  ASSERT_TRUE(waitUntil([&] { return listNames().size() == 2; })) << listNames().join(',').toStdString();
  clickRow(lv, 0);
  const QPoint second = lv->visualRect(lv->model()->index(1, 0)).center();
  QTest::mouseClick(lv->viewport(), Qt::LeftButton, Qt::ControlModifier, second);
  ASSERT_EQ(lv->selectionModel()->selectedRows().size(), 2);

  contextMenu(lv, second);
  auto* pm = named<QMenu>("pmArchives");
  ASSERT_TRUE(waitUntil([&] { return pm->isVisible(); }));
  auto* send = named<QAction>("mnuSendGame");
  ASSERT_TRUE(send->isVisible());
  EXPECT_EQ(send->text(), LangStr(124, QStringLiteral("Transfer")) + QStringLiteral(": anna"));
  QTest::mouseClick(pm, Qt::LeftButton, {}, pm->actionGeometry(send).center());

  // anna's side asks its user (the box is answered Yes), requests the games
  // and stores them; the window logs the end of the exchange.
  ASSERT_TRUE(waitUntil([&] { return !anna.syncIds.isEmpty(); }, 60000)) << log().toStdString();
  EXPECT_EQ(readFile(anna.app + "ROMs/NES/Contra.7z"), readFile(m_app->path() + "ROMs/NES/Contra.7z"));
  EXPECT_EQ(readFile(anna.app + "ROMs/NES/Metroid.7z"), readFile(m_app->path() + "ROMs/NES/Metroid.7z"));
  EXPECT_EQ(anna.syncIds, QVector<int>{1});
  // The window's side of the exchange ended (both users' lines share this
  // process's log, so its last line is not checked here).
  ASSERT_TRUE(waitUntil([&] { return !XMPPTransferWait && f.chat()->exchange()->XMPPFiles.isEmpty(); }))
      << log().toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("Send game \"Metroid\" from \"Nintendo Entertainment System\" for \"anna\" ...")));

  // The roster menu's file send: the file dialog, a typed path and Enter.
  const QByteArray text = randomBytes(50000);
  writeFile(m_app->path() + "notes.txt", text);
  clickRow(roster, roster->indexOfTopLevelItem(rosterRow(QStringLiteral("anna"))));
  const QPoint at = roster->visualItemRect(rosterRow(QStringLiteral("anna"))).center();
  contextMenu(roster, at);
  auto* pmXMPP = named<QMenu>("pmXMPP");
  ASSERT_TRUE(waitUntil([&] { return pmXMPP->isVisible(); }));
  bool typed = false;
  auto* typer = new QTimer(&f);
  QElapsedTimer clock;
  clock.start();
  // The path goes into the dialog's name box whole (typed key by key, the
  // box's completer takes it over at the first "/") and the Open button is
  // clicked; again on the next tick while the dialog stays open. A dialog
  // still open after 20 s is closed, so the test fails instead of waiting.
  QObject::connect(typer, &QTimer::timeout, [&, typer] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dlg = qobject_cast<QFileDialog*>(w); dlg && dlg->isVisible()) {
        if (clock.elapsed() > scaledTimeout(20000)) {
          ADD_FAILURE() << "the file dialog did not take the path";
          dlg->reject();
          return;
        }
        auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* box = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* open = box ? box->button(QDialogButtonBox::Open) : nullptr;
        if (!edit || !open) continue;
        const QString path = m_app->path() + QStringLiteral("notes.txt");
        if (edit->text() != path) {
          edit->setFocus();
          edit->setText(path);
        }
        if (open->isEnabled()) {
          QTest::mouseClick(open, Qt::LeftButton);
          typed = true;
        }
        return;
      }
    if (typed) typer->stop();
  });
  typer->start(50);
  QTest::mouseClick(pmXMPP, Qt::LeftButton, {}, pmXMPP->actionGeometry(named<QAction>("mnuXMPPSendFile")).center());
  ASSERT_TRUE(waitUntil([&] { return anna.ended.contains("notes.txt/ok"); }, 30000)) << log().toStdString();
  EXPECT_TRUE(typed);
  EXPECT_EQ(readFile(anna.app + "FILES/boris/notes.txt"), text);
  // The window's end of the send: "OK" on its line, and the games' bar left
  // as it was (an empty range would turn it into a busy bar after the end).
  ASSERT_TRUE(waitUntil([&] { return log().contains(QStringLiteral("Waiting for confirmation of transfer from annaOK")); }))
      << log().toStdString();
  EXPECT_NE(named<QProgressBar>("prbBar2")->maximum(), 0);
}

// A sender who vanishes halfway through a file: the transfer stands still
// at half. The user's STOP on the progress panel, or closing the panel with
// its X, ends it, logs that the file was not received, removes the partial
// file and frees the exchange for the next one.
TEST_F(SharingWindowTest, StopOrClosingThePanelEndsAFileWhoseSenderVanishedAndLeavesNoPartialFile) {
  ASSERT_TRUE(m_server.addUser(QStringLiteral("mallory"), QStringLiteral("pw")));
  TMainForm& f = start();
  logIn(f, QStringLiteral("boris"));
  if (HasFatalFailure()) return;
  const QString part = m_app->path() + QStringLiteral("FILES/mallory/.big.bin.part");
  const QString line = LangStr(41, QStringLiteral("File \"%S%\" was not")).replace(QStringLiteral("%S%"), QStringLiteral("big.bin")) +
                       QLatin1Char(' ') + LangStr(39, QStringLiteral("received"));
  for (const char* button : {"btnStopClose", "btnStop"}) {
    SCOPED_TRACE(button);
    named<QPlainTextEdit>("mmoLog")->clear();
    XmppPeerProcess mallory(m_server, QStringLiteral("mallory"));
    ASSERT_TRUE(mallory.ready());
    mallory.send(QStringLiteral("cutfile boris@localhost/KV big.bin 200000 100000"));
    ASSERT_TRUE(waitUntil([&] { return mallory.gone(); }, 30000)) << m_boxes.join('\n').toStdString();
    ASSERT_TRUE(mallory.has(QStringLiteral("event"), QStringLiteral("accepted")));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(part).size() == 100000; }, 20000));
    auto* press = named<QAbstractButton>(button);
    ASSERT_TRUE(waitUntil([&] { return press->isVisible(); }));
    QTest::mouseClick(press, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !f.chat()->exchange()->transferring(); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return log().contains(line); })) << log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_TRUE(QDir(m_app->path() + QStringLiteral("FILES/mallory")).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
}

// The same line in the English interface: the shipped English texts make
// one English sentence of it, with nothing left in Russian.
TEST_F(SharingWindowTest, TheEnglishInterfaceSaysInEnglishThatAFileWasNotReceived) {
  ASSERT_TRUE(m_server.addUser(QStringLiteral("mallory"), QStringLiteral("pw")));
  m_app->writeFile(QStringLiteral("LANG/English.ini"), readSourceFile(QStringLiteral("data/LANG/English.ini")));
  IniFile ini(m_app->path() + QStringLiteral("CFG/Default.ini"));
  ini.WriteString(kSettings, QStringLiteral("CurLang"), QStringLiteral("English.ini"));
  ini.UpdateFile();
  TMainForm& f = start();
  logIn(f, QStringLiteral("boris"));
  if (HasFatalFailure()) return;
  XmppPeerProcess mallory(m_server, QStringLiteral("mallory"));
  ASSERT_TRUE(mallory.ready());
  mallory.send(QStringLiteral("cutfile boris@localhost/KV big.bin 200000 100000"));
  ASSERT_TRUE(waitUntil([&] { return mallory.gone(); }, 30000)) << m_boxes.join('\n').toStdString();
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(m_app->path() + QStringLiteral("FILES/mallory/.big.bin.part")).size() == 100000; }, 20000));
  auto* stop = named<QAbstractButton>("btnStop");
  ASSERT_TRUE(waitUntil([&] { return stop->isVisible(); }));
  QTest::mouseClick(stop, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !f.chat()->exchange()->transferring(); }, 20000));
  EXPECT_TRUE(waitUntil([&] { return log().contains(QStringLiteral("File \"big.bin\" was not received")); }))
      << log().toStdString();
  static const QRegularExpression kCyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
  EXPECT_FALSE(log().contains(kCyrillic)) << log().toStdString();
}
