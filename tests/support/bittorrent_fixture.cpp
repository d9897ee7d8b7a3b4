#include "support/bittorrent_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include "support/ports.h"
#include "support/test_app.h"

namespace kv::test {

TorrentSeed::TorrentSeed(const QString& folder) {
  const QFileInfo fi(folder);
  m_torrent = m_dir.path() + QLatin1Char('/') + fi.fileName() + QStringLiteral(".torrent");
  // Debian's tracker serves listed torrents only; it changes root into its
  // folder and drops to "nobody", who must be able to read the list there
  // (a temporary folder is the owner's alone: the tracker would then track
  // nothing and every download would wait for a peer in vain).
  QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
  QFile conf(m_dir.path() + QStringLiteral("/opentracker.conf"));
  if (!conf.open(QIODevice::WriteOnly)) return;
  conf.write("access.whitelist /whitelist.txt\n");
  conf.close();
  m_tracker.setProcessChannelMode(QProcess::MergedChannels);
  // The tracker ends when its port is taken. The torrent names the port, so
  // each try makes it again (its info hash stays the same).
  const QList<int> ports = StartOnFreePorts(1, [&](const QList<int>& p) {
    const QString port = QString::number(p[0]);
    const QString announce = QStringLiteral("http://127.0.0.1:%1/announce").arg(port);
    QFile::remove(m_torrent);
    if (QProcess::execute(QStringLiteral("mktorrent"), {QStringLiteral("-a"), announce, QStringLiteral("-o"), m_torrent,
                                                        QStringLiteral("--"), fi.absoluteFilePath()}) != 0)
      return false;
    QProcess show;
    show.start(QStringLiteral("aria2c"), {QStringLiteral("-S"), m_torrent});
    show.waitForFinished(scaledTimeout(20000));
    const auto m =
        QRegularExpression(QStringLiteral("Info Hash: ([0-9a-f]{40})")).match(QString::fromUtf8(show.readAll()));
    if (!m.hasMatch()) return false;
    m_hash = m.captured(1);
    QFile list(m_dir.path() + QStringLiteral("/whitelist.txt"));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    list.write(m_hash.toLatin1() + '\n');
    list.close();
    // TCP only: the announce URL is HTTP.
    m_tracker.start(QStringLiteral("opentracker"),
                    {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), port, QStringLiteral("-d"),
                     m_dir.path(), QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("-f"),
                     m_dir.path() + QStringLiteral("/opentracker.conf")});
    if (WaitUntilListening(m_tracker, p, scaledTimeout(20000))) return true;
    StopPeer(m_tracker);
    return false;
  });
  if (ports.isEmpty()) return;
  m_trackerPort = ports[0];
  m_seeder.setProcessChannelMode(QProcess::MergedChannels);
  // A seeder that cannot bind its port on 127.0.0.1 keeps running, listens
  // on IPv6 alone and still announces the port: the download would reach
  // whoever took it.
  if (StartOnFreePorts(1, [&](const QList<int>& p) {
        m_seeder.start(QStringLiteral("aria2c"),
                       {QStringLiteral("--enable-color=false"), QStringLiteral("-V"), QStringLiteral("--seed-ratio=0.0"),
                        QStringLiteral("--seed-time=600"), QStringLiteral("--enable-dht=false"),
                        QStringLiteral("--enable-dht6=false"), QStringLiteral("--bt-enable-lpd=false"),
                        QStringLiteral("--enable-peer-exchange=false"), QStringLiteral("--summary-interval=1"),
                        QStringLiteral("--listen-port=") + QString::number(p[0]),
                        QStringLiteral("--dht-file-path=") + m_dir.path() + QStringLiteral("/seed-dht.dat"),
                        QStringLiteral("-d"), fi.absolutePath(), QStringLiteral("--"), m_torrent});
        if (WaitUntilListening(m_seeder, p, scaledTimeout(30000), [&] { return m_seeder.peek(1 << 20).contains("failed to bind"); }))
          return true;
        StopPeer(m_seeder);
        return false;
      }).isEmpty())
    return;
  // Seeding once the data was checked.
  QByteArray out;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < scaledTimeout(30000) && m_seeder.state() == QProcess::Running) {
    m_seeder.waitForReadyRead(200);
    out += m_seeder.readAll();
    if (out.contains("SEED(")) {
      // A tracker that could not read its list tracks nothing.
      m_ready = m_tracker.state() == QProcess::Running && !m_tracker.readAll().contains("Can't open accesslist");
      return;
    }
  }
}

TorrentSeed::~TorrentSeed() {
  StopPeer(m_seeder);
  StopPeer(m_tracker);
}

void TorrentSeed::stopSeeder() { StopPeer(m_seeder); }

QString TorrentSeed::magnet() const {
  return QStringLiteral("magnet:?xt=urn:btih:") + m_hash + QStringLiteral("&tr=http%3A%2F%2F127.0.0.1%3A") +
         QString::number(m_trackerPort) + QStringLiteral("%2Fannounce");
}

// The program starts this aria2c. It takes the first port of the list it can
// bind on 127.0.0.1 and announces that one, so a port taken meanwhile by
// another test is passed over.
QString TorrentSeed::clientOptions() {
  QStringList ports;
  for (int port : FreeLoopbackPorts(4)) ports << QString::number(port);
  return QStringLiteral(
             "--seed-time=0 --file-allocation=none --enable-dht=false --enable-dht6=false --bt-enable-lpd=false "
             "--enable-peer-exchange=false --bt-stop-timeout=20 --listen-port=") +
         ports.join(QLatin1Char(','));
}

}  // namespace kv::test
