/*
 * Hands out a table of libcurl entry points that is filled on the first call. The table is made
 * from the library's file name, a load-failure message, a lambda that resolves each function by
 * name, and a set-up step run after the resolving. An empty string from that step means success.
 */
#include "core/curl_library.h"

#include "core/shared_library.h"

namespace kv {

const CurlApi* Curl(QString* error) {
  // Static, so the library is opened and set up only on the first call.
  static LibraryTable<CurlApi> table(
      "libcurl.so.4", QStringLiteral("Load libcurl failed"),
      [](SharedLibrary& lib, CurlApi& a) {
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
      },
      [](const CurlApi& a) {
        // A curl_global_init result other than CURLE_OK turns into the error text.
        return a.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? QString()
                                                              : QStringLiteral("libcurl could not be set up");
      });
  return table.get(error);
}

}  // namespace kv
