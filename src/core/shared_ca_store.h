#pragma once
// SharedCaStore: the trusted certificates of the HTTP layer, read once per
// process. libcurl (with OpenSSL) builds a certificate store from its CA
// file for each handle it makes: several ms of CPU and a burst of small
// allocations each time, which the thumbnail and download tasks paid once per
// new client. Here each file is read once into one OpenSSL store, and every
// new TLS connection of every handle takes a reference to it through
// libcurl's TLS set-up callback; peers are verified as before. OpenSSL's
// entry points are resolved from the libraries libcurl itself loaded, so
// nothing more is mapped at start-up. Any thread.
#include <QByteArray>
#include <curl/curl.h>

namespace kv {

struct CurlApi;

// The system's CA bundle file; empty when none of the usual places has one.
QByteArray SystemCaBundlePath();

// Sets handle (just reset) to trust the certificates of caFile through the
// shared store instead of reading the file itself. caFile must live until
// the transfer ends. False when that can't be done (libcurl without
// OpenSSL 3, an empty name): the caller then leaves the file to libcurl.
// A file that can't be read fails the connection, never skips verification.
bool UseSharedCaStore(const CurlApi& api, CURL* handle, const QByteArray& caFile);

// Stores read from a file so far (each file once, unless it changed name).
int SharedCaStoreLoads();

}  // namespace kv
