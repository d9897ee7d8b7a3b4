#pragma once
// CurlLibrary: the libcurl entry points the HTTP client uses, resolved by
// name from the library, which is opened (dlopen) by the first HTTP request
// rather than at start-up: libcurl and what it links (TLS, SSH,
// LDAP, Kerberos, HTTP/2, RTMP) are many of the shared libraries a start
// would otherwise map before the window shows, and an offline session may
// never need them. Once opened it stays mapped for the life of the process,
// and curl_global_init has run. Any thread; the first call opens the
// library under a lock, later calls only read the table.
#include <curl/curl.h>

#include <QString>

namespace kv {

struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_mime_init) mime_init = nullptr;
  decltype(&curl_mime_addpart) mime_addpart = nullptr;
  decltype(&curl_mime_name) mime_name = nullptr;
  decltype(&curl_mime_filedata) mime_filedata = nullptr;
  decltype(&curl_mime_filename) mime_filename = nullptr;
  decltype(&curl_mime_data) mime_data = nullptr;
  decltype(&curl_mime_free) mime_free = nullptr;
  decltype(&curl_version_info) version_info = nullptr;
};

// The entry points, opening the library (and running its global set-up) on
// the first call; nullptr (with the reason in error) when the library or one
// of its entry points is missing. A failed open is not retried.
const CurlApi* Curl(QString* error = nullptr);

}  // namespace kv
