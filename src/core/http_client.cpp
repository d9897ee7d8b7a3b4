#include "core/http_client.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>
#include <cstdio>
#include <curl/curl.h>

#include "core/curl_library.h"
#include "core/feedback.h"
#include "core/shared_ca_store.h"
#include "core/server_urls.h"

namespace kv {

// ---- Proxy settings ------------------------------------------------------

std::atomic<bool> ProxyOn{false};
std::atomic<bool> ProxyAuthOn{false};
SharedText ProxyHostName;
std::atomic<int> ProxyPortNum{0};
SharedText ProxyUserName;
SharedText ProxyUserPass;
SharedText ProxyUrlStr;

HttpPool HttpClientPool;

namespace {

std::atomic<bool> g_transfersAborted{false};

// The shared clients: a request borrows an idle one (or a new one when all
// are busy) and gives it back when done, so a request that stalls holds up
// no other. A few idle clients are kept for their open connections; clients
// of an older generation (before the proxy changed) are dropped on return.
constexpr size_t kMaxIdleShared = 4;
std::mutex g_sharedMutex;
std::vector<std::unique_ptr<HttpClient>> g_idleShared;
quint64 g_sharedGeneration = 0;

const QByteArray kPoolAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/138.0.0.0 "
    "Safari/537.36";
const QByteArray kSharedAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/139.0.0.0 "
    "Safari/537.36";
const QByteArray kIdHttpAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/87.0.4280.88 "
    "Safari/537.36";

QByteArray formEncode(const QString& name, const QString& value) {
  return QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
}

// "name=value" items as a form-encoded text.
QByteArray encodeParams(const QStringList& params) {
  QByteArray out;
  for (const auto& item : params) {
    if (!out.isEmpty()) out += '&';
    const int eq = item.indexOf(QLatin1Char('='));
    out += eq < 0 ? QUrl::toPercentEncoding(item) : formEncode(item.left(eq), item.mid(eq + 1));
  }
  return out;
}

}  // namespace

ProxySettings CurrentProxy() {
  ProxySettings p;
  p.on = ProxyOn;
  if (!p.on) return p;
  p.host = ProxyHostName.get();
  p.port = ProxyPortNum;
  if (ProxyAuthOn) {
    p.userName = ProxyUserName.get();
    p.password = ProxyUserPass.get();
  }
  return p;
}

QString ProxyUrlWithoutAuth() {
  const ProxySettings p = CurrentProxy();
  if (!p.on) return {};
  return QStringLiteral("http://") + p.host + QLatin1Char(':') + QString::number(p.port);
}

QString ProxyUrlForEnvironment() {
  const ProxySettings p = CurrentProxy();
  if (!p.on) return {};
  if (!p.hasAuth()) return ProxyUrlWithoutAuth();
  return QStringLiteral("http://") + QString::fromLatin1(QUrl::toPercentEncoding(p.userName)) + QLatin1Char(':') +
         QString::fromLatin1(QUrl::toPercentEncoding(p.password)) + QLatin1Char('@') + p.host + QLatin1Char(':') +
         QString::number(p.port);
}

QProcessEnvironment ProxyToolEnvironment(const QProcessEnvironment& base) {
  static const char* const kProxyVars[] = {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
                                           "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"};
  QProcessEnvironment env = base;
  for (const char* v : kProxyVars) env.remove(QLatin1String(v));
  const QString url = ProxyUrlForEnvironment();
  if (!url.isEmpty())
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy"}) env.insert(QLatin1String(v), url);
  return env;
}

void ApplyProxySettings(const ProxyControls& controls) {
  ProxyUrlStr = QString();
  ProxyHostName = QString();
  ProxyUserPass = QString();
  ProxyUserName = QString();
  ProxyPortNum = 0;
  if (ProxyOn) {
    ProxyHostName = controls.host;
    ProxyPortNum = controls.port;
    // Joined, not formatted: a "%1" inside a password must stay as typed.
    const QString hostPort = controls.host + QLatin1Char(':') + QString::number(static_cast<unsigned>(controls.port));
    ProxyUrlStr = QStringLiteral("http://") + hostPort;
    if (ProxyAuthOn) {
      ProxyUserName = controls.userName;
      ProxyUserPass = controls.password;
      ProxyUrlStr = QStringLiteral("http://") + controls.userName + QLatin1Char(':') + controls.password +
                    QLatin1Char('@') + hostPort;
    }
  }
  {
    std::lock_guard lock(g_sharedMutex);
    // Requests still holding an old client keep it until they end.
    g_idleShared.clear();
    ++g_sharedGeneration;
  }
  InitHttpClient();
  FreeHttpPool();
  InitHttpPool();
}

// ---- Client set-ups ------------------------------------------------------

HttpClientOptions PoolClientOptions() {
  HttpClientOptions o;
  o.userAgent = kPoolAgent;
  o.headers = {"Connection: keep-alive"};
  o.connectTimeoutMs = 10000;
  o.responseTimeoutMs = 10000;
  o.proxy = CurrentProxy();
  return o;
}

HttpClientOptions SharedClientOptions() {
  HttpClientOptions o;  // 60 s time-outs: single requests may be slow but never hang
  o.userAgent = kSharedAgent;
  o.headers = {"Connection: keep-alive"};
  o.proxy = CurrentProxy();
  return o;
}

HttpClientOptions IdHttpOptions() {
  HttpClientOptions o;
  o.userAgent = kIdHttpAgent;
  o.headers = {"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
               "Accept-Language: ru-RU,ru;q=0.8,en-US;q=0.5,en;q=0.3", "Connection: keep-alive"};
  o.connectTimeoutMs = 5000;
  o.responseTimeoutMs = 5000;
  o.cookies = true;
  o.followRedirects = true;
  o.tls12Minimum = true;
  o.proxyBasicAuth = true;
  o.proxy = CurrentProxy();
  return o;
}

HttpClient& SetupIdHTTP(HttpClient& client) {
  client.setOptions(IdHttpOptions());
  return client;
}

QString HttpReply::errorText() const {
  if (!error.isEmpty()) return error;
  if (status < 200 || status >= 300) return QStringLiteral("HTTP %1").arg(status);
  return {};
}

// ---- HttpClient ----------------------------------------------------------

struct HttpClient::Impl {
  const CurlApi* api = nullptr;  // libcurl, opened by the first request of any client
  CURL* curl = nullptr;
  HttpClientOptions options;
  QByteArray caFile;  // the trusted certificates the handle's connections were verified with
};

namespace {

struct Transfer {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  QByteArray* body = nullptr;
  QIODevice* sink = nullptr;
  const std::function<bool(qint64, qint64)>* progress = nullptr;
  bool stopped = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->sink) {
    // An error page never reaches the caller's file.
    long status = 0;
    t->api->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) return n;
    return t->sink->write(data, static_cast<qint64>(n)) == static_cast<qint64>(n) ? n : 0;
  }
  t->body->append(data, static_cast<qsizetype>(n));
  return n;
}

int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (g_transfersAborted || (t->progress && *t->progress && !(*t->progress)(dlTotal, dlNow))) {
    t->stopped = true;
    return 1;
  }
  return 0;
}

}  // namespace

HttpClient::HttpClient(HttpClientOptions options) : m_impl(std::make_unique<Impl>()) {
  // The handle (and libcurl with it) comes with the first request: the
  // pool's clients are made with the settings, long before any download.
  m_impl->options = std::move(options);
}

HttpClient::~HttpClient() {
  if (m_impl->curl) m_impl->api->easy_cleanup(m_impl->curl);
}

void HttpClient::setOptions(const HttpClientOptions& options) {
  std::lock_guard lock(m_mutex);
  m_impl->options = options;
}

HttpClientOptions HttpClient::options() const {
  std::lock_guard lock(m_mutex);
  return m_impl->options;
}

HttpReply HttpClient::perform(const HttpRequest& req) {
  std::lock_guard lock(m_mutex);
  HttpReply reply;
  // The trusted certificates come from the process's one store; only where
  // that can't be used does libcurl read the file for this handle.
  const QByteArray caBundle = CaBundleWithExtra().toLocal8Bit();
  const QByteArray caFile = caBundle.isEmpty() ? SystemCaBundlePath() : caBundle;
  if (m_impl->curl && m_impl->caFile != caFile) {
    // Other trusted certificates: connections verified against the old
    // ones must not be used again, so the handle goes with its connections.
    m_impl->api->easy_cleanup(m_impl->curl);
    m_impl->curl = nullptr;
  }
  if (!m_impl->curl) {
    m_impl->api = Curl();
    if (m_impl->api) m_impl->curl = m_impl->api->easy_init();
    m_impl->caFile = caFile;
  }
  CURL* c = m_impl->curl;
  if (!c) {
    reply.error = QStringLiteral("HTTP client could not be created");
    return reply;
  }
  if (g_transfersAborted) {
    reply.error = QStringLiteral("Transfer stopped");
    return reply;
  }
  const CurlApi& cu = *m_impl->api;
  const HttpClientOptions& o = m_impl->options;
  // Reset keeps the live connections, the TLS sessions and the cookies.
  cu.easy_reset(c);

  char errbuf[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.api = &cu;
  t.curl = c;
  t.body = &reply.body;
  t.sink = req.sink;
  t.progress = &req.progress;

  const QByteArray url = req.url.toUtf8();
  cu.easy_setopt(c, CURLOPT_URL, url.constData());
  cu.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  cu.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  cu.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  cu.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  cu.easy_setopt(c, CURLOPT_FOLLOWLOCATION, o.followRedirects ? 1L : 0L);
  cu.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  cu.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  cu.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!UseSharedCaStore(cu, c, caFile) && !caBundle.isEmpty())
    cu.easy_setopt(c, CURLOPT_CAINFO, caBundle.constData());
  if (o.tls12Minimum) cu.easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // The cookie engine is turned on through the cookie list, which keeps the
  // handle's cookies: a cookie file name ("") would be kept in a list that
  // libcurl before 8.0 drops without freeing at the next reset.
  if (o.cookies) cu.easy_setopt(c, CURLOPT_COOKIELIST, "");
  if (o.connectTimeoutMs > 0) cu.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeoutMs));
  if (o.responseTimeoutMs > 0) {
    cu.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    cu.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>((o.responseTimeoutMs + 999) / 1000));
  }
  const QByteArray agent = o.userAgent;
  if (!agent.isEmpty()) cu.easy_setopt(c, CURLOPT_USERAGENT, agent.constData());

  // The proxy is always set explicitly: "" turns off libcurl's reading of
  // http_proxy, and an empty no-proxy list keeps no_proxy from bypassing it.
  const QByteArray proxyHost = o.proxy.on ? o.proxy.host.toUtf8() : QByteArray();
  const QByteArray proxyUser = o.proxy.userName.toUtf8();
  const QByteArray proxyPass = o.proxy.password.toUtf8();
  cu.easy_setopt(c, CURLOPT_PROXY, proxyHost.constData());
  if (o.proxy.on) {
    cu.easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    cu.easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(o.proxy.port));
    cu.easy_setopt(c, CURLOPT_NOPROXY, "");
    if (o.proxy.hasAuth()) {
      cu.easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
      cu.easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPass.constData());
      cu.easy_setopt(c, CURLOPT_PROXYAUTH, o.proxyBasicAuth ? CURLAUTH_BASIC : CURLAUTH_ANY);
    }
  }

  curl_slist* headers = nullptr;
  for (const auto& h : o.headers) headers = cu.slist_append(headers, h.constData());
  // Large uploads would otherwise wait for a 100-continue that few servers send.
  headers = cu.slist_append(headers, "Expect:");
  QByteArray contentTypeHeader;
  if (!req.contentType.isEmpty() && req.multipart.isEmpty()) {
    contentTypeHeader = "Content-Type: " + req.contentType;
    headers = cu.slist_append(headers, contentTypeHeader.constData());
  }
  cu.easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  curl_mime* mime = nullptr;
  const QByteArray method = req.method.toUpper();
  if (!req.multipart.isEmpty()) {
    mime = cu.mime_init(c);
    for (const auto& part : req.multipart) {
      curl_mimepart* p = cu.mime_addpart(mime);
      cu.mime_name(p, part.name.toUtf8().constData());
      if (!part.filePath.isEmpty()) {
        cu.mime_filedata(p, QFile::encodeName(part.filePath).constData());
        cu.mime_filename(p, QFileInfo(part.filePath).fileName().toUtf8().constData());
      } else {
        cu.mime_data(p, part.value.constData(), static_cast<size_t>(part.value.size()));
      }
    }
    cu.easy_setopt(c, CURLOPT_MIMEPOST, mime);
  } else if (method == "POST" || method == "PUT") {
    cu.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    cu.easy_setopt(c, CURLOPT_COPYPOSTFIELDS, req.body.constData());
    if (method == "PUT") cu.easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
  } else if (method == "HEAD") {
    cu.easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    cu.easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
  }

  cu.easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
  cu.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  cu.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  cu.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  cu.easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = cu.easy_perform(c);
  long status = 0;
  cu.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  long connects = 0;
  cu.easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects);
  m_connections += static_cast<int>(connects);
  reply.status = static_cast<int>(status);
  if (rc != CURLE_OK) {
    if (t.stopped)
      reply.error = QStringLiteral("Transfer stopped");
    else
      reply.error = QString::fromUtf8(errbuf[0] ? errbuf : cu.easy_strerror(rc));
  }

  cu.slist_free_all(headers);
  if (mime) cu.mime_free(mime);
  // The handle must not keep pointers to this call's buffers.
  cu.easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  cu.easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  cu.easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
  return reply;
}

HttpReply HttpClient::get(const QString& url, QIODevice* sink) {
  HttpRequest r;
  r.url = url;
  r.sink = sink;
  return perform(r);
}

HttpReply HttpClient::postForm(const QString& url, const QList<QPair<QString, QString>>& fields) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  for (const auto& f : fields) {
    if (!r.body.isEmpty()) r.body += '&';
    r.body += formEncode(f.first, f.second);
  }
  r.contentType = "application/x-www-form-urlencoded; charset=utf-8";
  return perform(r);
}

HttpReply HttpClient::postMultipart(const QString& url, const QList<FormPart>& parts) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.multipart = parts;
  return perform(r);
}

// ---- The shared client ---------------------------------------------------

std::shared_ptr<HttpClient> SharedHttpClient() {
  std::unique_ptr<HttpClient> client;
  quint64 generation = 0;
  {
    std::lock_guard lock(g_sharedMutex);
    generation = g_sharedGeneration;
    if (!g_idleShared.empty()) {
      client = std::move(g_idleShared.back());
      g_idleShared.pop_back();
    }
  }
  if (!client) client = std::make_unique<HttpClient>(SharedClientOptions());
  return std::shared_ptr<HttpClient>(client.release(), [generation](HttpClient* c) {
    // A client that is not kept is deleted after the lock is released
    // (back outlives lock).
    std::unique_ptr<HttpClient> back(c);
    std::lock_guard lock(g_sharedMutex);
    if (generation == g_sharedGeneration && g_idleShared.size() < kMaxIdleShared)
      g_idleShared.push_back(std::move(back));
  });
}

void InitHttpClient() {
  std::lock_guard lock(g_sharedMutex);
  if (g_idleShared.empty()) g_idleShared.push_back(std::make_unique<HttpClient>(SharedClientOptions()));
}

// ---- The pool ------------------------------------------------------------

HttpPool::Lease::Lease(Lease&& other) noexcept { *this = std::move(other); }

HttpPool::Lease& HttpPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    m_pool = std::exchange(other.m_pool, nullptr);
    m_client = std::move(other.m_client);
    m_index = std::exchange(other.m_index, -1);
    m_generation = other.m_generation;
  }
  return *this;
}

HttpPool::Lease::~Lease() { release(); }

void HttpPool::Lease::release() {
  if (m_pool && m_client) m_pool->giveBack(m_index, m_generation);
  m_pool = nullptr;
  m_client.reset();
  m_index = -1;
}

void HttpPool::build(const HttpClientOptions& options) {
  std::vector<Slot> fresh(kSize);
  for (auto& s : fresh) s.client = std::make_shared<HttpClient>(options);
  {
    std::lock_guard lock(m_mutex);
    m_slots.swap(fresh);
    ++m_generation;
  }
  m_free.notify_all();
  // The old clients are released here; a lent one lives on in its lease.
}

void HttpPool::clear() {
  std::vector<Slot> old;
  {
    std::lock_guard lock(m_mutex);
    m_slots.swap(old);
    ++m_generation;
  }
  m_free.notify_all();
}

bool HttpPool::isBuilt() const {
  std::lock_guard lock(m_mutex);
  return !m_slots.empty();
}

HttpPool::Lease HttpPool::acquire(int preferred) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_slots.empty()) return {};
    const int n = static_cast<int>(m_slots.size());
    const int first = ((preferred % n) + n) % n;
    for (int k = 0; k < n; ++k) {
      const int i = (first + k) % n;
      if (!m_slots[i].lent) {
        m_slots[i].lent = true;
        Lease lease;
        lease.m_pool = this;
        lease.m_client = m_slots[i].client;
        lease.m_index = i;
        lease.m_generation = m_generation;
        return lease;
      }
    }
    m_free.wait(lock);
  }
}

void HttpPool::giveBack(int index, quint64 generation) {
  {
    std::lock_guard lock(m_mutex);
    if (generation != m_generation || index < 0 || index >= static_cast<int>(m_slots.size())) return;
    m_slots[index].lent = false;
  }
  m_free.notify_one();
}

int HttpPool::lentCount() const {
  std::lock_guard lock(m_mutex);
  int n = 0;
  for (const auto& s : m_slots) n += s.lent ? 1 : 0;
  return n;
}

int HttpPool::connectionsOpened() const {
  std::lock_guard lock(m_mutex);
  int n = 0;
  for (const auto& s : m_slots) n += s.client->connectionsOpened();
  return n;
}

void InitHttpPool() { HttpClientPool.build(PoolClientOptions()); }

void FreeHttpPool() { HttpClientPool.clear(); }

// ---- Requests ------------------------------------------------------------

namespace {

// Creates a new file beside target, under a name no other file has.
bool createBeside(const QString& target, QFile& file) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    file.setFileName(target + QStringLiteral(".part-") +
                     QString::number(QRandomGenerator::global()->generate64(), 36));
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return true;
    if (!file.exists()) return false;  // no such folder, or not writable
  }
  return false;
}

}  // namespace

bool HttpGetFile(const QString& url, const QString& fileName, HttpClient* client) {
  // A partial or refused download never sits under the final name: the body
  // goes to a new file beside it, renamed over it only after a 2xx reply.
  // Not QSaveFile: its commit flushes every file to the disk, which for a
  // batch of pictures took several times as long as the transfers, and these
  // files are copies of the server's.
  QFile part;
  bool created = false;
  try {
    std::shared_ptr<HttpClient> shared;
    if (!client) {
      shared = SharedHttpClient();
      client = shared.get();
    }
    created = createBeside(fileName, part);
    if (!created) return false;
    const HttpReply reply = client->get(url, &part);
    part.close();
    // rename(2) replaces an existing file in one step; QFile::rename refuses to.
    if (reply.ok() && part.error() == QFileDevice::NoError &&
        std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(fileName).constData()) == 0)
      return true;
  } catch (const std::exception&) {
  }
  if (created) part.remove();
  return false;
}

QString SendHttpRequest(const QString& url, const QString& method, const QStringList* params, bool silent) {
  QString result;
  try {
    const QString m = method.toUpper();
    const bool hasParams = params && !params->isEmpty();
    HttpRequest req;
    req.url = url;
    if (m == QLatin1String("GET")) {
      if (hasParams) req.url = url + QLatin1Char('?') + QString::fromLatin1(encodeParams(*params));
    } else if (m == QLatin1String("POST") || m == QLatin1String("PUT")) {
      req.method = m.toLatin1();
      if (hasParams) req.body = encodeParams(*params);
      req.contentType = "application/x-www-form-urlencoded";
    } else if (m == QLatin1String("DELETE")) {
      req.method = "DELETE";
    } else {
      return result;
    }
    const auto client = SharedHttpClient();
    const HttpReply reply = client->perform(req);
    if (!reply.ok()) {
      if (!silent) AddLog(QStringLiteral("SendHttpRequest: \r\n") + url + QStringLiteral("\r\n") + reply.errorText());
      return result;
    }
    result = QString::fromUtf8(reply.body);
  } catch (const std::exception& e) {
    if (!silent) AddLog(QStringLiteral("SendHttpRequest: \r\n") + url + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
    result.clear();
  }
  return result;
}

QString HttpGet(const QString& url) { return SendHttpRequest(url, QStringLiteral("GET"), nullptr, false); }

void AbortHttpTransfers() { g_transfersAborted = true; }

void AllowHttpTransfers() { g_transfersAborted = false; }

}  // namespace kv
