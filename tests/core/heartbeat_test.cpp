#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/server_urls.h"
#include "support/https_fixture.h"
#include "support/ports.h"
#include "support/tcp_peers.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

// The maker's server is the fixture: its address goes into the settings.
class HeartbeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    AllowHttpTransfers();
    ProxyOn = false;
    ApplyProxySettings({});
    settings = std::make_unique<IniFile>(app.path() + QStringLiteral("CFG/Default.ini"));
    SettingsIni = settings.get();
    HeartBeat.Online = false;
    SetOnlineChangedHandler([this](bool online) {
      changes.push_back(online);
      onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
  }
  void TearDown() override {
    WaitHeartBeat();
    // Notifications a beat posted must run while this fixture still exists.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    SetOnlineChangedHandler({});
    SettingsIni = nullptr;
    setFeedbackSink(nullptr);
    HeartBeat.Online = false;
  }
  void pointAt(const HttpsFixture& server) {
    SettingsIni->WriteString(QStringLiteral("settings"), ServiceUrlKey(WebService::Maker), server.baseUrl() + QLatin1Char('/'));
  }

  TempAppDir app;
  ScopedTestCa ca;
  RecordingSink sink;
  std::unique_ptr<IniFile> settings;
  std::vector<bool> changes;
  bool onMainThread = true;
};

}  // namespace

TEST(ServerUrls, BaseAddressesComeFromTheSettingsWithDefaults) {
  TempAppDir app;
  IniFile ini(app.path() + QStringLiteral("CFG/Default.ini"));
  SettingsIni = &ini;
  EXPECT_EQ(ServiceUrl(WebService::Libretro), DefaultServiceUrl(WebService::Libretro));
  EXPECT_TRUE(MakerServerUrl().startsWith(QStringLiteral("https://")));
  ini.WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), QStringLiteral(" https://127.0.0.1:8443// "));
  EXPECT_EQ(MakerServerUrl(), QStringLiteral("https://127.0.0.1:8443"));
  SettingsIni = nullptr;
  EXPECT_EQ(MakerServerUrl(), DefaultServiceUrl(WebService::Maker));
}

TEST_F(HeartbeatTest, AnyNonEmptyReplyIsOnlineAndTheIconHearsOnlyOfChanges) {
  HttpsFixture server;
  pointAt(server);
  server.addFile(QStringLiteral("update/update.php"), "1.60%changes%12%34");
  EXPECT_TRUE(OneBeat(false));
  EXPECT_TRUE(HeartBeat.Online);
  EXPECT_TRUE(OneBeat(false));
  EXPECT_EQ(changes, std::vector<bool>{true});

  const struct {
    const char* body;  // nullptr: the page is missing (404)
    bool online;
  } cases[] = {{"", false}, {"x", true}, {nullptr, false}, {"<html>anything</html>", true}};
  std::vector<bool> expected{true};
  for (const auto& c : cases) {
    QFile::remove(server.root() + QStringLiteral("update/update.php"));
    if (c.body) server.addFile(QStringLiteral("update/update.php"), c.body);
    if (c.online != expected.back()) expected.push_back(c.online);
    EXPECT_EQ(OneBeat(false), c.online) << (c.body ? c.body : "<404>");
    EXPECT_EQ(HeartBeat.Online.load(), c.online);
  }
  EXPECT_EQ(changes, expected);
  EXPECT_TRUE(sink.errorWindows.isEmpty());  // the heartbeat is silent
  EXPECT_TRUE(sink.messages.isEmpty());
}

TEST_F(HeartbeatTest, TheNoConnectionWarningOnlyWhenAskedAndOffline) {
  HttpsFixture server;
  pointAt(server);
  EXPECT_FALSE(OneBeat(false));
  EXPECT_TRUE(sink.messages.isEmpty());
  EXPECT_FALSE(OneBeat(true));
  EXPECT_FALSE(OneBeat(true));
  const QString warning =
      QStringLiteral("No connection|No connection to server !!!\r\nPlease try again later.|48");
  EXPECT_EQ(sink.messages, (QStringList{warning, warning}));
  server.addFile(QStringLiteral("update/update.php"), "1.60");
  EXPECT_TRUE(OneBeat(true));
  EXPECT_EQ(sink.messages.size(), 2);
}

TEST_F(HeartbeatTest, TheTimerBeatNeverOverlapsAndRepaintsOnTheMainThread) {
  std::atomic<bool> release{false};
  HttpsFixture server(QStringLiteral("127.0.0.1"), [&release](httplib::Server& s) {
    s.Get("/update/update.php", [&release](const httplib::Request&, httplib::Response& res) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      res.set_content("1.60", "text/plain");
    });
  });
  pointAt(server);
  ASSERT_TRUE(StartHeartBeat());
  ASSERT_TRUE(waitUntil([&] { return server.count(QStringLiteral("/update/update.php")) == 1; }));
  EXPECT_TRUE(HeartBeatRunning());
  EXPECT_FALSE(StartHeartBeat());  // the 30 s tick while the last beat still waits
  EXPECT_FALSE(StartHeartBeat());
  release = true;
  ASSERT_TRUE(waitUntil([&] { return !HeartBeatRunning() && !changes.empty(); }));
  EXPECT_EQ(server.count(QStringLiteral("/update/update.php")), 1);
  EXPECT_EQ(changes, std::vector<bool>{true});
  EXPECT_TRUE(onMainThread);
  EXPECT_TRUE(StartHeartBeat());
  WaitHeartBeat();
  EXPECT_EQ(server.count(QStringLiteral("/update/update.php")), 2);
}

TEST_F(HeartbeatTest, ClosingEndsAStalledBeatPromptly) {
  std::atomic<bool> release{false};
  HttpsFixture server(QStringLiteral("127.0.0.1"), [&release](httplib::Server& s) {
    s.Get("/update/update.php", [&release](const httplib::Request&, httplib::Response& res) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      res.set_content("1.60", "text/plain");
    });
  });
  pointAt(server);
  HeartBeat.Online = true;
  ASSERT_TRUE(StartHeartBeat());
  ASSERT_TRUE(waitUntil([&] { return server.count(QStringLiteral("/update/update.php")) == 1; }));
  AbortHttpTransfers();
  WaitHeartBeat();
  release = true;
  AllowHttpTransfers();
  EXPECT_FALSE(HeartBeat.Online);
}

TEST(Sockets, HostToIPAndPortOpen) {
  EXPECT_EQ(HostToIP(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(HostToIP(QStringLiteral("127.0.0.5")), QStringLiteral("127.0.0.5"));
  EXPECT_EQ(HostToIP(QStringLiteral("no-such-host.invalid")), QString());
  EXPECT_EQ(HostToIP(QString()), QString());

  HttpsFixture server;
  EXPECT_TRUE(PortOpen(server.port(), QStringLiteral("127.0.0.1")));
  const ClosedLoopbackPort closed;
  EXPECT_FALSE(PortOpen(closed.port(), QStringLiteral("127.0.0.1")));
  EXPECT_FALSE(PortOpen(server.port(), QStringLiteral("999.1.1.1")));
  EXPECT_FALSE(PortOpen(server.port(), QStringLiteral("localhost")));  // an address, not a name
  EXPECT_FALSE(PortOpen(0, QStringLiteral("127.0.0.1")));
  EXPECT_FALSE(PortOpen(70000, QStringLiteral("127.0.0.1")));

  // A listener whose queue is full drops new handshakes: the test gives up
  // at its time-out instead of waiting for the system's.
  const SilentTcpServer silent;
  ASSERT_TRUE(silent.silent());
  EXPECT_FALSE(PortOpen(silent.port(), QStringLiteral("127.0.0.1"), 300));
}
