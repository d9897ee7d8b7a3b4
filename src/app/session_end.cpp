/*
 * Turns SIGTERM, SIGHUP and SIGINT into the Qt signal sessionEnding through a socket pair. The
 * handler writes one byte to one end, and a notifier on the other end wakes the main thread's
 * event loop, which reads the byte and emits. The file-level descriptors are shared by handler and
 * watcher.
 */
#include "app/session_end.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kv {
namespace {
// Slot 0 is written by the handler and slot 1 is read by the notifier; both are -1 when no pair
// exists.
int g_fds[2] = {-1, -1};

void onSignal(int) {
  const char c = 1;
  // Only async-signal-safe calls here: the main thread picks it up.
  [[maybe_unused]] const auto n = ::write(g_fds[0], &c, 1);
}
}  // namespace

SessionEndWatcher::SessionEndWatcher(QObject* parent) : QObject(parent) {
  // If socketpair fails, neither the notifier nor the handlers are installed, so these signals
  // keep their default action.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0) return;
  m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] {
    char c;
    [[maybe_unused]] const auto n = ::read(g_fds[1], &c, 1);
    Q_EMIT sessionEnding();
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}

SessionEndWatcher::~SessionEndWatcher() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  // Default actions come back before the descriptors close, so a late signal never writes to a
  // closed socket.
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
  if (g_fds[0] >= 0) {
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
  }
}

}  // namespace kv
