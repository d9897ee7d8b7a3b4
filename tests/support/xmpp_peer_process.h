#pragma once
// A chat user who is no copy of this program: slixmpp in its own process
// (tests/support/xmpp_peer.py, Debian's own interpreter with the packaged
// slixmpp), which reads commands on its input and prints one JSON object
// per event; it can send what the program never would, such as half a file
// before it vanishes.
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

namespace kv::test {

class ProsodyFixture;

class XmppPeerProcess {
 public:
  // With a resource, the login is user@domain/resource and its nick in
  // the room user-resource (another login of the same user keeps its own).
  XmppPeerProcess(const ProsodyFixture& server, const QString& user, const QString& password = QStringLiteral("pw"),
                  const QString& resource = {});
  ~XmppPeerProcess();
  // Logged in and in the room.
  bool ready();
  void send(const QString& line);
  bool has(const QString& key, const QString& value) const;
  // The body of the first message of that type whose body holds part.
  QString body(const QString& type, const QString& part) const;
  // The process has ended (it ends itself after "cutfile").
  bool gone() const { return m_proc.state() == QProcess::NotRunning; }
  const QList<QJsonObject>& lines() const { return m_lines; }

 private:
  QProcess m_proc;
  QList<QJsonObject> m_lines;
};

}  // namespace kv::test
