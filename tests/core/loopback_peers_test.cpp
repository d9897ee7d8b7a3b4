// The tests' own peers under a port taken by someone else: each moves on to
// another port instead of failing, or of passing the stranger off as itself.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/bittorrent_fixture.h"
#include "support/https_fixture.h"
#include "support/mariadb_fixture.h"
#include "support/ports.h"
#include "support/prosody_fixture.h"
#include "support/test_files.h"

using namespace kv::test;

namespace {

// errno of a connection to port, 0 when it was accepted.
int connectError(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = LoopbackAddress(port);
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  const int err = rc == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

// errno of binding port, as a server that sets SO_REUSEADDR does; 0 when it could.
int bindError(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in a = LoopbackAddress(port);
  const int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  const int err = rc == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

}  // namespace

TEST(LoopbackPeers, AClosedPortRefusesAndNobodyElseCanTakeIt) {
  const ClosedLoopbackPort closed;
  ASSERT_GT(closed.port(), 0);
  EXPECT_EQ(connectError(closed.port()), ECONNREFUSED);
  EXPECT_EQ(bindError(closed.port()), EADDRINUSE);
}

TEST(LoopbackPeers, TinyProxyMovesOnFromATakenPort) {
  const ScopedPortTheft theft;
  const TinyProxy proxy;
  ASSERT_EQ(theft.stolenPorts().size(), 1);
  EXPECT_TRUE(proxy.isRunning());
  EXPECT_NE(proxy.port(), theft.stolenPorts()[0]);
  EXPECT_EQ(connectError(proxy.port()), 0);
}

TEST(LoopbackPeers, MariaDbMovesOnFromATakenPort) {
  const ScopedPortTheft theft;
  const MariaDbServer db;
  ASSERT_EQ(theft.stolenPorts().size(), 1);
  ASSERT_TRUE(db.isRunning()) << db.error().toStdString();
  EXPECT_NE(db.port(), theft.stolenPorts()[0]);
  EXPECT_EQ(connectError(db.port()), 0);
}

TEST(LoopbackPeers, ProsodyMovesBothPortsOnWhenOneIsTaken) {
  const ScopedPortTheft theft;
  const ProsodyFixture server;
  ASSERT_EQ(theft.stolenPorts().size(), 1);
  ASSERT_TRUE(server.running()) << server.log().toStdString();
  EXPECT_NE(server.port(), theft.stolenPorts()[0]);
  EXPECT_NE(server.proxyPort(), theft.stolenPorts()[0]);
  EXPECT_EQ(connectError(server.port()), 0);
  EXPECT_EQ(connectError(server.proxyPort()), 0);
}

// The tracker's port is named in the torrent, so the torrent is made again
// for the port the tracker got; the seeder moves on as well, and a client
// gets the data through both.
TEST(LoopbackPeers, TrackerAndSeederMoveOnFromTakenPorts) {
  QTemporaryDir dir;
  const QByteArray data(50000, 'a');
  writeFile(dir.path() + QStringLiteral("/Game/a.bin"), data);
  const ScopedPortTheft theft;
  const TorrentSeed seed(dir.path() + QStringLiteral("/Game"));
  ASSERT_TRUE(seed.isRunning());
  ASSERT_EQ(theft.stolenPorts().size(), 2);  // the tracker's first and the seeder's first
  const auto m = QRegularExpression(QStringLiteral("127\\.0\\.0\\.1%3A(\\d+)%2F")).match(seed.magnet());
  ASSERT_TRUE(m.hasMatch()) << seed.magnet().toStdString();
  const int trackerPort = m.captured(1).toInt();
  EXPECT_FALSE(theft.stolenPorts().contains(trackerPort));

  QProcess client;
  client.setProcessChannelMode(QProcess::MergedChannels);
  client.start(QStringLiteral("aria2c"),
               TorrentSeed::clientOptions().split(QLatin1Char(' ')) +
                   QStringList{QStringLiteral("--enable-color=false"), QStringLiteral("-d"),
                               dir.path() + QStringLiteral("/out"), QStringLiteral("--"), seed.torrentFile()});
  ASSERT_TRUE(client.waitForFinished(60000));
  const QString output = QString::fromUtf8(client.readAll());
  EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
  EXPECT_EQ(readFile(dir.path() + QStringLiteral("/out/Game/a.bin")), data);
  EXPECT_TRUE(readFile(seed.torrentFile()).contains("127.0.0.1:" + QByteArray::number(trackerPort) + "/announce"));
}
