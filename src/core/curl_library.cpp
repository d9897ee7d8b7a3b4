#include "core/curl_library.h"

#include <mutex>

#include "core/shared_library.h"

namespace kv {
namespace {

struct Loaded {
  CurlApi api;
  bool ok = false;
  QString error;
};

Loaded load() {
  Loaded l;
  SharedLibrary lib("libcurl.so.4", QStringLiteral("Load libcurl failed"));
  CurlApi& a = l.api;
  lib.resolve(a.global_init, "curl_global_init");
  lib.resolve(a.easy_init, "curl_easy_init");
  lib.resolve(a.easy_cleanup, "curl_easy_cleanup");
  lib.resolve(a.easy_reset, "curl_easy_reset");
  lib.resolve(a.easy_setopt, "curl_easy_setopt");
  lib.resolve(a.easy_getinfo, "curl_easy_getinfo");
  lib.resolve(a.easy_perform, "curl_easy_perform");
  lib.resolve(a.easy_strerror, "curl_easy_strerror");
  lib.resolve(a.slist_append, "curl_slist_append");
  lib.resolve(a.slist_free_all, "curl_slist_free_all");
  lib.resolve(a.mime_init, "curl_mime_init");
  lib.resolve(a.mime_addpart, "curl_mime_addpart");
  lib.resolve(a.mime_name, "curl_mime_name");
  lib.resolve(a.mime_filedata, "curl_mime_filedata");
  lib.resolve(a.mime_filename, "curl_mime_filename");
  lib.resolve(a.mime_data, "curl_mime_data");
  lib.resolve(a.mime_free, "curl_mime_free");
  lib.resolve(a.version_info, "curl_version_info");
  l.error = lib.error();
  if (!l.error.isEmpty()) return l;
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
