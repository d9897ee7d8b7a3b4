// The program's HTTP proxy: the settings as globals, the proxy URL forms
// for libraries and for child processes, and ApplyProxySettings, which
// rebuilds the clients when the settings change.
#include "core/http_client.h"

#include <QUrl>

#include "core/http_internal.h"

namespace kv {

using namespace http_internal;

// ---- Proxy settings ------------------------------------------------------

std::atomic<bool> ProxyOn{false};
// ProxyAuthOn counts only while ProxyOn is set; the user name and password are stored and used
// only when both are on.
std::atomic<bool> ProxyAuthOn{false};
SharedText ProxyHostName;
std::atomic<int> ProxyPortNum{0};
SharedText ProxyUserName;
SharedText ProxyUserPass;
SharedText ProxyUrlStr;

// A snapshot of the settings. When the proxy is off, host, port and credentials stay at their
// defaults. Without authentication, no name or password is carried.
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

// The name and password are percent-encoded, so an '@' or ':' in them cannot end the user part
// early. The host goes in as it stands.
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
  // Every proxy variable, in both cases, is removed first, so a child process never inherits a
  // proxy the program has turned off. no_proxy is not set again.
  for (const char* v : kProxyVars) env.remove(QLatin1String(v));
  const QString url = ProxyUrlForEnvironment();
  if (!url.isEmpty())
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy"}) env.insert(QLatin1String(v), url);
  return env;
}

// ProxyOn and ProxyAuthOn must already hold the new state, since they decide which controls are
// taken. All globals are cleared first, so a proxy turned off leaves no old host or credentials
// behind.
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
      // ProxyUrlStr holds the name and password unencoded, unlike ProxyUrlForEnvironment.
      ProxyUrlStr = QStringLiteral("http://") + controls.userName + QLatin1Char(':') + controls.password +
                    QLatin1Char('@') + hostPort;
    }
  }
  // Idle shared clients are dropped first, so no later request reuses one made with the old proxy.
  // Then the client and the pool are rebuilt from the new globals.
  DropIdleSharedClients();
  InitHttpClient();
  FreeHttpPool();
  InitHttpPool();
}

}  // namespace kv
