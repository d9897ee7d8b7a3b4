#pragma once
// Plain TCP peers on loopback for the network-play tests, each on a free
// port: a server that accepts connections, and one that never answers (its
// accept queue is full, so new connection attempts wait unanswered).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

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
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
};

}  // namespace kv::test
