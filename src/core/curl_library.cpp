#include "core/curl_library.h"

#include <dlfcn.h>

#include <QStringList>
#include <mutex>

namespace kv {
namespace {

template <typename F>
void resolve(void* lib, F& slot, const char* name, QStringList& failed) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  if (!slot) failed << QLatin1String(name);
}

struct Loaded {
  CurlApi api;
  bool ok = false;
  QString error;
};

Loaded load() {
  Loaded l;
  // Kept mapped: the library's TLS back end keeps threads and caches that
  // would point into an unmapped library at exit.
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib) {
    const char* why = dlerror();
    l.error = QStringLiteral("Load libcurl failed") + (why ? QStringLiteral(": ") + QString::fromLocal8Bit(why) : QString());
    return l;
  }
  CurlApi& a = l.api;
  QStringList failed;
  resolve(lib, a.global_init, "curl_global_init", failed);
  resolve(lib, a.easy_init, "curl_easy_init", failed);
  resolve(lib, a.easy_cleanup, "curl_easy_cleanup", failed);
  resolve(lib, a.easy_reset, "curl_easy_reset", failed);
  resolve(lib, a.easy_setopt, "curl_easy_setopt", failed);
  resolve(lib, a.easy_getinfo, "curl_easy_getinfo", failed);
  resolve(lib, a.easy_perform, "curl_easy_perform", failed);
  resolve(lib, a.easy_strerror, "curl_easy_strerror", failed);
  resolve(lib, a.slist_append, "curl_slist_append", failed);
  resolve(lib, a.slist_free_all, "curl_slist_free_all", failed);
  resolve(lib, a.mime_init, "curl_mime_init", failed);
  resolve(lib, a.mime_addpart, "curl_mime_addpart", failed);
  resolve(lib, a.mime_name, "curl_mime_name", failed);
  resolve(lib, a.mime_filedata, "curl_mime_filedata", failed);
  resolve(lib, a.mime_filename, "curl_mime_filename", failed);
  resolve(lib, a.mime_data, "curl_mime_data", failed);
  resolve(lib, a.mime_free, "curl_mime_free", failed);
  if (!failed.isEmpty()) {
    l.error = QStringLiteral("Some functions failed to load : \r\n") + failed.join(QStringLiteral("\r\n"));
    return l;
  }
  if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.error = QStringLiteral("libcurl could not be set up");
    return l;
  }
  l.ok = true;
  return l;
}

}  // namespace

const CurlApi* Curl(QString* error) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.ok) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace kv
