#pragma once
// Network peers for tests, all on loopback:
//
//  * TestPki / testPki(): a test CA and a server certificate (for 127.0.0.1,
//    127.0.0.2 and localhost), made once per test process with the OpenSSL
//    API in a temporary folder.
//  * ScopedTestCa: makes the program trust that CA (it sets KV_EXTRA_CA, which
//    the HTTP layer and the aria2c argument lists read) while it lives.
//  * HttpsFixture: a cpp-httplib HTTPS server on a free port serving a
//    temporary tree (with range requests) plus fixed routes:
//      /fault/404            404 with a short text
//      /fault/500            500 with an HTML error page
//      /fault/empty          200 with an empty body
//      /fault/stall          no answer until the fixture ends (or 60 s)
//      /fault/drop           declares 100000 bytes, sends 1000, closes
//      /fault/redirect/<p>   302 to /<p>
//      /echo                 any method: "METHOD\nquery\nbody"
//      /echo/headers         the request headers, one "Name: value" a line
//      /cookie/set, /cookie/get   sets "kv=1" / echoes the Cookie header
//      /upload               POST multipart: one line per part, "name=value"
//                            or "name:filename:size"
//    Every request is recorded (method, path, headers) before it is routed.
//    Extra routes can be added through the constructor's callback.
//  * TinyProxy: a tinyproxy on a free port (started again on another one
//    when that is taken meanwhile), optionally with Basic authentication,
//    whose log tells which hosts it connected to.
//
// Typical use:
//   kv::test::ScopedTestCa ca;
//   kv::test::HttpsFixture server;
//   server.addFile("img/a.jpg", bytes);
//   HttpGetFile(server.url("/img/a.jpg"), target);
//   EXPECT_EQ(server.count("/img/a.jpg"), 1);
#include <QByteArray>
#include <QList>
#include <QMultiMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
class SSLServer;
}  // namespace httplib

namespace kv::test {

struct TestPki {
  QString caFile;    // PEM of the CA certificate
  QString certFile;  // PEM of the server certificate
  QString keyFile;   // PEM of the server key
  QString otherCaFile;  // a second CA that signed nothing here (for refusals)
};
// Made on first use; lives until the process ends.
const TestPki& testPki();

// Trusts the test CA (KV_EXTRA_CA) for the life of the object.
class ScopedTestCa {
 public:
  explicit ScopedTestCa(const QString& caFile = testPki().caFile);
  ~ScopedTestCa();

 private:
  QByteArray m_old;
  bool m_hadOld = false;
};

struct RecordedRequest {
  QString method;
  QString path;
  QString query;
  QMultiMap<QString, QString> headers;  // names in lower case
  QString header(const QString& name) const { return headers.value(name.toLower()); }
};

class HttpsFixture {
 public:
  using Routes = std::function<void(httplib::Server&)>;
  // Binds host on a free port and starts serving at once.
  explicit HttpsFixture(const QString& host = QStringLiteral("127.0.0.1"), const Routes& extraRoutes = {});
  ~HttpsFixture();
  HttpsFixture(const HttpsFixture&) = delete;
  HttpsFixture& operator=(const HttpsFixture&) = delete;

  bool isRunning() const;
  QString host() const { return m_host; }
  int port() const { return m_port; }
  QString baseUrl() const;               // "https://host:port"
  QString url(const QString& path) const;  // baseUrl + path ("/..." expected)
  QString root() const;                  // the served tree, with a trailing "/"
  void addFile(const QString& relPath, const QByteArray& data) const;

  QList<RecordedRequest> requests() const;
  int count(const QString& path) const;  // requests for this path so far
  void clearRequests();

 private:
  QString m_host;
  int m_port = 0;
  QTemporaryDir m_root;
  std::unique_ptr<httplib::SSLServer> m_server;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_mutex;
  QList<RecordedRequest> m_requests;
};

class TinyProxy {
 public:
  // With a user name, clients must authenticate (Basic). tinyproxy accepts
  // user names and passwords of letters, digits, "_", "-" and "." only.
  explicit TinyProxy(const QString& user = {}, const QString& password = {});
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  bool isRunning() const;
  QString host() const { return QStringLiteral("127.0.0.1"); }
  int port() const { return m_port; }
  QString log() const;
  // Connections the proxy opened to "host:port".
  int connectionsTo(const QString& hostPort) const;

 private:
  QTemporaryDir m_dir;
  QProcess m_process;
  int m_port = 0;
};

}  // namespace kv::test
