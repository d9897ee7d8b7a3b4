#pragma once
// The heartbeat: whether the maker's server answers. OneBeat asks its
// update page and records the answer in the global HeartBeat; the main
// window's 30 s timer calls StartHeartBeat, which runs one beat on the
// heartbeat thread unless one is still running. The status bar's online icon
// learns of a change through the online-changed handler, called on the main
// thread only when the state flips. Also two socket helpers: a host's IPv4
// address and a TCP connect test with a time-out. Any thread.
#include <QString>
#include <atomic>
#include <functional>

namespace kv {

// The one heartbeat record.
struct THeartBeat {
  QString ip;                      // reserved; never set or read
  std::atomic<bool> Online{false};  // the last beat found the server; false until the first
};
extern THeartBeat HeartBeat;

// One heartbeat: a silent GET of the maker's server + "/update/update.php";
// any non-empty 2xx reply counts as online. When the state changes, the
// online-changed handler runs on the main thread. With showMessage and no
// answer, the "No connection" warning is shown. Returns the new state.
bool OneBeat(bool showMessage);

// Called on the main thread with the new state whenever HeartBeat.Online
// changes (the status bar repaints its online icon).
void SetOnlineChangedHandler(std::function<void(bool online)> handler);

// Runs OneBeat(false) on the heartbeat thread; false (and nothing done) when
// the previous beat is still running.
bool StartHeartBeat();
bool HeartBeatRunning();
// Waits for a running beat to end (the close sequence, after
// AbortHttpTransfers, before the settings are freed).
void WaitHeartBeat();

// The first IPv4 address of host in dotted form; empty when it does not
// resolve.
QString HostToIP(const QString& host);
inline constexpr int kPortOpenTimeoutMs = 5000;
// True when a TCP connection to the dotted IPv4 address and port succeeds
// within timeoutMs. The socket is always closed.
bool PortOpen(int port, const QString& address, int timeoutMs = kPortOpenTimeoutMs);

}  // namespace kv
