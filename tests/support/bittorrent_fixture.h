#pragma once
// BitTorrent peers for tests, all on loopback: a torrent made with mktorrent
// of a folder, Debian's opentracker (whitelist mode, the torrent's hash
// listed) on a free port, and an aria2c seeder of the folder, each started
// by the fixture and stopped by its PID. DHT, local peer discovery and peer
// exchange are off everywhere, so nothing leaves the machine.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kv::test {

class TorrentSeed {
 public:
  // Seeds folder (its last component becomes the torrent's name).
  explicit TorrentSeed(const QString& folder);
  ~TorrentSeed();
  TorrentSeed(const TorrentSeed&) = delete;
  TorrentSeed& operator=(const TorrentSeed&) = delete;

  // Tracker and seeder run and the seeder has checked its data.
  bool isRunning() const { return m_ready; }
  QString torrentFile() const { return m_torrent; }
  QString infoHash() const { return m_hash; }
  // A magnet link naming the loopback tracker.
  QString magnet() const;
  // The downloading side's aria2c options: the loopback peer only.
  static QString clientOptions();
  // Stops the seeder (the tracker stays): downloads then find no peer.
  void stopSeeder();

 private:
  QTemporaryDir m_dir;
  QProcess m_tracker;
  QProcess m_seeder;
  QString m_torrent, m_hash;
  int m_trackerPort = 0;
  bool m_ready = false;
};

}  // namespace kv::test
