#include "app/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include "core/feedback.h"
#include "core/globals.h"

namespace kv {

namespace {

QString runtimeFolder() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::homePath();
  return dir;
}

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent, QString folder)
    : QObject(parent), m_name(std::move(name)), m_folder(folder.isEmpty() ? runtimeFolder() : std::move(folder)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() { return QStringLiteral("Kestrelvault") + AppVersion; }

QString SingleInstance::lockPath() const { return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".lock"); }

// A full path: the socket lives in the same per-user folder as the lock, so
// copies with different runtime folders never share a socket name.
QString SingleInstance::socketPath() const { return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".socket"); }

bool SingleInstance::listening() const { return m_server && m_server->isListening(); }

bool SingleInstance::acquire(bool restart) {
  QDir().mkpath(m_folder);
  m_lock = std::make_unique<QLockFile>(lockPath());
  // A lock whose process is gone is taken over at once.
  m_lock->setStaleLockTime(0);
  m_locked = m_lock->tryLock(restart ? kRestartWaitMs : 0);
  if (m_locked || !restart) return m_locked;
  // The copy that restarted us is still ending: run, and take the lock as
  // soon as it is free.
  m_retry = new QTimer(this);
  m_retry->setInterval(100);
  connect(m_retry, &QTimer::timeout, this, &SingleInstance::tryTakeLock);
  m_retry->start();
  return true;
}

void SingleInstance::tryTakeLock() {
  if (m_locked || !m_lock) return;
  if (!m_lock->tryLock(0)) return;
  m_locked = true;
  m_retry->stop();
  AddErr(QStringLiteral("SingleInstance: the lock of ") + lockPath() + QStringLiteral(" is taken"),
         QStringLiteral("error"));
  if (m_wantListen) startListening();
  Q_EMIT lockTaken();
}

bool SingleInstance::notifyRunning() const {
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(2000)) return false;
  socket.write("show\n");
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

void SingleInstance::release() {
  if (m_retry) m_retry->stop();
  // The socket goes before the lock: once the lock is free, the next copy
  // may listen at the same path.
  if (m_server) m_server->close();
  if (m_lock && m_locked) m_lock->unlock();
  m_locked = false;
}

void SingleInstance::listen() {
  m_wantListen = true;
  if (m_locked) {
    startListening();
    return;
  }
  // Noticed, not silent: this copy runs beside the one that is ending.
  AddErr(QStringLiteral("SingleInstance: started with \"r\" while another copy still holds ") + lockPath() +
             QStringLiteral("; running without the lock until it ends"),
         QStringLiteral("error"));
}

void SingleInstance::startListening() {
  if (!m_server) {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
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
  if (m_server->isListening()) return;
  // We hold the lock: a socket at our path was left by a copy that crashed.
  QLocalServer::removeServer(socketPath());
  m_server->listen(socketPath());
}

}  // namespace kv
