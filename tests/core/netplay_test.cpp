#include "core/netplay.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include "core/ini_file.h"
#include "core/emulator_launch.h"
#include "support/ports.h"
#include "support/tcp_peers.h"

using namespace kv;
using namespace kv::test;

TEST(Netplay, ServerValuesAreStoredAsPortPasswordDescription) {
  EXPECT_EQ(FormatServerValue(4046, QString(), QString()), "4046||");
  EXPECT_EQ(FormatServerValue(1, "pw", "two\nlines"), "1|pw|two lines");
  const NetplayServer s = ParseServerValue("host", "4046|pw|a|b");
  EXPECT_EQ(s.port, 4046);
  EXPECT_EQ(s.password, "pw");
  EXPECT_EQ(s.description, "a|b");
  const NetplayServer bad = ParseServerValue("host", "port?");
  EXPECT_EQ(bad.port, 0);
  EXPECT_EQ(bad.password, "");
  EXPECT_EQ(ParseServerValue("h", "70000||").port, 0);
}

TEST(Netplay, TheListIsSortedWithoutRegardToCase) {
  QTemporaryDir dir;
  IniFile ini(dir.path() + "/t.ini");
  ini.WriteString(kNetplaySection, "zeta.example", "1||");
  ini.WriteString(kNetplaySection, "Alpha.example", "2||");
  ini.WriteString(kNetplaySection, "beta.example", "3||");
  QStringList hosts;
  for (const NetplayServer& s : ReadNetplayServers(ini)) hosts << s.host;
  EXPECT_EQ(hosts, (QStringList{"Alpha.example", "beta.example", "zeta.example"}));
}

TEST(Netplay, OnlyHostNamesAndAddressesPassTheCheck) {
  const std::pair<const char*, bool> cases[] = {
      {"netplay.example.org", true}, {"127.0.0.1", true},  {"::1", true},           {"my-server", true},
      {"", false},                   {"-rf", false},       {"a b", false},          {"host;rm -rf /", false},
      {"host\"x", false},            {"-netplay.host", false}, {"a..b", false},     {"xn--d1acufc.xn--p1ai", true},
      {"сервер.рф", false},          {"host/path", false}, {"$(id)", false},
  };
  for (const auto& [host, ok] : cases) EXPECT_EQ(IsValidNetplayHost(QString::fromUtf8(host)), ok) << host;
  for (const auto& [port, ok] : {std::pair{0, false}, {1, true}, {4046, true}, {65535, true}, {65536, false}, {-1, false}})
    EXPECT_EQ(IsValidNetplayPort(port), ok) << port;
}

TEST(Netplay, ArgumentsInTheirOrderAndEachValueOneArgument) {
  NetplayOptions o;
  o.host = "srv.example";
  o.port = 4046;
  EXPECT_EQ(NetplayArguments(o), "-connect -netplay.host srv.example -netplay.port 4046 -netplay.localplayers 1");
  o.nick = "Big Bob";
  o.key = "k\"ey";
  o.players = 2;
  o.password = "pw";
  const QString args = NetplayArguments(o);
  EXPECT_EQ(SplitArguments(args),
            (QStringList{"-connect", "-netplay.host", "srv.example", "-netplay.port", "4046", "-netplay.nick", "Big Bob",
                         "-netplay.localplayers", "2", "-netplay.gamekey", "k\"ey", "-netplay.password", "pw"}));
  o.host = "evil -connect";
  EXPECT_EQ(NetplayArguments(o), "");
  o.host = "srv.example";
  o.port = 0;
  EXPECT_EQ(NetplayArguments(o), "");
}

TEST(Netplay, ConnectTimeOfAListeningServerAndOfOneThatDoesNotAnswer) {
  {
    TcpListener up;
    EXPECT_GE(TcpConnectTime("127.0.0.1", up.port(), 3000), 0);
  }
  const ClosedLoopbackPort closed;
  EXPECT_EQ(TcpConnectTime("127.0.0.1", closed.port(), 3000), -1);  // refused
  SilentTcpServer silent;
  ASSERT_TRUE(silent.silent());
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(TcpConnectTime("127.0.0.1", silent.port(), 500), -1);
  EXPECT_GE(t.elapsed(), 450);  // it waited for the answer until its time-out
  std::atomic<bool> stop{true};
  EXPECT_EQ(TcpConnectTime("127.0.0.1", silent.port(), 3000, &stop), -1);
  EXPECT_EQ(TcpConnectTime("bad host", 4046, 3000), -1);
}

// A stop set while the call waits on a peer that never answers ends the
// call: it returns on the stop, long before its own time limit. The stop
// comes once the call's connection attempt is seen waiting in the system's
// table, so the call is inside its wait when it is asked to end; a call that
// ignored the stop could only return at its limit.
TEST(Netplay, AStopEndsTheWaitForAServerThatDoesNotAnswer) {
  SilentTcpServer silent;
  ASSERT_TRUE(silent.silent());
  const int limit = scaledTimeout(60000);
  std::atomic<bool> stop{false};
  std::atomic<bool> returned{false};
  int result = 0;
  qint64 took = 0;
  std::thread call([&] {
    QElapsedTimer t;
    t.start();
    result = TcpConnectTime("127.0.0.1", silent.port(), limit, &stop);
    took = t.elapsed();
    returned = true;
  });
  QElapsedTimer clock;
  clock.start();
  while (silent.waitingAttempts() < 1 && !returned && clock.elapsed() < scaledTimeout(20000))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const bool waiting = silent.waitingAttempts() == 1 && !returned;
  stop = true;
  call.join();
  ASSERT_TRUE(waiting) << "the call's connection attempt was never seen waiting";
  EXPECT_EQ(result, -1);
  EXPECT_LT(took, limit) << "the call ran to its time limit: the stop was not honoured";
  EXPECT_EQ(silent.waitingAttempts(), 0);  // the attempt was given up, not left open
}
