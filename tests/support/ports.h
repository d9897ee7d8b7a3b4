#pragma once
// Loopback ports for the tests' peers. Many test processes run at once
// (ctest -j), so a port found free can be taken by another one before a
// peer binds it:
//
//  * StartOnFreePorts(): a peer that binds ports of its own (tinyproxy,
//    mariadbd, opentracker, prosody) is started on fresh ports until one
//    attempt listens on all of them: its own listening sockets are looked up
//    in /proc, so a stranger answering on a stolen port does not count.
//  * ClosedLoopbackPort: a port where nothing listens for as long as the
//    object lives (bound, never listening: a connection is refused, and no
//    other process can bind it meanwhile).
//  * ScopedPortTheft: for the tests of the fixtures themselves, another
//    listener takes the first port of the next attempt.
#include <QList>
#include <QProcess>
#include <functional>
#include <netinet/in.h>

namespace kv::test {

// Count distinct TCP ports that were free on 127.0.0.1 a moment ago. Only
// for a program that takes the first of a list it can bind (aria2c's
// --listen-port), where all of them being taken meanwhile is out of reach.
QList<int> FreeLoopbackPorts(int count);

// Whether process pid holds an IPv4 TCP socket listening on port (any local
// address). Where its sockets cannot be read, whether the port answers.
bool ProcessListensOn(qint64 pid, int port);

// Waits until process listens on every port of ports (true), or it ended,
// or failed() tells (a peer that keeps running when a port is taken: its
// log says so), or timeoutMs passed (false).
bool WaitUntilListening(QProcess& process, const QList<int>& ports, int timeoutMs,
                        const std::function<bool()>& failed = {});

// Picks count distinct free loopback ports and calls attempt with them until
// it returns true, at most tries times. attempt starts the peer and returns
// whether it listens on the ports; a failed attempt leaves nothing running.
// Returns the ports of the attempt that succeeded, or an empty list.
QList<int> StartOnFreePorts(int count, const std::function<bool(const QList<int>&)>& attempt, int tries = 5);

// 127.0.0.1:port as a socket address.
sockaddr_in LoopbackAddress(int port);
// Ends a peer started by a fixture: SIGTERM, then SIGKILL if it lingers.
void StopPeer(QProcess& process);

class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort();
  ~ClosedLoopbackPort();
  ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
  ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
  int port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// While it lives, every StartOnFreePorts() in this process finds the first
// port of its first attempt taken: another socket listens there (and so
// answers connections) until this object ends.
class ScopedPortTheft {
 public:
  ScopedPortTheft();
  ~ScopedPortTheft();
  ScopedPortTheft(const ScopedPortTheft&) = delete;
  ScopedPortTheft& operator=(const ScopedPortTheft&) = delete;
  // The ports taken so far.
  QList<int> stolenPorts() const;
};

}  // namespace kv::test
