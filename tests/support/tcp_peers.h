#pragma once
// Plain TCP peers on loopback for the network-play tests, each on a free
// port: a server that accepts connections, and one that never answers (its
// accept queue is full, so new connection attempts wait unanswered).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <chrono>
#include <thread>
#include <vector>

#include "support/test_app.h"

namespace kv::test {

class TcpListener {
 public:
  explicit TcpListener(int backlog = 16) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_fd, backlog);
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
  }
  ~TcpListener() {
    for (int fd : m_fill) ::close(fd);
    ::close(m_fd);
  }
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  int port() const { return m_port; }

 protected:
  int m_fd = -1;
  int m_port = 0;
  std::vector<int> m_fill;
};

// Whether the accept queue of a listening socket is full, so that the
// system drops a new handshake: for a listener, TCP_INFO reports the queue's
// length and its limit.
// A user-mode emulator (qemu-i386) hands back only the first bytes of
// TCP_INFO; there the system's socket table gives the queue's length
// (rx_queue of the listening entry), and the limit is the backlog the
// listener asked for.
inline bool acceptQueueFull(int listenFd, int backlog) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(listenFd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
  if (len >= offsetof(tcp_info, tcpi_sacked) + sizeof info.tcpi_sacked)
    return info.tcpi_unacked > info.tcpi_sacked;
  sockaddr_in own{};
  socklen_t ownLen = sizeof own;
  if (::getsockname(listenFd, reinterpret_cast<sockaddr*>(&own), &ownLen) != 0) return false;
  const QByteArray local = QByteArray::number(ntohs(own.sin_port), 16).toUpper().rightJustified(4, '0');
  QFile table(QStringLiteral("/proc/net/tcp"));
  if (!table.open(QIODevice::ReadOnly)) return false;
  table.readLine();  // the heading
  while (!table.atEnd()) {
    // "sl local_address rem_address st tx_queue:rx_queue ..."
    const QList<QByteArray> f = table.readLine().simplified().split(' ');
    if (f.size() < 5 || f[3] != "0A" || !f[1].endsWith(":" + local)) continue;  // 0A: LISTEN
    const QList<QByteArray> queues = f[4].split(':');
    if (queues.size() == 2 && queues[1].toInt(nullptr, 16) > backlog) return true;
  }
  return false;
}

// Waits (without events: the listener has no thread) until the accept queue
// of a listening socket is full; false if it never fills.
inline bool waitAcceptQueueFull(int listenFd, int backlog) {
  QElapsedTimer clock;
  clock.start();
  while (!acceptQueueFull(listenFd, backlog)) {
    if (clock.elapsed() > scaledTimeout(20000)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Listens with the smallest queue and fills it: a further connection
// attempt gets no answer at all.
class SilentTcpServer final : public TcpListener {
 public:
  SilentTcpServer() : TcpListener(0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(m_port));
    for (int i = 0; i < 3; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      m_fill.push_back(fd);
      sockaddr_in own{};
      socklen_t len = sizeof own;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len);
      m_fillPorts.push_back(ntohs(own.sin_port));
    }
    m_full = waitAcceptQueueFull(m_fd, 0);
  }
  // Whether the queue filled: only then does a connection attempt hang.
  bool silent() const { return m_full; }
  // Connection attempts to this server that wait for an answer (the
  // system's table of sockets in SYN_SENT), other than its own fillers.
  int waitingAttempts() const {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return -1;
    int n = 0;
    table.readLine();  // the heading
    while (!table.atEnd()) {
      // "sl local_address rem_address st ...", addresses as HEXIP:HEXPORT
      const QList<QByteArray> f = table.readLine().simplified().split(' ');
      if (f.size() < 4 || f[3] != "02") continue;  // 02: SYN_SENT
      const int local = f[1].split(':').value(1).toInt(nullptr, 16);
      const int remote = f[2].split(':').value(1).toInt(nullptr, 16);
      if (remote == m_port && std::find(m_fillPorts.begin(), m_fillPorts.end(), local) == m_fillPorts.end()) ++n;
    }
    return n;
  }

 private:
  std::vector<int> m_fillPorts;
  bool m_full = false;
};

}  // namespace kv::test
