/*
 * Turns [MednafenServers] entries into NetplayServer values and back, checks hosts and ports, and
 * builds the emulator's network-play arguments. NetplayArguments and TcpConnectTime both return
 * early for a host or port that IsValidNetplayHost or IsValidNetplayPort rejects. TcpConnectTime
 * tries each resolved address in turn with a non-blocking connect, under one overall deadline and
 * an optional stop flag.
 */
#include "core/netplay.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/ini_file.h"

namespace kv {

QString FormatServerValue(int port, const QString& password, const QString& description) {
  QString d = description;
  // "\r\n" is replaced first so that it becomes one blank, not two, and the stored value stays on
  // one line.
  d.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
  d.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return QString::number(port) + QLatin1Char('|') + password + QLatin1Char('|') + d;
}

NetplayServer ParseServerValue(const QString& host, const QString& value) {
  NetplayServer s;
  s.host = host;
  const QStringList parts = value.split(QLatin1Char('|'));
  bool ok = false;
  const int port = parts.value(0).trimmed().toInt(&ok);
  // A port text that is no number or lies outside 1..65535 gives 0: "70000|pw|x" gives port 0 and
  // password "pw".
  s.port = ok && IsValidNetplayPort(port) ? port : 0;
  s.password = parts.value(1);
  // A description may itself hold "|".
  s.description = parts.size() > 2 ? parts.mid(2).join(QLatin1Char('|')) : QString();
  return s;
}

QVector<NetplayServer> ReadNetplayServers(const IniFile& ini) {
  QStringList keys = ini.ReadSection(kNetplaySection);
  std::sort(keys.begin(), keys.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  QVector<NetplayServer> out;
  for (const QString& k : keys) out.append(ParseServerValue(k, ini.ReadString(kNetplaySection, k)));
  return out;
}

bool IsValidNetplayHost(const QString& host) {
  // 253 characters is the longest DNS name in dotted form.
  if (host.isEmpty() || host.size() > 253) return false;
  const QByteArray raw = host.toLatin1();
  unsigned char buf[sizeof(in6_addr)];
  // Addresses are accepted before the label check, which "::1" would fail on its colons.
  if (inet_pton(AF_INET, raw.constData(), buf) == 1 || inet_pton(AF_INET6, raw.constData(), buf) == 1) return true;
  static const QRegularExpression kLabel(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
  // A trailing dot leaves an empty last label, which the pattern refuses, so "example.com." is
  // rejected.
  const QStringList labels = host.split(QLatin1Char('.'));
  for (const QString& l : labels)
    if (!kLabel.match(l).hasMatch()) return false;
  return true;
}

bool IsValidNetplayPort(int port) { return port >= 1 && port <= 65535; }

QString QuoteArgumentText(const QString& value) {
  if (!value.isEmpty() && !value.contains(QLatin1Char('"')) &&
      std::none_of(value.begin(), value.end(), [](QChar c) { return c.isSpace(); }))
    return value;
  QString v = value;
  // Each double quote becomes three before the whole is wrapped: a"b comes out as "a"""b".
  v.replace(QLatin1Char('"'), QLatin1String("\"\"\""));
  return QLatin1Char('"') + v + QLatin1Char('"');
}

QString NetplayArguments(const NetplayOptions& o) {
  if (!IsValidNetplayHost(o.host) || !IsValidNetplayPort(o.port)) return {};
  QString a = QStringLiteral("-connect -netplay.host ") + o.host + QStringLiteral(" -netplay.port ") +
              QString::number(o.port);
  if (!o.nick.isEmpty()) a += QStringLiteral(" -netplay.nick ") + QuoteArgumentText(o.nick);
  // 0 local players becomes 1, and 12 becomes 8.
  a += QStringLiteral(" -netplay.localplayers ") + QString::number(std::clamp(o.players, 1, 8));
  if (!o.key.isEmpty()) a += QStringLiteral(" -netplay.gamekey ") + QuoteArgumentText(o.key);
  if (!o.password.isEmpty()) a += QStringLiteral(" -netplay.password ") + QuoteArgumentText(o.password);
  return a;
}

int TcpConnectTime(const QString& host, int port, int timeoutMs, const std::atomic<bool>* stop) {
  if (!IsValidNetplayHost(host) || !IsValidNetplayPort(port)) return -1;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  QElapsedTimer clock;
  clock.start();
  // The clock starts before name resolution, so a slow lookup uses up part of timeoutMs.
  if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &res) != 0 || !res)
    return -1;
  int result = -1;
  for (addrinfo* ai = res; ai && result < 0; ai = ai->ai_next) {
    // Non-blocking, so connect returns EINPROGRESS at once instead of waiting.
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    QElapsedTimer t;
    t.start();
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc == 0) {
      result = static_cast<int>(t.elapsed());
    } else if (errno == EINPROGRESS) {
      // Waits in short slices so that a stop request ends the wait soon.
      while (true) {
        if (stop && stop->load()) break;
        // The deadline is shared by every address, but the result is measured by t, the connect
        // alone.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<qint64>(left, 100)));
        if (n < 0 && errno != EINTR) break;
        // A slice that ends without readiness, or a poll interrupted by a signal, loops back to
        // check stop and the deadline again.
        if (n <= 0) continue;
        int err = 0;
        socklen_t len = sizeof err;
        // A socket becomes writable when the connect fails as well, so SO_ERROR decides; a failure
        // leaves result at -1 and the next address is tried.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
          result = static_cast<int>(t.elapsed());
        break;
      }
    }
    ::close(fd);
    if ((stop && stop->load()) || clock.elapsed() >= timeoutMs) break;
  }
  // Reached after every successful getaddrinfo, whichever way the loop ends.
  freeaddrinfo(res);
  return result;
}

}  // namespace kv
