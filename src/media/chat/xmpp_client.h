#pragma once
// XmppClient: the chat's connection to the XMPP server over gloox. It logs
// in (after an in-band registration when asked), joins and leaves the room,
// sends chat, group-chat and headline messages and reports what arrives as
// signals. gloox is pumped from the Qt event loop: a socket notifier on its
// socket calls its receive step, so every signal comes on the thread that
// owns the object (the main thread), never from a thread of its own. TLS is
// used whenever the server offers it, with the certificate checked against
// the system's CAs (and the extra CA file of the HTTP layer). Nothing here
// logs, so the password never reaches a log. A server that falls silent
// is noticed: after keepAliveMs without data an XMPP ping goes out, and a
// server that stays silent answerTimeoutMs more (or during the log-in)
// ends the session as a lost connection.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace kv {

class XmppFileTransfer;

// Everything one log-in needs, copied from the window before it starts.
struct ChatLoginOptions {
  QString host;          // the chat host: server domain and address
  int port = 5222;
  QString user;
  QString password;
  QString resource = QStringLiteral("KV");
  bool registerFirst = false;  // create the account, then log in
  QString caFile;              // an extra CA certificate file (PEM), or empty
  // The server's SOCKS5 proxy for file transfers: its address and where it
  // listens; an empty jid sends files in band only.
  QString proxyJid;
  QString proxyHost;
  int proxyPort = 0;
  int blockSize = 65536;  // file transfer block size
  // Silence after which the server is pinged (0: never), and the time it
  // then has to answer; the log-in, too, must hear from the server within
  // answerTimeoutMs.
  int keepAliveMs = 5000;
  int answerTimeoutMs = 10000;
};

// Message types as the chat numbers them.
enum class ChatMessageType : int { Chat = 1, GroupChat = 2, Headline = 3 };

enum class ChatLoginFailure : int {
  NameTaken,    // the registration found the name in use
  BadPassword,  // the server refused name or password
  Other,        // anything else; the message tells
};

class XmppClient final : public QObject {
  Q_OBJECT
 public:
  explicit XmppClient(QObject* parent = nullptr);
  ~XmppClient() override;

  // Starts the log-in (and registration); the answer comes as loggedIn or
  // loginFailed. A running connection is closed first.
  void start(const ChatLoginOptions& options);
  // Closes the connection; disconnected(0) follows for a logged-in session.
  // A log-in still running is dropped without a signal.
  void disconnectFromServer();
  bool isConnected() const;
  // Connected, and the room has taken this session's join (its own
  // presence came back from the room).
  bool inRoom() const;
  // Whether the stream runs over TLS.
  bool isEncrypted() const;
  // The user logged in and the server's domain.
  QString user() const;
  QString serverDomain() const;

  // Room presence: the join carries the MUC element, without which the
  // server refuses it.
  void joinRoom(const QString& room, const QString& nick);
  void leaveRoom(const QString& room, const QString& nick);
  // Sends one message to a full or bare address.
  void sendMessage(const QString& to, ChatMessageType type, const QString& text);
  // File transfers of the session (attached while logged in).
  XmppFileTransfer* transfers() const { return m_transfers; }

 Q_SIGNALS:
  void loggedIn();
  void loginFailed(kv::ChatLoginFailure failure, const QString& message);
  // The session ended: 0 for a clean end (this side's disconnect), else
  // gloox's connection error, with a description of what happened.
  void disconnected(int status, const QString& description);
  // A presence of user (the bare address's name) with its resource.
  void presence(const QString& user, const QString& domain, const QString& resource, bool available);
  // A message: from's name, domain and resource (for the room: "kv", the
  // room's domain and the sender's nick), its type and text.
  void messageIn(const QString& user, const QString& domain, const QString& resource, kv::ChatMessageType type,
                 const QString& text);
  // A stanza error the server returned.
  void errorReceived(int code, const QString& description);

 private:
  class Session;
  void pump();
  void watch();
  void finishSession();
  void startLogin();
  void startSession(bool registering);
  void startRegistration();
  // The room refused the join (a server that has just started may not have
  // its rooms up yet): asks again a few times, a little later each time.
  void roomRefused();

  ChatLoginOptions m_options;
  QString m_room;       // the room joined in this session, "room@service/nick"
  int m_roomTries = 0;  // joins of it refused so far
  std::atomic<bool> m_inRoom{false};  // the room echoed this session's join
  std::unique_ptr<Session> m_session;
  QSocketNotifier* m_notifier = nullptr;
  QTimer* m_watchdog = nullptr;
  QElapsedTimer m_lastData;  // since the server was last heard
  bool m_pinged = false;     // a ping went out in the current silence
  XmppFileTransfer* m_transfers = nullptr;
  bool m_loggedIn = false;
  quint64 m_generation = 0;  // counts sessions, so a late event of an old one is dropped
  friend class Session;
};

}  // namespace kv
