#include "core/shared_ca_store.h"

#include <QFile>
#include <atomic>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "core/curl_library.h"
#include "core/shared_library.h"

namespace kv {

namespace {

struct OpenSslApi {
  decltype(&X509_STORE_new) storeNew = nullptr;
  decltype(&X509_STORE_free) storeFree = nullptr;
  decltype(&X509_STORE_load_file) storeLoadFile = nullptr;
  decltype(&X509_STORE_set_flags) storeSetFlags = nullptr;
  decltype(&SSL_CTX_set1_cert_store) ctxSetStore = nullptr;
  bool ok = false;
};

// OpenSSL as libcurl uses it: only when libcurl names OpenSSL 3 as its TLS
// library, whose sonames then are already loaded.
const OpenSslApi* openSsl(const CurlApi& curl) {
  static std::once_flag once;
  static OpenSslApi api;
  std::call_once(once, [&curl] {
    const curl_version_info_data* v = curl.version_info ? curl.version_info(CURLVERSION_NOW) : nullptr;
    if (!v || !v->ssl_version || qstrncmp(v->ssl_version, "OpenSSL/3.", 10) != 0) return;
    SharedLibrary crypto("libcrypto.so.3", QString());
    SharedLibrary ssl("libssl.so.3", QString());
    crypto.resolve(api.storeNew, "X509_STORE_new");
    crypto.resolve(api.storeFree, "X509_STORE_free");
    crypto.resolve(api.storeLoadFile, "X509_STORE_load_file");
    crypto.resolve(api.storeSetFlags, "X509_STORE_set_flags");
    ssl.resolve(api.ctxSetStore, "SSL_CTX_set1_cert_store");
    api.ok = crypto.error().isEmpty() && ssl.error().isEmpty();
  });
  return api.ok ? &api : nullptr;
}

// The one store, for the file it was read from. A new file name (another
// extra CA) replaces it; connections made with the old one keep their own
// reference.
std::mutex g_storeMutex;
QByteArray g_storeFile;
X509_STORE* g_store = nullptr;
std::atomic<int> g_loads{0};
const OpenSslApi* g_api = nullptr;

CURLcode onTlsSetup(CURL*, void* sslCtx, void* user) {
  const auto* file = static_cast<const QByteArray*>(user);
  std::lock_guard lock(g_storeMutex);
  const OpenSslApi& api = *g_api;
  if (!g_store || g_storeFile != *file) {
    // Read under the lock: connections that start together wait for one
    // reading instead of each making its own.
    X509_STORE* store = api.storeNew();
    if (!store) return CURLE_OUT_OF_MEMORY;
    if (api.storeLoadFile(store, file->constData()) != 1) {
      api.storeFree(store);
      return CURLE_SSL_CACERT_BADFILE;
    }
    // As libcurl sets its own stores: the trusted certificate first, and an
    // intermediate in the file may end a chain.
    api.storeSetFlags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    if (g_store) api.storeFree(g_store);
    g_store = store;
    g_storeFile = *file;
    ++g_loads;
  }
  api.ctxSetStore(static_cast<SSL_CTX*>(sslCtx), g_store);
  return CURLE_OK;
}

}  // namespace

QByteArray SystemCaBundlePath() {
  static const QByteArray found = [] {
    for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                             "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"})
      if (QFile::exists(QString::fromLatin1(path))) return QByteArray(path);
    return QByteArray();
  }();
  return found;
}

bool UseSharedCaStore(const CurlApi& api, CURL* handle, const QByteArray& caFile) {
  if (caFile.isEmpty()) return false;
  const OpenSslApi* ssl = openSsl(api);
  if (!ssl) return false;
  {
    std::lock_guard lock(g_storeMutex);
    g_api = ssl;
  }
  if (api.easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, onTlsSetup) != CURLE_OK) return false;
  api.easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &caFile);
  // libcurl reads no file of its own: the callback hands the store over.
  api.easy_setopt(handle, CURLOPT_CAINFO, nullptr);
  api.easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  return true;
}

int SharedCaStoreLoads() { return g_loads; }

}  // namespace kv
