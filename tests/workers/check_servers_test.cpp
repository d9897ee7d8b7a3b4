/*
 * Tests the TCheckServers worker thread, which probes each configured server in list order and
 * emits pinged with the host, the port and a text for each server, then roundFinished after the
 * whole list. A probe that gets no usable answer yields the text N\A, whether the port is closed,
 * the host name is invalid or the peer stays silent. The slots are direct connections, so they run
 * on the checker's thread and share state with the test under a mutex. The second test shows that
 * stop() interrupts a probe that is still waiting.
 */
#include "workers/check_servers.h"

#include <QMutex>
#include <QMutexLocker>
#include <gtest/gtest.h>

#include "support/ports.h"
#include "support/tcp_peers.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;


TEST(CheckServers, EachServerOfItsCopyGetsAPingText) {
  TcpListener up;
  SilentTcpServer silent;
  ASSERT_TRUE(silent.silent());
  const ClosedLoopbackPort gone;
  const int closedPort = gone.port();
  // Four entries: a listener, a refused port, an invalid host name and a silent peer; only the
  // first should get a measured answer.
  CheckServersOptions o;
  o.servers = {{QStringLiteral("127.0.0.1"), up.port()},
               {QStringLiteral("127.0.0.1"), closedPort},
               {QStringLiteral("-x"), 1},
               {QStringLiteral("127.0.0.1"), silent.port()}};
  // The 300 ms time-out bounds the silent peer's probe, which keeps each round short.
  o.timeoutMs = 300;
  o.pauseMs = 100;
  QMutex m;
  QStringList seen;
  int rounds = 0;
  TCheckServers checker(o);
  // With Qt::DirectConnection this lambda runs on the checker's thread, so seen and rounds are
  // guarded by m against the reads on the test's thread.
  QObject::connect(&checker, &TCheckServers::pinged, &checker,
                   [&](const QString& host, int port, const QString& text) {
                     QMutexLocker l(&m);
                     seen << host + QLatin1Char(':') + QString::number(port) + QLatin1Char('=') + text;
                   }, Qt::DirectConnection);
  QObject::connect(&checker, &TCheckServers::roundFinished, &checker, [&] {
    QMutexLocker l(&m);
    ++rounds;
  }, Qt::DirectConnection);
  checker.start();
  // Two finished rounds of four servers give at least eight pings, which the check below relies
  // on; seen[0..3] hold the first round, in list order.
  ASSERT_TRUE(waitUntil([&] {
    QMutexLocker l(&m);
    return rounds >= 2;
  }));
  checker.stop();
  // stop() alone does not end the thread; wait() joins it within a generous scaled bound.
  ASSERT_TRUE(checker.wait(scaledTimeout(20000)));
  QMutexLocker l(&m);
  ASSERT_GE(seen.size(), 8);
  EXPECT_TRUE(seen[0].startsWith(QStringLiteral("127.0.0.1:%1=").arg(up.port())));
  EXPECT_NE(seen[0].section('=', 1), QStringLiteral("N\\A"));
  EXPECT_EQ(seen[1], QStringLiteral("127.0.0.1:%1=N\\A").arg(closedPort));
  EXPECT_EQ(seen[2], QStringLiteral("-x:1=N\\A"));
  EXPECT_EQ(seen[3], QStringLiteral("127.0.0.1:%1=N\\A").arg(silent.port()));
}

TEST(CheckServers, StopEndsAProbeOfAServerThatDoesNotAnswer) {
  CheckServersOptions o;
  SilentTcpServer silent;
  ASSERT_TRUE(silent.silent());
  o.servers = {{QStringLiteral("127.0.0.1"), silent.port()}};
  // A three-minute time-out, so a prompt end can only come from stop() and not from the probe
  // timing out.
  o.timeoutMs = 180000;
  TCheckServers checker(o);
  int pings = 0;
  QObject::connect(&checker, &TCheckServers::pinged, &checker, [&] { ++pings; }, Qt::DirectConnection);
  checker.start();
  // Stopped while its connection attempt waits for the answer that never comes.
  ASSERT_TRUE(waitUntil([&] { return silent.waitingAttempts() == 1; }));
  checker.stop();
  // Far below the probe's time-out: the wait checks the stop request.
  EXPECT_TRUE(checker.wait(scaledTimeout(20000)));
  // An interrupted probe emits nothing, not even N\A.
  EXPECT_EQ(pings, 0);
  // PingText maps -1 to N\A and any other value to its decimal text, e.g. 12 to "12".
  EXPECT_EQ(PingText(-1), QStringLiteral("N\\A"));
  EXPECT_EQ(PingText(12), QStringLiteral("12"));
}
