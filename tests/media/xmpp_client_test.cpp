// The chat connection against a real prosody on loopback: registration,
// a name already taken, a wrong password, the room (join with the MUC
// element, echo and history), private messages in UTF-8, and TLS whenever
// the server offers it, with the certificate checked.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "media/chat/xmpp_client.h"
#include "support/https_fixture.h"
#include "support/prosody_fixture.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

struct Received {
  QString user, domain, resource, text;
  ChatMessageType type;
};

class Session {
 public:
  Session() {
    QObject::connect(&client, &XmppClient::loggedIn, [this] { loggedIn = true; });
    QObject::connect(&client, &XmppClient::loginFailed, [this](ChatLoginFailure f, const QString& m) {
      failure = f;
      failureText = m;
      failed = true;
    });
    QObject::connect(&client, &XmppClient::messageIn,
                     [this](const QString& u, const QString& d, const QString& r, ChatMessageType t, const QString& x) {
                       messages.push_back({u, d, r, x, t});
                     });
    QObject::connect(&client, &XmppClient::presence,
                     [this](const QString& u, const QString&, const QString& r, bool available) {
                       if (available) online << u + QLatin1Char('/') + r;
                     });
  }
  bool logIn(const ProsodyFixture& server, const QString& user, const QString& pass, bool reg = false,
             const QString& ca = {}) {
    ChatLoginOptions o;
    o.host = server.domain();
    o.port = server.port();
    o.user = user;
    o.password = pass;
    o.registerFirst = reg;
    o.caFile = ca;
    client.start(o);
    waitUntil([&] { return loggedIn || failed; }, 20000);
    return loggedIn;
  }
  bool hasText(const QString& part) const {
    for (const auto& m : messages)
      if (m.text.contains(part)) return true;
    return false;
  }

  XmppClient client;
  bool loggedIn = false, failed = false;
  ChatLoginFailure failure = ChatLoginFailure::Other;
  QString failureText;
  std::vector<Received> messages;
  QStringList online;
};

}  // namespace

TEST(XmppClientTest, RegistersThenNameTakenAndWrongPasswordAreTold) {
  ProsodyFixture server;
  ASSERT_TRUE(server.running()) << server.log().toStdString();
  Session a;
  ASSERT_TRUE(a.logIn(server, QStringLiteral("user250317142305"), QStringLiteral("Secret_pass1"), true))
      << a.failureText.toStdString() << server.log().toStdString();
  EXPECT_TRUE(a.client.isConnected());
  EXPECT_TRUE(server.hasUser(QStringLiteral("user250317142305")));

  Session taken;
  EXPECT_FALSE(taken.logIn(server, QStringLiteral("user250317142305"), QStringLiteral("other"), true));
  EXPECT_EQ(taken.failure, ChatLoginFailure::NameTaken);
  EXPECT_EQ(taken.failureText, QStringLiteral("600: XMPP protocol error(409)(conflict)."));

  Session wrong;
  EXPECT_FALSE(wrong.logIn(server, QStringLiteral("user250317142305"), QStringLiteral("wrong")));
  EXPECT_EQ(wrong.failure, ChatLoginFailure::BadPassword);
  EXPECT_EQ(wrong.failureText, QStringLiteral("607: SASL authentication failed."));

  // A clean end is status 0.
  QSignalSpy ended(&a.client, &XmppClient::disconnected);
  a.client.disconnectFromServer();
  ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
  EXPECT_EQ(ended.at(0).at(0).toInt(), 0);
  EXPECT_FALSE(a.client.isConnected());
}

TEST(XmppClientTest, RoomJoinEchoHistoryAndPrivateTextInUtf8) {
  ProsodyFixture server({QStringLiteral("anna"), QStringLiteral("boris")});
  ASSERT_TRUE(server.running()) << server.log().toStdString();
  ASSERT_TRUE(server.addUser(QStringLiteral("anna"), QStringLiteral("pa")));
  ASSERT_TRUE(server.addUser(QStringLiteral("boris"), QStringLiteral("pb")));
  Session anna;
  ASSERT_TRUE(anna.logIn(server, QStringLiteral("anna"), QStringLiteral("pa"))) << anna.failureText.toStdString();
  anna.client.joinRoom(server.room(), QStringLiteral("anna"));
  const QString room = QStringLiteral("Привет, комната — ёжик ✓");
  anna.client.sendMessage(server.room(), ChatMessageType::GroupChat, room);
  // The join was accepted: the room echoes the message to its sender.
  ASSERT_TRUE(waitUntil([&] { return anna.hasText(room); })) << server.log().toStdString();
  EXPECT_EQ(anna.messages.back().type, ChatMessageType::GroupChat);
  EXPECT_EQ(anna.messages.back().user, QStringLiteral("kv"));
  EXPECT_EQ(anna.messages.back().resource, QStringLiteral("anna"));

  Session boris;
  ASSERT_TRUE(boris.logIn(server, QStringLiteral("boris"), QStringLiteral("pb")));
  // The roster group shows anna online to boris.
  ASSERT_TRUE(waitUntil([&] { return boris.online.contains(QStringLiteral("anna/KV")); })) << boris.online.join(' ').toStdString();
  boris.client.joinRoom(server.room(), QStringLiteral("boris"));
  // A newcomer gets the room's history.
  ASSERT_TRUE(waitUntil([&] { return boris.hasText(room); }));

  const QString priv = QStringLiteral("RED#Личное сообщение #2");
  boris.client.sendMessage(QStringLiteral("anna@localhost"), ChatMessageType::Chat, priv);
  ASSERT_TRUE(waitUntil([&] { return anna.hasText(priv); }));
  EXPECT_EQ(anna.messages.back().type, ChatMessageType::Chat);
  EXPECT_EQ(anna.messages.back().user, QStringLiteral("boris"));
  EXPECT_EQ(anna.messages.back().resource, QStringLiteral("KV"));
  EXPECT_EQ(anna.messages.back().text, priv);
}

// A room that refuses the join (a server that has just started may not have
// its rooms up yet) is asked again, a few times and a little later each
// time, then left alone.
TEST(XmppClientTest, ARefusedRoomJoinIsAskedAgainAFewTimes) {
  ProsodyFixture server({QStringLiteral("anna")});
  ASSERT_TRUE(server.running()) << server.log().toStdString();
  ASSERT_TRUE(server.addUser(QStringLiteral("anna"), QStringLiteral("pa")));
  Session anna;
  int refusals = 0;
  QObject::connect(&anna.client, &XmppClient::errorReceived, [&refusals](int, const QString&) { ++refusals; });
  ASSERT_TRUE(anna.logIn(server, QStringLiteral("anna"), QStringLiteral("pa"))) << anna.failureText.toStdString();
  anna.client.joinRoom(QStringLiteral("kv@nowhere.localhost"), QStringLiteral("anna"));
  ASSERT_TRUE(waitUntil([&] { return refusals == 6; }, 20000)) << refusals;
  // The last answer came after the last try: no further join goes out.
  EXPECT_FALSE(waitUntil([&] { return refusals > 6; }, 3500)) << refusals;
  EXPECT_TRUE(anna.client.isConnected());
}

TEST(XmppClientTest, UsesTlsWhenOfferedAndRefusesAnUntrustedCertificate) {
  ProsodyFixture server({}, true);
  ASSERT_TRUE(server.running()) << server.log().toStdString();
  ASSERT_TRUE(server.addUser(QStringLiteral("carol"), QStringLiteral("pc")));
  Session trusted;
  ASSERT_TRUE(trusted.logIn(server, QStringLiteral("carol"), QStringLiteral("pc"), false, testPki().caFile))
      << trusted.failureText.toStdString() << server.log().toStdString();
  EXPECT_TRUE(trusted.client.isEncrypted());
  trusted.client.disconnectFromServer();

  // Without the test CA the certificate does not check out: no log-in, so
  // the password never went to an unknown server.
  Session untrusted;
  EXPECT_FALSE(untrusted.logIn(server, QStringLiteral("carol"), QStringLiteral("pc")));
  EXPECT_TRUE(untrusted.failed);
  EXPECT_FALSE(untrusted.client.isEncrypted());
}

TEST(XmppClientTest, PlainLogInWhereNoTlsIsOffered) {
  ProsodyFixture server;
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(server.addUser(QStringLiteral("dave"), QStringLiteral("pd")));
  Session s;
  ASSERT_TRUE(s.logIn(server, QStringLiteral("dave"), QStringLiteral("pd"))) << s.failureText.toStdString();
  EXPECT_FALSE(s.client.isEncrypted());
}

// A lost server is an unclean end: shut down (the stream closes) or frozen
// (nothing closes, nothing answers; the keep-alive finds it). A quiet but
// live server keeps the session: its answers to the pings count.
TEST(XmppClientTest, ALostServerEndsTheSessionUncleanlyAndAQuietOneDoesNot) {
  ProsodyFixture server;
  ASSERT_TRUE(server.running()) << server.log().toStdString();
  ASSERT_TRUE(server.addUser(QStringLiteral("erin"), QStringLiteral("pe")));
  // Long enough for a loaded machine's server to answer a log-in step or a
  // ping in time; the quiet spell below outlasts it twice.
  const int answerMs = scaledTimeout(1500);
  const auto options = [&] {
    ChatLoginOptions o;
    o.host = server.domain();
    o.port = server.port();
    o.user = QStringLiteral("erin");
    o.password = QStringLiteral("pe");
    o.keepAliveMs = 100;
    o.answerTimeoutMs = answerMs;
    return o;
  };
  Session s;
  QSignalSpy ended(&s.client, &XmppClient::disconnected);
  s.client.start(options());
  ASSERT_TRUE(waitUntil([&] { return s.loggedIn || s.failed; }, 20000)) << s.failureText.toStdString();
  ASSERT_TRUE(s.loggedIn) << s.failureText.toStdString();
  // Several keep-alive rounds of silence from this side: the session stays.
  QElapsedTimer quiet;
  quiet.start();
  waitUntil([&] { return ended.count() > 0 || quiet.elapsed() > 2 * answerMs + 500; }, 20000);
  EXPECT_EQ(ended.count(), 0) << ended.value(0).value(1).toString().toStdString();
  EXPECT_TRUE(s.client.isConnected());

  // Frozen: found out by its silence.
  server.pause();
  ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, 20000));
  EXPECT_NE(ended.at(0).at(0).toInt(), 0);
  EXPECT_TRUE(ended.at(0).at(1).toString().contains(QStringLiteral("did not answer"))) << ended.at(0).at(1).toString().toStdString();
  EXPECT_FALSE(s.client.isConnected());
  // A log-in against the frozen server (its port still takes connections)
  // fails on the same silence instead of waiting for ever.
  s.loggedIn = s.failed = false;
  s.client.start(options());
  ASSERT_TRUE(waitUntil([&] { return s.loggedIn || s.failed; }, 20000));
  EXPECT_TRUE(s.failed);
  EXPECT_EQ(s.failure, ChatLoginFailure::Other);
  EXPECT_TRUE(s.failureText.contains(QStringLiteral("did not answer"))) << s.failureText.toStdString();

  // Back, then shut down under a live session.
  server.resume();
  s.loggedIn = s.failed = false;
  s.client.start(options());
  ASSERT_TRUE(waitUntil([&] { return s.loggedIn || s.failed; }, 20000));
  ASSERT_TRUE(s.loggedIn) << s.failureText.toStdString();
  server.stop();
  ASSERT_TRUE(waitUntil([&] { return ended.count() == 2; }, 20000));
  EXPECT_NE(ended.at(1).at(0).toInt(), 0);
  EXPECT_FALSE(s.client.isConnected());
  // Nothing listens: the next log-in fails at once.
  s.loggedIn = s.failed = false;
  s.client.start(options());
  ASSERT_TRUE(waitUntil([&] { return s.loggedIn || s.failed; }, 20000));
  EXPECT_TRUE(s.failed);
  // Started again on the same port, the same account logs in.
  ASSERT_TRUE(server.start()) << server.log().toStdString();
  s.loggedIn = s.failed = false;
  s.client.start(options());
  ASSERT_TRUE(waitUntil([&] { return s.loggedIn || s.failed; }, 20000));
  EXPECT_TRUE(s.loggedIn) << s.failureText.toStdString();
}
