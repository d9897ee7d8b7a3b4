// File transfers in the running program against prosody on loopback, as
// its user sees them: the boxes that ask and tell (one at a time), the
// progress panel and the status line at the end of a transfer, and the
// lines of a transfer that one side stopped; offers the program refuses
// unasked, a refusal's reason on the sender's line, and a disk that fills
// while a file arrives. The other user is a second
// copy of the program's transfer layer in this process (its own
// connection and folder), or an independent client (slixmpp) for what no
// copy would send. Real clicks on the window the program builds.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

#include "app/app_session.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/outside_names.h"
#include "media/chat/file_transfer.h"
#include "media/chat/game_exchange.h"
#include "media/chat/xmpp_client.h"
#include "support/https_fixture.h"
#include "support/ports.h"
#include "support/prosody_fixture.h"
#include "support/small_disk.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "support/xmpp_peer_process.h"
#include "ui/chat/xmpp_unit.h"
#include "ui/main_form.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

// The other user: a connection with the program's file transfers and no
// window, which takes every file offered into its folder when told to.
struct OtherCopy {
  explicit OtherCopy(const QString& dir) : folder(dir) {
    XmppFileTransfer* ft = client.transfers();
    QObject::connect(ft, &XmppFileTransfer::offered, [this, ft](const FileOffer& o) {
      offered << o.sid;
      if (takeOffers) ft->accept(o.sid, folder + "/." + o.name + ".part", folder + "/" + o.name);
    });
    // A file offered again in band after its SOCKS5 path failed goes on
    // under the new id.
    QObject::connect(ft, &XmppFileTransfer::renamed, [this](const QString& from, const QString& to) {
      offered.replaceInStrings(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(from) + QStringLiteral("$")), to);
    });
    QObject::connect(ft, &XmppFileTransfer::progress,
                     [this](const QString&, int, const QString&, qint64 b, qint64) { bytes = b; });
    QObject::connect(ft, &XmppFileTransfer::finished,
                     [this](const QString&, int, const QString& name, bool ok, const QString&) {
                       ended << name + (ok ? "/ok" : "/failed");
                     });
    QObject::connect(&client, &XmppClient::messageIn,
                     [this](const QString&, const QString&, const QString&, ChatMessageType t, const QString& x) {
                       if (t == ChatMessageType::Headline) headlines << x;
                     });
  }
  // In band only, in small blocks: a large file moves slowly enough to be
  // stopped on its way.
  bool logIn(const ProsodyFixture& server, const QString& user) {
    ChatLoginOptions o;
    o.host = server.domain();
    o.port = server.port();
    o.user = user;
    o.password = QStringLiteral("pw");
    o.blockSize = 4096;
    bool in = false;
    QObject::connect(&client, &XmppClient::loggedIn, [&in] { in = true; });
    client.start(o);
    return waitUntil([&] { return in; }, 20000);
  }
  QString folder;
  bool takeOffers = true;
  qint64 bytes = 0;
  QStringList offered, ended, headlines;
  // Last: it goes first, while what its signals reach is still there.
  XmppClient client;
};

// A sparse file of size bytes.
void makeSparse(const QString& path, qint64 size) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_TRUE(f.resize(size));
}

class ChatTransferWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.running()) << m_server.log().toStdString();
    for (const char* u : {"alice", "bob", "peer"}) ASSERT_TRUE(m_server.addUser(QLatin1String(u), QStringLiteral("pw")));
    qunsetenv("KV_NO_MODAL");  // the boxes are read and answered here
    m_watch.setInterval(50);
    QObject::connect(&m_watch, &QTimer::timeout, [this] { watchBoxes(); });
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
    // No proxy answers: the window's files go in band, slowly enough to be
    // stopped.
    ini.WriteInteger(kSettings, QStringLiteral("XMPPProxyPort"), m_noProxy.port());
    ini.WriteString(kSettings, QStringLiteral("XMPPLogin"), QStringLiteral("alice"));
    ini.WriteString(kSettings, QStringLiteral("XMPPPass"), QString::fromLatin1(QByteArray("pw").toBase64()));
    ini.WriteBool(kSettings, QStringLiteral("chkXMPPSavePass"), true);
    ini.WriteBool(kSettings, QStringLiteral("chkXMPPLoginStart"), true);
    ini.UpdateFile();
  }
  void TearDown() override {
    m_watch.stop();
    qputenv("KV_NO_MODAL", "1");
    m_session.reset();
    m_app.reset();
  }

  // Each visible box is recorded once and answered as answerFor says;
  // NoButton leaves it open (the user has not answered yet).
  void watchBoxes() {
    if (m_probe) m_probe();
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Any other window that asks (an error window) is no part of these
      // transfers: it is recorded and closed.
      if (auto* dlg = qobject_cast<QDialog*>(w); dlg && dlg->isVisible() && !qobject_cast<QMessageBox*>(w) &&
                                                 !qobject_cast<QFileDialog*>(w)) {
        QStringList texts;
        for (auto* edit : dlg->findChildren<QPlainTextEdit*>()) texts << edit->toPlainText();
        m_boxes << dlg->objectName() + QLatin1Char('|') + texts.join(QLatin1Char(' '));
        dlg->reject();
        continue;
      }
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      ++open;
      if (!box->property("kvSeen").toBool()) {
        box->setProperty("kvSeen", true);
        m_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
      }
      QMessageBox::StandardButton answer = answerFor(box->windowTitle());
      if (answer == QMessageBox::NoButton) {
        // A notice held for longer than any step here takes is let go, so
        // that the test fails rather than waiting inside its loop.
        if (!m_held.isValid()) m_held.start();
        if (!m_held.hasExpired(scaledTimeout(30000))) continue;
        ADD_FAILURE() << "a notice was held too long: " << box->text().toStdString();
        m_holdNotice = false;
        if (m_fileAnswer == QMessageBox::NoButton) m_fileAnswer = QMessageBox::No;
        answer = QMessageBox::No;
      } else {
        m_held.invalidate();
      }
      if (QAbstractButton* b = box->button(answer))
        QTest::mouseClick(b, Qt::LeftButton);
      else
        box->accept();
    }
    m_mostBoxes = std::max(m_mostBoxes, open);
    // Boxes piled on one another are closed, so that a program that piles
    // them fails the test rather than holding it in nested loops.
    if (open > 1)
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(QMessageBox::No);
  }
  QMessageBox::StandardButton answerFor(const QString& title) const {
    if (title == receivedTitle()) return m_holdNotice ? QMessageBox::NoButton : QMessageBox::No;
    if (title.startsWith(LangStr(50, QStringLiteral("File from")))) return m_fileAnswer;
    return QMessageBox::No;
  }
  static QString receivedTitle() { return LangStr(35, QStringLiteral("File successfully received")); }
  // Whether a box whose title starts so (and whose text holds part) is open.
  bool boxOpen(const QString& titleStart, const QString& part = QString()) const {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() &&
                                                     box->windowTitle().startsWith(titleStart) && box->text().contains(part))
        return true;
    return false;
  }

  // The user's language is Russian (data/LANG/Russian.ini); before start().
  void useRussian() {
    m_app->writeFile(QStringLiteral("LANG/Russian.ini"), readSourceFile(QStringLiteral("data/LANG/Russian.ini")));
    IniFile ini(m_app->path() + QStringLiteral("CFG/Default.ini"));
    ini.WriteString(kSettings, QStringLiteral("CurLang"), QStringLiteral("Russian.ini"));
    ini.UpdateFile();
  }
  // The lines of the chat's file under LOG.
  QStringList chatLog() const {
    return QString::fromUtf8(readFile(m_app->path() + QStringLiteral("LOG/chat.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // The files under FILES, hidden ones included.
  QStringList receivedFiles() const {
    QStringList out;
    const QString root = m_app->path() + QStringLiteral("FILES");
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
  }

  TMainForm& start() {
    AbortFlag = false;
    XMPPTransferWait = false;
    AllowHttpTransfers();
    m_session = std::make_unique<AppSession>();
    m_session->start();
    TMainForm& f = m_session->form();
    EXPECT_TRUE(waitUntil([&] {
      return f.chat()->client() && f.chat()->client()->isConnected() && f.chat()->allRow() != nullptr;
    }, 20000)) << statusText().toStdString();
    return f;
  }
  template <typename T>
  T* named(const char* name) {
    return FindNamedAs<T>(&m_session->form(), QLatin1String(name));
  }
  QString statusText() { return m_session ? named<QWidget>("stsbrText")->property("text").toString() : QString(); }
  QString log() { return named<QPlainTextEdit>("mmoLog")->toPlainText(); }
  QString infoTitle() { return named<QLabel>("lblInfo")->text(); }
  QTreeWidgetItem* rosterRow(const QString& caption) {
    auto* lv = named<QTreeWidget>("lvXMPPRoster");
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (lv->topLevelItem(i)->text(0) == caption) return lv->topLevelItem(i);
    return nullptr;
  }
  // The roster menu's "send file" to user, with path typed into the file
  // dialog and its Open button clicked.
  void sendFileFromRoster(TMainForm& f, const QString& user, const QString& path) {
    ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOnline")));
    auto* roster = named<QTreeWidget>("lvXMPPRoster");
    ASSERT_TRUE(waitUntil([&] { return rosterRow(user) != nullptr; }, 20000));
    clickRow(roster, roster->indexOfTopLevelItem(rosterRow(user)));
    const QPoint at = roster->visualItemRect(rosterRow(user)).center();
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, roster->viewport()->mapToGlobal(at));
    roster->setFocus();
    QApplication::sendEvent(roster->viewport(), &e);
    auto* menu = named<QMenu>("pmXMPP");
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    bool typed = false;
    QTimer typer;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&typer, &QTimer::timeout, [&] {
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
      if (typed) typer.stop();
    });
    typer.start(50);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(named<QAction>("mnuXMPPSendFile")).center());
    EXPECT_TRUE(waitUntil([&] { return typed && !typer.isActive(); }));
  }
  static QString notDone(const QString& name, int rest, const QString& restText) {
    return LangStr(41, QStringLiteral("File \"%S%\" was not")).replace(QStringLiteral("%S%"), name) + QLatin1Char(' ') +
           LangStr(rest, restText);
  }
  static QString stoppedByYou() { return LangStr(1007, QStringLiteral("you stopped the transfer")); }

  ScopedTestCa m_ca;
  HttpsFixture m_web;
  ProsodyFixture m_server{{QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("peer")}};
  ClosedLoopbackPort m_noProxy;
  std::unique_ptr<TempAppDir> m_app;
  std::unique_ptr<AppSession> m_session;
  QTemporaryDir m_otherDir;
  QTimer m_watch;
  QStringList m_boxes;
  bool m_holdNotice = false;  // the "received" box stays open until cleared
  // The answer to a file's question (NoButton: not answered yet).
  QMessageBox::StandardButton m_fileAnswer = QMessageBox::Yes;
  // Runs on each look at the boxes: while a box is open the test body
  // waits inside its loop, so what happens meanwhile is done from here.
  std::function<void()> m_probe;
  QElapsedTimer m_held;  // since a notice has been held open
  int m_mostBoxes = 0;        // boxes open at once, at most
};

}  // namespace

// A file arrives and its "received" notice stays open; meanwhile the same
// user offers a second file, and later games. No question opens on top of
// the notice: once it is answered, the file's question comes (and the file
// arrives), and the games' question after the next notice. An offer that
// waits past the offer time ends unasked, with its line.
TEST_F(ChatTransferWindowTest, AnOfferWaitsUntilTheReceivedNoticeIsAnswered) {
  TMainForm& f = start();
  if (HasFatalFailure()) return;
  OtherCopy bob(m_otherDir.path());
  ASSERT_TRUE(bob.logIn(m_server, QStringLiteral("bob")));
  int headlinesIn = 0;
  QObject context;  // the count ends with the test
  QObject::connect(f.chat()->client(), &XmppClient::messageIn, &context,
                   [&](const QString&, const QString&, const QString&, ChatMessageType t, const QString&) {
                     headlinesIn += t == ChatMessageType::Headline;
                   });
  const QByteArray a = randomBytes(30000), b = randomBytes(40000);
  for (const char* name : {"a.txt", "c.txt"}) writeFile(m_otherDir.path() + "/" + name, a);
  writeFile(m_otherDir.path() + "/b.txt", b);
  const QString alice = QStringLiteral("alice@localhost/KV");
  const QString fileTitle = LangStr(50, QStringLiteral("File from")) + QStringLiteral(" bob");
  const QString gameTitle = LangStr(55, QStringLiteral("Game transfer request from")) + QStringLiteral(" bob");

  // While a.txt's notice is open, b.txt is offered; once the window has
  // announced it on the panel, the notice is answered.
  bool offered = false, released = false, askedUnderNotice = true;
  m_probe = [&] {
    if (!offered && boxOpen(receivedTitle(), QStringLiteral("a.txt"))) {
      offered = true;
      bob.client.transfers()->sendFile(alice, m_otherDir.path() + "/b.txt");
    } else if (offered && !released && log().contains(QStringLiteral("b.txt"))) {
      released = true;
      askedUnderNotice = boxOpen(fileTitle);
      m_holdNotice = false;
    }
  };
  m_holdNotice = true;
  ASSERT_FALSE(bob.client.transfers()->sendFile(alice, m_otherDir.path() + "/a.txt").isEmpty());
  const auto noticeAnswered = [&](const char* name) {
    return m_boxes.filter(QStringLiteral("\"%1\" ").arg(QLatin1String(name))).size() == 1 && !boxOpen(receivedTitle());
  };
  ASSERT_TRUE(waitUntil([&] { return noticeAnswered("b.txt"); }, 60000)) << m_boxes.join('\n').toStdString();
  EXPECT_TRUE(released);
  EXPECT_FALSE(askedUnderNotice);
  EXPECT_EQ(m_mostBoxes, 1) << m_boxes.join('\n').toStdString();
  EXPECT_EQ(readFile(m_app->path() + "FILES/bob/a.txt"), a);
  EXPECT_EQ(readFile(m_app->path() + "FILES/bob/b.txt"), b);
  EXPECT_EQ(m_boxes.filter(fileTitle + QLatin1Char('|')).size(), 2);

  // Games offered while c.txt's notice is open: asked once it is answered
  // (No here: bob hears "3").
  const int headlinesBefore = headlinesIn;
  int ticksAfter = -1;
  bool gameUnderNotice = true;
  released = false;
  m_probe = [&] {
    if (ticksAfter < 0 && boxOpen(receivedTitle(), QStringLiteral("c.txt"))) {
      ticksAfter = 0;
      bob.client.sendMessage(QStringLiteral("alice@localhost"), ChatMessageType::Headline, QStringLiteral("1#1|Contra"));
    } else if (ticksAfter >= 0 && !released && headlinesIn > headlinesBefore && ++ticksAfter >= 5) {
      // The offer's queued turn has come and gone some looks ago.
      released = true;
      gameUnderNotice = boxOpen(gameTitle);
      m_holdNotice = false;
    }
  };
  m_holdNotice = true;
  ASSERT_FALSE(bob.client.transfers()->sendFile(alice, m_otherDir.path() + "/c.txt").isEmpty());
  ASSERT_TRUE(waitUntil([&] { return bob.headlines.contains(QStringLiteral("3")) && noticeAnswered("c.txt"); }, 60000))
      << m_boxes.join('\n').toStdString();
  EXPECT_TRUE(released);
  EXPECT_FALSE(gameUnderNotice);
  EXPECT_EQ(m_boxes.filter(gameTitle + QLatin1Char('|')).size(), 1) << m_boxes.join('\n').toStdString() << log().toStdString();
  EXPECT_EQ(m_mostBoxes, 1) << m_boxes.join('\n').toStdString();
  EXPECT_EQ(readFile(m_app->path() + "FILES/bob/c.txt"), a);

  // An offer that waits longer than the offer time ends unasked, with its
  // line, and its sender hears it.
  f.chat()->client()->transfers()->setOfferTimeout(2000);
  for (const char* name : {"d.txt", "e.txt"}) writeFile(m_otherDir.path() + "/" + name, a);
  const QString unanswered = notDone(QStringLiteral("e.txt"), 39, QStringLiteral("received")) + QStringLiteral(": ") +
                             LangStr(942, QStringLiteral("no answer")) + QStringLiteral(" (bob)");
  offered = released = false;
  m_probe = [&] {
    if (!offered && boxOpen(receivedTitle(), QStringLiteral("d.txt"))) {
      offered = true;
      bob.client.transfers()->sendFile(alice, m_otherDir.path() + "/e.txt");
    } else if (offered && !released && statusText() == unanswered) {
      released = true;
      m_holdNotice = false;
    }
  };
  m_holdNotice = true;
  ASSERT_FALSE(bob.client.transfers()->sendFile(alice, m_otherDir.path() + "/d.txt").isEmpty());
  ASSERT_TRUE(waitUntil([&] { return noticeAnswered("d.txt") && bob.ended.contains("e.txt/failed"); }, 60000))
      << m_boxes.join('\n').toStdString() << statusText().toStdString();
  EXPECT_TRUE(released);
  EXPECT_TRUE(m_boxes.filter(QStringLiteral("e.txt")).isEmpty()) << m_boxes.join('\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(m_app->path() + "FILES/bob/e.txt"));
  EXPECT_EQ(m_mostBoxes, 1);
  m_probe = nullptr;
}

// A peer whose file is arriving offers a second file under the same stream
// id, which is refused, and then the first arrives whole: the panel and the
// status line end with the file's arrival, not the refusal before it.
TEST_F(ChatTransferWindowTest, AfterARefusalDuringAReceptionThePanelAndStatusLineEndWithTheOutcome) {
  TMainForm& f = start();
  if (HasFatalFailure()) return;
  XmppPeerProcess peer(m_server, QStringLiteral("peer"));
  ASSERT_TRUE(peer.ready());
  const int size = 400000;
  peer.send(QStringLiteral("dupfile alice@localhost/KV first.bin %1 ibb").arg(size));
  ASSERT_TRUE(waitUntil([&] { return peer.has(QStringLiteral("event"), QStringLiteral("sent")) || peer.gone(); }, 60000));
  ASSERT_TRUE(waitUntil([&] {
    return m_boxes.filter(receivedTitle() + QLatin1Char('|')).size() == 1 && !boxOpen(receivedTitle()) &&
           !f.chat()->exchange()->transferring();
  }, 30000)) << m_boxes.join('\n').toStdString();
  QByteArray expected(size, '\0');
  for (int i = 0; i < size; ++i) expected[i] = static_cast<char>(i % 251);
  EXPECT_EQ(readFile(m_app->path() + "FILES/peer/first.bin"), expected);
  // The refusal is on the log, the outcome after it.
  const QString refusal = notDone(QStringLiteral("second.bin"), 39, QStringLiteral("received"));
  EXPECT_TRUE(log().contains(refusal)) << log().toStdString();
  const QString done =
      LangStr(37, QStringLiteral("File \"%S%\" successfully received")).replace(QStringLiteral("%S%"), QStringLiteral("first.bin"));
  EXPECT_EQ(infoTitle(), done);
  EXPECT_EQ(statusText(), done);
  EXPECT_TRUE(log().split(QLatin1Char('\n')).first().endsWith(done)) << log().toStdString();
}

// The window's user stops his own send; the other copy stops its send to
// the window; the window's user stops a file arriving. Each side's line
// says who stopped it (the other copy hears it as "5#" + the stream id).
// A new send after the stopped one shows itself on the panel and the
// status line from its start.
TEST_F(ChatTransferWindowTest, AStoppedTransferSaysWhoStoppedItAndANewSendShowsItself) {
  TMainForm& f = start();
  if (HasFatalFailure()) return;
  OtherCopy bob(m_otherDir.path());
  ASSERT_TRUE(bob.logIn(m_server, QStringLiteral("bob")));
  auto* stop = named<QAbstractButton>("btnStop");
  const QString big = m_app->path() + QStringLiteral("big.bin");
  makeSparse(big, qint64(512) << 20);
  if (HasFatalFailure()) return;

  {
    SCOPED_TRACE("the window's user stops his send");
    sendFileFromRoster(f, QStringLiteral("bob"), big);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return bob.bytes > 0; }, 60000)) << log().toStdString();
    ASSERT_TRUE(stop->isVisible());
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !f.chat()->exchange()->transferring(); }, 20000));
    const QString line = notDone(QStringLiteral("big.bin"), 1006, QStringLiteral("sent")) + QStringLiteral(": ") + stoppedByYou();
    EXPECT_TRUE(waitUntil([&] { return statusText() == line; })) << statusText().toStdString();
    EXPECT_TRUE(log().contains(line)) << log().toStdString();
    ASSERT_FALSE(bob.offered.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return bob.headlines.contains(QStringLiteral("5#") + bob.offered.last()); }))
        << bob.headlines.join(',').toStdString();
    EXPECT_TRUE(waitUntil([&] { return bob.ended.contains(QStringLiteral("big.bin/failed")); }));
  }
  {
    SCOPED_TRACE("a new send shows itself while it waits for its answer");
    bob.takeOffers = false;
    const QString notes = m_app->path() + QStringLiteral("notes.txt");
    writeFile(notes, randomBytes(1000));
    const int offers = bob.offered.size();
    sendFileFromRoster(f, QStringLiteral("bob"), notes);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return bob.offered.size() > offers; }, 20000));
    const QString line = LangStr(240, QStringLiteral("Transfer file \"%S1%\" for %S2%"))
                             .replace(QStringLiteral("%S1%"), notes)
                             .replace(QStringLiteral("%S2%"), QStringLiteral("bob"));
    EXPECT_EQ(statusText(), line);
    EXPECT_TRUE(log().contains(line)) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("big.bin"))) << log().toStdString();
    bob.client.transfers()->decline(bob.offered.last());
    const QString declined = notDone(QStringLiteral("notes.txt"), 1006, QStringLiteral("sent")) + QStringLiteral(": ") +
                             LangStr(800, QStringLiteral("declined"));
    EXPECT_TRUE(waitUntil([&] { return statusText() == declined; })) << statusText().toStdString();
  }
  const QString alice = QStringLiteral("alice@localhost/KV");
  {
    SCOPED_TRACE("the sender stops the file arriving");
    bob.bytes = 0;
    const QString sid = bob.client.transfers()->sendFile(alice, big);
    ASSERT_FALSE(sid.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return f.chat()->exchange()->transferring() && bob.bytes > 0; }, 60000))
        << m_boxes.join('\n').toStdString();
    // What a copy of the program does on its STOP: the word, then the end.
    bob.client.sendMessage(QStringLiteral("alice@localhost"), ChatMessageType::Headline, QStringLiteral("5#") + sid);
    bob.client.transfers()->cancel(sid);
    const QString line = notDone(QStringLiteral("big.bin"), 39, QStringLiteral("received")) + QStringLiteral(": ") +
                         LangStr(1008, QStringLiteral("the sender stopped the transfer")) + QStringLiteral(" (bob)");
    EXPECT_TRUE(waitUntil([&] { return statusText() == line; }, 20000)) << statusText().toStdString();
    EXPECT_TRUE(log().contains(line)) << log().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !f.chat()->exchange()->transferring(); }));
    EXPECT_FALSE(QFileInfo::exists(m_app->path() + "FILES/bob/big.bin"));
  }
  {
    SCOPED_TRACE("the window's user stops the file arriving");
    bob.bytes = 0;
    const QString big2 = m_otherDir.path() + QStringLiteral("/big2.bin");
    makeSparse(big2, qint64(512) << 20);
    const QString sid = bob.client.transfers()->sendFile(alice, big2);
    ASSERT_FALSE(sid.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return f.chat()->exchange()->transferring() && bob.bytes > 0; }, 60000))
        << m_boxes.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return stop->isVisible(); }));
    // While it arrives, the status line names it, not the last file's end.
    const QString receiving = LangStr(42, QStringLiteral("Reception")) + QLatin1Char(' ') +
                              LangStr(44, QStringLiteral("file")) + QStringLiteral(" big2.bin");
    EXPECT_EQ(statusText(), receiving);
    QTest::mouseClick(stop, Qt::LeftButton);
    const QString line = notDone(QStringLiteral("big2.bin"), 39, QStringLiteral("received")) + QStringLiteral(": ") + stoppedByYou();
    EXPECT_TRUE(waitUntil([&] { return statusText() == line; }, 20000)) << statusText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return bob.headlines.contains(QStringLiteral("5#") + sid); }))
        << bob.headlines.join(',').toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_app->path() + "FILES/bob/big2.bin"));
  }
}

namespace {

// The peer's answer to its offer sid (the event's JSON), empty until it came.
QJsonObject peerAnswer(const XmppPeerProcess& peer, const QString& event, const QString& sid) {
  for (const QJsonObject& l : peer.lines())
    if (l.value(QStringLiteral("event")).toString() == event && l.value(QStringLiteral("sid")).toString() == sid) return l;
  return {};
}

// The control words the peer has heard from the window.
int headlinesHeard(const XmppPeerProcess& peer, const QString& body) {
  int n = 0;
  for (const QJsonObject& l : peer.lines())
    n += l.value(QStringLiteral("type")).toString() == QLatin1String("headline") &&
         l.value(QStringLiteral("body")).toString() == body;
  return n;
}

QString oneChar(char32_t c) { return QString::fromUcs4(&c, 1); }

}  // namespace

// A chat user who is no copy of the program offers files and games under
// names and sizes the program cannot take as they are (Russian interface):
// each is refused before anyone is asked, no box opens, nothing is saved,
// the peer hears why (a file's refusal carries the reason, a game offer's
// the word "3#invalid"), and the chat's file under LOG has one line for each,
// with the peer and the reason. The limit of sizes is the 32-bit build's,
// so that a size of 2.4 GB is refused too. After all of them the same peer's
// normal file is asked, taken with a click and arrives whole, and the
// window's own next send ends as sent.
TEST_F(ChatTransferWindowTest, OddNamesAndSizesFromAPeerAreRefusedUnaskedAndWhatFollowsGoesOnAsUsual) {
  useRussian();
  TMainForm& f = start();
  if (HasFatalFailure()) return;
  f.chat()->client()->transfers()->setOfferLimit(XmppFileTransfer::largestOffer(4));
  XmppPeerProcess peer(m_server, QStringLiteral("peer"));
  ASSERT_TRUE(peer.ready());
  // The reasons as data/LANG/Russian.ini words them.
  const QString disguised = QStringLiteral("в имени есть невидимые или управляющие символы"),
                blank = QStringLiteral("имя пустое"), tooLong = QStringLiteral("имя слишком длинное"),
                notNumber = QStringLiteral("размер указан не числом"),
                tooLarge = QStringLiteral("файл больше, чем может принять программа");
  struct Case {
    QString name;
    QJsonValue size;  // the raw text of the file offer's size
    QString reason;
    bool game;        // also offered as a game's name
  };
  // (U+FEFF never reaches the program: a name or a game offer that holds it
  // arrives without it, a plain name that is asked as any other.)
  const QString longName = QString(124, QChar(0x042F)) + QStringLiteral(".bin");  // 252 bytes
  ASSERT_EQ(longName.toUtf8().size(), 252);
  const QList<Case> cases = {
      {longName, "10", tooLong, true},
      {"evil" + oneChar(0x202E) + "gnp.exe", "10", disguised, true},
      {"a" + oneChar(0x200E) + ".bin", "10", disguised, true},
      {"line" + oneChar(0x2028) + "x.bin", "10", disguised, true},
      {"c" + oneChar(0x00AD) + ".bin", "10", disguised, true},
      {"   ", "10", blank, true},
      {oneChar(0x00A0) + oneChar(0x00A0), "10", blank, true},
      {"s1.bin", "99999999999999999999999", tooLarge, false},
      {"s2.bin", "18446744073709551616", tooLarge, false},
      {"s3.bin", "2400000000", tooLarge, false},
      {"s4.bin", "abc", notNumber, false},
      {"s5.bin", "", notNumber, false},
      {"s6.bin", "0x10", notNumber, false},
      {"s7.bin", "1e3", notNumber, false},
      {"s8.bin", "+5", notNumber, false},
      {"s9.bin", " 5", notNumber, false},
      {"s10.bin", "-1", notNumber, false},
  };
  const QString alice = QStringLiteral("alice@localhost/KV");
  const QString games = QStringLiteral("peer хочет поделиться играми: ");
  QStringList expected;  // the chat log's lines, in order, as they end
  int n = 0;
  for (const Case& c : cases) {
    const QString sid = QStringLiteral("odd%1").arg(++n);
    SCOPED_TRACE((sid + QLatin1Char(' ') + c.name.left(20) + QLatin1Char(' ') + c.size.toString()).toStdString());
    const QJsonObject o{{"to", alice}, {"sid", sid}, {"name", c.name}, {"size", c.size}};
    peer.send(QStringLiteral("rawoffer ") + QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(waitUntil([&] { return !peerAnswer(peer, QStringLiteral("rawoffer"), sid).isEmpty(); }, 30000));
    const QJsonObject answer = peerAnswer(peer, QStringLiteral("rawoffer"), sid);
    EXPECT_EQ(answer.value("result").toString(), QStringLiteral("refused:forbidden"));
    EXPECT_EQ(answer.value("text").toString(), c.reason);
    expected << QStringLiteral(": ") + c.reason + QStringLiteral(" (peer)");
    ASSERT_TRUE(waitUntil([&] { return chatLog().size() == expected.size(); }, 20000)) << chatLog().join('\n').toStdString();
    if (!c.game) continue;
    const int heard = headlinesHeard(peer, QStringLiteral("3#invalid"));
    peer.send(QStringLiteral("headline alice@localhost 1#1|") + c.name);
    ASSERT_TRUE(waitUntil([&] { return headlinesHeard(peer, QStringLiteral("3#invalid")) > heard; }, 20000));
    expected << games + c.reason + QStringLiteral(": \"");
    ASSERT_TRUE(waitUntil([&] { return chatLog().size() == expected.size(); }, 20000)) << chatLog().join('\n').toStdString();
  }
  // Nothing was asked or saved, and each refusal is logged once, in order.
  EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
  EXPECT_EQ(receivedFiles(), QStringList{});
  const QStringList logged = chatLog();
  ASSERT_EQ(logged.size(), expected.size()) << logged.join('\n').toStdString();
  for (qsizetype i = 0; i < logged.size(); ++i) {
    EXPECT_TRUE(expected[i].startsWith(games) ? logged[i].contains(expected[i]) : logged[i].endsWith(expected[i]))
        << logged[i].toStdString() << " / " << expected[i].toStdString();
    for (const QChar ch : logged[i]) EXPECT_FALSE(IsDisguisingChar(ch.unicode())) << logged[i].toStdString();
  }

  {
    SCOPED_TRACE("the same peer's normal file is asked, taken with a click and arrives whole");
    const int size = 300000;
    peer.send(QStringLiteral("sendfile %1 ok1 normal.bin %2").arg(alice).arg(size));
    ASSERT_TRUE(waitUntil([&] {
      return m_boxes.filter(receivedTitle() + QLatin1Char('|')).size() == 1 && !boxOpen(receivedTitle()) &&
             !f.chat()->exchange()->transferring();
    }, 60000)) << m_boxes.join('\n').toStdString() << statusText().toStdString();
    EXPECT_EQ(m_boxes.filter(QStringLiteral("Файл от peer|")).size(), 1) << m_boxes.join('\n').toStdString();
    QByteArray whole(size, '\0');
    for (int i = 0; i < size; ++i) whole[i] = static_cast<char>(i % 251);
    EXPECT_EQ(readFile(m_app->path() + "FILES/peer/normal.bin"), whole);
    EXPECT_EQ(receivedFiles(), QStringList{QStringLiteral("peer/normal.bin")});
    EXPECT_EQ(statusText(), QStringLiteral("Файл \"normal.bin\" успешно получен"));
  }
  {
    SCOPED_TRACE("the window's own next send ends as sent");
    OtherCopy bob(m_otherDir.path());
    ASSERT_TRUE(bob.logIn(m_server, QStringLiteral("bob")));
    const QString mine = m_app->path() + QStringLiteral("mine.txt");
    const QByteArray data = randomBytes(20000);
    writeFile(mine, data);
    sendFileFromRoster(f, QStringLiteral("bob"), mine);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return bob.ended.contains(QStringLiteral("mine.txt/ok")); }, 60000)) << log().toStdString();
    EXPECT_TRUE(waitUntil([&] { return statusText() == QStringLiteral("Файл \"mine.txt\" отправлен"); }))
        << statusText().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("остановили"))) << log().toStdString();
    EXPECT_EQ(readFile(m_otherDir.path() + "/mine.txt"), data);
  }
  EXPECT_EQ(chatLog().size(), expected.size()) << chatLog().join('\n').toStdString();
}

// The window as the one who sends, in Russian: the other side refuses its
// file for a reason (the file is larger than that side can take), and the
// panel and the status line say "отклонено" with that reason. And a game
// offer that comes while the user is still asked about a file is declined
// unseen: the peer hears "3#busy", the line (logged once under LOG) says
// the window was busy, never that the user refused it.
TEST_F(ChatTransferWindowTest, ARefusalsReasonReachesTheSenderAndAGameOfferWhileAskedIsBusy) {
  useRussian();
  TMainForm& f = start();
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("the other side refuses the window's file with its reason");
    OtherCopy bob(m_otherDir.path());
    ASSERT_TRUE(bob.logIn(m_server, QStringLiteral("bob")));
    bob.client.transfers()->setOfferLimit(1000);
    const QString big = m_app->path() + QStringLiteral("big.txt");
    writeFile(big, randomBytes(30000));
    sendFileFromRoster(f, QStringLiteral("bob"), big);
    if (HasFatalFailure()) return;
    const QString line = QStringLiteral("Файл \"big.txt\" не отправлен: отклонено: файл больше, чем может принять программа");
    EXPECT_TRUE(waitUntil([&] { return statusText() == line; }, 30000)) << statusText().toStdString();
    EXPECT_TRUE(log().contains(line)) << log().toStdString();
    EXPECT_TRUE(bob.offered.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_otherDir.path() + "/big.txt"));
  }
  {
    SCOPED_TRACE("a game offer while a file's question waits");
    XmppPeerProcess peer(m_server, QStringLiteral("peer"));
    ASSERT_TRUE(peer.ready());
    m_fileAnswer = QMessageBox::NoButton;
    bool offered = false;
    m_probe = [&] {
      if (!offered && boxOpen(QStringLiteral("Файл от peer"))) {
        offered = true;
        peer.send(QStringLiteral("headline alice@localhost 1#1|Contra"));
      } else if (offered && m_fileAnswer == QMessageBox::NoButton && headlinesHeard(peer, QStringLiteral("3#busy")) > 0) {
        m_fileAnswer = QMessageBox::No;
      }
    };
    peer.send(QStringLiteral("offer alice@localhost/KV q1 a.bin 1000"));
    ASSERT_TRUE(waitUntil([&] { return !peerAnswer(peer, QStringLiteral("offer"), QStringLiteral("q1")).isEmpty(); }, 60000))
        << m_boxes.join('\n').toStdString();
    m_probe = nullptr;
    EXPECT_TRUE(offered);
    EXPECT_EQ(headlinesHeard(peer, QStringLiteral("3#busy")), 1);
    EXPECT_EQ(m_boxes.filter(QStringLiteral("Файл от peer|")).size(), 1) << m_boxes.join('\n').toStdString();
    EXPECT_TRUE(m_boxes.filter(QStringLiteral("Запрос на передачу игр")).isEmpty()) << m_boxes.join('\n').toStdString();
    const QString busy = QStringLiteral("peer хочет поделиться играми: идёт другая передача");
    EXPECT_TRUE(log().contains(busy)) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("peer отклонил"))) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("Запрос от peer"))) << log().toStdString();
    EXPECT_EQ(chatLog().filter(busy).size(), 1) << chatLog().join('\n').toStdString();
    EXPECT_TRUE(chatLog().filter(QStringLiteral("отклонил")).isEmpty()) << chatLog().join('\n').toStdString();
  }
}

// A disk that fills while a file arrives (another program takes the rest of
// it): the reception ends at once, the panel and the status line say why,
// no partial file is left, the catalogue can be used again, and once there
// is room the same peer's next file is asked and arrives whole. The child's
// FILES lies on a small disk of its own (its test runs as a child of this
// binary in a mount namespace).
namespace {
const char* kChatWindowDiskEnv = "KV_CHAT_WINDOW_SMALL_DISK";

// Writes one file into folder until its disk is full.
void fillTheDisk(const QString& folder) {
  QFile f(folder + QStringLiteral("/filler"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const QByteArray block(64 * 1024, 'f');
  while (f.write(block) == block.size()) {
  }
}
}  // namespace

TEST_F(ChatTransferWindowTest, SmallDiskChildReceivesMoreThanFits) {
  const QString disk = qEnvironmentVariable(kChatWindowDiskEnv);
  if (disk.isEmpty()) GTEST_SKIP() << "started by the full-disk test only";
  useRussian();
  // The app folder's FILES is the small disk.
  QDir(m_app->path() + QStringLiteral("FILES")).removeRecursively();
  ASSERT_TRUE(QFile::link(disk, m_app->path() + QStringLiteral("FILES")));
  TMainForm& f = start();
  if (HasFatalFailure()) return;
  XmppPeerProcess peer(m_server, QStringLiteral("peer"));
  ASSERT_TRUE(peer.ready());
  auto* catalogue = named<QWidget>("grpGames");
  const QString alice = QStringLiteral("alice@localhost/KV");
  peer.send(QStringLiteral("sendfile %1 big1 big.bin 600000 200000").arg(alice));
  ASSERT_TRUE(waitUntil([&] { return peer.has(QStringLiteral("event"), QStringLiteral("paused")); }, 60000))
      << m_boxes.join('\n').toStdString() << statusText().toStdString();
  EXPECT_FALSE(catalogue->isEnabled());  // while it arrives
  fillTheDisk(disk);
  if (HasFatalFailure()) return;
  peer.send(QStringLiteral("resume big1"));
  const QString line = QStringLiteral("Файл \"big.bin\" не получен: не удалось записать файл: "
                                      "на устройстве не осталось свободного места");
  ASSERT_TRUE(waitUntil([&] { return statusText() == line && !f.chat()->exchange()->transferring(); }, 30000))
      << statusText().toStdString();
  EXPECT_TRUE(log().contains(line)) << log().toStdString();
  // The peer's stream was ended at once, far from its end.
  ASSERT_TRUE(waitUntil([&] { return peer.has(QStringLiteral("event"), QStringLiteral("sendfile-end")); }, 30000));
  for (const QJsonObject& l : peer.lines())
    if (l.value(QStringLiteral("event")).toString() == QLatin1String("sendfile-end")) {
      EXPECT_LT(l.value(QStringLiteral("bytes")).toInt(), 600000);
      EXPECT_FALSE(l.value(QStringLiteral("error")).toString().isEmpty());
    }
  EXPECT_TRUE(waitUntil([&] { return catalogue->isEnabled(); }));
  QFile::remove(disk + QStringLiteral("/filler"));
  EXPECT_EQ(receivedFiles(), QStringList{}) << receivedFiles().join(' ').toStdString();
  EXPECT_TRUE(m_boxes.filter(receivedTitle()).isEmpty()) << m_boxes.join('\n').toStdString();

  // Room again: the next file is asked, taken and arrives whole.
  const int size = 100000;
  peer.send(QStringLiteral("sendfile %1 ok2 small.bin %2").arg(alice).arg(size));
  ASSERT_TRUE(waitUntil([&] {
    return m_boxes.filter(receivedTitle() + QLatin1Char('|')).size() == 1 && !boxOpen(receivedTitle()) &&
           !f.chat()->exchange()->transferring();
  }, 60000)) << m_boxes.join('\n').toStdString() << statusText().toStdString();
  EXPECT_EQ(m_boxes.filter(QStringLiteral("Файл от peer|")).size(), 2) << m_boxes.join('\n').toStdString();
  QByteArray whole(size, '\0');
  for (int i = 0; i < size; ++i) whole[i] = static_cast<char>(i % 251);
  EXPECT_EQ(readFile(disk + QStringLiteral("/peer/small.bin")), whole);
  EXPECT_EQ(receivedFiles(), QStringList{QStringLiteral("peer/small.bin")});
  EXPECT_TRUE(catalogue->isEnabled());
}

TEST_F(ChatTransferWindowTest, ADiskThatFillsDuringAReceptionEndsItAtOnce) {
  QTemporaryDir disk;
  const QString folder = disk.path() + QStringLiteral("/files");
  ASSERT_TRUE(QDir().mkpath(folder));
  const SmallDiskRun run = RunOnSmallDisk(QStringLiteral("ChatTransferWindowTest.SmallDiskChildReceivesMoreThanFits"),
                                          kChatWindowDiskEnv, folder, folder, 1024);
  if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
  EXPECT_TRUE(run.passed()) << run.output.toStdString();
}
