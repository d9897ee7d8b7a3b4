#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <thread>

#include "core/globals.h"
#include "core/http_client.h"
#include "core/shared_ca_store.h"
#include "support/https_fixture.h"
#include "support/mapped_libraries.h"
#include "support/processes.h"
#include "support/test_app.h"
#include "support/test_files.h"

using namespace kv;
using namespace kv::test;

namespace {

QByteArray readOrMissing(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// Proxy off and fresh clients before and after each test.
void resetProxy() {
  ProxyOn = false;
  ProxyAuthOn = false;
  ApplyProxySettings({});
}

// The scope of one HTTP test: a temporary app folder, the test CA trusted,
// a recording sink and the proxy off.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    AllowHttpTransfers();
    resetProxy();
  }
  void TearDown() override {
    resetProxy();
    setFeedbackSink(nullptr);
  }
  QString errorLog() const { return QString::fromUtf8(app.readFile(QStringLiteral("LOG/error.log"))); }

  TempAppDir app;
  ScopedTestCa ca;
  RecordingSink sink;
};

}  // namespace

TEST_F(HttpTest, ProxyUrlAndGlobalsFollowTheCheckBoxes) {
  const ProxyControls controls{QStringLiteral("proxy.lan"), 8080, QStringLiteral("ann"), QStringLiteral("s3cret")};
  const struct {
    bool on, auth;
    const char* url;
    const char* host;
    int port;
    const char* user;
  } cases[] = {
      {false, false, "", "", 0, ""},
      {false, true, "", "", 0, ""},
      {true, false, "http://proxy.lan:8080", "proxy.lan", 8080, ""},
      {true, true, "http://ann:s3cret@proxy.lan:8080", "proxy.lan", 8080, "ann"},
  };
  for (const auto& c : cases) {
    ProxyOn = c.on;
    ProxyAuthOn = c.auth;
    ApplyProxySettings(controls);
    EXPECT_EQ(ProxyUrlStr.get(), QLatin1String(c.url));
    EXPECT_EQ(ProxyHostName.get(), QLatin1String(c.host));
    EXPECT_EQ(ProxyPortNum.load(), c.port);
    EXPECT_EQ(ProxyUserName.get(), QLatin1String(c.user));
    EXPECT_EQ(ProxyUserPass.isEmpty(), !(c.on && c.auth));
    // The rebuilt clients carry the same proxy.
    const HttpClientOptions shared = SharedHttpClient()->options();
    EXPECT_EQ(shared.proxy.on, c.on);
    EXPECT_EQ(shared.proxy.host, QLatin1String(c.host));
    EXPECT_EQ(shared.proxy.userName, QLatin1String(c.user));
    auto lease = HttpClientPool.acquire();
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->options().proxy.port, c.port);
  }
  // Credentials with reserved characters stay intact in the child form.
  ProxyOn = true;
  ProxyAuthOn = true;
  ApplyProxySettings({QStringLiteral("h"), 1, QStringLiteral("a@b"), QStringLiteral("p:w/d%1")});
  EXPECT_EQ(ProxyUrlStr.get(), QStringLiteral("http://a@b:p:w/d%1@h:1"));  // as typed, nothing escaped
  EXPECT_EQ(ProxyUrlForEnvironment(), QStringLiteral("http://a%40b:p%3Aw%2Fd%251@h:1"));
  EXPECT_EQ(ProxyUrlWithoutAuth(), QStringLiteral("http://h:1"));
}

// The tools the program starts see no proxy but the one set in the program:
// every proxy variable they inherit, in either letter case, is dropped
// (curl and aria2c read HTTPS_PROXY, ALL_PROXY and NO_PROXY in capitals),
// and the set proxy comes only in the lower-case names. Other variables stay.
TEST_F(HttpTest, ToolsInheritNoProxyVariableInEitherCase) {
  QProcessEnvironment inherited;
  inherited.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));
  inherited.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  const char* const names[] = {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
                               "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"};
  for (const char* n : names) inherited.insert(QLatin1String(n), QStringLiteral("http://inherited:1"));
  const struct {
    const char* what;
    bool on, auth;
    const char* url;  // the value of the set lower-case names; "": none
  } cases[] = {
      {"proxy off", false, false, ""},
      {"proxy on", true, false, "http://proxy.lan:3128"},
      {"proxy with a password", true, true, "http://ann:s3cret@proxy.lan:3128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProxyOn = c.on;
    ProxyAuthOn = c.auth;
    ApplyProxySettings({QStringLiteral("proxy.lan"), 3128, QStringLiteral("ann"), QStringLiteral("s3cret")});
    const QProcessEnvironment env = ProxyToolEnvironment(inherited);
    const bool set = *c.url != 0;
    for (const char* n : names) {
      const QString name = QLatin1String(n);
      const bool setName = set && (name == "http_proxy" || name == "https_proxy" || name == "all_proxy");
      EXPECT_EQ(env.contains(name), setName) << n;
      EXPECT_EQ(env.value(name), setName ? QString::fromLatin1(c.url) : QString()) << n;
    }
    EXPECT_EQ(env.value(QStringLiteral("PATH")), QStringLiteral("/usr/bin"));
    EXPECT_EQ(env.value(QStringLiteral("LANG")), QStringLiteral("C.UTF-8"));
    EXPECT_EQ(env.keys().size(), 2 + (set ? 3 : 0));
  }
}

TEST_F(HttpTest, EachKindOfClientSendsItsOwnHeaders) {
  HttpsFixture server;
  InitHttpPool();
  HttpClient id;
  SetupIdHTTP(id);
  auto lease = HttpClientPool.acquire();
  ASSERT_TRUE(lease);
  const std::shared_ptr<HttpClient> shared = SharedHttpClient();
  const struct {
    const char* kind;
    HttpClient* client;
    const char* agentVersion;
    bool browserAccept;
  } cases[] = {
      {"pool", lease.get(), "Chrome/138.0.0.0", false},
      {"shared", shared.get(), "Chrome/139.0.0.0", false},
      {"SetupIdHTTP", &id, "Chrome/87.0.4280.88", true},
  };
  for (const auto& c : cases) {
    server.clearRequests();
    ASSERT_TRUE(c.client->get(server.url(QStringLiteral("/echo/headers"))).ok()) << c.kind;
    const RecordedRequest r = server.requests().value(0);
    EXPECT_TRUE(r.header(QStringLiteral("User-Agent")).contains(QLatin1String(c.agentVersion))) << c.kind;
    EXPECT_EQ(r.header(QStringLiteral("Connection")), QStringLiteral("keep-alive")) << c.kind;
    EXPECT_EQ(r.header(QStringLiteral("Accept-Language")) == QStringLiteral("ru-RU,ru;q=0.8,en-US;q=0.5,en;q=0.3"),
              c.browserAccept)
        << c.kind;
  }
  EXPECT_EQ(PoolClientOptions().responseTimeoutMs, 10000);
  EXPECT_EQ(PoolClientOptions().connectTimeoutMs, 10000);
  EXPECT_EQ(IdHttpOptions().connectTimeoutMs, 5000);
  EXPECT_TRUE(IdHttpOptions().tls12Minimum);
}

TEST_F(HttpTest, HttpGetFileWritesOnlyAComplete2xxReply) {
  HttpsFixture server;
  const QByteArray content = randomBytes(300 * 1024);
  server.addFile(QStringLiteral("img/NES/Game/POS.jpg"), content);
  QTemporaryDir out;
  const QString target = out.path() + QStringLiteral("/POS.jpg");

  writeAll(target, "old picture");
  ASSERT_TRUE(HttpGetFile(server.url(QStringLiteral("/img/NES/Game/POS.jpg")), target));
  EXPECT_EQ(readOrMissing(target), content);

  InitHttpPool();
  auto lease = HttpClientPool.acquire(3);
  const struct {
    const char* path;
    bool ok;
    const char* after;  // expected content when it is not the original
  } cases[] = {
      {"/fault/404", false, nullptr},
      {"/fault/500", false, nullptr},
      {"/fault/drop", false, nullptr},
      {"/fault/redirect/img/NES/Game/POS.jpg", true, "content"},
      {"/fault/empty", true, ""},
  };
  for (const auto& c : cases) {
    for (HttpClient* client : {static_cast<HttpClient*>(nullptr), lease.get()}) {
      writeAll(target, "previous");
      EXPECT_EQ(HttpGetFile(server.url(QLatin1String(c.path)), target, client), c.ok) << c.path;
      const QByteArray expected = !c.after                        ? QByteArray("previous")
                                  : QByteArray(c.after) == "content" ? content
                                                                     : QByteArray(c.after);
      EXPECT_EQ(readOrMissing(target), expected) << c.path;
      // No temporary file is left beside the target.
      EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{QStringLiteral("POS.jpg")}) << c.path;
    }
  }
  EXPECT_FALSE(HttpGetFile(server.url(QStringLiteral("/img/NES/Game/POS.jpg")),
                           out.path() + QStringLiteral("/no/such/folder/POS.jpg")));

  // A caller's own sink never receives an error page either.
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  const HttpReply page = lease->get(server.url(QStringLiteral("/fault/500")), &buffer);
  EXPECT_EQ(page.status, 500);
  EXPECT_FALSE(page.ok());
  EXPECT_TRUE(buffer.data().isEmpty());
}

TEST_F(HttpTest, RedirectsLeadOnlyToHttpAndHttps) {
  HttpsFixture server(QStringLiteral("127.0.0.1"), [](httplib::Server& s) {
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
  });
  QTemporaryDir out;
  EXPECT_FALSE(HttpGetFile(server.url(QStringLiteral("/to-file")), out.path() + QStringLiteral("/x")));
  EXPECT_FALSE(QFile::exists(out.path() + QStringLiteral("/x")));
}

TEST_F(HttpTest, PeersAreVerifiedAgainstTheTrustedCas) {
  HttpsFixture server;
  server.addFile(QStringLiteral("a.txt"), "hello");
  EXPECT_TRUE(SharedHttpClient()->get(server.url(QStringLiteral("/a.txt"))).ok());
  {
    ScopedTestCa other(testPki().otherCaFile);
    const HttpReply r = SharedHttpClient()->get(server.url(QStringLiteral("/a.txt")));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(HttpGet(server.url(QStringLiteral("/a.txt"))).isEmpty());
  }
  EXPECT_EQ(server.count(QStringLiteral("/a.txt")), 1);  // the refused peer never got a request
}

// New clients, made at once on several threads as the thumbnail tasks make
// them, all verify the peer, and the trusted certificates are read from the
// file once, not once per client.
TEST_F(HttpTest, NewClientsShareOneReadingOfTheTrustedCas) {
  HttpsFixture server;
  server.addFile(QStringLiteral("a.txt"), "hello");
  const QString url = server.url(QStringLiteral("/a.txt"));
  const int before = SharedCaStoreLoads();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      HttpClient client(SharedClientOptions());
      ok += client.get(url).ok() ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  HttpClient later(SharedClientOptions());
  EXPECT_TRUE(later.get(url).ok());
  EXPECT_EQ(ok, 6);
  EXPECT_EQ(server.count(QStringLiteral("/a.txt")), 7);
  const int after = SharedCaStoreLoads();
  EXPECT_GE(after, 1);  // the store is in use
  EXPECT_LE(after - before, 1);
}

TEST_F(HttpTest, SendHttpRequestMethodsAndParameters) {
  HttpsFixture server;
  const QStringList params = {QStringLiteral("a=1"), QStringLiteral("b=x y&z")};
  const QString url = server.url(QStringLiteral("/echo"));
  EXPECT_EQ(SendHttpRequest(url, QStringLiteral("get"), &params), QStringLiteral("GET\na=1&b=x y&z\n"));
  EXPECT_EQ(SendHttpRequest(url, QStringLiteral("GET")), QStringLiteral("GET\n\n"));
  // The server reads a form body as parameters too.
  EXPECT_EQ(SendHttpRequest(url, QStringLiteral("POST"), &params), QStringLiteral("POST\na=1&b=x y&z\na=1&b=x%20y%26z"));
  EXPECT_EQ(SendHttpRequest(url, QStringLiteral("PUT"), &params), QStringLiteral("PUT\na=1&b=x y&z\na=1&b=x%20y%26z"));
  EXPECT_EQ(SendHttpRequest(url, QStringLiteral("DELETE"), &params), QStringLiteral("DELETE\n\n"));
  const int before = server.count(QStringLiteral("/echo"));
  for (const char* m : {"OPTIONS", "PATCH", "FETCH", ""})
    EXPECT_TRUE(SendHttpRequest(url, QLatin1String(m), &params).isEmpty()) << m;
  EXPECT_EQ(server.count(QStringLiteral("/echo")), before);  // nothing was sent
  EXPECT_EQ(HttpGet(url), QStringLiteral("GET\n\n"));
  EXPECT_TRUE(sink.errorWindows.isEmpty());
}

TEST_F(HttpTest, AnErrorReplyIsNeverContent) {
  HttpsFixture server;
  const QString url = server.url(QStringLiteral("/fault/500"));
  EXPECT_TRUE(HttpGet(url).isEmpty());
  ASSERT_EQ(sink.errorWindows.size(), 1);
  EXPECT_EQ(sink.errorWindows[0], QStringLiteral("SendHttpRequest: \r\n") + url + QStringLiteral("\r\nHTTP 500"));
  EXPECT_TRUE(errorLog().contains(QStringLiteral("HTTP 500")));

  EXPECT_TRUE(SendHttpRequest(server.url(QStringLiteral("/fault/404")), QStringLiteral("GET"), nullptr, true).isEmpty());
  EXPECT_TRUE(SendHttpRequest(server.url(QStringLiteral("/fault/drop")), QStringLiteral("GET"), nullptr, true).isEmpty());
  EXPECT_EQ(sink.errorWindows.size(), 1);  // silent requests report nothing
}

TEST_F(HttpTest, FormPostsCookiesAndMultipartUploadOfTheSetUpClient) {
  HttpsFixture server;
  HttpClient client;
  SetupIdHTTP(client);

  const HttpReply form = client.postForm(server.url(QStringLiteral("/echo")),
                                         {{QStringLiteral("SourceTextField"), QStringLiteral("Привет & co")},
                                          {QStringLiteral("SourceLang"), QStringLiteral("en")}});
  ASSERT_TRUE(form.ok());
  EXPECT_TRUE(form.body.endsWith(
      "\nSourceTextField=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%20%26%20co&SourceLang=en"))
      << form.body.toStdString();
  EXPECT_EQ(server.requests().last().header(QStringLiteral("Content-Type")),
            QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));

  ASSERT_TRUE(client.get(server.url(QStringLiteral("/cookie/set"))).ok());
  EXPECT_EQ(client.get(server.url(QStringLiteral("/cookie/get"))).body, QByteArray("kv=1"));
  HttpClient plain(SharedClientOptions());
  ASSERT_TRUE(plain.get(server.url(QStringLiteral("/cookie/set"))).ok());
  EXPECT_EQ(plain.get(server.url(QStringLiteral("/cookie/get"))).body, QByteArray());

  QTemporaryDir dir;
  const QString picture = dir.path() + QStringLiteral("/POS_BACK.jpg");
  writeAll(picture, randomBytes(70000));
  const HttpReply up = client.postMultipart(server.url(QStringLiteral("/upload")),
                                            {{QStringLiteral("reg"), "EU", {}},
                                             {QStringLiteral("back"), "_BACK", {}},
                                             {QStringLiteral("name"), QStringLiteral("Игра").toUtf8(), {}},
                                             {QStringLiteral("platform"), "NES", {}},
                                             {QStringLiteral("userfile"), {}, picture}});
  ASSERT_TRUE(up.ok()) << up.errorText().toStdString();
  const QStringList lines = QString::fromUtf8(up.body).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()),
            (QSet<QString>{QStringLiteral("back=_BACK"), QStringLiteral("name=Игра"), QStringLiteral("platform=NES"),
                           QStringLiteral("reg=EU"), QStringLiteral("userfile:POS_BACK.jpg:70000")}));
}

TEST_F(HttpTest, AStalledServerEndsTheRequestAtTheResponseTimeOut) {
  HttpsFixture server;
  HttpClientOptions o = SharedClientOptions();
  o.responseTimeoutMs = 1000;
  HttpClient client(o);
  const HttpReply r = client.get(server.url(QStringLiteral("/fault/stall")));
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(HttpTest, StoppingEndsRunningTransfersAndRefusesNewOnes) {
  HttpsFixture server;
  server.addFile(QStringLiteral("a.txt"), "a");
  HttpReply stalled;
  std::thread t([&] { stalled = SharedHttpClient()->get(server.url(QStringLiteral("/fault/stall"))); });
  ASSERT_TRUE(waitUntil([&] { return server.count(QStringLiteral("/fault/stall")) == 1; }));
  AbortHttpTransfers();
  t.join();
  EXPECT_EQ(stalled.error, QStringLiteral("Transfer stopped"));
  EXPECT_FALSE(HttpGetFile(server.url(QStringLiteral("/a.txt")), app.path() + QStringLiteral("a.txt")));
  AllowHttpTransfers();
  EXPECT_TRUE(HttpGetFile(server.url(QStringLiteral("/a.txt")), app.path() + QStringLiteral("a.txt")));

  // A caller's progress function can end its own request.
  HttpRequest req;
  req.url = server.url(QStringLiteral("/fault/stall"));
  req.progress = [](qint64, qint64) { return false; };
  EXPECT_EQ(SharedHttpClient()->perform(req).error, QStringLiteral("Transfer stopped"));
}

TEST_F(HttpTest, ThePoolLendsEachClientToOneTaskAtATime) {
  InitHttpPool();
  std::vector<HttpPool::Lease> leases;
  QSet<HttpClient*> clients;
  for (int i = 0; i < HttpPool::kSize; ++i) {
    leases.push_back(HttpClientPool.acquire(i + 20));
    ASSERT_TRUE(leases.back());
    EXPECT_EQ(leases.back().index(), i);  // the preferred slot, modulo ten
    clients.insert(leases.back().get());
  }
  EXPECT_EQ(clients.size(), HttpPool::kSize);
  EXPECT_EQ(HttpClientPool.lentCount(), HttpPool::kSize);

  std::atomic<HttpClient*> eleventh{nullptr};
  std::atomic<qint64> waiterThread{0};
  std::thread waiter([&] {
    waiterThread = currentThreadId();
    auto lease = HttpClientPool.acquire(0);
    eleventh = lease.get();
  });
  // All ten are out: the eleventh asker sleeps until one comes back.
  ASSERT_TRUE(waitUntil([&] { return waiterThread != 0; }));
  EXPECT_TRUE(waitForThreadToBlock(waiterThread, [&] { return eleventh.load() != nullptr; }));
  EXPECT_EQ(eleventh.load(), nullptr);
  HttpClient* released = leases[4].get();
  leases[4] = HttpPool::Lease();
  waiter.join();
  EXPECT_EQ(eleventh.load(), released);

  // A busy preferred slot gives another free one.
  auto again = HttpClientPool.acquire(4);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.index(), 4);
  leases[7] = HttpPool::Lease();
  auto other = HttpClientPool.acquire(4);
  EXPECT_EQ(other.index(), 7);
}

TEST_F(HttpTest, ARebuildNeverFreesAClientThatARequestStillHolds) {
  std::atomic<bool> release{false};
  HttpsFixture server(QStringLiteral("127.0.0.1"), [&release](httplib::Server& s) {
    s.Get("/hold", [&release](const httplib::Request&, httplib::Response& res) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      res.set_content(std::string(100000, 'h'), "application/octet-stream");
    });
  });
  InitHttpPool();
  auto lease = HttpClientPool.acquire(0);
  std::shared_ptr<HttpClient> shared = SharedHttpClient();
  HttpReply viaLease, viaShared;
  std::thread t([&] {
    viaLease = lease->get(server.url(QStringLiteral("/hold")));
    viaShared = shared->get(server.url(QStringLiteral("/hold")));
  });
  ASSERT_TRUE(waitUntil([&] { return server.count(QStringLiteral("/hold")) == 1; }));
  ProxyOn = false;
  ApplyProxySettings({});  // rebuilds the shared client and the pool mid-request
  release = true;
  t.join();
  EXPECT_TRUE(viaLease.ok());
  EXPECT_TRUE(viaShared.ok());
  EXPECT_EQ(viaLease.body.size(), 100000);
  EXPECT_NE(SharedHttpClient().get(), shared.get());
  HttpClient* old = lease.get();
  lease = HttpPool::Lease();  // the old client is dropped, not put back
  EXPECT_EQ(HttpClientPool.lentCount(), 0);
  std::vector<HttpPool::Lease> all;
  for (int i = 0; i < HttpPool::kSize; ++i) all.push_back(HttpClientPool.acquire(i));
  for (const auto& l : all) EXPECT_NE(l.get(), old);
}

TEST_F(HttpTest, PoolDownloadsRunInParallelOnKeptConnectionsWithoutSharingAClient) {
  // A busy or emulated machine can leave a client idle for more than the
  // fixture's usual one second between two files; the server here keeps an
  // idle connection long enough that only a client opening a second
  // connection of its own can break the count below.
  HttpsFixture server(QStringLiteral("127.0.0.1"), [](httplib::Server& s) { s.set_keep_alive_timeout(30); });
  constexpr int kFiles = 60;
  std::vector<QByteArray> contents;
  for (int i = 0; i < kFiles; ++i) {
    contents.push_back(randomBytes(20000 + i));
    server.addFile(QStringLiteral("files/%1.bin").arg(i), contents.back());
  }
  InitHttpPool();
  QTemporaryDir out;
  std::mutex m;
  QSet<HttpClient*> inUse;
  std::atomic<int> shared{0}, failed{0}, next{0};
  std::vector<std::thread> tasks;
  for (int t = 0; t < HttpPool::kSize; ++t) {
    tasks.emplace_back([&, t] {
      for (int i = next++; i < kFiles; i = next++) {
        auto lease = HttpClientPool.acquire(t);
        {
          std::lock_guard lock(m);
          if (inUse.contains(lease.get())) ++shared;
          inUse.insert(lease.get());
        }
        if (!HttpGetFile(server.url(QStringLiteral("/files/%1.bin").arg(i)), out.path() + QStringLiteral("/%1").arg(i),
                         lease.get()))
          ++failed;
        std::lock_guard lock(m);
        inUse.remove(lease.get());
      }
    });
  }
  for (auto& t : tasks) t.join();
  EXPECT_EQ(shared.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(readOrMissing(out.path() + QStringLiteral("/%1").arg(i)), contents[i]) << i;
  // Keep-alive: at most one connection per client for the whole run.
  EXPECT_LE(HttpClientPool.connectionsOpened(), HttpPool::kSize);
  FreeHttpPool();  // closes the kept connections, so the server stops at once
}

TEST_F(HttpTest, RequestsGoThroughTheProxyWithItsCredentialsAndNeverLogThem) {
  HttpsFixture server;
  server.addFile(QStringLiteral("update/update.php"), "1.60%text%5%7");
  TinyProxy proxy(QStringLiteral("kvuser"), QStringLiteral("Pr0xy_Secret"));
  ASSERT_TRUE(proxy.isRunning());
  const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(server.port());

  ProxyOn = true;
  ProxyAuthOn = true;
  ApplyProxySettings({proxy.host(), proxy.port(), QStringLiteral("kvuser"), QStringLiteral("Pr0xy_Secret")});
  EXPECT_EQ(HttpGet(server.url(QStringLiteral("/update/update.php"))), QStringLiteral("1.60%text%5%7"));
  ASSERT_TRUE(waitUntil([&] { return proxy.connectionsTo(hostPort) >= 1; }));
  InitHttpPool();
  {
    auto lease = HttpClientPool.acquire();
    EXPECT_TRUE(HttpGetFile(server.url(QStringLiteral("/update/update.php")), app.path() + QStringLiteral("u"), lease.get()));
  }
  HttpClient id;
  EXPECT_TRUE(SetupIdHTTP(id).get(server.url(QStringLiteral("/update/update.php"))).ok());
  const int seen = server.count(QStringLiteral("/update/update.php"));
  EXPECT_EQ(seen, 3);

  // Wrong password: refused by the proxy, reported without the secret.
  ApplyProxySettings({proxy.host(), proxy.port(), QStringLiteral("kvuser"), QStringLiteral("Wrong_Secret")});
  EXPECT_TRUE(HttpGet(server.url(QStringLiteral("/update/update.php"))).isEmpty());
  EXPECT_EQ(server.count(QStringLiteral("/update/update.php")), seen);
  ASSERT_EQ(sink.errorWindows.size(), 1);
  for (const QString& text : {sink.errorWindows[0], errorLog()}) {
    EXPECT_FALSE(text.contains(QStringLiteral("Wrong_Secret")));
    EXPECT_FALSE(text.contains(QStringLiteral("Pr0xy_Secret")));
  }
}

TEST_F(HttpTest, ProxyWithoutAuthenticationAndNoProxyDespiteTheEnvironment) {
  HttpsFixture server;
  server.addFile(QStringLiteral("a.txt"), "direct");
  TinyProxy proxy;
  ASSERT_TRUE(proxy.isRunning());
  ProxyOn = true;
  ProxyAuthOn = false;
  ApplyProxySettings({proxy.host(), proxy.port(), QStringLiteral("ignored"), QStringLiteral("ignored")});
  EXPECT_EQ(HttpGet(server.url(QStringLiteral("/a.txt"))), QStringLiteral("direct"));
  EXPECT_TRUE(waitUntil([&] { return proxy.connectionsTo(QStringLiteral("127.0.0.1:%1").arg(server.port())) == 1; }));

  // Proxy off means direct, even when the environment names a (dead) proxy.
  const bool hadHttps = qEnvironmentVariableIsSet("https_proxy");
  const QByteArray oldHttps = qgetenv("https_proxy");
  qputenv("https_proxy", "http://127.0.0.1:9");
  ProxyOn = false;
  ApplyProxySettings({});
  EXPECT_EQ(HttpGet(server.url(QStringLiteral("/a.txt"))), QStringLiteral("direct"));
  if (hadHttps)
    qputenv("https_proxy", oldHttps);
  else
    qunsetenv("https_proxy");
  EXPECT_EQ(proxy.connectionsTo(QStringLiteral("127.0.0.1:%1").arg(server.port())), 1);
}

TEST_F(HttpTest, AStalledRequestHoldsUpNoOtherSingleRequest) {
  std::atomic<bool> release{false};
  HttpsFixture server(QStringLiteral("127.0.0.1"), [&](httplib::Server& s) {
    // A server that accepts and then says nothing until the test lets it.
    s.Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      res.set_content("late", "text/plain");
    });
  });
  server.addFile(QStringLiteral("a.txt"), "hello");
  std::atomic<bool> stalledDone{false};
  QString stalled;
  std::thread t([&] {
    stalled = HttpGet(server.url(QStringLiteral("/hold")));
    stalledDone = true;
  });
  ASSERT_TRUE(waitUntil([&] { return server.count(QStringLiteral("/hold")) == 1; }));
  // Two more single requests, one through HttpGet and one through
  // HttpGetFile, both while the first still waits for its answer.
  EXPECT_EQ(HttpGet(server.url(QStringLiteral("/a.txt"))), QStringLiteral("hello"));
  EXPECT_TRUE(HttpGetFile(server.url(QStringLiteral("/a.txt")), app.path() + QStringLiteral("a.txt")));
  EXPECT_FALSE(stalledDone.load());
  release = true;
  t.join();
  EXPECT_EQ(stalled, QStringLiteral("late"));
}

// libcurl is opened by the first HTTP request, not at the program's start
// nor with the pool of clients the settings make: a session that never goes
// online does not map it or what it links.
TEST_F(HttpTest, LibcurlIsOpenedByTheFirstRequest) {
  if (!OnlyTestInProcess()) GTEST_SKIP() << "an earlier test of this process may have opened libcurl";
  HttpsFixture server(QStringLiteral("127.0.0.1"), [](httplib::Server& s) {
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  });
  EXPECT_FALSE(LibraryMapped("libcurl.so"));  // the fixture built the pool of clients
  HttpClient client(SharedClientOptions());
  EXPECT_FALSE(LibraryMapped("libcurl.so"));
  const HttpReply reply = client.get(server.url(QStringLiteral("/hello")));
  EXPECT_TRUE(LibraryMapped("libcurl.so"));
  EXPECT_EQ(reply.status, 200) << reply.error.toStdString();
  EXPECT_EQ(reply.body, QByteArray("hello"));
  // A second client uses the library as it is.
  HttpClient second(SharedClientOptions());
  EXPECT_EQ(second.get(server.url(QStringLiteral("/hello"))).body, QByteArray("hello"));
}
