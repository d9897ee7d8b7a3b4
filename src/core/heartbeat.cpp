/*
 * Checks whether the maker's server answers by requesting its update page. The result is kept in
 * HeartBeat.Online, and a registered handler is told on the main thread when it changes.
 * `StartHeartBeat` runs at most one beat at a time on a background thread; `WaitHeartBeat` and the
 * `BeatThread` destructor join it. `HostToIP` and `PortOpen` are IPv4 helpers: a name lookup, and
 * a non-blocking connect with a timeout.
 */
#include "core/heartbeat.h"

#include <arpa/inet.h>
#include <cerrno>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "core/feedback.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "core/run_on_main.h"
#include "core/server_urls.h"

namespace kv {

THeartBeat HeartBeat;

namespace {

std::mutex g_heartbeatMutex;
std::function<void(bool)> g_onlineChanged;

// The heartbeat thread: at most one beat at a time. Joined when the program
// ends so that no beat outlives the objects it uses.
struct BeatThread {
  std::mutex mutex;
  std::thread thread;
  std::atomic<bool> busy{false};
  ~BeatThread() {
    std::lock_guard lock(mutex);
    if (thread.joinable()) thread.join();
  }
};
BeatThread g_beat;

void notifyOnlineChanged(bool online) {
  // The handler is copied under the lock and called outside it, so a handler that calls
  // SetOnlineChangedHandler cannot deadlock. A replacement made meanwhile does not destroy the
  // copy being run.
  std::function<void(bool)> handler;
  {
    std::lock_guard lock(g_heartbeatMutex);
    handler = g_onlineChanged;
  }
  if (!handler) return;
  if (isMainThread())
    handler(online);
  else
    postToMain([handler, online] { handler(online); });
}

}  // namespace

bool OneBeat(bool showMessage) {
  const QString reply = SendHttpRequest(MakerServerUrl() + QStringLiteral("/update/update.php"),
                                        QStringLiteral("GET"), nullptr, true);
  // Any non-empty reply counts as online; its content is not checked.
  const bool online = !reply.isEmpty();
  // exchange: of two beats that land at once only one reports the change.
  if (HeartBeat.Online.exchange(online) != online) notifyOnlineChanged(online);
  if (showMessage && !online)
    ShowMsg(LangStr(604, QStringLiteral("No connection")) + QLatin1Char(' ') +
                LangStr(605, QStringLiteral("to server !!!")) + QStringLiteral("\r\n") +
                LangStr(606, QStringLiteral("Please try again later.")),
            LangStr(604, QStringLiteral("No connection")), MB_ICONWARNING);
  return online;
}

void SetOnlineChangedHandler(std::function<void(bool)> handler) {
  std::lock_guard lock(g_heartbeatMutex);
  g_onlineChanged = std::move(handler);
}

bool StartHeartBeat() {
  std::lock_guard lock(g_beat.mutex);
  // While a beat runs, another call returns false and starts nothing.
  if (g_beat.busy) return false;
  // Assigning a new thread to a joinable std::thread calls std::terminate, so the finished one is
  // joined first.
  if (g_beat.thread.joinable()) g_beat.thread.join();  // ended already: busy is false
  g_beat.busy = true;
  g_beat.thread = std::thread([] {
    try {
      OneBeat(false);
    } catch (...) {
      // A beat that fails only leaves the state as it was.
    }
    // busy is cleared without the mutex, so a new start may find a thread that has not quite
    // exited; the join above waits for it.
    g_beat.busy = false;
  });
  return true;
}

bool HeartBeatRunning() { return g_beat.busy; }

void WaitHeartBeat() {
  std::lock_guard lock(g_beat.mutex);
  if (g_beat.thread.joinable()) g_beat.thread.join();
}

QString HostToIP(const QString& host) {
  if (host.isEmpty()) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // An empty host, a failed lookup or no result gives an empty string. Only the first IPv4 address
  // is used.
  if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &res) != 0 || !res) return {};
  QString ip;
  char buf[INET_ADDRSTRLEN] = {0};
  const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) ip = QString::fromLatin1(buf);
  freeaddrinfo(res);
  return ip;
}

bool PortOpen(int port, const QString& address, int timeoutMs) {
  if (port <= 0 || port > 65535) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool open = false;
  // A non-blocking connect can finish at once, for example to a local address.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
    open = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
      // A negative timeout becomes 0, so poll returns at once. After EINTR the full timeout starts
      // again. A return of 0 means the timeout passed, and the port counts as closed.
      rc = ::poll(&p, 1, std::max(0, timeoutMs));
    } while (rc < 0 && errno == EINTR);
    if (rc > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      // A socket turns writable both when a connect succeeds and when it fails, so SO_ERROR
      // decides which happened.
      open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return open;
}

}  // namespace kv
