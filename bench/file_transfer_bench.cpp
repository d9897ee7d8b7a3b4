// A 100 MB game between two chat clients through prosody on loopback, over
// SOCKS5 (prosody's proxy65) and over in-band bytestreams, the two paths run
// alternately (KV_BENCH_ROUNDS rounds, 3 by default) with medians reported:
// - `MB_s`: file size over the time from the offer to the receiver's
//   complete file;
// - `max_block_ms`: the longest the main thread's event loop was held (a
//   1 ms timer measures how late it comes), the window's responsiveness;
// - `rss_growth_MiB`: peak resident memory after the run over the peak
//   before it (the file streams through, so this stays small);
// - the floor: the same bytes through a loopback TCP connection between two
//   threads, memory to memory, in the same run.
// The machine's load average is printed with the figures.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

struct Result {
  double mbps = 0, maxBlockMs = 0, rssGrowth = 0;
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
  QElapsedTimer clock;
  clock.start();
  last = tick.nsecsElapsed();
  probe.start(1);
  anna.transfers()->sendFile(QStringLiteral("boris@localhost/KV"), file);
  test::waitUntil([&] { return done; }, 600000);
  probe.stop();
  const double secs = clock.nsecsElapsed() / 1e9;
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
  std::vector<double> s5, s5Block, s5Rss, ibb, ibbBlock, ibbRss, floor;
  for (int round = 0; round < rounds; ++round) {
    floor.push_back(loopbackFloor());
    for (const bool socks5 : {true, false}) {
      const Result r = transfer(server, file, dir.path(), socks5, round);
      std::printf("round %d %-6s ok=%d MB_s=%.1f max_block_ms=%.1f rss_growth_MiB=%.1f load=%s\n", round,
                  socks5 ? "socks5" : "ibb", r.ok, r.mbps, r.maxBlockMs, r.rssGrowth, qPrintable(loadAverage()));
      std::fflush(stdout);
      (socks5 ? s5 : ibb).push_back(r.mbps);
      (socks5 ? s5Block : ibbBlock).push_back(r.maxBlockMs);
      (socks5 ? s5Rss : ibbRss).push_back(r.rssGrowth);
    }
  }
  std::printf("median: socks5 %.1f MB/s (max_block %.1f ms, rss_growth %.1f MiB); in-band %.1f MB/s (max_block %.1f ms, "
              "rss_growth %.1f MiB); loopback floor %.1f MB/s; load %s\n",
              median(s5), median(s5Block), median(s5Rss), median(ibb), median(ibbBlock), median(ibbRss), median(floor),
              qPrintable(loadAverage()));
  return 0;
}
