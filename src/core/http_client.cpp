// The HTTP client itself: the set-ups of the three kinds of client and one
// request over a libcurl handle (its TLS, proxy and time-out options, the
// body or form it sends and the transfer), with the switch that stops every
// transfer for the close sequence.
#include "core/http_client.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <curl/curl.h>

#include "core/curl_library.h"
#include "core/http_internal.h"
#include "core/shared_ca_store.h"
#include "core/server_urls.h"

namespace kv {

using namespace http_internal;

namespace {

std::atomic<bool> g_transfersAborted{false};

const QByteArray kPoolAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/138.0.0.0 "
    "Safari/537.36";
const QByteArray kSharedAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/139.0.0.0 "
    "Safari/537.36";
const QByteArray kIdHttpAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/87.0.4280.88 "
    "Safari/537.36";

}  // namespace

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
  curl_off_t announced = -1;
  if (cu.easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0)
    reply.announced = static_cast<qint64>(announced);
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

void AbortHttpTransfers() { g_transfersAborted = true; }

void AllowHttpTransfers() { g_transfersAborted = false; }

}  // namespace kv
