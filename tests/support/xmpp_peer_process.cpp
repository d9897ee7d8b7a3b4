/*
 * Runs a separate Python chat client as a child process and records what it reports. The
 * constructor starts it with the login, password, server port, room and nick as arguments. Each
 * line the client prints is stored as one JSON object in m_lines. send writes a command line to
 * its input, and ready, has and body search the stored objects. The destructor closes the input,
 * waits three seconds, then kills the client if it is still running.
 */
#include "support/xmpp_peer_process.h"

#include <QJsonDocument>

#include "support/prosody_fixture.h"
#include "support/test_app.h"

namespace kv::test {

XmppPeerProcess::XmppPeerProcess(const ProsodyFixture& server, const QString& user, const QString& password,
                                 const QString& resource) {
  // Only complete lines are read, so a partly printed line stays buffered until its newline
  // arrives; a line that is not a JSON object is stored as an empty object.
  QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] {
    while (m_proc.canReadLine()) m_lines << QJsonDocument::fromJson(m_proc.readLine()).object();
  });
  m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // For user "alice" with resource "phone", the login is alice@localhost/phone and the nick is
  // alice-phone; with no resource both use plain alice.
  m_proc.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(KV_SOURCE_DIR "/tests/support/xmpp_peer.py"),
                user + QStringLiteral("@localhost") + (resource.isEmpty() ? QString() : QLatin1Char('/') + resource),
                password, QString::number(server.port()), server.room(),
                resource.isEmpty() ? user : user + QLatin1Char('-') + resource});
}

XmppPeerProcess::~XmppPeerProcess() {
  m_proc.closeWriteChannel();
  if (!m_proc.waitForFinished(3000)) {
    m_proc.kill();
    m_proc.waitForFinished(scaledTimeout(20000));
  }
}

bool XmppPeerProcess::ready() {
  return waitUntil([&] { return has(QStringLiteral("event"), QStringLiteral("ready")); }, 20000);
}

void XmppPeerProcess::send(const QString& line) { m_proc.write((line + QLatin1Char('\n')).toUtf8()); }

bool XmppPeerProcess::has(const QString& key, const QString& value) const {
  for (const QJsonObject& o : m_lines)
    if (o.value(key).toString() == value) return true;
  return false;
}

QString XmppPeerProcess::body(const QString& type, const QString& part) const {
  for (const QJsonObject& o : m_lines)
    if (o.value(QStringLiteral("type")).toString() == type && o.value(QStringLiteral("body")).toString().contains(part))
      return o.value(QStringLiteral("body")).toString();
  return {};
}

}  // namespace kv::test
