/*
 * Times TCP connections to each server round after round, emitting one result per server and a
 * signal per round, until the stop flag is set.
 */
#include "workers/check_servers.h"

#include <QElapsedTimer>

#include "core/netplay.h"

namespace kv {

QString PingText(int ms) { return ms < 0 ? QStringLiteral("N\\A") : QString::number(ms); }

TCheckServers::TCheckServers(CheckServersOptions options, QObject* parent)
    : QThread(parent), m_options(std::move(options)) {}

// The thread must end before the options and the flag it reads are destroyed.
TCheckServers::~TCheckServers() {
  stop();
  wait();
}

void TCheckServers::run() {
  while (!m_stop) {
    for (const CheckServersOptions::Server& s : m_options.servers) {
      if (m_stop) return;
      // The stop flag is also passed to the connect, so a pending connection can end early. No
      // result is emitted once a stop is seen.
      const int ms = TcpConnectTime(s.host, s.port, m_options.timeoutMs, &m_stop);
      if (m_stop) return;
      Q_EMIT pinged(s.host, s.port, PingText(ms));
    }
    Q_EMIT roundFinished();
    QElapsedTimer pause;
    pause.start();
    while (!m_stop && pause.elapsed() < m_options.pauseMs) QThread::msleep(50);
  }
}

}  // namespace kv
