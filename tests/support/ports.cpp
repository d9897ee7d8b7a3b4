#include "support/ports.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "support/test_app.h"

namespace kv::test {

namespace {

// A socket bound to 127.0.0.1:port (0: a port the system picks), or -1.
int boundSocket(int port, int* boundPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = LoopbackAddress(port);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  if (boundPort) *boundPort = ntohs(a.sin_port);
  return fd;
}

bool portAnswers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in a = LoopbackAddress(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Inodes of the IPv4 TCP sockets listening on port, any address. IPv6 ones
// do not count: the peers are reached at 127.0.0.1, and a peer that could
// not bind there may still listen on IPv6 alone (aria2c does).
std::set<std::string> listeningInodes(int port) {
  std::set<std::string> inodes;
  {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      const auto colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
    }
  }
  return inodes;
}

struct Theft {
  std::mutex mutex;
  bool armed = false;
  std::vector<int> fds;
  QList<int> ports;
};

Theft& theft() {
  static Theft t;
  return t;
}

void stealIfArmed(int port) {
  Theft& t = theft();
  std::lock_guard lock(t.mutex);
  if (!t.armed) return;
  const int fd = boundSocket(port, nullptr);
  if (fd < 0) return;
  t.fds.push_back(fd);
  if (::listen(fd, 4) == 0) t.ports << port;
}

}  // namespace

QList<int> FreeLoopbackPorts(int count) {
  // All held at once, so the ports differ.
  QList<int> ports;
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    int port = 0;
    const int fd = boundSocket(0, &port);
    if (fd < 0) break;
    fds.push_back(fd);
    ports << port;
  }
  for (int fd : fds) ::close(fd);
  return ports;
}

bool ProcessListensOn(qint64 pid, int port) {
  if (pid <= 0) return false;
  const std::set<std::string> inodes = listeningInodes(port);
  if (inodes.empty()) return false;
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fdDir.c_str());
  // Another user's process (a peer that dropped its rights) hides its
  // sockets from a test that is not root: its port answering is all there
  // is to go on. A process that has already ended and been reaped (children
  // started the classic way are reaped at once) has no folder at all: it
  // listens nowhere, whoever else answers on the port.
  if (!dir) return errno == EACCES && portAnswers(port);
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    char target[64];
    const std::string link = fdDir + "/" + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string t(target, static_cast<size_t>(n));  // "socket:[inode]"
    if (t.rfind("socket:[", 0) == 0 && inodes.count(t.substr(8, t.size() - 9))) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

bool WaitUntilListening(QProcess& process, const QList<int>& ports, int timeoutMs,
                        const std::function<bool()>& failed) {
  QElapsedTimer clock;
  clock.start();
  if (!process.waitForStarted(scaledTimeout(20000))) return false;
  while (process.state() == QProcess::Running) {
    bool all = true;
    for (int port : ports) all = all && ProcessListensOn(process.processId(), port);
    if (all) return true;
    if (clock.elapsed() > timeoutMs || (failed && failed())) return false;
    process.waitForFinished(25);  // the pause, and it notices an exit
  }
  return false;
}

QList<int> StartOnFreePorts(int count, const std::function<bool(const QList<int>&)>& attempt, int tries) {
  for (int t = 0; t < tries; ++t) {
    const QList<int> ports = FreeLoopbackPorts(count);
    if (ports.size() != count) continue;
    if (t == 0) stealIfArmed(ports.first());
    if (attempt(ports)) return ports;
  }
  return {};
}

ClosedLoopbackPort::ClosedLoopbackPort() { m_fd = boundSocket(0, &m_port); }

ClosedLoopbackPort::~ClosedLoopbackPort() {
  if (m_fd >= 0) ::close(m_fd);
}

ScopedPortTheft::ScopedPortTheft() {
  Theft& t = theft();
  std::lock_guard lock(t.mutex);
  t.armed = true;
}

ScopedPortTheft::~ScopedPortTheft() {
  Theft& t = theft();
  std::lock_guard lock(t.mutex);
  t.armed = false;
  for (int fd : t.fds) ::close(fd);
  t.fds.clear();
  t.ports.clear();
}

QList<int> ScopedPortTheft::stolenPorts() const {
  Theft& t = theft();
  std::lock_guard lock(t.mutex);
  return t.ports;
}

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

void StopPeer(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(3000)) {
    process.kill();
    process.waitForFinished(scaledTimeout(20000));
  }
}

}  // namespace kv::test
