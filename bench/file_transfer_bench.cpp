// A 100 MB game between two chat clients through prosody on loopback, over
// SOCKS5 (prosody's proxy65) and over in-band bytestreams, the two paths run
// alternately (KV_BENCH_ROUNDS rounds, 3 by default) with medians reported:
// - `MB_s`: file size over the time from the offer to the receiver's
//   complete file;
// - `max_block_ms`: the longest the main thread's event loop was held (a
//   1 ms timer measures how late it comes), the window's responsiveness;
// - `rss_growth_MiB`: peak resident memory after the run over the peak
//   before it (the file streams through, so this stays small);
// - `cpu_s`: the processor time both clients took (on a loaded machine the
//   time a transfer can get);
// - the floors, in the same run: the same bytes through a loopback TCP
//   connection between two threads, memory to memory; and through two
//   plain sockets relayed by prosody's proxy65 (activated by a bare gloox
//   client), the most any SOCKS5 transfer through that proxy can reach.
//   And the 1 ms timer's lateness in an idle event loop: the machine's own
//   share of max_block_ms.
// The machine's load average is printed with the figures.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/tag.h>

#include "media/chat/file_transfer.h"
#include "media/chat/xmpp_client.h"
#include "support/prosody_fixture.h"
#include "support/test_app.h"

using namespace kv;

namespace {

constexpr qint64 kSize = 100ll << 20;

double peakRssMiB() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

QString loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

bool logIn(XmppClient& c, const test::ProsodyFixture& server, const QString& user, bool proxy) {
  ChatLoginOptions o;
  o.host = server.domain();
  o.port = server.port();
  o.user = user;
  o.password = QStringLiteral("pw");
  o.blockSize = 65536;
  if (proxy) {
    o.proxyJid = server.proxyJid();
    o.proxyHost = QStringLiteral("127.0.0.1");
    o.proxyPort = server.proxyPort();
  }
  bool in = false;
  QObject::connect(&c, &XmppClient::loggedIn, [&in] { in = true; });
  c.start(o);
  return test::waitUntil([&] { return in; }, 20000);
}

double cpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The floor of max_block_ms: how late the same 1 ms timer comes while the
// event loop has nothing else to do, on this machine under its load now.
double idleBlockMs(int ms) {
  QElapsedTimer tick;
  tick.start();
  qint64 last = tick.nsecsElapsed(), worst = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = tick.nsecsElapsed();
    worst = std::max(worst, now - last);
    last = now;
  });
  probe.start(1);
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return worst / 1e6;
}

struct Result {
  double mbps = 0, maxBlockMs = 0, rssGrowth = 0, cpu = 0;
  bool ok = false;
};

Result transfer(const test::ProsodyFixture& server, const QString& file, const QString& outDir, bool socks5, int round) {
  Result r;
  XmppClient anna, boris;
  if (!logIn(anna, server, QStringLiteral("anna"), socks5) || !logIn(boris, server, QStringLiteral("boris"), socks5))
    return r;
  const QString target = outDir + QStringLiteral("/game-%1-%2.7z").arg(socks5 ? "s5" : "ibb").arg(round);
  QObject::connect(boris.transfers(), &XmppFileTransfer::offered, [&](const FileOffer& offer) {
    boris.transfers()->accept(offer.sid, target + QStringLiteral(".part"), target);
  });
  bool done = false;
  QObject::connect(boris.transfers(), &XmppFileTransfer::finished,
                   [&](const QString&, int, const QString&, bool ok, const QString&) {
                     done = true;
                     r.ok = ok;
                   });
  // The event loop's lateness: a 1 ms timer that should fire every 1 ms.
  QElapsedTimer tick;
  tick.start();
  qint64 last = 0, worst = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = tick.nsecsElapsed();
    worst = std::max(worst, now - last);
    last = now;
  });
  const double rssBefore = peakRssMiB();
  const double cpuBefore = cpuSeconds();
  QElapsedTimer clock;
  clock.start();
  last = tick.nsecsElapsed();
  probe.start(1);
  anna.transfers()->sendFile(QStringLiteral("boris@localhost/KV"), file);
  // The window's own event loop, which sleeps until something is due (a
  // polling wait would add its sleeps to the lateness measured).
  QEventLoop loop;
  QObject::connect(boris.transfers(), &XmppFileTransfer::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  QTimer::singleShot(600000, &loop, &QEventLoop::quit);
  if (!done) loop.exec();
  probe.stop();
  const double secs = clock.nsecsElapsed() / 1e9;
  r.cpu = cpuSeconds() - cpuBefore;
  r.mbps = r.ok ? (kSize / 1048576.0) / secs : 0;
  r.maxBlockMs = worst / 1e6;
  r.rssGrowth = peakRssMiB() - rssBefore;
  QFile::remove(target);
  return r;
}

// The floor: the same bytes through a loopback TCP connection.
double loopbackFloor() {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  ::listen(listener, 1);
  std::thread reader([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    std::vector<char> buf(65536);
    qint64 got = 0;
    while (got < kSize) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n <= 0) break;
      got += n;
    }
    ::close(fd);
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  std::vector<char> block(65536, 'x');
  QElapsedTimer clock;
  clock.start();
  for (qint64 sent = 0; sent < kSize;) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n <= 0) break;
    sent += n;
  }
  ::close(fd);
  reader.join();
  ::close(listener);
  return (kSize / 1048576.0) / (clock.nsecsElapsed() / 1e9);
}

// The proxy's floor. A bare gloox client logs in as the initiator; two
// plain sockets connect to proxy65 for one stream id (the first as the
// target, the second as the initiator), the client activates the stream,
// and the bytes go through, memory to memory.
class FloorClient final : public gloox::Client, public gloox::ConnectionListener {
 public:
  FloorClient(const gloox::JID& jid, const std::string& password, int port) : gloox::Client(jid, password, port) {
    setTls(gloox::TLSDisabled);
    setCompression(false);
    setSasl(true);
    registerConnectionListener(this);
  }
  void onConnect() override { connected = true; }
  void onDisconnect(gloox::ConnectionError) override { gone = true; }
  bool onTLSConnect(const gloox::CertInfo&) override { return true; }
  std::atomic<bool> connected{false}, gone{false};
};

int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool readAll(int fd, char* buf, size_t n) {
  for (size_t got = 0; got < n;) {
    const ssize_t r = ::read(fd, buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// A SOCKS5 connect to the proxy for the stream's hash.
int socks5Connect(int port, const QByteArray& hash) {
  const int fd = connectLoopback(port);
  if (fd < 0) return -1;
  // A stream the proxy never activates ends the floor instead of hanging.
  const timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  char reply[47];
  // CONNECT to the hash as a domain name, port 0.
  const QByteArray request = QByteArray("\x05\x01\x00\x03", 4) + char(40) + hash + QByteArray(2, '\0');
  if (::write(fd, "\x05\x01\x00", 3) != 3 || !readAll(fd, reply, 2) || reply[1] != 0 ||
      ::write(fd, request.constData(), request.size()) != request.size() || !readAll(fd, reply, 47) || reply[1] != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

double proxyFloor(const test::ProsodyFixture& server, int round) {
  FloorClient client(gloox::JID("anna@localhost/floor" + std::to_string(round)), "pw", server.port());
  client.setServer("127.0.0.1");
  std::atomic<bool> stop{false};
  if (!client.connect(false)) return 0;
  std::thread pump([&] {
    while (!stop && !client.gone) client.recv(10000);
  });
  QElapsedTimer wait;
  wait.start();
  while (!client.connected && !client.gone && wait.elapsed() < 20000) QThread::msleep(10);
  // gloox is driven from one thread at a time: the activation is sent once
  // the pump has stopped (its answer is not needed).
  stop = true;
  pump.join();
  double mbps = 0;
  if (!client.connected) std::fprintf(stderr, "proxy floor: no log-in\n");
  if (client.connected) {
    const std::string sid = "floor" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    const std::string target = "boris@localhost/floor" + std::to_string(round);
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(sid + client.jid().full() + target),
                                                     QCryptographicHash::Sha1)
                                .toHex();
    const int t = socks5Connect(server.proxyPort(), hash);
    const int i = t >= 0 ? socks5Connect(server.proxyPort(), hash) : -1;
    if (i >= 0) {
      auto* iq = new gloox::Tag("iq");
      iq->addAttribute("type", "set");
      iq->addAttribute("id", "activate1");
      iq->addAttribute("to", server.proxyJid().toStdString());
      auto* query = new gloox::Tag(iq, "query");
      query->setXmlns("http://jabber.org/protocol/bytestreams");
      query->addAttribute("sid", sid);
      new gloox::Tag(query, "activate", target);
      client.send(iq);
      // The rate is taken up to the last byte that came through: the relay
      // at times holds back its last chunk of a stream that stays open.
      qint64 got = 0, lastNs = 0;
      QElapsedTimer clock;
      clock.start();
      std::thread reader([t, &got, &lastNs, &clock] {
        std::vector<char> buf(1 << 18);
        while (got < kSize) {
          const ssize_t n = ::read(t, buf.data(), buf.size());
          if (n <= 0) break;
          got += n;
          lastNs = clock.nsecsElapsed();
        }
      });
      std::vector<char> block(1 << 18, 'x');
      bool ok = true;
      for (qint64 sent = 0; ok && sent < kSize;) {
        const ssize_t n = ::write(i, block.data(), std::min<qint64>(block.size(), kSize - sent));
        ok = n > 0;
        sent += n;
      }
      reader.join();
      if (got != kSize) std::fprintf(stderr, "proxy floor: %lld bytes through\n", static_cast<long long>(got));
      if (ok && got >= kSize - (1 << 16) && lastNs > 0) mbps = (got / 1048576.0) / (lastNs / 1e9);
    }
    if (i < 0) std::fprintf(stderr, "proxy floor: no SOCKS5 connection\n");
    if (i >= 0) ::close(i);
    if (t >= 0) ::close(t);
  }
  client.disconnect();
  return mbps;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = std::max(1, qEnvironmentVariableIntValue("KV_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("KV_BENCH_ROUNDS") : 3);
  test::ProsodyFixture server({QStringLiteral("anna"), QStringLiteral("boris")});
  if (!server.running() || !server.addUser(QStringLiteral("anna"), QStringLiteral("pw")) ||
      !server.addUser(QStringLiteral("boris"), QStringLiteral("pw"))) {
    std::fprintf(stderr, "prosody did not start\n");
    return 1;
  }
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/game.7z");
  {
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 24);
    for (qint64 i = 0; i < kSize / block.size(); ++i) f.write(block);
  }
  std::vector<double> s5, s5Block, s5Rss, s5Cpu, ibb, ibbBlock, ibbRss, ibbCpu, floor, proxy, idle;
  // KV_BENCH_PATHS=socks5 or ibb runs one path only (for profiling).
  const QByteArray only = qgetenv("KV_BENCH_PATHS");
  std::vector<bool> paths;
  if (only.isEmpty() || only == "socks5") paths.push_back(true);
  if (only.isEmpty() || only == "ibb") paths.push_back(false);
  for (int round = 0; round < rounds; ++round) {
    floor.push_back(loopbackFloor());
    proxy.push_back(proxyFloor(server, round));
    idle.push_back(idleBlockMs(3000));
    std::printf("round %d floors: loopback %.1f MB/s, proxy65 %.1f MB/s, idle max_block_ms=%.1f load=%s\n", round,
                floor.back(), proxy.back(), idle.back(), qPrintable(loadAverage()));
    for (const bool socks5 : paths) {
      const Result r = transfer(server, file, dir.path(), socks5, round);
      std::printf("round %d %-6s ok=%d MB_s=%.1f max_block_ms=%.1f rss_growth_MiB=%.1f cpu_s=%.1f load=%s\n", round,
                  socks5 ? "socks5" : "ibb", r.ok, r.mbps, r.maxBlockMs, r.rssGrowth, r.cpu, qPrintable(loadAverage()));
      std::fflush(stdout);
      (socks5 ? s5 : ibb).push_back(r.mbps);
      (socks5 ? s5Block : ibbBlock).push_back(r.maxBlockMs);
      (socks5 ? s5Rss : ibbRss).push_back(r.rssGrowth);
      (socks5 ? s5Cpu : ibbCpu).push_back(r.cpu);
    }
  }
  std::printf("median: socks5 %.1f MB/s (max_block %.1f ms, rss_growth %.1f MiB, cpu %.1f s); in-band %.1f MB/s "
              "(max_block %.1f ms, rss_growth %.1f MiB, cpu %.1f s); floors: loopback %.1f MB/s, proxy65 %.1f MB/s, "
              "idle max_block %.1f ms; load %s\n",
              median(s5), median(s5Block), median(s5Rss), median(s5Cpu), median(ibb), median(ibbBlock), median(ibbRss),
              median(ibbCpu), median(floor), median(proxy), median(idle), qPrintable(loadAverage()));
  return 0;
}
