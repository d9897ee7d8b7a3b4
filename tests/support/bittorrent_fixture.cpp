#include "support/bittorrent_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include "support/https_fixture.h"

namespace kv::test {

namespace {

void stopByPid(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(3000)) {
    p.kill();
    p.waitForFinished(3000);
  }
}

}  // namespace

TorrentSeed::TorrentSeed(const QString& folder) {
  const QFileInfo fi(folder);
  m_trackerPort = freeLoopbackPort();
  const QString announce = QStringLiteral("http://127.0.0.1:%1/announce").arg(m_trackerPort);
  m_torrent = m_dir.path() + QLatin1Char('/') + fi.fileName() + QStringLiteral(".torrent");
  if (QProcess::execute(QStringLiteral("mktorrent"), {QStringLiteral("-a"), announce, QStringLiteral("-o"), m_torrent,
                                                      QStringLiteral("--"), fi.absoluteFilePath()}) != 0)
    return;
  QProcess show;
  show.start(QStringLiteral("aria2c"), {QStringLiteral("-S"), m_torrent});
  show.waitForFinished(10000);
  const auto m = QRegularExpression(QStringLiteral("Info Hash: ([0-9a-f]{40})")).match(QString::fromUtf8(show.readAll()));
  if (!m.hasMatch()) return;
  m_hash = m.captured(1);
  // Debian's tracker serves listed torrents only; it changes root into its folder.
  QFile list(m_dir.path() + QStringLiteral("/whitelist.txt"));
  if (!list.open(QIODevice::WriteOnly)) return;
  list.write(m_hash.toLatin1() + '\n');
  list.close();
  QFile conf(m_dir.path() + QStringLiteral("/opentracker.conf"));
  if (!conf.open(QIODevice::WriteOnly)) return;
  conf.write("access.whitelist /whitelist.txt\n");
  conf.close();
  const QString port = QString::number(m_trackerPort);
  m_tracker.setProcessChannelMode(QProcess::MergedChannels);
  m_tracker.start(QStringLiteral("opentracker"),
                  {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), port, QStringLiteral("-P"),
                   port, QStringLiteral("-d"), m_dir.path(), QStringLiteral("-u"), QStringLiteral("nobody"),
                   QStringLiteral("-f"), m_dir.path() + QStringLiteral("/opentracker.conf")});
  if (!m_tracker.waitForStarted()) return;
  m_seeder.setProcessChannelMode(QProcess::MergedChannels);
  m_seeder.start(QStringLiteral("aria2c"),
                 {QStringLiteral("--enable-color=false"), QStringLiteral("-V"), QStringLiteral("--seed-ratio=0.0"),
                  QStringLiteral("--seed-time=600"), QStringLiteral("--enable-dht=false"),
                  QStringLiteral("--enable-dht6=false"), QStringLiteral("--bt-enable-lpd=false"),
                  QStringLiteral("--enable-peer-exchange=false"), QStringLiteral("--summary-interval=1"),
                  QStringLiteral("--listen-port=") + QString::number(freeLoopbackPort()),
                  QStringLiteral("--dht-file-path=") + m_dir.path() + QStringLiteral("/seed-dht.dat"),
                  QStringLiteral("-d"), fi.absolutePath(), QStringLiteral("--"), m_torrent});
  if (!m_seeder.waitForStarted()) return;
  // Seeding once the data was checked.
  QByteArray out;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 30000 && m_seeder.state() == QProcess::Running) {
    m_seeder.waitForReadyRead(200);
    out += m_seeder.readAll();
    if (out.contains("SEED(")) {
      m_ready = m_tracker.state() == QProcess::Running;
      return;
    }
  }
}

TorrentSeed::~TorrentSeed() {
  stopByPid(m_seeder);
  stopByPid(m_tracker);
}

void TorrentSeed::stopSeeder() { stopByPid(m_seeder); }

QString TorrentSeed::magnet() const {
  return QStringLiteral("magnet:?xt=urn:btih:") + m_hash + QStringLiteral("&tr=http%3A%2F%2F127.0.0.1%3A") +
         QString::number(m_trackerPort) + QStringLiteral("%2Fannounce");
}

QString TorrentSeed::clientOptions() {
  return QStringLiteral(
             "--seed-time=0 --file-allocation=none --enable-dht=false --enable-dht6=false --bt-enable-lpd=false "
             "--enable-peer-exchange=false --bt-stop-timeout=20 --listen-port=") +
         QString::number(freeLoopbackPort());
}

}  // namespace kv::test
