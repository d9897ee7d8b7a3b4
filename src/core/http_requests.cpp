// The program's ready-made requests: a file download that replaces its
// target only on success, and a text request with its parameters as the
// query or a form body.
#include "core/http_client.h"

#include <QStringList>
#include <QUrl>

#include "core/feedback.h"
#include "core/http_internal.h"
#include "core/whole_download.h"

namespace kv {

using namespace http_internal;

// ---- Requests ------------------------------------------------------------

namespace {

// "name=value" items as a form-encoded text.
QByteArray encodeParams(const QStringList& params) {
  QByteArray out;
  for (const auto& item : params) {
    if (!out.isEmpty()) out += '&';
    const int eq = item.indexOf(QLatin1Char('='));
    out += eq < 0 ? QUrl::toPercentEncoding(item) : formEncode(item.left(eq), item.mid(eq + 1));
  }
  return out;
}

}  // namespace

bool HttpGetFile(const QString& url, const QString& fileName, HttpClient* client) {
  // A partial or refused download never sits under the final name, and a
  // full disk never passes for a download: see DownloadFileWhole.
  try {
    return DownloadFileWhole(url, fileName, client).ok();
  } catch (const std::exception&) {
    return false;
  }
}

QString SendHttpRequest(const QString& url, const QString& method, const QStringList* params, bool silent) {
  QString result;
  try {
    const QString m = method.toUpper();
    const bool hasParams = params && !params->isEmpty();
    HttpRequest req;
    req.url = url;
    if (m == QLatin1String("GET")) {
      if (hasParams) req.url = url + QLatin1Char('?') + QString::fromLatin1(encodeParams(*params));
    } else if (m == QLatin1String("POST") || m == QLatin1String("PUT")) {
      req.method = m.toLatin1();
      if (hasParams) req.body = encodeParams(*params);
      req.contentType = "application/x-www-form-urlencoded";
    } else if (m == QLatin1String("DELETE")) {
      req.method = "DELETE";
    } else {
      return result;
    }
    const auto client = SharedHttpClient();
    const HttpReply reply = client->perform(req);
    if (!reply.ok()) {
      if (!silent) AddLog(QStringLiteral("SendHttpRequest: \r\n") + url + QStringLiteral("\r\n") + reply.errorText());
      return result;
    }
    result = QString::fromUtf8(reply.body);
  } catch (const std::exception& e) {
    if (!silent) AddLog(QStringLiteral("SendHttpRequest: \r\n") + url + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
    result.clear();
  }
  return result;
}

QString HttpGet(const QString& url) { return SendHttpRequest(url, QStringLiteral("GET"), nullptr, false); }

}  // namespace kv
