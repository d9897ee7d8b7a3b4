#pragma once
// HTTP for the whole program, over libcurl: the proxy settings, one shared
// client for single requests, a pool of ten clients for parallel downloads,
// file downloads, text requests and the client for form posts and uploads
// (SetupIdHTTP). Every client verifies TLS peers (the system store plus the
// optional extra CA of server_urls.h), follows redirects only to http and
// https, and reaches the proxy with its credentials as libcurl options,
// never in a URL that could be logged.
//
// Threads: every routine is safe from any thread. A client serves one
// request at a time (its own lock); each single request borrows a shared
// client of its own (an idle one, or a new one while the others are busy),
// so a stalled request never holds up another, and the pool lends each
// client to one task at a time. ApplyProxySettings can rebuild them while
// requests run: a client in use lives until its request ends.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/shared_text.h"

class QIODevice;

namespace kv {

// ---- Proxy settings ------------------------------------------------------

extern std::atomic<bool> ProxyOn;      // chkProxyEnable
extern std::atomic<bool> ProxyAuthOn;  // chkProxyAuth
extern SharedText ProxyHostName;       // edtProxyHost
extern std::atomic<int> ProxyPortNum;  // edtProxyPort (settings default 3128)
extern SharedText ProxyUserName;       // edtProxyUsername
extern SharedText ProxyUserPass;       // edtProxyPassword
// "http://host:port", with authentication "http://user:password@host:port";
// empty when the proxy is off. It holds the password: hand it to in-process
// libraries only, never to a command line or a log (see ProxyEnvironment).
extern SharedText ProxyUrlStr;

// What ApplyProxySettings reads from the proxy controls (copied from the
// widgets on the main thread).
struct ProxyControls {
  QString host;      // edtProxyHost
  int port = 3128;   // edtProxyPort
  QString userName;  // edtProxyUsername
  QString password;  // edtProxyPassword
};

// The proxy globals as one value; user and password only with ProxyAuthOn.
struct ProxySettings {
  bool on = false;
  QString host;
  int port = 0;
  QString userName;
  QString password;
  bool hasAuth() const { return !userName.isEmpty() || !password.isEmpty(); }
};
ProxySettings CurrentProxy();
// "http://host:port" without credentials; empty when the proxy is off.
QString ProxyUrlWithoutAuth();
// The proxy URL with user and password percent-encoded, for a child
// process's environment (http_proxy and friends); empty when off.
QString ProxyUrlForEnvironment();
// base with the program's proxy in place of whatever proxy it named:
// http_proxy, https_proxy and all_proxy set to ProxyUrlForEnvironment() when
// the proxy is on, every proxy variable removed when it is off. This is how
// tools get the proxy credentials: the environment of a process is readable
// by its user alone, its command line by everyone.
QProcessEnvironment ProxyToolEnvironment(const QProcessEnvironment& base);

// Reads the proxy controls into the globals (ProxyOn and ProxyAuthOn are set
// by their check boxes before), builds ProxyUrlStr and rebuilds the shared
// client and the pool. Main thread.
void ApplyProxySettings(const ProxyControls& controls);

// ---- Clients -------------------------------------------------------------

struct HttpClientOptions {
  QByteArray userAgent;
  QList<QByteArray> headers;      // "Name: value"
  int connectTimeoutMs = 60000;   // TCP and TLS set-up
  int responseTimeoutMs = 60000;  // no byte moved for this long ends a request
  bool followRedirects = true;
  bool cookies = false;           // keep cookies between this client's requests
  bool tls12Minimum = false;
  bool proxyBasicAuth = false;    // send Basic at once instead of negotiating
  ProxySettings proxy;            // proxy.on false: no proxy, whatever the environment says
};
// The fixed set-ups of the three kinds of client, with the current proxy.
HttpClientOptions PoolClientOptions();
HttpClientOptions SharedClientOptions();
HttpClientOptions IdHttpOptions();

// One part of a multipart form: a text field, or a file sent under its own
// file name when filePath is set.
struct FormPart {
  QString name;
  QByteArray value;
  QString filePath;
};

struct HttpRequest {
  QByteArray method = "GET";  // GET, POST, PUT, DELETE, HEAD
  QString url;
  QByteArray body;
  QByteArray contentType;     // of body
  QList<FormPart> multipart;  // not empty: a multipart/form-data POST
  QIODevice* sink = nullptr;  // takes the body of a 2xx reply instead of HttpReply::body
  // Called as bytes arrive (total 0 while unknown); false ends the request.
  std::function<bool(qint64 total, qint64 received)> progress;
};

struct HttpReply {
  int status = 0;    // the final HTTP status; 0 when none arrived
  QByteArray body;   // empty when a sink took it
  QString error;     // why the exchange failed; empty when a reply arrived
  qint64 announced = -1;  // the body's size the server announced (Content-Length); -1 when none
  // A complete reply with a 2xx status: only this counts as content.
  bool ok() const { return error.isEmpty() && status >= 200 && status < 300; }
  // The error, or "HTTP <status>" for a reply that is not 2xx.
  QString errorText() const;
};

// HttpClient: one libcurl handle with its options; it keeps its connections
// (and cookies, when asked) between requests. Owned by the shared slot, the
// pool or a caller; one request at a time, from any thread.
class HttpClient final {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void setOptions(const HttpClientOptions& options);
  HttpClientOptions options() const;

  HttpReply perform(const HttpRequest& request);
  HttpReply get(const QString& url, QIODevice* sink = nullptr);
  // application/x-www-form-urlencoded; charset=utf-8
  HttpReply postForm(const QString& url, const QList<QPair<QString, QString>>& fields);
  HttpReply postMultipart(const QString& url, const QList<FormPart>& parts);

  // Connections this client opened so far (reused ones are not counted).
  int connectionsOpened() const { return m_connections; }

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  mutable std::mutex m_mutex;
  std::atomic<int> m_connections{0};
};

// Prepares a client for form posts, uploads and file GETs: browser headers,
// cookies, redirects, 5 s time-outs, TLS 1.2 or newer, the proxy with Basic
// authentication. Returns the same client.
HttpClient& SetupIdHTTP(HttpClient& client);

// ---- The shared client ---------------------------------------------------

// Lends a client for single requests to one caller until it drops the
// pointer: an idle shared client (keeping its connections), or a new one
// when every shared client is in use.
std::shared_ptr<HttpClient> SharedHttpClient();
// Makes one idle shared client ready when there is none.
void InitHttpClient();

// ---- The pool of ten -----------------------------------------------------

// HttpPool: the ten clients of the download tasks. A task borrows one for
// the length of one download; no two tasks hold the same client. Owned as
// the global HttpClientPool; any thread.
class HttpPool final {
 public:
  static constexpr int kSize = 10;

  // A borrowed client; returned to the pool when the lease ends (dropped
  // instead when the pool was rebuilt meanwhile).
  class Lease final {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    HttpClient* get() const { return m_client.get(); }
    HttpClient* operator->() const { return m_client.get(); }
    explicit operator bool() const { return m_client != nullptr; }
    int index() const { return m_index; }

   private:
    friend class HttpPool;
    void release();
    HttpPool* m_pool = nullptr;
    std::shared_ptr<HttpClient> m_client;
    int m_index = -1;
    quint64 m_generation = 0;
  };

  // Ten new clients with these options (the old ones end with their leases).
  void build(const HttpClientOptions& options);
  // Empties every slot.
  void clear();
  bool isBuilt() const;
  // The client at preferred mod 10 when it is free, else any free one;
  // waits while all ten are lent. An empty lease when the pool is not built.
  Lease acquire(int preferred = 0);
  // Clients lent right now.
  int lentCount() const;
  // Connections opened by the current clients.
  int connectionsOpened() const;

 private:
  struct Slot {
    std::shared_ptr<HttpClient> client;
    bool lent = false;
  };
  void giveBack(int index, quint64 generation);

  mutable std::mutex m_mutex;
  std::condition_variable m_free;
  std::vector<Slot> m_slots;
  quint64 m_generation = 0;
};

extern HttpPool HttpClientPool;
// HttpClientPool := ten new pool clients with the current proxy.
void InitHttpPool();
// Empties HttpClientPool.
void FreeHttpPool();

// ---- Requests ------------------------------------------------------------

// GETs url into fileName: the body goes to a temporary name beside it that
// replaces fileName only on a 2xx reply; otherwise false and fileName is as
// before. No client: the shared one. Reports nothing.
bool HttpGetFile(const QString& url, const QString& fileName, HttpClient* client = nullptr);
// One request through the shared client: GET (params as the query), POST or
// PUT (params as a form body), DELETE; any other method sends nothing. The
// reply body as UTF-8; empty on any failure, a non-2xx reply included, which
// is reported with AddLog("SendHttpRequest: " CR LF url CR LF reason) unless
// silent. params are "name=value" items.
QString SendHttpRequest(const QString& url, const QString& method, const QStringList* params = nullptr,
                        bool silent = false);
// SendHttpRequest(url, "GET", none, not silent).
QString HttpGet(const QString& url);

// Ends every running transfer at its next progress tick and fails new ones
// at once (the close sequence, before it waits for the workers).
void AbortHttpTransfers();
// Lets transfers run again after AbortHttpTransfers.
void AllowHttpTransfers();

}  // namespace kv
