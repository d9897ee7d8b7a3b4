#include "support/https_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "core/server_urls.h"
#include "support/ports.h"
#include "support/test_app.h"

namespace kv::test {

// ---- Test PKI --------------------------------------------------------------

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// The context carries issuer and subject so that values such as "hash" and "keyid:always" can be
// worked out; X509_add_ext keeps its own copy, so the local extension is freed afterwards.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("bad certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With a null issuer the certificate is self-signed: its issuer name is its own subject and it is
// signed with its own key; otherwise the issuer's name and issuerKey are used. Throws on a bad
// extension or a failed signature.
CertPtr makeCert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const char* cn, bool ca, long serial) {
  CertPtr cert(X509_new(), X509_free);
  X509* x = cert.get();
  // Versions count from zero, so 2 means an X.509 v3 certificate, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Valid from an hour ago to 30 days ahead, so a certificate made this instant already verifies.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer ? issuer : x;
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  addExt(x, signer, NID_subject_key_identifier, "hash");
  if (ca) {
    addExt(x, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExt(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Only the leaf names its signer's key, which the CA's own subject key identifier supplies
    // through the context.
    addExt(x, signer, NID_authority_key_identifier, "keyid:always");
    addExt(x, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExt(x, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExt(x, signer, NID_ext_key_usage, "serverAuth");
    // Both loopback addresses and localhost are listed, so a client may reach the server by any of
    // the three names and still pass the host check.
    addExt(x, signer, NID_subject_alt_name, "IP:127.0.0.1,IP:127.0.0.2,DNS:localhost");
  }
  if (X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) == 0) throw std::runtime_error("signing failed");
  return cert;
}

// Writes the certificate as PEM; throws if the file cannot be opened or written.
void writeCert(const QString& path, X509* cert) {
  BIO* bio = BIO_new_file(QFile::encodeName(path).constData(), "w");
  if (!bio || PEM_write_bio_X509(bio, cert) != 1) throw std::runtime_error("cannot write certificate");
  BIO_free(bio);
}

// The private key is written without a cipher or passphrase, so the server can load it directly.
void writeKey(const QString& path, EVP_PKEY* key) {
  BIO* bio = BIO_new_file(QFile::encodeName(path).constData(), "w");
  if (!bio || PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw std::runtime_error("cannot write key");
  BIO_free(bio);
}

// All three keys are P-256 with serials 1, 2 and 3; the "other" CA signs nothing here, so a client
// that trusts only it rejects the server.
struct PkiHolder {
  QTemporaryDir dir;
  TestPki pki;
  PkiHolder() {
    const QString d = dir.path() + QLatin1Char('/');
    KeyPtr caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    KeyPtr srvKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    KeyPtr otherKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    CertPtr ca = makeCert(caKey.get(), nullptr, nullptr, "Kestrel Vault Test CA", true, 1);
    CertPtr srv = makeCert(srvKey.get(), ca.get(), caKey.get(), "localhost", false, 2);
    CertPtr other = makeCert(otherKey.get(), nullptr, nullptr, "Unrelated Test CA", true, 3);
    pki.caFile = d + QStringLiteral("ca.pem");
    pki.certFile = d + QStringLiteral("server.pem");
    pki.keyFile = d + QStringLiteral("server.key");
    pki.otherCaFile = d + QStringLiteral("other-ca.pem");
    writeCert(pki.caFile, ca.get());
    writeCert(pki.certFile, srv.get());
    writeKey(pki.keyFile, srvKey.get());
    writeCert(pki.otherCaFile, other.get());
  }
};

}  // namespace

// The function-local static is built on the first call only and lives to process exit, keeping the
// temporary folder and its files for every later test.
const TestPki& testPki() {
  static PkiHolder holder;
  return holder.pki;
}

// Records whether the variable was set at all as well as its value, so the destructor can tell
// unset from empty and restore either.
ScopedTestCa::ScopedTestCa(const QString& caFile) {
  m_hadOld = qEnvironmentVariableIsSet(kExtraCaEnv);
  m_old = qgetenv(kExtraCaEnv);
  qputenv(kExtraCaEnv, QFile::encodeName(caFile));
}

ScopedTestCa::~ScopedTestCa() {
  if (m_hadOld)
    qputenv(kExtraCaEnv, m_old);
  else
    qunsetenv(kExtraCaEnv);
}

// ---- HTTPS server ----------------------------------------------------------

namespace {
// Upper bound for the stall route, in 20 ms steps: at most 3000 rounds.
constexpr int kStallLimitMs = 60000;
}

HttpsFixture::HttpsFixture(const QString& host, const Routes& extraRoutes) : m_host(host) {
  const TestPki& pki = testPki();
  m_server = std::make_unique<httplib::SSLServer>(QFile::encodeName(pki.certFile).constData(),
                                                 QFile::encodeName(pki.keyFile).constData());
  httplib::Server& s = *m_server;
  // 48 worker threads let many parallel clients, including stalled or held ones, be served at
  // once.
  s.new_task_queue = [] { return new httplib::ThreadPool(48); };
  s.set_keep_alive_max_count(100000);
  // Idle kept connections hold a server thread; a short wait keeps the
  // fixture's end quick.
  s.set_keep_alive_timeout(1);

  s.Get("/fault/404", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("Not Found", "text/plain");
  });
  s.Get("/fault/500", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<html><head><title>500 Internal Server Error</title></head>"
                    "<body><h1>Internal Server Error</h1></body></html>",
                    "text/html");
  });
  s.Get("/fault/empty", [](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content("", "text/plain");
  });
  // Polls m_stopping every 20 ms, so the destructor does not wait out the full limit before the
  // server thread can join.
  s.Get("/fault/stall", [this](const httplib::Request&, httplib::Response& res) {
    for (int waited = 0; waited < kStallLimitMs && !m_stopping; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    res.set_content("late", "text/plain");
  });
  // Promises 100000 bytes but writes 1000 and then returns false, so the client sees the body cut
  // short.
  s.Get("/fault/drop", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100000, "application/octet-stream",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;  // the connection is closed mid-body
                               const std::string part(1000, 'x');
                               sink.write(part.data(), part.size());
                               return true;
                             });
  });
  // Strips the prefix: /fault/redirect/a/b answers with a redirect to /a/b.
  s.Get(R"(/fault/redirect/(.*))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect("/" + req.matches[1].str());
  });
  // Answers three lines: the method, the query rebuilt as k=v pairs joined by & in the params
  // container's order, then the body; GET /echo?x=1 gives "GET\nx=1\n".
  const auto echo = [](const httplib::Request& req, httplib::Response& res) {
    std::string query;
    for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
    res.set_content(req.method + "\n" + query + "\n" + req.body, "text/plain");
  };
  s.Get("/echo", echo);
  s.Post("/echo", echo);
  s.Put("/echo", echo);
  s.Delete("/echo", echo);
  s.Options("/echo", echo);
  s.Get("/echo/headers", [](const httplib::Request& req, httplib::Response& res) {
    std::string out;
    for (const auto& [k, v] : req.headers) out += k + ": " + v + "\n";
    res.set_content(out, "text/plain");
  });
  // Sets one cookie for the whole site; /cookie/get sends back whatever Cookie header the client
  // returned.
  s.Get("/cookie/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "kv=1; Path=/");
    res.set_content("set", "text/plain");
  });
  s.Get("/cookie/get", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  // Plain form fields come back as name=value, file parts as name:filename:byte count, one per
  // line.
  s.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
    std::string out;
    for (const auto& [name, part] : req.files) {
      if (part.filename.empty())
        out += name + "=" + part.content + "\n";
      else
        out += name + ":" + part.filename + ":" + std::to_string(part.content.size()) + "\n";
    }
    res.set_content(out, "text/plain");
  });
  // Extra routes are registered after the built-in ones, before the file mount and the logging
  // hook.
  if (extraRoutes) extraRoutes(s);
  s.set_mount_point("/", QFile::encodeName(m_root.path()).toStdString());

  // Recorded before routing, so a client that has its reply finds it listed.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    RecordedRequest r;
    r.method = QString::fromStdString(req.method);
    r.path = QString::fromStdString(req.path);
    std::string query;
    for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
    r.query = QString::fromStdString(query);
    // Header names are lowercased, so tests look them up in one case whatever the client sent.
    for (const auto& [k, v] : req.headers)
      r.headers.insert(QString::fromStdString(k).toLower(), QString::fromStdString(v));
    {
      std::lock_guard lock(m_mutex);
      m_requests << r;
    }
    // Unhandled lets normal routing go on after the request is logged.
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Binds a free port chosen by the system; a value of zero or below means binding failed and no
  // thread is started.
  m_port = s.bind_to_any_port(m_host.toStdString());
  if (m_port <= 0) {
    ADD_FAILURE() << "HTTPS fixture cannot bind " << m_host.toStdString();
    return;
  }
  // listen_after_bind blocks, so it runs on its own thread; the loop after it waits up to a scaled
  // 20 s for is_running before the constructor returns.
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  QElapsedTimer clock;
  clock.start();
  while (!m_server->is_running() && clock.elapsed() < scaledTimeout(20000)) QThread::msleep(5);
}

HttpsFixture::~HttpsFixture() {
  // Set before stop, so a stall handler still running leaves its loop and the join below can
  // finish.
  m_stopping = true;
  if (m_server) m_server->stop();
  if (m_thread.joinable()) m_thread.join();
}

bool HttpsFixture::isRunning() const { return m_server && m_server->is_running(); }

QString HttpsFixture::baseUrl() const { return QStringLiteral("https://%1:%2").arg(m_host).arg(m_port); }

QString HttpsFixture::url(const QString& path) const { return baseUrl() + path; }

QString HttpsFixture::root() const { return m_root.path() + QLatin1Char('/'); }

void HttpsFixture::addFile(const QString& relPath, const QByteArray& data) const {
  const QString path = root() + relPath;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) ADD_FAILURE() << "cannot write " << relPath.toStdString();
}

// Returns a copy taken under the lock, safe from the server threads that append.
QList<RecordedRequest> HttpsFixture::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

// Compares the path alone, so requests that differ only in their query all count.
int HttpsFixture::count(const QString& path) const {
  std::lock_guard lock(m_mutex);
  int n = 0;
  for (const auto& r : m_requests) n += r.path == path ? 1 : 0;
  return n;
}

void HttpsFixture::clearRequests() {
  std::lock_guard lock(m_mutex);
  m_requests.clear();
}

// ---- tinyproxy -------------------------------------------------------------

TinyProxy::TinyProxy(const QString& user, const QString& password) {
  const QString dir = m_dir.path() + QLatin1Char('/');
  m_process.setProgram(QStringLiteral("tinyproxy"));
  // -d keeps tinyproxy in the foreground, so QProcess owns it and StopPeer can end it.
  m_process.setArguments({QStringLiteral("-d"), QStringLiteral("-c"), dir + QStringLiteral("tinyproxy.conf")});
  m_process.setProcessChannelMode(QProcess::MergedChannels);
  QByteArray output;
  // Each try rewrites the config with the port being tried, since tinyproxy reads its port from
  // the file.
  const QList<int> ports = StartOnFreePorts(1, [&](const QList<int>& p) {
    QString conf = QStringLiteral(
                       "Port %1\nListen 127.0.0.1\nTimeout 60\nMaxClients 100\nLogLevel Info\n"
                       "LogFile \"%2tinyproxy.log\"\nAllow 127.0.0.1\n")
                       .arg(p[0])
                       .arg(dir);
    // Basic authentication is switched on only when a user name is given; the password goes into
    // the config as it stands.
    if (!user.isEmpty()) conf += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
    QFile f(dir + QStringLiteral("tinyproxy.conf"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(conf.toUtf8()) != conf.toUtf8().size())
      return false;
    f.close();
    m_process.start();
    // This wait is not scaled, unlike the HTTPS fixture's.
    if (WaitUntilListening(m_process, p, 5000)) return true;
    // Output of every failed try is kept for the failure message below.
    output += m_process.readAll();
    StopPeer(m_process);
    return false;
  });
  if (ports.isEmpty()) {
    ADD_FAILURE() << "tinyproxy is not listening: " << output.toStdString();
    return;
  }
  m_port = ports[0];
}

TinyProxy::~TinyProxy() { StopPeer(m_process); }

bool TinyProxy::isRunning() const { return m_process.state() == QProcess::Running; }

// Empty when the log does not exist yet or cannot be read.
QString TinyProxy::log() const {
  QFile f(m_dir.path() + QStringLiteral("/tinyproxy.log"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

int TinyProxy::connectionsTo(const QString& hostPort) const {
  return static_cast<int>(log().count(QStringLiteral("opening connection to ") + hostPort));
}

}  // namespace kv::test
