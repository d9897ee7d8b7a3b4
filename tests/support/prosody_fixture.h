#pragma once
// A prosody XMPP server for the chat tests, on a free loopback port, from
// the configuration in tests/support/prosody: domain "localhost", room
// component "conference.localhost", a SOCKS5 proxy "proxy.localhost"
// (proxy65) on its own free port, in-band registration on, the users given
// to the constructor in one public roster group. Started by PID in the
// foreground and stopped by PID. With tls, it offers STARTTLS with the test
// CA's certificate for localhost (testPki()). An outage is made by stop()
// and start() on the same ports and data (accounts stay), or by pause() and
// resume(), which freeze the server with its connections open, as a server
// or a network that stops answering without closing anything.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kv::test {

class ProsodyFixture {
 public:
  explicit ProsodyFixture(const QStringList& rosterUsers = {}, bool tls = false);
  ~ProsodyFixture();
  ProsodyFixture(const ProsodyFixture&) = delete;
  ProsodyFixture& operator=(const ProsodyFixture&) = delete;

  bool running() const { return m_running; }
  int port() const { return m_port; }
  // The SOCKS5 proxy for file transfers: its address and port.
  QString proxyJid() const { return QStringLiteral("proxy.localhost"); }
  int proxyPort() const { return m_proxyPort; }
  QString domain() const { return QStringLiteral("localhost"); }
  QString room() const { return QStringLiteral("kv@conference.localhost"); }
  // Creates an account (through prosodyctl, outside the running server).
  bool addUser(const QString& user, const QString& password) const;
  // Whether an account exists.
  bool hasUser(const QString& user) const;
  QString log() const;

  // Ends the server (SIGTERM, as at a shut-down) and waits for its end.
  void stop();
  // Starts it again on the same ports; true once it listens there.
  bool start();
  // Freezes (SIGSTOP) and thaws (SIGCONT) the running server.
  void pause();
  void resume();

 private:
  bool launch(const QList<int>& ports);

  QTemporaryDir m_dir;
  QProcess m_proc;
  int m_port = 0;
  int m_proxyPort = 0;
  bool m_running = false;
};

}  // namespace kv::test
