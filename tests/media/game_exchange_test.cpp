// Game sharing between two copies of the chat logic against a real prosody
// with its SOCKS5 proxy on loopback: three games of two platforms offered,
// requested one by one, stored in the receiver's ROM folders and followed
// by one synchroniser run; over SOCKS5, in band, and in band after the
// SOCKS5 path failed. Then what a peer may not do: names and platform ids
// that are not plain, requests, refusals and offers from a user who is not
// the partner, a file larger than the free space, and the stop button.
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/globals.h"
#include "core/outside_names.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "media/chat/file_transfer.h"
#include "media/chat/game_exchange.h"
#include "media/chat/xmpp_client.h"
#include "support/ports.h"
#include "support/prosody_fixture.h"
#include "support/small_disk.h"
#include "support/xmpp_peer_process.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/sync.h"

using namespace kv;
using namespace kv::test;

namespace {

enum class Path { Socks5, InBand, Socks5FailsThenInBand };

// Files under folder (relative paths), hidden ones included.
QStringList filesUnder(const QString& folder) {
  QStringList out;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
  out.sort();
  return out;
}

// One user of the program: a connection and its exchange, with its own
// app folder (the receiver's is the process's app folder, where the
// synchroniser looks).
struct Side {
  // sizeBytes: how wide the chat library's sizes are (the 32-bit build's 4
  // may be given on any build).
  Side(const QString& appDir, bool processApp, int sizeBytes = sizeof(long)) : app(appDir) {
    GameExchangeHost host;
    host.sizeBytes = sizeBytes;
    host.appDir = [this] { return app; };
    host.romsPath = [this, processApp](int id) {
      return processApp ? GetRomsPath(id) : app + QStringLiteral("ROMs/") + PlatformCode(id) + QLatin1Char('/');
    };
    host.startSync = [this](const QVector<int>& ids) {
      syncIds = ids;
      tempAtSync = filesUnder(app + QStringLiteral("TEMP"));
      run = StartSyncForTransfer(ids, {});
    };
    host.freeSpace = [this](const QString& folder) { return freeSpace >= 0 ? freeSpace : qint64(1) << 40; };
    host.transferWait = &wait;
    exchange = std::make_unique<GameExchange>(&client, host);
    QObject::connect(client.transfers(), &XmppFileTransfer::opened,
                     [this](const QString&, int, const QString& name, bool s5) { streams << name + (s5 ? "/s5" : "/ibb"); });
    QObject::connect(client.transfers(), &XmppFileTransfer::finished,
                     [this](const QString&, int, const QString& name, bool ok, const QString&) {
                       ended << name + (ok ? "/ok" : "/failed");
                     });
    QObject::connect(&client, &XmppClient::messageIn,
                     [this](const QString& u, const QString&, const QString&, ChatMessageType t, const QString& x) {
                       if (t == ChatMessageType::Headline) headlines << u + ":" + x;
                     });
    QObject::connect(&client, &XmppClient::presence, [this](const QString& u, const QString&, const QString&, bool on) {
      if (on) online << u;
    });
  }
  bool logIn(const ProsodyFixture& server, const QString& user, int proxyPort, int blockSize = 65536) {
    ChatLoginOptions o;
    o.host = server.domain();
    o.port = server.port();
    o.user = user;
    o.password = QStringLiteral("pw");
    o.blockSize = blockSize;
    if (proxyPort > 0) {
      o.proxyJid = server.proxyJid();
      o.proxyHost = QStringLiteral("127.0.0.1");
      o.proxyPort = proxyPort;
    }
    bool in = false;
    QObject::connect(&client, &XmppClient::loggedIn, [&in] { in = true; });
    client.start(o);
    return waitUntil([&] { return in; }, 20000);
  }

  QString app;
  XmppClient client;
  std::unique_ptr<GameExchange> exchange;
  std::atomic<bool> wait{false};
  qint64 freeSpace = -1;
  QVector<int> syncIds;
  std::shared_ptr<SyncRun> run;
  QStringList streams, ended, headlines, online;
  QStringList tempAtSync;  // the receiver's TEMP when the last game had arrived
};

using Peer = XmppPeerProcess;

// Answers the "file exists" question from a script; closed when the
// script has run out.
class ScriptedDialogs final : public DialogProvider {
 public:
  QList<QPair<FileExistsAnswer, QString>> steps;
  QStringList asked;  // the name each question offered

  bool browseFolder(const BrowseFolderPrompt&, QString&) override { return false; }
  FileExistsAnswer fileExists(const FileExistsPrompt& p, QString& name) override {
    asked << p.name;
    if (steps.isEmpty()) return FileExistsAnswer::Closed;
    const auto step = steps.takeFirst();
    name = step.second;
    return step.first;
  }
  bool renameDialog(const RenamePrompt&, QString&) override { return false; }
};

class GameExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    for (const char* u : {"anna", "boris", "mallory"}) ASSERT_TRUE(server.addUser(QLatin1String(u), QStringLiteral("pw")));
    receiverApp.openMainDB();
    AbortFlag = false;
  }
  void TearDown() override { AbortFlag = false; }

  // Both sides logged in and seeing each other.
  void connect(Side& a, Side& b, int aProxy, int bProxy, int blockSize = 65536) {
    ASSERT_TRUE(a.logIn(server, QStringLiteral("anna"), aProxy, blockSize)) << server.log().toStdString();
    ASSERT_TRUE(b.logIn(server, QStringLiteral("boris"), bProxy, blockSize));
    ASSERT_TRUE(waitUntil([&] { return a.online.contains("boris") && b.online.contains("anna"); }, 20000));
  }
  // A game archive in the sender's ROM folder.
  QByteArray makeGame(const Side& s, int platform, const QString& name, int bytes) {
    const QByteArray content = randomBytes(bytes);
    make7z(s.app + "ROMs/" + PlatformCode(platform) + "/" + name + ".7z", {{name + ".bin", content}},
           {QStringLiteral("-mx=0")});
    return readFile(s.app + "ROMs/" + PlatformCode(platform) + "/" + name + ".7z");
  }

  ProsodyFixture server{{QStringLiteral("anna"), QStringLiteral("boris"), QStringLiteral("mallory")}};
  RecordingSink sink;
  ScopedSink scoped{&sink};
  TempAppDir receiverApp;
  QTemporaryDir senderDir;
};

class GameExchangePathTest : public GameExchangeTest, public ::testing::WithParamInterface<Path> {};

// The stream a peer's file moves on: in band (false) or over SOCKS5 (true).
class GameExchangeStreamTest : public GameExchangeTest, public ::testing::WithParamInterface<bool> {};

// The value of key in the first line of the peer's output whose event is event.
QString peerEvent(const Peer& peer, const QString& event, const QString& key) {
  for (const QJsonObject& o : peer.lines())
    if (o.value("event").toString() == event) return o.value(key).toString();
  return {};
}

}  // namespace

TEST_P(GameExchangePathTest, ThreeGamesOfTwoPlatformsLandInTheirRomFoldersThenOneSync) {
  const Path path = GetParam();
  Side anna(senderDir.path() + "/", false);
  Side boris(receiverApp.path(), true);
  // The sender offers SOCKS5 through the proxy, or through a port where no
  // proxy listens (the receiver cannot reach it), or in band only. In band
  // the block size of the settings (256 KiB) is kept to the protocol's limit.
  const ClosedLoopbackPort noProxy;
  const int proxy = path == Path::Socks5                  ? server.proxyPort()
                    : path == Path::Socks5FailsThenInBand ? noProxy.port()
                                                          : 0;
  connect(anna, boris, proxy, server.proxyPort(), path == Path::InBand ? 262144 : 65536);
  if (HasFatalFailure()) return;

  const QByteArray contra = makeGame(anna, 1, "Contra", 300000);
  const QByteArray mario = makeGame(anna, 1, "Super Mario Bros", 70000);
  const QByteArray zelda = makeGame(anna, 2, "Zelda - A Link", 150000);
  // Another job's file in the receiver's TEMP stays where it is.
  writeFile(receiverApp.path() + "TEMP/other-job.bin", "busy");

  // The list as the game list's menu builds it (the last selected first).
  const QStringList items{"2|Zelda - A Link", "1|Super Mario Bros", "1|Contra"};
  ASSERT_TRUE(anna.exchange->offer("boris", items));
  EXPECT_TRUE(anna.wait);
  ASSERT_TRUE(waitUntil([&] { return boris.run && boris.run->done(); }, 60000))
      << sink.logLines.join('\n').toStdString() << "\n" << boris.ended.join(' ').toStdString();

  // The receiver was asked once, with the games in the offerer's order.
  ASSERT_EQ(sink.messages.size(), 1);
  EXPECT_TRUE(sink.messages[0].startsWith("Game transfer request from anna|anna wants to share games:\r\n"
                                          "Contra [NES]\r\nSuper Mario Bros [NES]\r\nZelda - A Link [SNES]\r\n"))
      << sink.messages[0].toStdString();
  EXPECT_EQ(boris.headlines, QStringList{"anna:1#2|Zelda - A Link*1|Super Mario Bros*1|Contra"});
  EXPECT_EQ(anna.headlines, (QStringList{"boris:2#0", "boris:2#1", "boris:2#2"}));

  EXPECT_EQ(readFile(GetRomsPath(2) + "Zelda - A Link.7z"), zelda);
  EXPECT_EQ(readFile(GetRomsPath(1) + "Super Mario Bros.7z"), mario);
  EXPECT_EQ(readFile(GetRomsPath(1) + "Contra.7z"), contra);
  // When the last game had arrived, TEMP held only the other job's file: no
  // partial file, no folder of the transfers (the synchroniser empties TEMP
  // itself when it starts).
  EXPECT_EQ(boris.tempAtSync, QStringList{"other-job.bin"});

  // One run over both platforms, which recorded the three games.
  EXPECT_EQ(boris.syncIds, (QVector<int>{1, 2}));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE name IN "
                                          "('Contra','Super Mario Bros','Zelda - A Link')"))
                .toInt(),
            3);

  const QString via = path == Path::Socks5 ? "/s5" : "/ibb";
  for (const QString& n : {"Zelda - A Link.7z", "Super Mario Bros.7z", "Contra.7z"}) {
    EXPECT_TRUE(boris.streams.contains(n + via)) << boris.streams.join(' ').toStdString();
    EXPECT_TRUE(boris.ended.contains(n + "/ok"));
  }
  // Both sides are idle again.
  EXPECT_TRUE(anna.exchange->XMPPFiles.isEmpty());
  EXPECT_FALSE(anna.wait);
  EXPECT_TRUE(boris.exchange->XMPPFiles.isEmpty());
  EXPECT_EQ(anna.ended, (QStringList{"Zelda - A Link.7z/ok", "Super Mario Bros.7z/ok", "Contra.7z/ok"}));
}

INSTANTIATE_TEST_SUITE_P(Paths, GameExchangePathTest,
                         ::testing::Values(Path::Socks5, Path::InBand, Path::Socks5FailsThenInBand),
                         [](const auto& info) {
                           switch (info.param) {
                             case Path::Socks5: return std::string("Socks5");
                             case Path::InBand: return std::string("InBand");
                             default: return std::string("Socks5FailsThenInBand");
                           }
                         });

TEST(GameExchangeNames, OnlyPlainNamesAndKnownPlatformsPass) {
  struct Case {
    const char* item;
    bool valid;
  };
  const Case cases[] = {
      {"1|Contra", true},          {"2|Zelda - A Link (E) [!]", true}, {"37|Игра", true},
      {"1|..", false},             {"1|.", false},                     {"1|../../etc/passwd", false},
      {"1|a/b", false},            {"1|a\\b", false},                  {"1|bad\x01name", false},
      {"1|line\nbreak", false},    {"1|", false},                      {"0|Contra", false},
      {"38|Contra", false},        {"-1|Contra", false},               {"x|Contra", false},
      {"Contra", false},           {"|Contra", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidOfferItem(QString::fromUtf8(c.item)), c.valid) << c.item;
  EXPECT_EQ(XmppFileTransfer::inBandBlock(262144), 65535);
  EXPECT_EQ(XmppFileTransfer::inBandBlock(4096), 4096);
}

TEST_F(GameExchangeTest, APeerCannotStepOutOfTheExchange) {
  Side anna(senderDir.path() + "/", false);
  Side boris(receiverApp.path(), true);
  Side mallory(receiverApp.path(), true);
  connect(anna, boris, server.proxyPort(), server.proxyPort());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(mallory.logIn(server, "mallory", 0));
  makeGame(anna, 1, "Contra", 1000);

  // Offers whose names or platforms are not plain are refused unasked.
  for (const char* bad : {"1#1|../../x", "1#99|Contra", "1#1|a/b*1|Contra", "1#1|bad\x07"}) {
    mallory.client.sendMessage("boris@localhost", ChatMessageType::Headline, QString::fromUtf8(bad));
  }
  ASSERT_TRUE(waitUntil([&] { return boris.headlines.size() == 4; }));
  // Each is refused with its reason (the control character cannot travel
  // in XML: that message arrives without a text and is no offer).
  ASSERT_TRUE(waitUntil([&] { return mallory.headlines.size() == 3; })) << mallory.headlines.join(' ').toStdString();
  EXPECT_TRUE(sink.messages.isEmpty());
  EXPECT_TRUE(boris.exchange->XMPPFiles.isEmpty());
  EXPECT_EQ(mallory.headlines, QStringList(3, "boris:3#invalid"));
  mallory.headlines.clear();

  // A request to a side that offered nothing is answered "4".
  mallory.client.sendMessage("anna@localhost", ChatMessageType::Headline, "2#0");
  ASSERT_TRUE(waitUntil([&] { return mallory.headlines.contains("anna:4"); }));

  // boris declines anna's first offer.
  sink.answer = IDNO;
  ASSERT_TRUE(anna.exchange->offer("boris", {"1|Ghost"}));
  ASSERT_TRUE(waitUntil([&] { return anna.headlines.contains("boris:3"); }));
  // The exchange takes the answer in its own turn of the event loop, after
  // this test's own look at the message.
  EXPECT_TRUE(waitUntil([&] { return !anna.wait; }));
  EXPECT_TRUE(waitUntil([&] { return sink.logLines.join('\n').contains("borisdenied your request"); }));

  // He accepts the second; its game is missing on anna's side, so the
  // exchange stays open: anna waits, boris holds the list.
  sink.answer = IDYES;
  ASSERT_TRUE(anna.exchange->offer("boris", {"1|Ghost"}));
  ASSERT_TRUE(waitUntil([&] { return sink.logLines.join('\n').contains("File not found"); }));
  const int asked = static_cast<int>(sink.messages.size());

  // mallory is no partner: her refusal, request and "4" are ignored, her
  // offer during the exchange is declined and renames nothing.
  mallory.client.sendMessage("anna@localhost", ChatMessageType::Headline, "3");
  mallory.client.sendMessage("anna@localhost", ChatMessageType::Headline, "2#0");
  mallory.client.sendMessage("boris@localhost", ChatMessageType::Headline, "4");
  mallory.client.sendMessage("boris@localhost", ChatMessageType::Headline, "1#1|Evil");
  ASSERT_TRUE(waitUntil([&] { return mallory.headlines.contains("boris:3#busy"); }));
  ASSERT_TRUE(waitUntil([&] { return anna.headlines.count() >= 5; }));
  waitUntil([] { return false; }, 500);
  EXPECT_TRUE(anna.wait);
  EXPECT_EQ(anna.exchange->XMPPFiles, QStringList{"1|Ghost"});
  EXPECT_EQ(anna.exchange->XMPPSendUser, "boris");
  EXPECT_EQ(boris.exchange->XMPPFiles, QStringList{"1|Ghost"});
  EXPECT_EQ(boris.exchange->XMPPSendUser, "anna");
  EXPECT_EQ(sink.messages.size(), asked);  // no question, no "Rejected" box
  EXPECT_TRUE(anna.ended.isEmpty());
  EXPECT_TRUE(mallory.streams.isEmpty());
  EXPECT_TRUE(waitUntil([&] { return sink.logLines.join('\n').contains("mallory: request ignored"); }));
}

TEST_F(GameExchangeTest, AFileLargerThanTheFreeSpaceIsRefusedBeforeItStarts) {
  Side anna(senderDir.path() + "/", false);
  Side boris(receiverApp.path(), true);
  connect(anna, boris, server.proxyPort(), server.proxyPort());
  if (HasFatalFailure()) return;
  makeGame(anna, 1, "Contra", 200000);
  boris.freeSpace = 1000;
  ASSERT_TRUE(anna.exchange->offer("boris", {"1|Contra"}));
  ASSERT_TRUE(waitUntil([&] { return anna.ended.size() == 1; }, 20000));
  EXPECT_EQ(anna.ended, QStringList{"Contra.7z/failed"});
  EXPECT_TRUE(boris.streams.isEmpty());  // no stream was ever opened
  EXPECT_TRUE(boris.exchange->XMPPFiles.isEmpty());
  EXPECT_EQ(filesUnder(receiverApp.path() + "TEMP"), QStringList{});
  EXPECT_FALSE(QFileInfo::exists(GetRomsPath(1) + "Contra.7z"));
}

TEST_F(GameExchangeTest, StopDuringATransferLeavesNoFile) {
  for (const bool socks5 : {true, false}) {
    SCOPED_TRACE(socks5 ? "socks5" : "in band");
    Side anna(senderDir.path() + "/", false);
    Side boris(receiverApp.path(), true);
    const int proxy = socks5 ? server.proxyPort() : 0;
    connect(anna, boris, proxy, proxy, 4096);
    if (HasFatalFailure()) return;
    // Small blocks make the transfer long enough to be stopped on its way.
    makeGame(anna, 1, "Big", 24 << 20);
    ASSERT_TRUE(anna.exchange->offer("boris", {"1|Big"}));
    ASSERT_TRUE(waitUntil([&] { return !boris.streams.isEmpty(); }, 20000));
    AbortFlag = true;
    ASSERT_TRUE(waitUntil([&] { return boris.ended.size() == 1 && anna.ended.size() == 1; }, 30000));
    AbortFlag = false;
    EXPECT_EQ(boris.ended, QStringList{"Big.7z/failed"});
    EXPECT_EQ(filesUnder(receiverApp.path() + "TEMP"), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(GetRomsPath(1) + "Big.7z"));
    EXPECT_TRUE(sink.logLines.join('\n').contains("\"Big.7z\" was not received")) << sink.logLines.join('\n').toStdString();
    EXPECT_TRUE(boris.exchange->XMPPFiles.isEmpty());
    EXPECT_FALSE(boris.run);
    anna.client.disconnectFromServer();
    boris.client.disconnectFromServer();
    waitUntil([&] { return !anna.client.isConnected() && !boris.client.isConnected(); });
  }
}

TEST_F(GameExchangeTest, APlainFileArrivesInFilesOfTheSenderAfterTheUserAgrees) {
  Side anna(senderDir.path() + "/", false);
  Side boris(receiverApp.path(), true);
  connect(anna, boris, server.proxyPort(), server.proxyPort());
  if (HasFatalFailure()) return;
  const QByteArray data = randomBytes(123457);
  writeFile(senderDir.path() + "/notes.txt", data);

  sink.answer = IDNO;
  ASSERT_TRUE(anna.exchange->XMPPSendFile("boris", "KV", senderDir.path() + "/notes.txt"));
  ASSERT_TRUE(waitUntil([&] { return anna.ended.size() == 1; }, 20000));
  EXPECT_EQ(anna.ended, QStringList{"notes.txt/failed"});
  EXPECT_FALSE(QFileInfo::exists(receiverApp.path() + "FILES/anna/notes.txt"));

  sink.answer = IDYES;
  sink.messages.clear();
  ASSERT_TRUE(anna.exchange->XMPPSendFile("boris", "KV", senderDir.path() + "/notes.txt"));
  ASSERT_TRUE(waitUntil([&] { return boris.ended.contains("notes.txt/ok"); }, 20000));
  EXPECT_EQ(readFile(receiverApp.path() + "FILES/anna/notes.txt"), data);
  EXPECT_EQ(filesUnder(receiverApp.path() + "FILES"), QStringList{"anna/notes.txt"});
  ASSERT_GE(sink.messages.size(), 2);
  EXPECT_TRUE(sink.messages[0].startsWith("File from anna|File: notes.txt\r\nFrom: anna\r\nSize "));
  EXPECT_TRUE(sink.messages[1].startsWith("File successfully received|File \"notes.txt\" successfully received"));
  // Nothing of the game exchange was touched.
  EXPECT_TRUE(boris.exchange->XMPPFiles.isEmpty());
  EXPECT_FALSE(boris.run);

  // Names that are no plain file name are refused unasked, nothing written.
  sink.messages.clear();
  sink.logLines.clear();
  sink.statusTexts.clear();
  for (const QString& name :
       {QStringLiteral("back\\slash.txt"), QStringLiteral("nel\u0085.txt"), QStringLiteral("evil\u202Egnp.exe"),
        QStringLiteral("tag\U000E0001.bin")}) {
    writeFile(senderDir.path() + "/" + name, "x");
    anna.ended.clear();
    ASSERT_TRUE(anna.exchange->XMPPSendFile("boris", "KV", senderDir.path() + "/" + name));
    ASSERT_TRUE(waitUntil([&] { return anna.ended.size() == 1; }, 20000));
    EXPECT_EQ(anna.ended.first(), name + "/failed");
  }
  EXPECT_TRUE(sink.messages.isEmpty());
  // Neither side's lines carry what would turn them around: the sender's
  // own name is quoted as safely as a received one.
  EXPECT_TRUE(sink.logLines.filter("evil?gnp.exe\" was not").size() >= 1) << sink.logLines.join('\n').toStdString();
  for (const QString& line : sink.logLines + sink.statusTexts)
    EXPECT_FALSE(line.contains(QChar(0x202E)) || line.contains(QChar(0x85)) || line.contains(QChar(0xDB40)))
        << line.toStdString();
  EXPECT_TRUE(sink.logLines.filter("\"tag?.bin\" was not").size() >= 1) << sink.logLines.join('\n').toStdString();
  EXPECT_EQ(filesUnder(receiverApp.path() + "FILES"), QStringList{"anna/notes.txt"});
}

// A file over 4 GiB (sparse; its size cut to 32 bits would be 5 bytes) is
// offered with its whole size; the 32-bit build, whose XMPP library carries
// sizes as 32-bit longs, does not offer it.
TEST_F(GameExchangeTest, AFileOverFourGiBIsOfferedWithItsSizeOrNotAtAll) {
  Side anna(senderDir.path() + "/", false);
  Side boris(receiverApp.path(), true);
  connect(anna, boris, server.proxyPort(), server.proxyPort());
  if (HasFatalFailure()) return;
  const QString path = senderDir.path() + "/big.bin";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize((qint64(4) << 30) + 5));
  }
  sink.answer = IDNO;
  const bool offered = anna.exchange->XMPPSendFile("boris", "KV", path);
  if (sizeof(long) < 8) {
    EXPECT_FALSE(offered);
    return;
  }
  ASSERT_TRUE(offered);
  ASSERT_TRUE(waitUntil([&] { return anna.ended.size() == 1; }, 20000));
  EXPECT_EQ(anna.ended, QStringList{"big.bin/failed"});
  ASSERT_FALSE(sink.messages.isEmpty());
  EXPECT_TRUE(sink.messages[0].contains("File: big.bin\r\nFrom: anna\r\nSize 4 GB\r\n")) << sink.messages[0].toStdString();
}

// The largest file an offer can carry, for sizes as wide as the chat
// library's long in each build: 4 bytes in the 32-bit build, 8 in the
// 64-bit one.
TEST(XmppFileTransferSizes, TheLargestOfferFollowsTheWidthOfTheLibrarysSizes) {
  constexpr qint64 k2GiB = qint64(1) << 31;
  struct Case {
    int longBytes;
    qint64 size;
    bool fits;
  };
  const Case cases[] = {
      {4, 0, true},          {4, k2GiB - 1, true},  {4, k2GiB, false},
      {4, 5 * k2GiB, false}, {4, -1, false},        {8, k2GiB, true},
      {8, 5 * k2GiB, true},  {8, std::numeric_limits<qint64>::max(), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XmppFileTransfer::offerFits(c.size, c.longBytes), c.fits) << c.longBytes << " bytes, size " << c.size;
  EXPECT_EQ(XmppFileTransfer::largestOffer(4), k2GiB - 1);
  EXPECT_EQ(XmppFileTransfer::offerFits(k2GiB), sizeof(long) >= 8);
}

// Where the chat library's sizes are 32 bits wide, a plain file of 2 GiB
// (sparse) is refused before it is offered, and the log and the status
// line say why; a byte less is offered as any file.
TEST_F(GameExchangeTest, AFileOfTwoGiBIsRefusedWithItsReasonWhereSizesAre32BitsWide) {
  Side anna(senderDir.path() + "/", false, 4);
  Side boris(receiverApp.path(), true);
  connect(anna, boris, server.proxyPort(), server.proxyPort());
  if (HasFatalFailure()) return;
  const QString path = senderDir.path() + "/big.bin";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(file.resize((qint64(2) << 30) - 1));
  sink.answer = IDNO;
  ASSERT_TRUE(anna.exchange->XMPPSendFile("boris", "KV", path));
  ASSERT_TRUE(waitUntil([&] { return anna.ended.size() == 1; }, 20000));
  EXPECT_EQ(anna.ended, QStringList{"big.bin/failed"});
  ASSERT_FALSE(sink.messages.isEmpty());
  EXPECT_TRUE(sink.messages[0].contains("File: big.bin\r\n")) << sink.messages[0].toStdString();

  ASSERT_TRUE(file.resize(qint64(2) << 30));
  file.close();
  sink.logLines.clear();
  sink.statusTexts.clear();
  sink.messages.clear();
  const QString why = "File \"big.bin\" was not sent: the 32-bit program cannot send files of 2 GB or more";
  EXPECT_FALSE(anna.exchange->XMPPSendFile("boris", "KV", path));
  EXPECT_EQ(anna.client.transfers()->jobCount(), 0);
  EXPECT_FALSE(anna.exchange->transferring());
  EXPECT_EQ(sink.statusTexts, QStringList{why});
  ASSERT_FALSE(sink.logLines.isEmpty());
  EXPECT_TRUE(sink.logLines.first().endsWith("] " + why)) << sink.logLines.join('\n').toStdString();
  EXPECT_TRUE(sink.logLines.filter("Transfer file").isEmpty()) << sink.logLines.join('\n').toStdString();
}

TEST_F(GameExchangeTest, AReceivedGameOfATakenNameNeverReplacesTheUsersFileNorGetsLost) {
  Side anna(senderDir.path() + "/", false);
  Side boris(receiverApp.path(), true);
  connect(anna, boris, server.proxyPort(), server.proxyPort());
  if (HasFatalFailure()) return;
  ScriptedDialogs dialogs;
  setDialogProvider(&dialogs);
  const QByteArray sent = makeGame(anna, 1, "Contra", 20000);
  const QString roms = GetRomsPath(1);
  struct Case {
    const char* label;
    QList<QPair<FileExistsAnswer, QString>> answers;
    QStringList asked;             // the names the questions offered
    QString storedAs;              // where the received game ends up
    QByteArray userFileAfter;      // the user's Contra.7z afterwards
  };
  const Case cases[] = {
      {"renamed", {{FileExistsAnswer::Rename, "Contra (E)"}}, {"Contra"}, roms + "Contra (E).7z", "mine"},
      // A new name that is taken too is asked for again.
      {"renamed to a taken name, then a free one",
       {{FileExistsAnswer::Rename, "Other"}, {FileExistsAnswer::Rename, "Contra 2"}},
       {"Contra", "Other"},
       roms + "Contra 2.7z",
       "mine"},
      // The question closed: the game is kept with the sender's files.
      {"question closed", {}, {"Contra"}, receiverApp.path() + "FILES/anna/Contra.7z", "mine"},
      // The user's own choice.
      {"overwritten", {{FileExistsAnswer::Overwrite, QString()}}, {"Contra"}, roms + "Contra.7z", sent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(roms + "Contra.7z", "mine");
    writeFile(roms + "Other.7z", "other");
    dialogs.steps = c.answers;
    dialogs.asked.clear();
    boris.run.reset();
    ASSERT_TRUE(anna.exchange->offer("boris", {"1|Contra"}));
    ASSERT_TRUE(waitUntil([&] { return boris.run && boris.run->done(); }, 60000))
        << sink.logLines.join('\n').toStdString();
    EXPECT_EQ(dialogs.asked, c.asked);
    EXPECT_EQ(readFile(c.storedAs), sent);
    EXPECT_EQ(readFile(roms + "Contra.7z"), c.userFileAfter);
    EXPECT_EQ(readFile(roms + "Other.7z"), "other");
    for (const QString& f : {roms + "Contra (E).7z", roms + "Contra 2.7z", receiverApp.path() + "FILES/anna/Contra.7z"})
      QFile::remove(f);
    ASSERT_TRUE(waitUntil([&] { return !anna.wait; }, 20000));
  }
  setDialogProvider(nullptr);
}

TEST_F(GameExchangeTest, AnOfferOfManyGamesAsksWithAFewNamesAndAnOversizedOneIsRefusedUnasked) {
  Side boris(receiverApp.path(), true);
  Side mallory(senderDir.path() + "/", false);
  ASSERT_TRUE(boris.logIn(server, "boris", 0));
  ASSERT_TRUE(mallory.logIn(server, "mallory", 0));
  const auto offerOf = [](int n) {
    QStringList items;
    for (int i = 1; i <= n; ++i) items << QStringLiteral("1|Game %1").arg(i, 4, 10, QLatin1Char('0'));
    return items;
  };

  // At the limit: the question names the first 20 in the offerer's
  // selection order (the list holds the last selected first) and counts
  // the rest.
  sink.answer = IDNO;
  mallory.client.sendMessage("boris@localhost", ChatMessageType::Headline,
                             "1#" + offerOf(kMaxOfferItems).join('*'));
  ASSERT_TRUE(waitUntil([&] { return mallory.headlines.contains("boris:3"); }, 20000));
  ASSERT_EQ(sink.messages.size(), 1);
  const QString asked = sink.messages[0];
  EXPECT_TRUE(asked.contains("mallory wants to share games:\r\nGame 1000 [NES]\r\nGame 0999 [NES]\r\n"))
      << asked.left(300).toStdString();
  EXPECT_TRUE(asked.contains("Game 0981 [NES]\r\n\u2026 (+980)\r\n"));
  EXPECT_FALSE(asked.contains("Game 0980"));
  EXPECT_LT(asked.size(), 1000);

  // Beyond it: nobody is asked, one line says why, and the offerer hears
  // the reason.
  sink.messages.clear();
  mallory.client.sendMessage("boris@localhost", ChatMessageType::Headline, "1#" + offerOf(5000).join('*'));
  ASSERT_TRUE(waitUntil([&] { return mallory.headlines.contains("boris:3#toomany"); }, 20000));
  EXPECT_TRUE(sink.messages.isEmpty());
  EXPECT_TRUE(boris.exchange->XMPPFiles.isEmpty());
  EXPECT_EQ(sink.logLines.filter("mallory wants to share games: more than 1000 games (5000)").size(), 1);
  EXPECT_EQ(sink.statusTexts.filter("mallory wants to share games: more than 1000 games (5000)").size(), 1);

  // This side offers no more than a peer takes.
  EXPECT_FALSE(mallory.exchange->offer("boris", offerOf(kMaxOfferItems + 1)));
  EXPECT_FALSE(mallory.wait);
}

TEST_F(GameExchangeTest, ARefusedOfferOrGameEndsTheExchangeOnBothSidesWithALineSayingWhy) {
  Side anna(senderDir.path() + "/", false);
  Side boris(receiverApp.path(), true);
  connect(anna, boris, 0, 0);
  if (HasFatalFailure()) return;

  // An offer with a name that is no plain file name: boris is not asked,
  // anna stops waiting, and each side has its line.
  ASSERT_TRUE(anna.exchange->offer("boris", {"1|Contra", "1|../../x"}));
  ASSERT_TRUE(waitUntil([&] { return !anna.wait; }, 20000)) << sink.logLines.join('\n').toStdString();
  EXPECT_EQ(anna.headlines, QStringList{"boris:3#invalid"});
  EXPECT_TRUE(sink.messages.isEmpty());
  EXPECT_TRUE(anna.exchange->XMPPFiles.isEmpty());
  EXPECT_EQ(sink.logLines.filter("anna wants to share games: the name is not a plain file name: \"1|../../x\"").size(), 1);
  EXPECT_EQ(sink.logLines.filter("borisdenied your request: invalid game name").size(), 1);
  // The log is in a panel that closes with the exchange: the status line
  // shows each side's line too.
  EXPECT_EQ(sink.statusTexts.filter("anna wants to share games: the name is not a plain file name: \"1|../../x\"").size(), 1);
  EXPECT_EQ(sink.statusTexts.filter("borisdenied your request: invalid game name").size(), 1);

  // After boris accepted an offer, its partner (a client of its own)
  // sends another file than
  // the game he asked for: refused, and neither side waits any more.
  Peer peer(server, "mallory");
  ASSERT_TRUE(waitUntil([&] { return peer.has("event", "ready"); }, 20000));
  sink.answer = IDYES;
  peer.send("headline boris@localhost 1#1|Contra");
  ASSERT_TRUE(waitUntil([&] { return boris.exchange->XMPPSendUser == "mallory"; }, 20000));
  EXPECT_EQ(boris.exchange->XMPPFiles, QStringList{"1|Contra"});
  peer.send("cutfile boris@localhost/KV other.bin 1000 1000");
  ASSERT_TRUE(waitUntil([&] { return peer.has("event", "refused"); }, 20000));
  ASSERT_TRUE(waitUntil([&] { return peer.has("body", "3#unexpected"); }, 20000));
  EXPECT_TRUE(boris.exchange->XMPPFiles.isEmpty());
  EXPECT_EQ(sink.logLines.filter("\"other.bin\" was not received: \"Contra.7z\" expected").size(), 1)
      << sink.logLines.join('\n').toStdString();
  EXPECT_EQ(sink.statusTexts.filter("\"other.bin\" was not received: \"Contra.7z\" expected").size(), 1);
  EXPECT_EQ(filesUnder(receiverApp.path() + "TEMP"), QStringList{});
}

TEST_F(GameExchangeTest, AFileWhoseSenderVanishesHalfwayEndsByTimeoutOrStopAndLeavesNoPartialFile) {
  struct Case {
    const char* label;
    int stallMs;  // the stall timeout set before the transfer starts
    bool stop;    // the user presses STOP once the sender is gone
  };
  const Case cases[] = {{"stalled", 3000, false}, {"stopped", 600000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Side boris(receiverApp.path(), true);
    ASSERT_TRUE(boris.logIn(server, "boris", 0));
    boris.client.transfers()->setStallTimeout(c.stallMs);
    Peer peer(server, "mallory");
    ASSERT_TRUE(waitUntil([&] { return peer.has("event", "ready"); }, 20000));
    sink.answer = IDYES;
    sink.logLines.clear();
    sink.statusTexts.clear();
    peer.send("cutfile boris@localhost/KV big.bin 200000 100000");
    qint64 reported = 0;
    QObject::connect(boris.client.transfers(), &XmppFileTransfer::progress,
                     [&reported](const QString&, int, const QString&, qint64 bytes, qint64) { reported = bytes; });
    ASSERT_TRUE(waitUntil([&] { return peer.gone(); }, 30000));
    ASSERT_TRUE(peer.has("event", "accepted"));
    // Half the file is there, under its partial name, and its progress has
    // been shown for the last time: nothing moves any more.
    ASSERT_TRUE(waitUntil([&] { return reported == 100000; }));
    EXPECT_EQ(filesUnder(receiverApp.path() + "FILES"), QStringList{"mallory/.big.bin.part"});
    if (c.stop) AbortFlag = true;
    ASSERT_TRUE(waitUntil([&] { return !boris.ended.isEmpty(); }, 30000));
    AbortFlag = false;
    EXPECT_EQ(boris.ended, QStringList{"big.bin/failed"});
    EXPECT_FALSE(boris.exchange->transferring());
    EXPECT_EQ(filesUnder(receiverApp.path() + "FILES"), QStringList{});
    EXPECT_EQ(sink.logLines.filter("\"big.bin\" was not received").size(), 1) << sink.logLines.join('\n').toStdString();
    EXPECT_EQ(sink.statusTexts.filter("\"big.bin\" was not received").size(), 1);
    boris.client.disconnectFromServer();
    waitUntil([&] { return !boris.client.isConnected(); });
  }
}

// A peer whose file is arriving offers a second file under the same stream
// id, then goes on sending the first: the second is refused (the peer told,
// both logs and the status line say why), and the first arrives whole,
// neither its stream nor its thread touched.
TEST_P(GameExchangeStreamTest, ASecondOfferUnderTheIdOfARunningTransferIsRefusedAndTheFirstArrivesWhole) {
  const bool socks5 = GetParam();
  Side boris(receiverApp.path(), true);
  ASSERT_TRUE(boris.logIn(server, "boris", socks5 ? server.proxyPort() : 0)) << server.log().toStdString();
  Peer peer(server, "mallory");
  ASSERT_TRUE(peer.ready());
  sink.answer = IDYES;
  const int size = 400000;
  peer.send(socks5 ? QStringLiteral("dupfile boris@localhost/KV first.bin %1 s5b %2 %3")
                         .arg(size)
                         .arg(server.proxyJid())
                         .arg(server.proxyPort())
                   : QStringLiteral("dupfile boris@localhost/KV first.bin %1 ibb").arg(size));
  ASSERT_TRUE(waitUntil([&] { return peer.has("event", "sent") || peer.gone(); }, 60000));
  ASSERT_TRUE(waitUntil([&] { return !boris.ended.isEmpty(); }, 30000));
  EXPECT_EQ(peerEvent(peer, "first", "result"), "accepted");
  EXPECT_EQ(peerEvent(peer, "second", "result"), "refused:forbidden");
  EXPECT_EQ(boris.ended, QStringList{"first.bin/ok"});
  QByteArray expected(size, '\0');
  for (int i = 0; i < size; ++i) expected[i] = static_cast<char>(i % 251);
  EXPECT_EQ(readFile(receiverApp.path() + "FILES/mallory/first.bin"), expected);
  EXPECT_EQ(filesUnder(receiverApp.path() + "FILES"), QStringList{"mallory/first.bin"});
  EXPECT_EQ(boris.streams, QStringList{socks5 ? "first.bin/s5" : "first.bin/ibb"});
  EXPECT_EQ(boris.client.transfers()->jobCount(), 0);
  // The user was asked about the first file only.
  EXPECT_EQ(sink.messages.filter("File from mallory|").size(), 1);
  const QString line = "\"second.bin\" was not received: stream id already in use (mallory)";
  EXPECT_EQ(sink.logLines.filter(line).size(), 1) << sink.logLines.join('\n').toStdString();
  EXPECT_EQ(sink.statusTexts.filter(line).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Streams, GameExchangeStreamTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Socks5" : "InBand");
                         });

// What a peer's offer carries is bounded before it reaches the transfer
// table or the user: a stream id over 128 bytes, a name over 1,024 bytes or
// a negative size is refused by the transfer layer with its reason (the peer
// told, one line that shows the name cut short). An id and a name at their
// bounds pass on to the exchange, as any offer does: the id's offer is put
// to the user; the long name is not a file name this side can store, which
// the exchange says in its own line.
TEST_F(GameExchangeTest, AnOffersIdNameAndSizeAreBoundedBeforeUse) {
  Side boris(receiverApp.path(), true);
  ASSERT_TRUE(boris.logIn(server, "boris", 0)) << server.log().toStdString();
  XmppFileTransfer* ft = boris.client.transfers();
  QStringList offered, refused;
  int jobsAtRefusal = -1;
  QObject::connect(ft, &XmppFileTransfer::offered, [&](const FileOffer& o) { offered << o.sid; });
  QObject::connect(ft, &XmppFileTransfer::offerRefused, [&](const FileOffer& o, const QString& why) {
    refused << o.sid + QLatin1Char('|') + why;
    jobsAtRefusal = ft->jobCount();
  });
  Peer peer(server, "mallory");
  ASSERT_TRUE(peer.ready());
  sink.answer = IDNO;  // an offer put to the user is declined by him
  const QString atBound = QString(1024, QLatin1Char('m')), overBound = QString(1025, QLatin1Char('n'));
  const auto line = [](const QString& name, const char* why) {
    return "File \"" + (name.size() > 80 ? name.left(80) + QChar(0x2026) : name) + "\" was not received: " +
           QLatin1String(why) + " (mallory)";
  };
  struct Case {
    const char* what;
    QString sid, name;
    qint64 size;
    QString refusal;  // the transfer layer's reason; empty: passed on
    bool asked;       // put to the user
    QString line;     // the receiver's line, if any
  };
  const Case cases[] = {
      {"id at the bound", QString(128, QLatin1Char('i')), "a.bin", 1000, {}, true, {}},
      {"id over the bound", QString(129, QLatin1Char('j')), "b.bin", 1000, "invalid stream id", false,
       line("b.bin", "invalid stream id")},
      {"name at the bound", "name1", atBound, 1000, "the name is too long", false, line(atBound, "the name is too long")},
      {"name over the bound", "name2", overBound, 1000, "invalid file name", false, line(overBound, "invalid file name")},
      {"negative size", "size1", "c.bin", -1, "the size is not a number", false, line("c.bin", "the size is not a number")},
      {"the most negative size", "size2", "d.bin", std::numeric_limits<qint64>::min(), "the size is not a number", false,
       line("d.bin", "the size is not a number")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    offered.clear();
    refused.clear();
    sink.messages.clear();
    sink.logLines.clear();
    jobsAtRefusal = -1;
    peer.send(QStringLiteral("offer boris@localhost/KV %1 %2 %3").arg(c.sid, c.name).arg(c.size));
    QString answer;  // what the peer heard
    ASSERT_TRUE(waitUntil([&] {
      for (const QJsonObject& o : peer.lines())
        if (o.value("event").toString() == "offer" && o.value("sid").toString() == c.sid)
          answer = o.value("result").toString();
      return !answer.isEmpty();
    }, 30000));
    EXPECT_EQ(answer, "refused:forbidden");
    ASSERT_TRUE(waitUntil([&] { return ft->jobCount() == 0 && (!offered.isEmpty() || !refused.isEmpty()); }, 20000));
    if (c.refusal.isEmpty()) {
      EXPECT_EQ(offered, QStringList{c.sid});
      EXPECT_EQ(refused, QStringList{});
    } else {
      EXPECT_EQ(refused, QStringList{c.sid + QLatin1Char('|') + c.refusal});
      EXPECT_EQ(jobsAtRefusal, 0);  // never in the table
      EXPECT_EQ(offered, QStringList{});
    }
    EXPECT_EQ(sink.messages.filter("File from mallory|").size(), c.asked ? 1 : 0);
    if (!c.line.isEmpty())
      EXPECT_EQ(sink.logLines.filter(c.line).size(), 1) << sink.logLines.join('\n').toStdString();
  }
  EXPECT_EQ(filesUnder(receiverApp.path() + "FILES"), QStringList{});
}

// What a peer's offer names and the size it gives, as the peer wrote them,
// pass one check before anything is asked: disguised, blank, dotted and
// too long names, and sizes that are no plain decimal in range (the limit
// here is the 32-bit build's, taken from the same width of sizes), are
// refused unasked; the peer hears the reason as the refusal's text and
// the refusal is logged once under LOG with the peer. A copy of the
// program that offers a file too large for this side shows the reason in
// its own line, and a normal file still arrives after all of them.
TEST_F(GameExchangeTest, OddNamesAndSizesAreRefusedUnaskedWithTheirReasonToThePeerAndTheLog) {
  Side anna(senderDir.path() + "/", false);
  Side boris(receiverApp.path(), true, 4);
  connect(anna, boris, server.proxyPort(), server.proxyPort());
  if (HasFatalFailure()) return;
  EXPECT_EQ(boris.client.transfers()->offerLimit(), XmppFileTransfer::largestOffer(4));
  Peer peer(server, "mallory");
  ASSERT_TRUE(peer.ready());
  sink.answer = IDNO;
  const QString disguised = "the name holds invisible or control characters", blank = "the name is blank",
                tooLong = "the name is too long", notPlain = "the name is not a plain file name",
                notNumber = "the size is not a number", tooLarge = "the file is larger than this program can take";
  struct Case {
    QString name;
    QJsonValue size;  // the raw text; null: no size at all
    QString reason;
  };
  const auto u = [](char32_t c) { return QString::fromUcs4(&c, 1); };
  // (U+FEFF never reaches the program: the name arrives without it.)
  const QList<Case> cases = {
      {"evil" + u(0x202E) + "gnp.exe", "10", disguised},
      {"a" + u(0x200E) + ".bin", "10", disguised},
      {"a" + u(0x200F) + ".bin", "10", disguised},
      {"a" + u(0x2066) + ".bin", "10", disguised},
      {"a" + u(0x2067) + ".bin", "10", disguised},
      {"a" + u(0x2068) + ".bin", "10", disguised},
      {"a" + u(0x2069) + ".bin", "10", disguised},
      {"a" + u(0x200B) + ".bin", "10", disguised},
      {"a" + u(0x00AD) + ".bin", "10", disguised},
      {"a" + u(0x061C) + ".bin", "10", disguised},
      {"a" + u(0x2060) + ".bin", "10", disguised},
      {"a" + u(0xE0001) + ".bin", "10", disguised},
      {"a" + u(0xFFF9) + ".bin", "10", disguised},
      {"a" + u(0x202A) + ".bin", "10", disguised},
      {"line" + u(0x2028) + "Size 1 bytes.bin", "10", disguised},
      {"para" + u(0x2029) + ".bin", "10", disguised},
      {" ", "10", blank},
      {"   ", "10", blank},
      {u(0x00A0) + u(0x00A0), "10", blank},
      {u(0x3000), "10", blank},
      {"..", "10", notPlain},
      {QString(124, QChar(0x042F)) + ".bin", "10", tooLong},
      {"s1.bin", "99999999999999999999999", tooLarge},
      {"s2.bin", "18446744073709551616", tooLarge},
      {"s3.bin", "9223372036854775808", tooLarge},
      {"s4.bin", "2400000000", tooLarge},
      {"s5.bin", "2147483648", tooLarge},
      {"s6.bin", "abc", notNumber},
      {"s7.bin", "", notNumber},
      {"s8.bin", QJsonValue(), notNumber},
      {"s9.bin", "0x10", notNumber},
      {"s10.bin", "1e3", notNumber},
      {"s11.bin", "+5", notNumber},
      {"s12.bin", " 5", notNumber},
      {"s13.bin", "-1", notNumber},
  };
  const QString logFile = receiverApp.path() + "LOG/chat.log";
  int n = 0;
  for (const Case& c : cases) {
    const QString sid = QStringLiteral("odd%1").arg(++n);
    SCOPED_TRACE((sid + " " + c.name.left(20) + " " + c.size.toString()).toStdString());
    QJsonObject o{{"to", "boris@localhost/KV"}, {"sid", sid}, {"name", c.name}, {"size", c.size}};
    peer.send("rawoffer " + QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    QJsonObject answer;
    ASSERT_TRUE(waitUntil([&] {
      for (const QJsonObject& l : peer.lines())
        if (l.value("event").toString() == "rawoffer" && l.value("sid").toString() == sid) answer = l;
      return !answer.isEmpty();
    }, 30000));
    EXPECT_EQ(answer.value("result").toString(), "refused:forbidden");
    EXPECT_EQ(answer.value("text").toString(), c.reason);
    // Logged once, with the peer and the reason.
    ASSERT_TRUE(waitUntil([&] { return readFile(logFile).count(c.reason.toUtf8()) > 0; }, 20000));
  }
  const QStringList logged = QString::fromUtf8(readFile(logFile)).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(logged.size(), cases.size()) << logged.join('\n').toStdString();
  for (qsizetype i = 0; i < logged.size() && i < cases.size(); ++i)
    EXPECT_TRUE(logged[i].endsWith(": " + cases[i].reason + " (mallory)")) << logged[i].toStdString();
  // Nothing was asked, and no log line turns around.
  EXPECT_TRUE(sink.messages.isEmpty()) << sink.messages.join('\n').toStdString();
  for (const QString& line : logged)
    for (const QChar c : line) EXPECT_FALSE(IsDisguisingChar(c.unicode())) << line.toStdString();

  // A copy of the program offers a file larger than this side can take:
  // its own line says why. Only a 64-bit sender offers such a file at all
  // (a 32-bit one refuses it up front, as it should).
  if constexpr (sizeof(void*) == 8) {
    const QString big = senderDir.path() + "/big.bin";
    {
      QFile file(big);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_TRUE(file.resize(2400000000));
    }
    sink.logLines.clear();
    ASSERT_TRUE(anna.exchange->XMPPSendFile("boris", "KV", big));
    ASSERT_TRUE(waitUntil([&] { return anna.ended.size() == 1; }, 20000));
    EXPECT_EQ(anna.ended, QStringList{"big.bin/failed"});
    EXPECT_EQ(sink.logLines.filter("File \"big.bin\" was not sent: declined: " + tooLarge).size(), 1)
        << sink.logLines.join('\n').toStdString();
    EXPECT_EQ(sink.logLines.filter("File \"big.bin\" was not received: " + tooLarge + " (anna)").size(), 1)
        << sink.logLines.join('\n').toStdString();
    EXPECT_TRUE(sink.messages.isEmpty()) << sink.messages.join('\n').toStdString();
  }

  // A normal file still arrives.
  const QByteArray data = randomBytes(54321);
  writeFile(senderDir.path() + "/notes.txt", data);
  sink.answer = IDYES;
  ASSERT_TRUE(anna.exchange->XMPPSendFile("boris", "KV", senderDir.path() + "/notes.txt"));
  ASSERT_TRUE(waitUntil([&] { return boris.ended.contains("notes.txt/ok"); }, 30000));
  EXPECT_EQ(readFile(receiverApp.path() + "FILES/anna/notes.txt"), data);
  EXPECT_EQ(filesUnder(receiverApp.path() + "FILES"), QStringList{"anna/notes.txt"});
}

// Records the log and the questions; while the user is asked about a file,
// duringQuestion runs (the question's own event loop goes on meanwhile).
class AskingSink final : public FeedbackSink {
 public:
  QStringList logLines, messages;
  std::function<void()> duringQuestion;
  bool longTaskRunning() const override { return false; }
  void showErrorWindow(const QString&) override {}
  void addLogLine(const QString& line, bool) override { logLines << line; }
  void setInfoTitle(const QString&) override {}
  int messageBox(const QString& s, const QString& t, int, bool) override {
    messages << t + QLatin1Char('|') + s;
    if (duringQuestion && t.startsWith("File from")) std::exchange(duringQuestion, nullptr)();
    return IDNO;
  }
  void setStatusText(const QString&) override {}
  void setDbVersionCaption(const QString&) override {}
  void setBar(int, int, int) override {}
  void showControls(bool) override {}
  void requestClose() override {}
};

// A game offer that comes while the user is asked about a file is declined
// without being shown: its line says this side was busy, never that the
// user refused it, the peer hears why, and the refusal is logged once.
TEST_F(GameExchangeTest, AGameOfferDeclinedUnseenIsNotLoggedAsTheUsersRefusal) {
  AskingSink asking;
  setFeedbackSink(&asking);
  Side boris(receiverApp.path(), true);
  ASSERT_TRUE(boris.logIn(server, "boris", 0)) << server.log().toStdString();
  Peer peer(server, "mallory");
  ASSERT_TRUE(peer.ready());
  const QString busyLine = "mallory wants to share games: busy with another transfer";
  bool refusedMeanwhile = false;
  asking.duringQuestion = [&] {
    peer.send("headline boris@localhost/KV 1#1|Contra");
    refusedMeanwhile = waitUntil([&] { return !asking.logLines.filter(busyLine).isEmpty(); }, 20000);
  };
  peer.send("offer boris@localhost/KV q1 a.bin 1000");
  ASSERT_TRUE(waitUntil([&] { return !peerEvent(peer, "offer", "result").isEmpty(); }, 30000));
  setFeedbackSink(&sink);
  EXPECT_TRUE(refusedMeanwhile) << asking.logLines.join('\n').toStdString();
  EXPECT_EQ(asking.messages.filter("Game transfer request").size(), 0);
  EXPECT_TRUE(asking.logLines.filter("wants to share games: rejected").isEmpty()) << asking.logLines.join('\n').toStdString();
  ASSERT_TRUE(waitUntil([&] { return !peer.body("headline", "3").isEmpty(); }, 20000));
  EXPECT_EQ(peer.body("headline", "3"), "3#busy");
  const QString logged = QString::fromUtf8(readFile(receiverApp.path() + "LOG/chat.log"));
  EXPECT_EQ(logged.count(busyLine), 1) << logged.toStdString();
}

// A plain file stopped on its way by one of its two users: each side's line
// says who stopped it (the other side hears it from the word "5#" + the
// stream id). Over SOCKS5 the stream may close before the word comes; the
// line then gets its reason when the word comes. A sender that sends no word
// (an older copy) leaves the transfer's own reason, and a word from a user
// who is not the transfer's peer changes nothing.
TEST_F(GameExchangeTest, AStoppedFileSaysOnBothSidesWhoStoppedIt) {
  enum Stopper { Sender, Receiver, SenderWithoutWord, ThirdUserAfterTheEnd };
  const struct {
    const char* what;
    bool socks5;
    Stopper stopper;
  } cases[] = {
      {"the sender stops, in band", false, Sender},
      {"the sender stops, over SOCKS5", true, Sender},
      {"the receiver stops, in band", false, Receiver},
      {"the receiver stops, over SOCKS5", true, Receiver},
      {"an older sender stops without a word, another user's word in between", false, SenderWithoutWord},
      {"another user's word after the stream closed, then the sender's", false, ThirdUserAfterTheEnd},
  };
  const QString notSent = "File \"big.bin\" was not sent: ", notReceived = "File \"big.bin\" was not received: ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Side anna(senderDir.path() + "/", false);
    Side boris(receiverApp.path(), true);
    const int proxy = c.socks5 ? server.proxyPort() : 0;
    connect(anna, boris, proxy, proxy, 4096);
    if (HasFatalFailure()) return;
    QString sid;
    QObject::connect(anna.client.transfers(), &XmppFileTransfer::opened,
                     [&sid](const QString& id, int, const QString&, bool) { sid = id; });
    {
      QFile big(senderDir.path() + "/big.bin");
      ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(256) << 20));
    }
    sink.answer = IDYES;
    sink.statusTexts.clear();
    ASSERT_TRUE(anna.exchange->XMPPSendFile("boris", "KV", senderDir.path() + "/big.bin"));
    ASSERT_TRUE(waitUntil([&] { return !boris.streams.isEmpty() && !sid.isEmpty(); }, 20000));
    QString senderLine, receiverLine;
    if (c.stopper == Sender) {
      anna.exchange->stop();
      senderLine = notSent + "you stopped the transfer";
      receiverLine = notReceived + "the sender stopped the transfer (anna)";
    } else if (c.stopper == Receiver) {
      boris.exchange->stop();
      senderLine = notSent + "the recipient stopped the transfer (boris)";
      receiverLine = notReceived + "you stopped the transfer";
    } else if (c.stopper == SenderWithoutWord) {
      Peer mallory(server, "mallory");
      ASSERT_TRUE(mallory.ready());
      mallory.send("headline boris@localhost 5#" + sid);
      ASSERT_TRUE(waitUntil([&] { return boris.headlines.contains("mallory:5#" + sid); }, 20000));
      anna.client.transfers()->cancel(sid);
    } else {
      // Ended on both sides without a word; then a stray word from a third
      // user, and after it the partner's own late word.
      anna.client.transfers()->cancel(sid);
      ASSERT_TRUE(waitUntil([&] { return anna.ended.size() == 1 && boris.ended.size() == 1; }, 30000));
      Peer mallory(server, "mallory");
      ASSERT_TRUE(mallory.ready());
      mallory.send("headline boris@localhost 5#" + sid);
      ASSERT_TRUE(waitUntil([&] { return boris.headlines.contains("mallory:5#" + sid); }, 20000));
      anna.exchange->sendControl("boris", "5#" + sid);
      receiverLine = notReceived + "the sender stopped the transfer (anna)";
    }
    ASSERT_TRUE(waitUntil([&] { return anna.ended.size() == 1 && boris.ended.size() == 1; }, 30000));
    if (c.stopper == SenderWithoutWord) {
      ASSERT_TRUE(waitUntil([&] { return !sink.statusTexts.filter(notReceived).isEmpty(); }));
      EXPECT_TRUE(sink.statusTexts.filter("stopped the transfer").isEmpty()) << sink.statusTexts.join('\n').toStdString();
    } else if (c.stopper == ThirdUserAfterTheEnd) {
      // The partner's word came after the stray one: by then that one has
      // been weighed, and named nobody.
      EXPECT_TRUE(waitUntil([&] { return sink.statusTexts.contains(receiverLine); })) << sink.statusTexts.join('\n').toStdString();
      EXPECT_TRUE(sink.statusTexts.filter("(mallory)").isEmpty()) << sink.statusTexts.join('\n').toStdString();
    } else {
      EXPECT_TRUE(waitUntil([&] { return sink.statusTexts.contains(senderLine) && sink.statusTexts.contains(receiverLine); }))
          << sink.statusTexts.join('\n').toStdString();
    }
    EXPECT_EQ(boris.ended, QStringList{"big.bin/failed"});
    EXPECT_EQ(filesUnder(receiverApp.path() + "FILES"), QStringList{});
    anna.client.disconnectFromServer();
    boris.client.disconnectFromServer();
    waitUntil([&] { return !anna.client.isConnected() && !boris.client.isConnected(); });
  }
}

// A received file that cannot be created or written ends its transfer at
// once on both sides with the reason (the sender hears it from the word
// "5#" + id + "#why"), leaves no partial file, and the next offer is asked
// and arrives whole: the folder where it should land is a file (it cannot
// be created), or the disk fills halfway (in a child on a small disk).
namespace {
const char* kChatSmallDiskEnv = "KV_CHAT_SMALL_DISK";
}  // namespace

class ReceiverDiskTest : public GameExchangeTest {
 protected:
  // anna sends big.bin to boris (app folder borisApp), in band, over SOCKS5
  // and in band after a SOCKS5 stream that could not be opened (the
  // transfer then goes on under the in-band offer's id); spoil runs before
  // each send, mend after it has ended.
  void expectFailureOnBothSides(const QString& borisApp, int bigBytes, const QString& receiverWhy,
                                const QString& senderWhy, const std::function<void()>& spoil,
                                const std::function<void()>& mend) {
    enum class Road { InBand, Socks5, Socks5FailsThenInBand };
    for (const Road road : {Road::InBand, Road::Socks5, Road::Socks5FailsThenInBand}) {
      SCOPED_TRACE(road == Road::InBand ? "in band" : road == Road::Socks5 ? "over SOCKS5" : "in band after SOCKS5");
      Side anna(senderDir.path() + "/", false);
      Side boris(borisApp, false);
      const ClosedLoopbackPort noProxy;
      const int proxy = road == Road::InBand ? 0 : server.proxyPort();
      connect(anna, boris, road == Road::Socks5FailsThenInBand ? noProxy.port() : proxy, proxy, 4096);
      if (HasFatalFailure()) return;
      writeFile(senderDir.path() + "/big.bin", randomBytes(bigBytes));
      const QByteArray small = randomBytes(20000);
      writeFile(senderDir.path() + "/small.bin", small);
      spoil();
      sink.answer = IDYES;
      sink.statusTexts.clear();
      sink.messages.clear();
      ASSERT_TRUE(anna.exchange->XMPPSendFile("boris", "KV", senderDir.path() + "/big.bin"));
      ASSERT_TRUE(waitUntil([&] { return anna.ended.size() == 1 && boris.ended.size() == 1; }, 60000));
      EXPECT_EQ(boris.ended, QStringList{"big.bin/failed"});
      // Over SOCKS5 the sender may have sent it all before the disk filled:
      // its line is then corrected by the receiver's word.
      const QString receiverLine = "File \"big.bin\" was not received: " + receiverWhy;
      const QString senderLine = "File \"big.bin\" was not sent: " + senderWhy + " (boris)";
      EXPECT_TRUE(waitUntil([&] { return sink.statusTexts.contains(receiverLine) && sink.statusTexts.contains(senderLine); }))
          << sink.statusTexts.join('\n').toStdString();
      EXPECT_FALSE(boris.exchange->transferring());
      EXPECT_FALSE(anna.exchange->transferring());
      mend();
      EXPECT_TRUE(filesUnder(borisApp + "FILES").filter(".part").isEmpty()) << filesUnder(borisApp + "FILES").join(' ').toStdString();
      // The next offer is asked and arrives whole.
      sink.messages.clear();
      ASSERT_TRUE(anna.exchange->XMPPSendFile("boris", "KV", senderDir.path() + "/small.bin"));
      ASSERT_TRUE(waitUntil([&] { return boris.ended.size() == 2; }, 60000));
      EXPECT_EQ(boris.ended.last(), "small.bin/ok");
      EXPECT_EQ(sink.messages.filter("File from anna|").size(), 1);
      EXPECT_EQ(readFile(borisApp + "FILES/anna/small.bin"), small);
      QFile::remove(borisApp + "FILES/anna/small.bin");
      anna.client.disconnectFromServer();
      boris.client.disconnectFromServer();
      waitUntil([&] { return !anna.client.isConnected() && !boris.client.isConnected(); });
    }
  }
};

TEST_F(ReceiverDiskTest, AFileThatCannotBeCreatedEndsAtOnceOnBothSides) {
  const QString app = receiverApp.path();
  const QString folder = app + "FILES/anna";
  expectFailureOnBothSides(
      app, 300000, "the file could not be created: " + QString::fromLocal8Bit(std::strerror(ENOTDIR)),
      "the recipient could not save the file",
      [&] {
        QDir(folder).removeRecursively();
        QDir().mkpath(app + "FILES");
        writeFile(folder, "in the way");
      },
      [&] { QFile::remove(folder); });
}

// The child's part: boris's app folder is on a disk of 256 KB.
TEST_F(ReceiverDiskTest, SmallDiskChildReceivesMoreThanFits) {
  const QString dir = qEnvironmentVariable(kChatSmallDiskEnv);
  if (dir.isEmpty()) GTEST_SKIP() << "started by the full-disk test only";
  expectFailureOnBothSides(dir, 600000, "the file could not be written: " + NoSpaceText(),
                           "the recipient could not save the file: " + NoSpaceText(), [] {}, [] {});
}

TEST_F(ReceiverDiskTest, ADiskThatFillsEndsTheTransferAtOnceOnBothSides) {
  QTemporaryDir disk;
  const QString app = disk.path() + "/boris/";
  QDir().mkpath(app + "FILES");
  const SmallDiskRun run = RunOnSmallDisk(QStringLiteral("ReceiverDiskTest.SmallDiskChildReceivesMoreThanFits"),
                                          kChatSmallDiskEnv, app, app, 256);
  if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
  EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

// A peer whose stream carries more than it offered: stopped, and the line
// says so (not that the peer closed it).
TEST_F(GameExchangeTest, AStreamLongerThanOfferedIsStoppedForThatReason) {
  Side boris(receiverApp.path(), true);
  ASSERT_TRUE(boris.logIn(server, "boris", 0)) << server.log().toStdString();
  Peer mallory(server, "mallory");
  ASSERT_TRUE(mallory.ready());
  sink.answer = IDYES;
  mallory.send("cutfile boris@localhost/KV long.bin 10000 40000");
  ASSERT_TRUE(waitUntil([&] { return boris.ended.size() == 1; }, 60000));
  EXPECT_EQ(boris.ended, QStringList{"long.bin/failed"});
  EXPECT_TRUE(waitUntil([&] { return sink.statusTexts.contains("File \"long.bin\" was not received: more data than offered"); }))
      << sink.statusTexts.join('\n').toStdString();
  EXPECT_EQ(filesUnder(receiverApp.path() + "FILES"), QStringList{});
}
