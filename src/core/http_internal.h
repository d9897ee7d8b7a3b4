#pragma once
// What the HTTP files (http_client.cpp, http_client_pool.cpp, http_proxy.cpp,
// http_requests.cpp) share among themselves; not for the rest of the
// program.
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace kv::http_internal {

// name=value with both percent-encoded, one field of a form body.
inline QByteArray formEncode(const QString& name, const QString& value) {
  return QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
}

// Drops the idle shared clients and starts a new generation, so that the
// clients still lent are dropped when given back (the proxy changed).
// Requests still holding an old client keep it until they end.
void DropIdleSharedClients();

}  // namespace kv::http_internal
