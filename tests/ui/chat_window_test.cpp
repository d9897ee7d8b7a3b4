// The chat in the running program against prosody on loopback, with an
// independent client (slixmpp) on the other side: a generated account is
// registered (its colliding name tried again) and logs in by itself on the
// next start; the room's history, the roster and both directions of room
// messages show on the chat page; peers' markup stays text; names and web
// links on the page act on click; the private window opens from the roster
// menu and holds its own conversation. Real clicks and keys on the window
// the program builds.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTreeWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

#include "app/app_session.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "media/chat/chat_format.h"
#include "media/chat/file_transfer.h"
#include "media/chat/game_exchange.h"
#include "media/chat/xmpp_client.h"
#include "support/https_fixture.h"
#include "support/prosody_fixture.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "support/xmpp_peer_process.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/xmpp_unit.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/xmpp_private_form.h"
#include "ui/main_form.h"
#include "ui/widgets/image_label.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

using Peer = XmppPeerProcess;

// Types text as a keyboard with a Cyrillic layout would: one key event per
// character, carrying the character.
// Opens links that the program hands to the desktop.
class ChatUrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public Q_SLOTS:
  void open(const QUrl& url) { urls << url; }
};

class ChatWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qunsetenv("KV_NO_MODAL");  // the boxes the user sees are read and answered here
    m_watch.setInterval(50);
    QObject::connect(&m_watch, &QTimer::timeout, [this] {
      QList<QMessageBox*> questions;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
          // Questions about a peer's file are left open where a test asks
          // (they are the user who does not answer).
          if (m_keepFileQuestions && box->windowTitle().startsWith(LangStr(50, QStringLiteral("File from")))) {
            questions << box;
            continue;
          }
          m_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
          box->accept();
        }
      m_mostFileQuestions = std::max(m_mostFileQuestions, static_cast<int>(questions.size()));
      // A question that never closes by itself would hold the test in its
      // loop: past a minute it fails the test and is closed.
      if (questions.isEmpty()) {
        m_questionOpen.invalidate();
      } else if (!m_questionOpen.isValid()) {
        m_questionOpen.start();
      } else if (m_questionOpen.hasExpired(scaledTimeout(60000))) {
        ADD_FAILURE() << "a question about a file stayed open";
        for (QMessageBox* box : questions) box->done(QMessageBox::No);
      }
      // Questions piled on one another are closed, so a program that piles
      // them up fails the test rather than holding it in nested loops.
      if (questions.size() > 1)
        for (QMessageBox* box : questions) box->done(QMessageBox::No);
      if (m_session && m_session->form().chat() && m_session->form().chat()->client())
        m_mostTransferJobs = std::max(m_mostTransferJobs, m_session->form().chat()->client()->transfers()->jobCount());
    });
    m_watch.start();
    m_app = std::make_unique<TempAppDir>();
    m_app->createDatabases();
    m_web.addFile(QStringLiteral("update/update.php"), "1");
    const QString root = m_app->path();
    IniFile profiles(root + QStringLiteral("CFG/profiles.ini"));
    profiles.WriteString(QStringLiteral("profiles"), QStringLiteral("name"), QStringLiteral("Default"));
    profiles.UpdateFile();
    IniFile ini(settingsPath());
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), false);
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), m_web.baseUrl());
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("XMPPHost"), m_server.domain());
    ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("XMPPPort"), m_server.port());
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkXMPPSound"), true);
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkBalloon"), true);
    ini.UpdateFile();
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
  }
  void TearDown() override {
    m_watch.stop();
    qputenv("KV_NO_MODAL", "1");
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    m_session.reset();
    m_app.reset();
  }
  QString settingsPath() const { return m_app->path() + QStringLiteral("CFG/Default.ini"); }
  TMainForm& start() {
    // A process starts with the stop flag clear and transfers allowed; the
    // close of the session before stopped both.
    AbortFlag = false;
    AllowHttpTransfers();
    m_session = std::make_unique<AppSession>();
    m_session->start();
    return m_session->form();
  }
  template <typename T>
  T* named(const char* name) {
    return FindNamedAs<T>(&m_session->form(), QLatin1String(name));
  }
  bool loggedIn() {
    return waitUntil([&] { return named<QAbstractButton>("btnXMPPRegLog2")->text() == LangStr(241, QStringLiteral("Disconnect")); },
                     20000);
  }
  QString page() { return named<QTextBrowser>("wbXMPPMessages")->toPlainText(); }
  QString statusText() { return named<QWidget>("stsbrText")->property("text").toString(); }
  // A saved account with automatic log-in, and a lost connection noticed
  // and tried again within a fraction of a second.
  void saveAccount(const QString& user, const QString& password, bool autoLogin) {
    IniFile ini(settingsPath());
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("XMPPLogin"), user);
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("XMPPPass"), QString::fromLatin1(password.toUtf8().toBase64()));
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkXMPPSavePass"), true);
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkXMPPLoginStart"), autoLogin);
    ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("XMPPKeepAlive"), 300);
    ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("XMPPAnswerTimeout"), 700);
    ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("XMPPReconnectDelay"), 100);
    ini.UpdateFile();
  }
  // Logged in and usable: the session is up and the chat controls work.
  bool online(TMainForm& f) {
    return waitUntil(
        [&] {
          return f.chat()->client() && f.chat()->client()->isConnected() && named<QWidget>("btnXMPPSend")->isEnabled() &&
                 f.chat()->allRow() != nullptr;
        },
        20000);
  }
  // The logged-out state on screen: chat controls off, account controls on,
  // nobody named online.
  bool showsLoggedOut() {
    return !named<QWidget>("btnXMPPSend")->isEnabled() && !named<QWidget>("mmoXMPPSend")->isEnabled() &&
           named<QWidget>("edtXMPPUser")->isEnabled() && named<QTreeWidget>("lvXMPPRoster")->topLevelItemCount() == 0 &&
           named<QGroupBox>("grpOnline")->title() == LangStr(68, QStringLiteral("Online"));
  }
  int allRows() {
    auto* lv = named<QTreeWidget>("lvXMPPRoster");
    int n = 0;
    for (int i = 0; i < lv->topLevelItemCount(); ++i) n += lv->topLevelItem(i)->text(0) == LangStr(69, QStringLiteral("All"));
    return n;
  }
  QTreeWidgetItem* rosterRow(const QString& caption) {
    auto* lv = named<QTreeWidget>("lvXMPPRoster");
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (lv->topLevelItem(i)->text(0) == caption) return lv->topLevelItem(i);
    return nullptr;
  }
  // The centre of the first link on the page whose address satisfies pred.
  static QPoint linkPoint(QTextBrowser* view, const std::function<bool(const QString&)>& pred) {
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.charFormat().isAnchor() || !pred(f.charFormat().anchorHref())) continue;
        QTextCursor c(view->document());
        c.setPosition(f.position() + f.length() / 2);
        return view->cursorRect(c).center();
      }
    return {-1, -1};
  }

  ScopedTestCa m_ca;
  HttpsFixture m_web;
  ProsodyFixture m_server{{QStringLiteral("peer"), QStringLiteral("alice")}};
  std::unique_ptr<TempAppDir> m_app;
  std::unique_ptr<AppSession> m_session;
  ChatUrlCatcher m_urls;
  QTimer m_watch;
  QStringList m_boxes;
  bool m_keepFileQuestions = false;
  int m_mostFileQuestions = 0;  // file questions open at once, at most
  int m_mostTransferJobs = 0;   // transfers and offers held at once, at most
  QElapsedTimer m_questionOpen;  // since a file question has been open
};

}  // namespace

TEST_F(ChatWindowTest, RegistersAGeneratedAccountThenLogsInWithItOnTheNextStart) {
  ASSERT_TRUE(m_server.running()) << m_server.log().toStdString();

  TMainForm& f = start();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOnline")));
  auto* login = named<QAbstractButton>("btnXMPPRegLog2");
  ASSERT_TRUE(waitUntil([&] { return login->text() == LangStr(131, QStringLiteral("Registration")); }));
  EXPECT_FALSE(named<QWidget>("btnXMPPSend")->isEnabled());
  // A blank typed into the login edit is dropped.
  QTest::keyClicks(named<QLineEdit>("edtXMPPUser"), QStringLiteral(" "));
  EXPECT_EQ(named<QLineEdit>("edtXMPPUser")->text(), QString());
  // The names the program will generate in the next seconds are taken.
  QStringList taken;
  const QDateTime now = QDateTime::currentDateTime();
  for (int s = 0; s < 6; ++s) {
    const QString name = QStringLiteral("user") + now.addSecs(s).toString(QStringLiteral("yyMMddhhmmss"));
    XmppClient c;
    bool done = false;
    QObject::connect(&c, &XmppClient::loggedIn, [&] { done = true; });
    QObject::connect(&c, &XmppClient::loginFailed, [&] { done = true; });
    c.start({m_server.domain(), m_server.port(), name, QStringLiteral("x1"), QStringLiteral("KV"), true, {}});
    ASSERT_TRUE(waitUntil([&] { return done; }));
    c.disconnectFromServer();
    taken << name;
  }

  const QDateTime clicked = QDateTime::currentDateTime();
  QTest::mouseClick(login, Qt::LeftButton);
  ASSERT_TRUE(loggedIn()) << m_boxes.join(QLatin1Char('\n')).toStdString() << named<QWidget>("stsbrText")->property("text").toString().toStdString();
  const QString stamp = QStringLiteral("yyMMddhhmmss");
  if (clicked.toString(stamp) <= now.addSecs(5).toString(stamp)) {
    // The generated name was taken: the next free second's name was registered.
    EXPECT_EQ(named<QLineEdit>("edtXMPPUser")->text(),
              QStringLiteral("user") + now.addSecs(6).toString(QStringLiteral("yyMMddhhmmss")));
  }
  const QString user = named<QLineEdit>("edtXMPPUser")->text();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^user\\d{12}$")).match(user).hasMatch()) << user.toStdString();
  EXPECT_FALSE(taken.contains(user)) << "a taken name was tried again";
  EXPECT_TRUE(m_server.hasUser(user));
  const QString password = named<QLineEdit>("edtXMPPPass")->text();
  EXPECT_EQ(password.size(), 16);

  // The password is only in the settings file, as Base64, and in no log.
  m_session.reset();
  IniFile ini(settingsPath());
  EXPECT_EQ(ini.ReadString(QStringLiteral("settings"), QStringLiteral("XMPPLogin")), user);
  EXPECT_EQ(QByteArray::fromBase64(ini.ReadString(QStringLiteral("settings"), QStringLiteral("XMPPPass")).toLatin1()),
            password.toUtf8());
  EXPECT_EQ(QFile::permissions(settingsPath()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
  for (const QString& logFile : QDir(m_app->path() + QStringLiteral("LOG")).entryList(QDir::Files)) {
    QFile lf(m_app->path() + QStringLiteral("LOG/") + logFile);
    ASSERT_TRUE(lf.open(QIODevice::ReadOnly));
    EXPECT_FALSE(lf.readAll().contains(password.toUtf8())) << logFile.toStdString();
  }

  // The next start logs in by itself with the saved account.
  TMainForm& again = start();
  ASSERT_TRUE(loggedIn()) << m_boxes.join(QLatin1Char('\n')).toStdString() << named<QWidget>("stsbrText")->property("text").toString().toStdString();
  EXPECT_EQ(again.chat()->xmppuser, user);
}

TEST_F(ChatWindowTest, WrongPasswordIsToldAndTheAllRowFollowsTheLanguage) {
  ASSERT_TRUE(m_server.running()) << m_server.log().toStdString();
  ASSERT_TRUE(m_server.addUser(QStringLiteral("peer"), QStringLiteral("peerpass")));
  TMainForm& f = start();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOnline")));
  QTest::mouseClick(named<QAbstractButton>("rbXMPPLogin"), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(named<QAbstractButton>("btnXMPPRegLog2")->text(), LangStr(76, QStringLiteral("Login")));
  QTest::keyClicks(named<QLineEdit>("edtXMPPUser"), QStringLiteral("peer"));
  QTest::keyClicks(named<QLineEdit>("edtXMPPPass"), QStringLiteral("wrong"));
  QTest::mouseClick(named<QAbstractButton>("btnXMPPRegLog2"), Qt::LeftButton);
  const QString wrongBox = LangStr(76, QStringLiteral("Login")) + QLatin1Char('|') +
                           LangStr(75, QStringLiteral("Invalid login or password"));
  ASSERT_TRUE(waitUntil([&] { return m_boxes.contains(wrongBox); }, 20000)) << m_boxes.join('\n').toStdString();
  EXPECT_FALSE(f.chat()->client()->isConnected());

  // A login with a character names may not hold is refused before anything is sent.
  named<QLineEdit>("edtXMPPUser")->clear();
  QTest::keyClicks(named<QLineEdit>("edtXMPPUser"), QStringLiteral("a:b"));
  QTest::mouseClick(named<QAbstractButton>("btnXMPPRegLog2"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return m_boxes.size() == 2; }));
  EXPECT_EQ(m_boxes.at(1), LangStr(70, QStringLiteral("Invalid characters")) + QStringLiteral("|* | \\ / : \" < > ?"));
  EXPECT_TRUE(named<QAbstractButton>("btnXMPPRegLog2")->isEnabled());

  named<QLineEdit>("edtXMPPUser")->clear();
  QTest::keyClicks(named<QLineEdit>("edtXMPPUser"), QStringLiteral("peer"));
  named<QLineEdit>("edtXMPPPass")->clear();
  QTest::keyClicks(named<QLineEdit>("edtXMPPPass"), QStringLiteral("peerpass"));
  QTest::mouseClick(named<QAbstractButton>("btnXMPPRegLog2"), Qt::LeftButton);
  ASSERT_TRUE(loggedIn());
  // The "All" row is known by its role: a user who calls himself by its
  // caption is another row, and addressing goes by the role.
  QTreeWidgetItem* all = f.chat()->allRow();
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->text(0), LangStr(69, QStringLiteral("All")));
  f.chat()->XMPPAddDelUser(all->text(0), QStringLiteral("KV"), true);
  auto* lv = named<QTreeWidget>("lvXMPPRoster");
  EXPECT_EQ(lv->topLevelItemCount(), 2);
  EXPECT_EQ(lv->topLevelItem(0), all);
  // Disconnect: the logged-out state.
  QTest::mouseClick(named<QAbstractButton>("btnXMPPRegLog2"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return named<QAbstractButton>("btnXMPPRegLog2")->text() == LangStr(76, QStringLiteral("Login")); }));
  EXPECT_EQ(lv->topLevelItemCount(), 0);
  EXPECT_TRUE(f.chat()->xmppuser.isEmpty());
}

// The start's first heartbeat answers after the user has logged in by hand
// (a slow server): its answer leaves the live session as it is. Without the
// server the start would show the logged-out state; with automatic log-in
// ticked and the server there, it would click the log-in button.
TEST_F(ChatWindowTest, ALogInBeforeTheStartsServerAnswerKeepsItsSession) {
  ASSERT_TRUE(m_server.running()) << m_server.log().toStdString();
  ASSERT_TRUE(m_server.addUser(QStringLiteral("peer"), QStringLiteral("peerpass")));
  // In this order: the process's first online answer is the second case's.
  for (const bool serverThere : {false, true}) {
    const bool autoLogin = serverThere;
    SCOPED_TRACE(serverThere ? "server there, automatic log-in ticked" : "no server, automatic log-in not ticked");
    // The heartbeat's page answers only when the test lets it.
    std::atomic<bool> answer{false};
    HttpsFixture slow(QStringLiteral("127.0.0.1"), [&answer, serverThere](httplib::Server& s) {
      s.Get("/update/update.php", [&answer, serverThere](const httplib::Request&, httplib::Response& res) {
        for (int waited = 0; waited < 30000 && !answer; waited += 20)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res.status = serverThere ? 200 : 404;
        res.set_content(serverThere ? "1" : "", "text/plain");
      });
    });
    IniFile ini(settingsPath());
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), slow.baseUrl());
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkXMPPLoginStart"), autoLogin);
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkCheckUpdate"), false);
    ini.UpdateFile();

    TMainForm& f = start();
    ASSERT_TRUE(waitUntil([&] { return slow.count(QStringLiteral("/update/update.php")) == 1; }));
    ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOnline")));
    QTest::mouseClick(named<QAbstractButton>("rbXMPPLogin"), Qt::LeftButton, {}, QPoint(5, 5));
    named<QLineEdit>("edtXMPPUser")->clear();
    QTest::keyClicks(named<QLineEdit>("edtXMPPUser"), QStringLiteral("peer"));
    named<QLineEdit>("edtXMPPPass")->clear();
    QTest::keyClicks(named<QLineEdit>("edtXMPPPass"), QStringLiteral("peerpass"));
    QTest::mouseClick(named<QAbstractButton>("btnXMPPRegLog2"), Qt::LeftButton);
    ASSERT_TRUE(loggedIn()) << m_boxes.join('\n').toStdString();
    ASSERT_NE(f.chat()->allRow(), nullptr);

    // The answer comes now. The start handles it on the main thread (the
    // chat first, then the rest of the start-up, the log's line when there
    // was no server) and lets go of the watcher that waited for it: its end.
    const auto answerWatchers = [&] {
      return f.findChildren<QFutureWatcherBase*>(Qt::FindDirectChildrenOnly).size();
    };
    ASSERT_EQ(answerWatchers(), 1);
    answer = true;
    ASSERT_TRUE(waitUntil([&] { return answerWatchers() == 0; }, 20000));
    if (serverThere) {
      EXPECT_EQ(named<QWidget>("stsbrOnline")->property("imageIndex").toInt(), 72);
    } else {
      EXPECT_TRUE(readFile(m_app->path() + QStringLiteral("LOG/error.log")).contains("HeartBeat: "));
    }
    EXPECT_EQ(named<QAbstractButton>("btnXMPPRegLog2")->text(), LangStr(241, QStringLiteral("Disconnect")));
    EXPECT_TRUE(f.chat()->client()->isConnected());
    EXPECT_EQ(f.chat()->xmppuser, QStringLiteral("peer"));
    EXPECT_TRUE(named<QWidget>("lvXMPPRoster")->isEnabled());
    EXPECT_NE(f.chat()->allRow(), nullptr);
    EXPECT_TRUE(named<QWidget>("btnXMPPSend")->isEnabled());
    m_session.reset();
  }
}

TEST_F(ChatWindowTest, RoomHistoryRosterMessagesBothWaysAndThePrivateWindow) {
  ASSERT_TRUE(m_server.running()) << m_server.log().toStdString();
  ASSERT_TRUE(m_server.addUser(QStringLiteral("peer"), QStringLiteral("peerpass")));
  ASSERT_TRUE(m_server.addUser(QStringLiteral("alice"), QStringLiteral("alicepass")));
  Peer peer(m_server, QStringLiteral("peer"), QStringLiteral("peerpass"));
  ASSERT_TRUE(peer.ready());
  peer.send(QStringLiteral("room История: Привет всем"));
  ASSERT_TRUE(waitUntil([&] { return !peer.body(QStringLiteral("groupchat"), QStringLiteral("История")).isEmpty(); }));
  {
    // A saved account with automatic log-in.
    IniFile ini(settingsPath());
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("XMPPLogin"), QStringLiteral("alice"));
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("XMPPPass"), QString::fromLatin1(QByteArray("alicepass").toBase64()));
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkXMPPSavePass"), true);
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkXMPPLoginStart"), true);
    ini.UpdateFile();
  }
  TMainForm& f = start();
  ASSERT_TRUE(loggedIn()) << m_boxes.join(QLatin1Char('\n')).toStdString() << named<QWidget>("stsbrText")->property("text").toString().toStdString();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOnline")));
  const QString user = QStringLiteral("alice");
  EXPECT_EQ(f.chat()->xmppuser, user);

  // Roster: the "All" row first and the peer from the shared group.
  ASSERT_TRUE(waitUntil([&] { return rosterRow(QStringLiteral("peer")) != nullptr; }));
  EXPECT_EQ(named<QTreeWidget>("lvXMPPRoster")->topLevelItem(0), f.chat()->allRow());
  // The room's history.
  ASSERT_TRUE(waitUntil([&] { return page().contains(QStringLiteral("История: Привет всем")); })) << page().toStdString();

  // Ctrl+Enter sends to the room; the peer gets it in UTF-8, the page shows the echo.
  auto* input = named<QPlainTextEdit>("mmoXMPPSend");
  input->setFocus();
  typeText(input, QStringLiteral("Ёлка <b>x</b> :-)"));
  QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return !peer.body(QStringLiteral("groupchat"), QStringLiteral("Ёлка")).isEmpty(); }));
  const QString sent = peer.body(QStringLiteral("groupchat"), QStringLiteral("Ёлка"));
  EXPECT_TRUE(sent.startsWith(QStringLiteral("<a href=\"#") + user + QStringLiteral("\"><font color=\"BLACK\"><b>")))
      << sent.toStdString();
  EXPECT_TRUE(sent.endsWith(QStringLiteral(": Ёлка x :-)"))) << sent.toStdString();
  EXPECT_EQ(input->toPlainText(), QString());
  ASSERT_TRUE(waitUntil([&] { return page().contains(QStringLiteral("Ёлка x")); }));

  // The smiley button opens the panel with every smiley drawn; a click on
  // one puts its code into the input and closes the panel.
  auto* smileys = named<QWidget>("spnlXMPPSmiles");
  ASSERT_FALSE(smileys->isVisible());
  QTest::mouseClick(named<QAbstractButton>("btnXMPPSmiles"), Qt::LeftButton);
  ASSERT_TRUE(smileys->isVisible());
  for (int n = 1; n <= kSmileCount; ++n)
    EXPECT_TRUE(named<ImageLabel>(("imgGif" + QByteArray::number(n)).constData())->hasImage()) << n;
  QTest::mouseClick(named<ImageLabel>("imgGif2"), Qt::LeftButton);
  EXPECT_EQ(input->toPlainText(), XMPPSmileIntToStr(2));
  EXPECT_FALSE(smileys->isVisible());
  input->clear();

  // What the peer sends shows as text: no markup of its own.
  peer.send(QStringLiteral("room <script>alert(1)</script> &lt;i&gt;x https://example.org/page"));
  ASSERT_TRUE(waitUntil([&] { return page().contains(QStringLiteral("alert(1)")); }));
  EXPECT_TRUE(page().contains(QStringLiteral("<script>alert(1)</script> <i>x"))) << page().toStdString();
  EXPECT_FALSE(named<QTextBrowser>("wbXMPPMessages")->toHtml().contains(QStringLiteral("<script")));

  // A click on the web link opens it outside; a click on a name quotes it.
  auto* wb = named<QTextBrowser>("wbXMPPMessages");
  const QPoint web = linkPoint(wb, [](const QString& h) { return h.startsWith(QLatin1String("https://")); });
  ASSERT_GE(web.x(), 0);
  QTest::mouseClick(wb->viewport(), Qt::LeftButton, {}, web);
  ASSERT_EQ(m_urls.urls.size(), 1);
  EXPECT_EQ(m_urls.urls.at(0).toString(), QStringLiteral("https://example.org/page"));
  const QPoint name = linkPoint(wb, [](const QString& h) { return h == QLatin1String("#peer"); });
  ASSERT_GE(name.x(), 0);
  QTest::mouseClick(wb->viewport(), Qt::LeftButton, {}, name);
  EXPECT_EQ(input->toPlainText(), QStringLiteral("[b]peer[/b], "));
  input->clear();

  // The order toggle joins the room again: its history comes back newest first.
  QTest::mouseClick(named<QAbstractButton>("btnXMPPDirection"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    return page().contains(QStringLiteral("История")) && page().contains(QStringLiteral("Ёлка")) &&
           page().contains(QStringLiteral("alert(1)"));
  })) << page().toStdString();
  EXPECT_TRUE(page().trimmed().startsWith(QStringLiteral("peer: <script>"))) << page().toStdString();
  EXPECT_TRUE(page().trimmed().endsWith(QStringLiteral("История: Привет всем"))) << page().toStdString();

  // The roster menu opens the private window with the peer.
  auto* lv = named<QTreeWidget>("lvXMPPRoster");
  clickRow(lv, lv->indexOfTopLevelItem(rosterRow(QStringLiteral("peer"))));
  const QPoint at = lv->visualItemRect(rosterRow(QStringLiteral("peer"))).center();
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, lv->viewport()->mapToGlobal(at));
  lv->setFocus();
  QApplication::sendEvent(lv->viewport(), &menuEvent);
  auto* pm = named<QMenu>("pmXMPP");
  ASSERT_TRUE(waitUntil([&] { return pm->isVisible(); }));
  EXPECT_EQ(named<QAction>("mnuXMPPName")->text(), QStringLiteral("peer"));
  auto* item = named<QAction>("mnuXMPPPrivate");
  QTest::mouseClick(pm, Qt::LeftButton, {}, pm->actionGeometry(item).center());
  TXMPPPrivateForm* priv = f.chat()->privateForm();
  ASSERT_TRUE(waitUntil([&] { return priv->isVisible(); }));
  EXPECT_EQ(priv->selectedPartner(), QStringLiteral("peer"));

  // The private window's own conversation.
  priv->input()->setFocus();
  typeText(priv->input(), QStringLiteral("тайна #1"));
  QTest::mouseClick(FindNamedAs<QAbstractButton>(priv, QStringLiteral("btnXMPPSend")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !peer.body(QStringLiteral("chat"), QStringLiteral("тайна")).isEmpty(); }));
  EXPECT_EQ(peer.body(QStringLiteral("chat"), QStringLiteral("тайна")), QStringLiteral("тайна #1"));
  peer.send(QStringLiteral("chat ") + user + QStringLiteral("@localhost ответ <b>peer</b>"));
  ASSERT_TRUE(waitUntil([&] { return priv->browser()->toPlainText().contains(QStringLiteral("ответ <b>peer</b>")); }))
      << priv->browser()->toPlainText().toStdString();
  EXPECT_TRUE(priv->browser()->toPlainText().contains(QStringLiteral("тайна #1")));
  EXPECT_FALSE(page().contains(QStringLiteral("тайна")));  // not on the room page
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM xmpp WHERE profile = ?"), {user}).toInt(), 2);

}

// prosody shuts down under a logged-in user with automatic log-in: the page
// shows the logged-out state and why, the typed text stays in the input,
// and once the server is back the same account logs in again by itself,
// with one "All" row, and the kept text goes out. "Disconnect" then ends
// the session for good.
// A user logged in twice (two resources) stays in the roster while either
// login is online, addressed at the one still there, and goes with the last.
TEST_F(ChatWindowTest, AUserLoggedInTwiceStaysInTheRosterUntilTheLastLoginLeaves) {
  ASSERT_TRUE(m_server.running()) << m_server.log().toStdString();
  ASSERT_TRUE(m_server.addUser(QStringLiteral("peer"), QStringLiteral("peerpass")));
  ASSERT_TRUE(m_server.addUser(QStringLiteral("alice"), QStringLiteral("alicepass")));
  saveAccount(QStringLiteral("alice"), QStringLiteral("alicepass"), true);
  TMainForm& f = start();
  ASSERT_TRUE(loggedIn()) << m_boxes.join(QLatin1Char('\n')).toStdString() << statusText().toStdString();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOnline")));
  auto home = std::make_unique<Peer>(m_server, QStringLiteral("peer"), QStringLiteral("peerpass"), QStringLiteral("home"));
  auto work = std::make_unique<Peer>(m_server, QStringLiteral("peer"), QStringLiteral("peerpass"), QStringLiteral("work"));
  ASSERT_TRUE(home->ready());
  ASSERT_TRUE(work->ready());
  ASSERT_TRUE(waitUntil([&] { return rosterRow(QStringLiteral("peer")) != nullptr; }));

  // One login leaves. A room line from the other, sent after, comes after
  // the departure: once it shows, the departure has been seen.
  home->send(QStringLiteral("quit"));
  ASSERT_TRUE(waitUntil([&] { return home->gone(); }));
  work->send(QStringLiteral("room still here"));
  ASSERT_TRUE(waitUntil([&] { return page().contains(QStringLiteral("still here")); })) << page().toStdString();
  QTreeWidgetItem* row = rosterRow(QStringLiteral("peer"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->data(0, kResourceRole).toString(), QStringLiteral("work"));

  // The last login leaves: so does the user.
  work->send(QStringLiteral("quit"));
  EXPECT_TRUE(waitUntil([&] { return rosterRow(QStringLiteral("peer")) == nullptr; }));
  EXPECT_NE(f.chat()->allRow(), nullptr);
}

TEST_F(ChatWindowTest, AServerOutageIsShownAndTheSessionComesBackByItself) {
  ASSERT_TRUE(m_server.running()) << m_server.log().toStdString();
  ASSERT_TRUE(m_server.addUser(QStringLiteral("peer"), QStringLiteral("peerpass")));
  ASSERT_TRUE(m_server.addUser(QStringLiteral("alice"), QStringLiteral("alicepass")));
  saveAccount(QStringLiteral("alice"), QStringLiteral("alicepass"), true);
  TMainForm& f = start();
  ASSERT_TRUE(online(f)) << m_boxes.join('\n').toStdString() << statusText().toStdString();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOnline")));
  EXPECT_EQ(named<QGroupBox>("grpOnline")->title(), LangStr(68, QStringLiteral("Online")) + QStringLiteral(" (alice)"));
  auto* input = named<QPlainTextEdit>("mmoXMPPSend");
  input->setFocus();
  typeText(input, QStringLiteral("после сбоя"));

  m_server.stop();
  ASSERT_TRUE(waitUntil([&] { return showsLoggedOut(); }, 20000)) << statusText().toStdString();
  EXPECT_FALSE(f.chat()->client()->isConnected());
  EXPECT_TRUE(f.chat()->xmppuser.isEmpty());
  EXPECT_EQ(input->toPlainText(), QStringLiteral("после сбоя"));
  // Said in the status bar and the error log; while it tries again the
  // button offers to stop.
  ASSERT_TRUE(waitUntil([&] { return statusText().contains(QStringLiteral("logging in again in")); }))
      << statusText().toStdString();
  EXPECT_TRUE(readFile(m_app->path() + QStringLiteral("LOG/error.log")).contains("connection to the server was lost"));
  EXPECT_EQ(named<QAbstractButton>("btnXMPPRegLog2")->text(), LangStr(241, QStringLiteral("Disconnect")));
  EXPECT_TRUE(f.chat()->reconnectPending());
  // A key press on the dead page sends nothing and keeps the text.
  QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(input->toPlainText(), QStringLiteral("после сбоя"));

  ASSERT_TRUE(m_server.start()) << m_server.log().toStdString();
  ASSERT_TRUE(online(f)) << statusText().toStdString();
  EXPECT_EQ(f.chat()->xmppuser, QStringLiteral("alice"));
  EXPECT_EQ(allRows(), 1);
  EXPECT_FALSE(f.chat()->reconnectPending());
  EXPECT_EQ(named<QGroupBox>("grpOnline")->title(), LangStr(68, QStringLiteral("Online")) + QStringLiteral(" (alice)"));

  Peer peer(m_server, QStringLiteral("peer"), QStringLiteral("peerpass"));
  ASSERT_TRUE(peer.ready());
  // Sent as a user would: again while the room has not taken the join yet
  // (the text stays until it goes); once it went, the room has it.
  input->setFocus();
  ASSERT_TRUE(waitUntil([&] {
    QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
    return input->toPlainText().isEmpty();
  }, 20000)) << statusText().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !peer.body(QStringLiteral("groupchat"), QStringLiteral("после сбоя")).isEmpty(); }))
      << [&] {
           QStringList got;
           for (const QJsonObject& line : peer.lines()) got << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
           return got.join(QLatin1Char('\n')).toStdString();
         }();

  // "Disconnect" disconnects: no new session, nothing on screen of the old one.
  QTest::mouseClick(named<QAbstractButton>("btnXMPPRegLog2"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return named<QAbstractButton>("btnXMPPRegLog2")->text() == LangStr(76, QStringLiteral("Login")); }));
  EXPECT_TRUE(showsLoggedOut());
  EXPECT_FALSE(f.chat()->client()->isConnected());
  EXPECT_FALSE(f.chat()->reconnectPending());
  EXPECT_TRUE(f.chat()->xmppuser.isEmpty());
}

// A server that stops answering without closing anything (frozen) is found
// out by its silence; "Disconnect" while the chat waits to log in again
// stops the tries, and a log-in by hand afterwards is one clean session.
TEST_F(ChatWindowTest, ASilentServerIsNoticedAndDisconnectStopsTheTries) {
  ASSERT_TRUE(m_server.running()) << m_server.log().toStdString();
  ASSERT_TRUE(m_server.addUser(QStringLiteral("alice"), QStringLiteral("alicepass")));
  saveAccount(QStringLiteral("alice"), QStringLiteral("alicepass"), true);
  TMainForm& f = start();
  ASSERT_TRUE(online(f)) << m_boxes.join('\n').toStdString() << statusText().toStdString();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOnline")));

  m_server.pause();
  ASSERT_TRUE(waitUntil([&] { return showsLoggedOut(); }, 20000)) << statusText().toStdString();
  EXPECT_TRUE(readFile(m_app->path() + QStringLiteral("LOG/error.log")).contains("did not answer"));
  // The tries against the frozen server fail on its silence too, and go on.
  ASSERT_TRUE(waitUntil([&] { return statusText().contains(QStringLiteral("no connection to the server")); }, 20000))
      << statusText().toStdString();
  ASSERT_TRUE(f.chat()->reconnectPending());
  auto* button = named<QAbstractButton>("btnXMPPRegLog2");
  ASSERT_EQ(button->text(), LangStr(241, QStringLiteral("Disconnect")));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(f.chat()->reconnectPending());
  EXPECT_EQ(button->text(), LangStr(76, QStringLiteral("Login")));
  EXPECT_TRUE(showsLoggedOut());
  EXPECT_FALSE(f.chat()->client()->isConnected());

  m_server.resume();
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(online(f)) << m_boxes.join('\n').toStdString() << statusText().toStdString();
  EXPECT_EQ(allRows(), 1);
  EXPECT_EQ(button->text(), LangStr(241, QStringLiteral("Disconnect")));
}

// Log-out and log-in again, twice: each log-in shows the room's history once.
TEST_F(ChatWindowTest, EachLogInShowsTheRoomHistoryOnce) {
  ASSERT_TRUE(m_server.running()) << m_server.log().toStdString();
  ASSERT_TRUE(m_server.addUser(QStringLiteral("peer"), QStringLiteral("peerpass")));
  ASSERT_TRUE(m_server.addUser(QStringLiteral("alice"), QStringLiteral("alicepass")));
  Peer peer(m_server, QStringLiteral("peer"), QStringLiteral("peerpass"));
  ASSERT_TRUE(peer.ready());
  peer.send(QStringLiteral("room однажды"));
  ASSERT_TRUE(waitUntil([&] { return !peer.body(QStringLiteral("groupchat"), QStringLiteral("однажды")).isEmpty(); }));
  saveAccount(QStringLiteral("alice"), QStringLiteral("alicepass"), false);
  TMainForm& f = start();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOnline")));
  auto* button = named<QAbstractButton>("btnXMPPRegLog2");
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(waitUntil([&] { return button->text() == LangStr(76, QStringLiteral("Login")); }));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(online(f)) << m_boxes.join('\n').toStdString() << statusText().toStdString();
    // A live line after the join comes after the whole replayed history.
    const QString marker = QStringLiteral("метка %1").arg(round);
    peer.send(QStringLiteral("room ") + marker);
    ASSERT_TRUE(waitUntil([&] { return page().contains(marker) && f.chat()->roomPage()->pending() == 0; }))
        << page().toStdString();
    EXPECT_EQ(page().count(QStringLiteral("однажды")), 1) << page().toStdString();
    EXPECT_EQ(f.chat()->xmppmess.count(QStringLiteral("однажды")), 1);
    EXPECT_EQ(allRows(), 1);
    QTest::mouseClick(button, Qt::LeftButton);
  }
}

// A chat user sends 1,000 file offers at once: the user is asked about one
// at a time, every other offer is refused at once and its sender told, the
// status bar says so, and the transfers hold no more than a few offers. The
// question closes when its sender leaves, and when nobody answers it in
// time (the sender told again). While a question is open the test runs
// inside its loop, so what is seen then is read on a timer.
TEST_F(ChatWindowTest, FileOffersAreAskedOneAtATimeAndAnUnansweredOrCancelledOneEndsWithItsQuestion) {
  ASSERT_TRUE(m_server.running()) << m_server.log().toStdString();
  ASSERT_TRUE(m_server.addUser(QStringLiteral("peer"), QStringLiteral("peerpass")));
  ASSERT_TRUE(m_server.addUser(QStringLiteral("alice"), QStringLiteral("alicepass")));
  saveAccount(QStringLiteral("alice"), QStringLiteral("alicepass"), true);
  m_keepFileQuestions = true;
  TMainForm& f = start();
  ASSERT_TRUE(online(f)) << m_boxes.join('\n').toStdString() << statusText().toStdString();
  XmppFileTransfer* ft = f.chat()->client()->transfers();
  const QString title = LangStr(50, QStringLiteral("File from")) + QStringLiteral(" peer");
  auto questionsOpen = [&] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->windowTitle() == title) ++n;
    return n;
  };
  auto answers = [](const Peer& p, const QString& prefix) {
    int n = 0;
    for (const QJsonObject& o : p.lines())
      if (o.value(QStringLiteral("event")).toString() == QLatin1String("offer") &&
          o.value(QStringLiteral("result")).toString().startsWith(prefix))
        ++n;
    return n;
  };
  const QString refused = QStringLiteral("refused:");
  const QString forbidden = QStringLiteral("refused:forbidden");
  // What the window shows while the question is open.
  struct Seen {
    bool taken = false;
    int questions = 0, jobs = 0, refusedAnswers = 0;
    QString status;
  };
  {
    Peer peer(m_server, QStringLiteral("peer"), QStringLiteral("peerpass"));
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(waitUntil([&] { return rosterRow(QStringLiteral("peer")) != nullptr; }, 20000));
    // An offer whose name is no plain file name is refused unasked: the
    // sender is told, and the status bar here says it.
    peer.send(QStringLiteral("offers alice@localhost/KV 1 .."));
    ASSERT_TRUE(waitUntil([&] { return answers(peer, refused) == 1; }, 20000));
    EXPECT_EQ(answers(peer, forbidden), 1);
    EXPECT_TRUE(waitUntil([&] {
      return statusText().contains(QStringLiteral("\"..\"")) &&
             statusText().endsWith(LangStr(1245, QStringLiteral("the name is not a plain file name")) +
                                  QStringLiteral(" (peer)"));
    })) << statusText().toStdString();
    EXPECT_EQ(questionsOpen(), 0);

    // The 1,000 offers; once all but the one asked about have their answer,
    // the window is read and the sender leaves.
    Seen seen;
    QTimer probe;
    probe.setInterval(50);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (seen.taken || answers(peer, refused) < 1000 || questionsOpen() == 0) return;
      seen = {true, questionsOpen(), ft->jobCount(), answers(peer, forbidden), statusText()};
      peer.send(QStringLiteral("quit"));
    });
    probe.start();
    peer.send(QStringLiteral("offers alice@localhost/KV 1000"));
    ASSERT_TRUE(waitUntil([&] { return seen.taken && questionsOpen() == 0; }, 180000))
        << answers(peer, refused) << " refused; " << statusText().toStdString();
    probe.stop();
    EXPECT_EQ(seen.questions, 1);
    EXPECT_EQ(seen.jobs, 1);
    EXPECT_EQ(seen.refusedAnswers, 1000);
    EXPECT_EQ(answers(peer, QStringLiteral("accepted")), 0);
    EXPECT_EQ(m_mostFileQuestions, 1);
    EXPECT_LE(m_mostTransferJobs, XmppFileTransfer::kMaxOffersWaiting);
    // The window said it on its status bar too.
    EXPECT_TRUE(seen.status.endsWith(QStringLiteral(" (peer)")) &&
                (seen.status.contains(LangStr(941, QStringLiteral("busy with another transfer"))) ||
                 seen.status.contains(LangStr(944, QStringLiteral("too many offers")))))
        << seen.status.toStdString();
    // The sender left: its offer ended and the question closed.
    EXPECT_TRUE(waitUntil([&] { return statusText().contains(LangStr(943, QStringLiteral("cancelled by the sender"))); }))
        << statusText().toStdString();
    EXPECT_EQ(ft->jobCount(), 0);
  }

  // An offer nobody answers ends after the offer time; the sender hears it.
  ft->setOfferTimeout(2000);
  m_mostFileQuestions = 0;
  Peer peer(m_server, QStringLiteral("peer"), QStringLiteral("peerpass"));
  ASSERT_TRUE(peer.ready());
  peer.send(QStringLiteral("offers alice@localhost/KV 1"));
  ASSERT_TRUE(waitUntil([&] { return answers(peer, refused) == 1; }, 30000)) << statusText().toStdString();
  EXPECT_EQ(answers(peer, forbidden), 1);
  EXPECT_EQ(m_mostFileQuestions, 1);
  EXPECT_TRUE(waitUntil([&] { return questionsOpen() == 0; }));
  EXPECT_TRUE(waitUntil([&] { return statusText().contains(LangStr(942, QStringLiteral("no answer"))); }))
      << statusText().toStdString();
  EXPECT_EQ(ft->jobCount(), 0);
  EXPECT_TRUE(QDir(m_app->path() + QStringLiteral("FILES/peer")).isEmpty());
}

#include "chat_window_test.moc"
