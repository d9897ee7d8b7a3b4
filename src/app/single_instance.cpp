#include "app/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include "core/globals.h"

namespace kv {

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() { return QStringLiteral("Kestrelvault") + AppVersion; }

bool SingleInstance::acquire(bool restart) {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::homePath();
  QDir().mkpath(dir);
  m_lock = std::make_unique<QLockFile>(dir + QLatin1Char('/') + m_name + QStringLiteral(".lock"));
  m_lock->setStaleLockTime(0);
  if (m_lock->tryLock(restart ? 10000 : 0)) return true;
  return restart;
}

bool SingleInstance::notifyRunning() const {
  QLocalSocket socket;
  socket.connectToServer(m_name);
  if (!socket.waitForConnected(2000)) return false;
  socket.write("show\n");
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

void SingleInstance::release() {
  if (m_server) m_server->close();
  if (m_lock) m_lock->unlock();
}

void SingleInstance::listen() {
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(m_name)) {
    QLocalServer::removeServer(m_name);  // left over by a copy that crashed
    m_server->listen(m_name);
  }
  connect(m_server, &QLocalServer::newConnection, this, [this] {
    while (auto* c = m_server->nextPendingConnection()) {
      connect(c, &QLocalSocket::readyRead, this, [this, c] {
        if (c->readAll().startsWith("show")) Q_EMIT showRequested();
        c->disconnectFromServer();
      });
      connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
    }
  });
}

}  // namespace kv
