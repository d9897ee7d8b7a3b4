/*
 * Wraps one gloox client as a Qt object on the owner's thread. start() builds a Session that
 * either registers an account in band and then logs in, or logs in directly. A socket notifier
 * calls pump(), whose recv() runs the Session's handlers, and these turn gloox callbacks into
 * signals. Work that would end the client is queued and tagged with the session's generation, so a
 * task left by an earlier session does nothing. A watchdog timer pings a quiet server and drops
 * one that stays silent, and a refused room join is retried a few times.
 */
#include "media/chat/xmpp_client.h"

#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#include "core/lang.h"
#include "media/chat/file_transfer.h"
#include "media/chat/gloox_text.h"

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/connectiontcpbase.h>
#include <gloox/error.h>
#include <gloox/event.h>
#include <gloox/eventhandler.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>
#include <gloox/presence.h>
#include <gloox/presencehandler.h>
#include <gloox/registration.h>
#include <gloox/registrationhandler.h>
#include <gloox/tag.h>
#include <gloox/tlsbase.h>

namespace kv {

namespace {

// The numeric code of a stanza error as the older protocol numbered them.
int legacyCode(const gloox::Error* err) {
  // A missing error object gives code 0, and any condition not listed here gives 500.
  if (!err) return 0;
  switch (err->error()) {
    case gloox::StanzaErrorServiceUnavailable: return 503;
    case gloox::StanzaErrorItemNotFound: return 404;
    case gloox::StanzaErrorForbidden: return 403;
    case gloox::StanzaErrorConflict: return 409;
    case gloox::StanzaErrorNotAuthorized: return 401;
    case gloox::StanzaErrorNotAllowed: return 405;
    case gloox::StanzaErrorBadRequest: return 400;
    default: return 500;
  }
}

// What ended a session, for the user.
QString lostText(gloox::ConnectionError e, bool silent, int silentMs) {
  // Silence outranks the connection error. Seconds are rounded up, so 1500 ms of silence shows as
  // 2 s.
  if (silent) return LangStr(778, QStringLiteral("the server did not answer for %N% s")).replace(QLatin1String("%N%"), QString::number((silentMs + 999) / 1000));
  switch (e) {
    case gloox::ConnStreamError: return LangStr(779, QStringLiteral("the server ended the session"));
    case gloox::ConnStreamClosed: return LangStr(780, QStringLiteral("the server closed the connection"));
    case gloox::ConnIoError: return LangStr(781, QStringLiteral("the connection broke"));
    default: return LangStr(782, QStringLiteral("connection error")) + QLatin1Char(' ') + QString::number(static_cast<int>(e));
  }
}

// Falls back to the sender's full address when there is no error object or it carries no text.
QString errorText(const gloox::Error* err, const gloox::JID& from) {
  const QString text = err ? qs(err->text()) : QString();
  return text.isEmpty() ? qs(from.full()) : text;
}

}  // namespace

// One gloox client and its handlers. gloox calls them from inside recv(),
// that is from XmppClient::pump() on the owner's thread; whatever would end
// the client is queued, since gloox must not be freed inside its own call.
class XmppClient::Session final : public gloox::ConnectionListener,
                                  public gloox::MessageHandler,
                                  public gloox::PresenceHandler,
                                  public gloox::RegistrationHandler,
                                  public gloox::EventHandler {
 public:
  // Taking ++owner->m_generation marks every task queued by an earlier session as stale from this
  // point on.
  Session(XmppClient* owner, bool registering)
      : m_owner(owner), m_registering(registering), m_generation(++owner->m_generation) {
    const ChatLoginOptions& o = owner->m_options;
    if (registering) {
      // The registration session connects to the bare host with no account. Only the log-in
      // session gets the message, presence and file-transfer handlers.
      m_client = std::make_unique<gloox::Client>(utf8(o.host));
      m_registration = std::make_unique<gloox::Registration>(m_client.get());
      m_registration->registerRegistrationHandler(this);
    } else {
      gloox::JID jid;
      jid.setUsername(utf8(o.user));
      jid.setServer(utf8(o.host));
      jid.setResource(utf8(o.resource));
      m_client = std::make_unique<gloox::Client>(jid, utf8(o.password));
      m_client->registerMessageHandler(this);
      m_client->registerPresenceHandler(this);
      XmppFileTransfer* ft = owner->m_transfers;
      ft->setBlockSize(o.blockSize);
      // When no proxy host is given, the chat host is used in its place.
      ft->setProxy(o.proxyJid, o.proxyHost.isEmpty() ? o.host : o.proxyHost, o.proxyPort);
      ft->attach(m_client.get());
    }
    m_client->setPort(o.port);
    // gloox may go without TLS, but when TLS is used, onTLSConnect refuses a certificate that
    // fails its check.
    m_client->setTls(gloox::TLSOptional);
    m_client->registerConnectionListener(this);
  }
  ~Session() override {
    // Only the log-in session attached the transfers, so only it detaches them, in the destructor
    // body, before the member m_client is freed.
    if (!m_registering) m_owner->m_transfers->detach();
    if (m_registration) m_registration->removeRegistrationHandler();
    m_registration.reset();
    if (m_client) m_client->removeConnectionListener(this);
  }

  gloox::Client* client() const { return m_client.get(); }
  bool connected() const { return m_connected; }
  bool encrypted() const { return m_encrypted; }
  bool registering() const { return m_registering; }
  // Ends a session whose server stopped answering; onDisconnect tells so.
  void dropSilent(int silentMs) {
    // m_silent makes onDisconnect report the silence instead of the connection error gloox gives.
    m_silent = true;
    m_silentMs = silentMs;
    m_client->disconnect();
  }
  void ping() { m_client->xmppPing(m_client->jid().server(), this); }

  // gloox's TLS layer trusts the system's CAs; an extra CA file reaches it
  // only once the layer exists, which connect() creates.
  void trustExtraCa() {
    const QString ca = m_owner->m_options.caFile;
    if (ca.isEmpty() || !QFileInfo::exists(ca)) return;
    if (gloox::TLSBase* tls = m_client->encryptionImpl()) tls->setCACerts(gloox::StringList{utf8(ca)});
  }

  int socket() const {
    // The socket can only be found through a TCP connection; any other connection type gives -1.
    auto* tcp = dynamic_cast<gloox::ConnectionTCPBase*>(m_client->connectionImpl());
    return tcp ? tcp->socket() : -1;
  }

  // ConnectionListener
  void onConnect() override {
    m_connected = true;
    if (m_registering) {
      m_registration->fetchRegistrationFields();
      return;
    }
    // Login is announced through the queue, so a session that is replaced before the task runs
    // never reports a log-in.
    queue([o = m_owner] {
      o->m_loggedIn = true;
      Q_EMIT o->loggedIn();
    });
  }
  void onDisconnect(gloox::ConnectionError e) override {
    // gloox has closed its socket: nothing more to watch.
    if (m_owner->m_notifier) m_owner->m_notifier->setEnabled(false);
    // Everything the report needs is copied now, because the queued task calls finishSession,
    // which frees this Session; the lambda never touches this.
    const bool wasConnected = m_connected;
    m_connected = false;
    const bool loggedIn = m_owner->m_loggedIn;
    const gloox::AuthenticationError auth = m_client->authError();
    const bool silent = m_silent;
    const QString why = lostText(e, silent, m_silentMs);
    queue([o = m_owner, e, wasConnected, loggedIn, auth, silent, why, reg = m_registering, done = m_registrationDone] {
      o->finishSession();
      if (reg && done && !silent) return;  // the account exists: the log-in follows
      // Whether the user was logged in decides the signal: disconnected for a session that had
      // started (code 0 for the user's own disconnect), loginFailed for one that never did.
      if (loggedIn) {
        o->m_loggedIn = false;
        if (silent)
          Q_EMIT o->disconnected(static_cast<int>(gloox::ConnIoError), why);
        else
          Q_EMIT o->disconnected(e == gloox::ConnUserDisconnected ? 0 : static_cast<int>(e), why);
        return;
      }
      if (silent) {
        Q_EMIT o->loginFailed(ChatLoginFailure::Other, why);
        return;
      }
      // Any authentication error that gloox recorded counts as a bad password, whatever connection
      // error came with it.
      if (e == gloox::ConnAuthenticationFailed || auth != gloox::AuthErrorUndefined)
        Q_EMIT o->loginFailed(ChatLoginFailure::BadPassword, QStringLiteral("607: SASL authentication failed."));
      else if (e == gloox::ConnTlsFailed)
        Q_EMIT o->loginFailed(ChatLoginFailure::Other,
                              QStringLiteral("TLS: ") + LangStr(783, QStringLiteral("the server's certificate is not trusted")));
      else
        Q_EMIT o->loginFailed(ChatLoginFailure::Other,
                              LangStr(782, QStringLiteral("connection error")) + QLatin1Char(' ') +
                                  QString::number(static_cast<int>(e)) +
                                  (wasConnected ? QString()
                                                : QStringLiteral(" (") + LangStr(784, QStringLiteral("no connection")) +
                                                      QLatin1Char(')')));
    });
  }
  bool onTLSConnect(const gloox::CertInfo& info) override {
    // A certificate that does not check out ends the log-in: the password
    // never goes to a server whose identity is unknown.
    m_encrypted = info.status == gloox::CertOk;
    return m_encrypted;
  }

  // RegistrationHandler
  void handleRegistrationFields(const gloox::JID&, int, std::string) override {
    // The values come from the log-in options, and the account name is also used as the display
    // name.
    gloox::RegistrationFields values;
    values.username = utf8(m_owner->m_options.user);
    values.password = utf8(m_owner->m_options.password);
    values.name = values.username;
    m_registration->createAccount(gloox::Registration::FieldUsername | gloox::Registration::FieldPassword |
                                      gloox::Registration::FieldName,
                                  values);
  }
  void handleAlreadyRegistered(const gloox::JID&) override {}
  void handleRegistrationResult(const gloox::JID&, gloox::RegistrationResult result) override {
    // On success this session ends and the log-in starts with the same options. Both steps run
    // from the queue, not inside gloox's call.
    if (result == gloox::RegistrationSuccess) {
      m_registrationDone = true;
      queue([o = m_owner] {
        o->finishSession();
        o->startLogin();
      });
      return;
    }
    const int code = static_cast<int>(result);
    queue([o = m_owner, result, code] {
      o->finishSession();
      // A conflict means the name is taken. Any other result shows its numeric code.
      if (result == gloox::RegistrationConflict)
        Q_EMIT o->loginFailed(ChatLoginFailure::NameTaken, QStringLiteral("600: XMPP protocol error(409)(conflict)."));
      else
        Q_EMIT o->loginFailed(ChatLoginFailure::Other, LangStr(785, QStringLiteral("registration refused")) + QStringLiteral(" (%1)").arg(code));
    });
  }
  void handleDataForm(const gloox::JID&, const gloox::DataForm&) override {}
  void handleOOB(const gloox::JID&, const gloox::OOB&) override {}

  // MessageHandler
  void handleMessage(const gloox::Message& msg, gloox::MessageSession*) override {
    ChatMessageType type;
    // An error message is reported only through errorReceived. Any subtype other than group chat
    // or headline is passed on as a chat message.
    switch (msg.subtype()) {
      case gloox::Message::Groupchat: type = ChatMessageType::GroupChat; break;
      case gloox::Message::Headline: type = ChatMessageType::Headline; break;
      case gloox::Message::Error: {
        Q_EMIT m_owner->errorReceived(legacyCode(msg.error()), errorText(msg.error(), msg.from()));
        return;
      }
      default: type = ChatMessageType::Chat; break;
    }
    const gloox::JID& from = msg.from();
    Q_EMIT m_owner->messageIn(qs(from.username()), qs(from.server()), qs(from.resource()), type, qs(msg.body()));
  }

  // EventHandler: the ping's answer, which pump() has already counted as
  // the server's sign of life.
  void handleEvent(const gloox::Event&) override {}

  // PresenceHandler
  void handlePresence(const gloox::Presence& p) override {
    const gloox::JID& from = p.from();
    if (p.subtype() == gloox::Presence::Error) {
      Q_EMIT m_owner->errorReceived(legacyCode(p.error()), errorText(p.error(), from));
      // An error from the joined room's own address means the join was refused, and roomRefused
      // retries it.
      if (!m_owner->m_room.isEmpty() && qs(from.full()) == m_owner->m_room) queue([o = m_owner] { o->roomRefused(); });
      return;
    }
    const bool available = p.subtype() != gloox::Presence::Unavailable;
    // The room's echo of this user's own presence: the join was taken.
    if (!m_owner->m_room.isEmpty() && qs(from.full()) == m_owner->m_room) m_owner->m_inRoom = available;
    Q_EMIT m_owner->presence(qs(from.username()), qs(from.server()), qs(from.resource()), available);
  }

 private:
  // Runs f later, unless another session has started meanwhile.
  template <typename F>
  void queue(F&& f) {
    // A zero-delay single shot on the owner runs f after gloox's call has returned. The generation
    // check drops f once a newer session has started or a running log-in has been abandoned.
    QTimer::singleShot(0, m_owner, [o = m_owner, gen = m_generation, f = std::forward<F>(f)] {
      if (o->m_generation == gen) f();
    });
  }

  XmppClient* m_owner;
  bool m_registering;
  bool m_connected = false;
  bool m_encrypted = false;
  bool m_registrationDone = false;
  // Set by dropSilent, so that onDisconnect reports silence instead of the connection error.
  bool m_silent = false;
  int m_silentMs = 0;
  // The owner's generation when this session began; queue() compares the owner's current
  // generation against it.
  quint64 m_generation;
  std::unique_ptr<gloox::Client> m_client;
  std::unique_ptr<gloox::Registration> m_registration;
};

XmppClient::XmppClient(QObject* parent)
    : QObject(parent), m_watchdog(new QTimer(this)), m_transfers(new XmppFileTransfer(this)) {
  connect(m_watchdog, &QTimer::timeout, this, &XmppClient::watch);
}

XmppClient::~XmppClient() {
  // A connected session is disconnected from the server before it is freed.
  if (m_session && m_session->connected()) m_session->client()->disconnect();
  finishSession();
}

void XmppClient::start(const ChatLoginOptions& options) {
  // An earlier session ends here. Its queued tasks become stale when the new Session takes the
  // next generation.
  finishSession();
  m_loggedIn = false;
  m_options = options;
  if (options.registerFirst)
    startRegistration();
  else
    startLogin();
}

void XmppClient::startRegistration() { startSession(true); }

void XmppClient::startLogin() { startSession(false); }

// A new connection, for in-band registration or for the log-in, pumped by a
// socket notifier on this thread.
void XmppClient::startSession(bool registering) {
  m_session = std::make_unique<Session>(this, registering);
  // connect(false) returns without running gloox's receive loop. From here on, pump() reads the
  // socket whenever it becomes readable.
  if (!m_session->client()->connect(false)) {
    finishSession();
    Q_EMIT loginFailed(ChatLoginFailure::Other, LangStr(786, QStringLiteral("no connection to")) + QLatin1Char(' ') + m_options.host);
    return;
  }
  // This must come after connect(), because the TLS layer only exists from then on.
  m_session->trustExtraCa();
  m_notifier = new QSocketNotifier(m_session->socket(), QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &XmppClient::pump);
  m_lastData.start();
  m_pinged = false;
  // Checked a few times within the shortest of the two limits.
  const int keepAlive = m_options.keepAliveMs > 0 ? m_options.keepAliveMs : m_options.answerTimeoutMs;
  // For example, a keep-alive of 30000 ms and an answer timeout of 10000 ms give 10000/4 = 2500
  // ms, clamped to 1000 ms. A 60 ms timeout gives 15 ms, raised to 20 ms.
  m_watchdog->start(std::clamp(std::min(keepAlive, m_options.answerTimeoutMs) / 4, 20, 1000));
}

void XmppClient::watch() {
  // An answer timeout of zero or less turns the watchdog off.
  if (!m_session || !m_session->client() || m_options.answerTimeoutMs <= 0) return;
  const qint64 silent = m_lastData.elapsed();
  if (!m_loggedIn) {
    // A server that takes the connection and then says nothing (frozen, or
    // a network that drops everything) would hold the log-in for ever.
    if (silent >= m_options.answerTimeoutMs) m_session->dropSilent(static_cast<int>(silent));
    return;
  }
  if (m_options.keepAliveMs <= 0) return;
  // For example, with a keep-alive of 30000 ms and a timeout of 10000 ms, one ping goes out after
  // 30 s of silence and the session is dropped after 40 s.
  if (silent >= m_options.keepAliveMs + m_options.answerTimeoutMs) {
    m_session->dropSilent(static_cast<int>(silent));
  } else if (silent >= m_options.keepAliveMs && !m_pinged) {
    m_pinged = true;
    m_session->ping();
  }
}

void XmppClient::pump() {
  if (!m_session) return;
  // Any readable data counts as a sign of life and allows one more ping after the next silence.
  m_lastData.restart();
  m_pinged = false;
  // One read of what the socket holds; its handlers run in here.
  m_session->client()->recv(0);
}

void XmppClient::finishSession() {
  m_watchdog->stop();
  if (m_notifier) {
    // The notifier is disabled at once so the socket is not watched any longer, and Qt's event
    // loop frees it later.
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
  }
  m_session.reset();
}

void XmppClient::disconnectFromServer() {
  if (!m_session) return;
  // A logged-in session is disconnected cleanly and ends through onDisconnect, which emits
  // disconnected.
  if (m_loggedIn && m_session->connected()) {
    m_session->client()->disconnect();
    return;
  }
  // A log-in still running ends here: whatever it has queued (its answer,
  // its failure) is dropped with it.
  if (m_session->connected()) m_session->client()->disconnect();
  ++m_generation;
  finishSession();
}

bool XmppClient::isConnected() const { return m_session && m_session->connected() && m_loggedIn; }

bool XmppClient::isEncrypted() const { return m_session && m_session->encrypted(); }

// Gives an empty name until the log-in has succeeded.
QString XmppClient::user() const { return m_loggedIn ? m_options.user : QString(); }

QString XmppClient::serverDomain() const { return m_options.host; }

bool XmppClient::inRoom() const { return isConnected() && m_inRoom; }

void XmppClient::roomRefused() {
  constexpr int kTries = 5;
  // Each refusal counts one try, and after five tries the join is given up.
  if (!isConnected() || m_room.isEmpty() || ++m_roomTries > kTries) return;
  const QString room = m_room;
  // The delay grows with each try: 500, 1000, up to 2500 ms. A retry is dropped if the session has
  // changed, another room has been joined or the connection is gone.
  QTimer::singleShot(500 * m_roomTries, this, [this, room, gen = m_generation] {
    if (gen != m_generation || room != m_room || !isConnected()) return;
    const qsizetype slash = room.indexOf(QLatin1Char('/'));
    // joinRoom resets the try count, so the count is saved and restored around the call to keep
    // the limit.
    const int tries = m_roomTries;
    joinRoom(room.left(slash), room.mid(slash + 1));
    m_roomTries = tries;
  });
}

void XmppClient::joinRoom(const QString& room, const QString& nick) {
  if (!isConnected()) return;
  // m_room keeps the full room/nick address, which handlePresence compares against to spot the
  // echo of this user's own presence and the room's errors.
  m_room = room + QLatin1Char('/') + nick;
  m_roomTries = 0;
  m_inRoom = false;
  auto* p = new gloox::Tag("presence");
  p->addAttribute("to", utf8(room + QLatin1Char('/') + nick));
  new gloox::Tag(p, "priority", "0");
  auto* x = new gloox::Tag(p, "x");
  x->setXmlns("http://jabber.org/protocol/muc");
  m_session->client()->send(p);
}

void XmppClient::leaveRoom(const QString& room, const QString& nick) {
  // The room is forgotten even while offline, so no later retry or presence echo refers to it.
  m_room.clear();
  m_inRoom = false;
  if (!isConnected()) return;
  auto* p = new gloox::Tag("presence");
  p->addAttribute("to", utf8(room + QLatin1Char('/') + nick));
  p->addAttribute("type", "unavailable");
  new gloox::Tag(p, "priority", "0");
  m_session->client()->send(p);
}

void XmppClient::sendMessage(const QString& to, ChatMessageType type, const QString& text) {
  // A message sent while not logged in is dropped with no signal.
  if (!isConnected()) return;
  // Any type other than group chat or headline is sent as a chat message.
  gloox::Message::MessageType t = gloox::Message::Chat;
  if (type == ChatMessageType::GroupChat) t = gloox::Message::Groupchat;
  if (type == ChatMessageType::Headline) t = gloox::Message::Headline;
  const gloox::Message msg(t, gloox::JID(utf8(to)), utf8(text));
  m_session->client()->send(msg);
}

}  // namespace kv
