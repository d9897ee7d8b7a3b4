// The synchroniser on real ROM folders made at test time (loose files,
// folders of disc games, 7z archives by 7zz), a real catalogue database and
// the HTTPS fixture as the maker's server.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "core/roms_path.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/server_urls.h"
#include "support/https_fixture.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/download_pool.h"
#include "workers/extract_rom.h"
#include "workers/rom_info.h"
#include "workers/sync.h"
#include "core/app_events.h"
#include "workers/sync_test_support.h"

using namespace kv;
using namespace kv::test;

namespace {

// Keeps every log line (oldest first) and lets a test act on one.
class LogSink final : public FeedbackSink {
 public:
  QStringList lines;
  int showControlsCalls = 0;
  bool running = false;
  std::function<void(const QString&)> onLine;

  bool longTaskRunning() const override { return running; }
  void showErrorWindow(const QString& t) override { lines << QStringLiteral("ERROR WINDOW: ") + t; }
  void addLogLine(const QString& line, bool) override {
    lines << line;
    if (onLine) onLine(line);
  }
  void setInfoTitle(const QString&) override {}
  int messageBox(const QString&, const QString&, int, bool) override { return IDYES; }
  void setStatusText(const QString&) override {}
  void setDbVersionCaption(const QString&) override {}
  void setBar(int, int, int) override {}
  void showControls(bool back) override {
    ++showControlsCalls;
    running = !back;
  }
  void requestClose() override {}
  QString all() const { return lines.join(QLatin1Char('\n')); }
};

quint32 crc32Of(const QByteArray& d) {
  quint32 c = 0xFFFFFFFFu;
  for (char ch : d) {
    c ^= static_cast<quint8>(ch);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

QString c64Line(const QString& label, const QString& value) { return label.leftJustified(19, QLatin1Char(' ')) + value; }

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    AllowHttpTransfers();
    ProxyOn = false;
    ApplyProxySettings({});
    app.openMainDB();
    settings = std::make_unique<IniFile>(app.path() + QStringLiteral("CFG/Default.ini"));
    SettingsIni = settings.get();
    SettingsIni->WriteString(QStringLiteral("settings"), ServiceUrlKey(WebService::Maker), server.baseUrl());
    HeartBeat.Online = true;
    AbortFlag = false;
  }
  void TearDown() override {
    SettingsIni = nullptr;
    setFeedbackSink(nullptr);
    HeartBeat.Online = false;
    AbortFlag = false;
  }

  QString roms(int platform) const { return GetRomsPath(platform); }

  std::shared_ptr<SyncRun> sync(const QVector<int>& ids, SyncOptions o = {}) {
    o.checkedPlatforms = ids;
    sink.lines.clear();
    auto run = StartSync(o);
    EXPECT_TRUE(waitUntil([&] { return run->done(); }, 120000));
    EXPECT_FALSE(MainDB->inTransaction());
    return run;
  }
  static qint64 count(const QString& sql, const SqlParams& p = {}) { return MainDB->scalar(sql, p).toLongLong(); }
  static QString text(const QString& sql, const SqlParams& p = {}) { return MainDB->scalar(sql, p).toString(); }
  // Both tables as text, to compare two runs.
  static QString dump() {
    QString out;
    for (const char* sql : {"SELECT id,name,platform,size,[7z],one,year,publisher,genre,players,irate,pos,mus "
                            "FROM games_7z ORDER BY id",
                            "SELECT id,id_z7,name,platform,size,info,[7z] FROM games ORDER BY id"}) {
      const auto t = MainDB->query(QString::fromLatin1(sql));
      for (int r = 0; r < t->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c) cells << t->text(r, c);
        out += cells.join(QLatin1Char('|')) + QLatin1Char('\n');
      }
    }
    return out;
  }
  QString info(const QString& file) const {
    return text(QStringLiteral("SELECT info FROM games WHERE name = ?"), {file});
  }

  TempAppDir app;
  ScopedTestCa ca;
  HttpsFixture server;
  LogSink sink;
  std::unique_ptr<IniFile> settings;
};

TEST_F(SyncTest, NesFolderIsRecordedOnceAndASecondRunChangesNothing) {
  const QString nes = roms(1);
  const QByteArray bcJ = inesImage(1, 1, 0, 0, "battle city j");
  writeBytes(nes + "Contra.nes", inesImage(2, 1, 0x10, 0x00));
  writeBytes(nes + "ТАНКИ.nes", inesImage(8, 0, 0, 0, "tanks"));
  make7z(nes + "Battle City.7Z", {{"Battle City (J).nes", bcJ}, {"Battle City (hack).nes", inesImage(1, 1, 0x40, 0, "h")}});
  make7z(nes + "СУПЕР.7z", {{"СУПЕР МАРИО.nes", inesImage(2, 1, 0, 0, "smb")}});
  make7z(nes + "Mario Bros..7z", {{"Mario Bros.nes", inesImage(1, 1, 0, 0, "mb")}});
  writeBytes(nes + "README", "just text");
  writeBytes(nes + "Spaced .nes", inesImage(1, 0, 0, 0, "sp"));
  writeBytes(nes + "Zelda Disk/Side A.fds", QByteArray("FDS\x1A", 4) + QByteArray(12, '\0'));
  writeBytes(nes + "Zelda Disk/Side B.fds", QByteArray("FDS\x1A", 4) + QByteArray(13, '\0'));
  MainDB->exec("INSERT INTO rominfo(platform,crc,info) VALUES(1,?,'9|99|99')",
               {QString::number(crc32Of(bcJ), 16).toUpper()});

  // A line naming one file added or deleted (not the report's counts).
  const QRegularExpression fileLine(R"(\[NES\] (Added|Deleted): [^\[])");
  bool refreshedNes = false;
  QObject listener;
  QObject::connect(&appEvents(), &AppEvents::catalogChanged, &listener,
                   [&](bool nesIncluded) { refreshedNes = nesIncluded; });
  auto first = sync({1});
  ASSERT_EQ(first->platforms().size(), 1);
  EXPECT_EQ(first->reportLines().value(0), "[NES] Added: [8] Deleted: [0] Errors: [0]");
  EXPECT_TRUE(refreshedNes);

  // The name ending in a full stop was repaired before the scan.
  EXPECT_TRUE(QFile::exists(nes + "Mario Bros.7z"));
  EXPECT_FALSE(QFile::exists(nes + "Mario Bros..7z"));
  EXPECT_TRUE(sink.all().contains("[NES] Renamed: \"Mario Bros..7z\" in \"Mario Bros.7z\""));

  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE platform = 1"), 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name = 'Contra' AND [7z] = 0 AND one = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name = 'Battle City' AND [7z] = 1 AND one = 0"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name = 'Zelda Disk' AND [7z] = 0 AND one = 0"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name = 'Spaced ' AND one = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name = 'README' AND one = 1"), 1);
  EXPECT_EQ(info("Contra.nes"), "1|32|8");
  EXPECT_EQ(info("ТАНКИ.nes"), "0|128|0");
  EXPECT_EQ(info("Battle City (J).nes"), "9|99|99");  // from rominfo by CRC
  EXPECT_EQ(info("Battle City (hack).nes"), "4|16|8");
  EXPECT_EQ(info("СУПЕР МАРИО.nes"), "0|32|8");
  EXPECT_EQ(info("Side A.fds"), "247|0|0");
  EXPECT_EQ(info("README"), "256|0|0|");
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name = 'Battle City (J).nes' AND [7z] = 1 AND id_z7 = "
                  "(SELECT id FROM games_7z WHERE name = 'Battle City')"),
            1);
  // An empty platform's new files are not listed one by one.
  EXPECT_FALSE(sink.all().contains(fileLine));
  EXPECT_TRUE(sink.all().contains("Synchronization completed ["));

  const QString before = dump();
  auto second = sync({1});
  EXPECT_EQ(second->reportLines().value(0), "[NES] Added: [0] Deleted: [0] Errors: [0]");
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(sink.all().contains(fileLine));

  // Names compared without regard to letter case: Cyrillic capitals and a
  // ".7Z" written otherwise are the same games; the loose file's row takes
  // its new spelling, under which the program finds the file.
  ASSERT_TRUE(QFile::rename(nes + "ТАНКИ.nes", nes + "Танки.nes"));
  ASSERT_TRUE(QFile::rename(nes + "Battle City.7Z", nes + "BATTLE CITY.7z"));
  ASSERT_TRUE(QFile::rename(nes + "СУПЕР.7z", nes + "супер.7Z"));
  auto third = sync({1});
  EXPECT_EQ(third->reportLines().value(0), "[NES] Added: [0] Deleted: [0] Errors: [0]");
  EXPECT_EQ(dump(), QString(before).replace("|ТАНКИ.nes|", "|Танки.nes|"));
  EXPECT_FALSE(sink.all().contains(fileLine));
}

// A folder large enough to be read ahead of the scan by several threads is
// recorded as a plain scan records it, in folder order, and later runs
// follow its changes (names compared without regard to letter case).
TEST_F(SyncTest, ALargeFolderIsRecordedInOrderAndFollowedByLaterRuns) {
  const QString nes = roms(1);
  const auto image = [](int i) { return inesImage(1 + i % 4, i % 3, (i % 16) << 4, (i % 5) << 4, "g"); };
  for (int i = 0; i < 300; ++i) writeBytes(nes + QStringLiteral("Game %1.nes").arg(i, 3, 10, QLatin1Char('0')), image(i));
  const QByteArray memberA = inesImage(2, 1, 0x30, 0, "a"), memberB = inesImage(8, 0, 0x40, 0, "b");
  make7z(nes + "seed.bin", {{"A.nes", memberA}, {"B.nes", memberB}});
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(QFile::copy(nes + "seed.bin", nes + QStringLiteral("Pack %1.7z").arg(i, 2, 10, QLatin1Char('0'))));
  ASSERT_TRUE(QFile::rename(nes + "seed.bin", app.path() + "seed.7z"));
  ASSERT_TRUE(QFile::link(nes + "nowhere/missing.nes", nes + "Broken.nes"));

  auto first = sync({1});
  // The broken link is counted and, as a file that cannot be read, gets no row.
  EXPECT_EQ(first->reportLines().value(0), "[NES] Added: [320] Deleted: [0] Errors: [1]");
  EXPECT_TRUE(sink.all().contains("[NES] ERROR[SyncRoms][1]: Broken.nes: "));
  // Ids follow the folder's name order.
  QStringList expected;
  for (int i = 0; i < 300; ++i) expected << QStringLiteral("Game %1").arg(i, 3, 10, QLatin1Char('0'));
  for (int i = 0; i < 20; ++i) expected << QStringLiteral("Pack %1").arg(i, 2, 10, QLatin1Char('0'));
  QStringList games;
  const auto t = MainDB->query("SELECT name FROM games_7z WHERE platform = 1 ORDER BY id");
  for (int r = 0; r < t->rowCount(); ++r) games << t->text(r, 0);
  EXPECT_EQ(games, expected);
  for (int i = 0; i < 300; ++i) {
    const QString file = QStringLiteral("Game %1.nes").arg(i, 3, 10, QLatin1Char('0'));
    ASSERT_EQ(info(file), RomHeaderInfo(image(i))) << file.toStdString();
    ASSERT_EQ(count("SELECT size FROM games WHERE name = ?", {file}), image(i).size());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE [7z] = 1 AND name = 'A.nes' AND info = ?", {RomHeaderInfo(memberA)}), 20);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE [7z] = 1 AND name = 'B.nes' AND info = ?", {RomHeaderInfo(memberB)}), 20);

  ASSERT_TRUE(QFile::remove(nes + "Broken.nes"));
  const QString before = dump();
  auto second = sync({1});
  EXPECT_EQ(second->reportLines().value(0), "[NES] Added: [0] Deleted: [0] Errors: [0]");
  EXPECT_EQ(dump(), before);

  // Added: a Cyrillic name in capitals and an archive written ".7Z"; gone: a
  // loose file and one member of an archive; renamed in other letters: a
  // loose file and an archive.
  writeBytes(nes + "ЖЕЛЕЗО.nes", inesImage(4, 2, 0x10, 0, "iron"));
  ASSERT_TRUE(QFile::copy(app.path() + "seed.7z", nes + "Extra.7Z"));
  ASSERT_TRUE(QFile::remove(nes + "Game 007.nes"));
  remove7zMember(nes + "Pack 03.7z", "B.nes");
  ASSERT_TRUE(QFile::rename(nes + "Game 010.nes", nes + "GAME 010.NES"));
  ASSERT_TRUE(QFile::rename(nes + "Pack 05.7z", nes + "PACK 05.7Z"));
  auto third = sync({1});
  EXPECT_EQ(third->reportLines().value(0), "[NES] Added: [2] Deleted: [2] Errors: [0]");
  EXPECT_EQ(info("ЖЕЛЕЗО.nes"), "1|64|16");
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE id_z7 = (SELECT id FROM games_7z WHERE name = 'Extra')"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name IN ('Game 007.nes') OR (name = 'B.nes' AND id_z7 = "
                  "(SELECT id FROM games_7z WHERE name = 'Pack 03'))"),
            0);
  for (const char* line : {"[NES] Added: ЖЕЛЕЗО.nes", "[NES] Added: A.nes", "[NES] Deleted: Game 007.nes",
                           "[NES] Deleted: B.nes"})
    EXPECT_TRUE(sink.all().contains(QString::fromUtf8(line))) << line;
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 1"), 300 - 1 + 1 + 40 - 1 + 2);
  // The loose file renamed in other letters keeps its row, newly spelled.
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name = 'GAME 010.NES'"), 1);

  const QString after = dump();
  ASSERT_TRUE(QFile::rename(nes + "ЖЕЛЕЗО.nes", nes + "Железо.nes"));
  auto fourth = sync({1});
  EXPECT_EQ(fourth->reportLines().value(0), "[NES] Added: [0] Deleted: [0] Errors: [0]");
  EXPECT_EQ(dump(), QString(after).replace("|ЖЕЛЕЗО.nes|", "|Железо.nes|"));
}

// Of a new archive member only what its text needs is unpacked: a NES
// header's first 16 bytes (all of a UNIF image, whose chunks follow it), and
// its CRC only while rominfo holds rows of the platform. The texts are
// those of the members' whole content either way, for archives read by the
// scan itself (a few) and ahead of it (a folder of many).
TEST_F(SyncTest, ArchiveMembersGiveTheTextsOfTheirWholeContent) {
  const auto le32 = [](quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  const auto chunk = [&](const char* id, const QByteArray& body) { return QByteArray(id, 4) + le32(body.size()) + body; };
  const QByteArray unif = QByteArray("UNIF", 4) + le32(7) + QByteArray(24, '\0') + chunk("MAPR", QByteArray("NES-TLROM\0", 10)) +
                          chunk("PRG0", QByteArray(0x8000, 'p')) + chunk("CHR0", QByteArray(0x4000, 'c'));
  // NES 2.0: the sizes' high bits in byte 9; the old-tool text in bytes 12-15.
  QByteArray nes2 = inesImage(0x10, 0x20, 0x40, 0x08, QByteArray(40000, 'x'));
  nes2[9] = 0x21;
  QByteArray diskDude = inesImage(2, 1, 0x10, 0x40, "dd");
  diskDude.replace(7, 9, "DiskDude!");
  const QByteArray listed = inesImage(1, 1, 0, 0, QByteArray(70000, 'l'));  // given a row by its CRC
  const struct {
    const char* name;
    QByteArray data;
  } members[] = {
      {"a nes2.nes", nes2},
      {"b unif.unf", unif},
      {"c disk.fds", QByteArray("FDS\x1A\x02", 5) + QByteArray(65500, 'f')},
      {"d raw disk.fds", QByteArray("\x01*NINTENDO-HVC*", 15) + QByteArray(200, 'r')},
      {"e short.nes", QByteArray("NES\x1A\x02\x01", 6)},
      {"f empty.nes", QByteArray()},
      {"g dude.nes", diskDude},
      {"h listed.nes", listed},
      {"i text.nes", QByteArray("plain text, no header")},
  };
  ArchiveFiles files;
  for (const auto& m : members) files.emplace_back(QString::fromLatin1(m.name), m.data);
  const QString nes = roms(1);
  make7z(app.path() + "seed.7z", files);
  const QString listedText = QStringLiteral("9|99|99");
  const auto expectTexts = [&](const QString& archive, bool withRow) {
    for (const auto& m : members) {
      const QString name = QString::fromLatin1(m.name);
      const QVariant got = MainDB->scalar(
          "SELECT info FROM games WHERE [7z] = 1 AND name = ? AND id_z7 = (SELECT id FROM games_7z WHERE name = ?)",
          {name, archive});
      const QString want = withRow && name == QLatin1String("h listed.nes") ? listedText : RomHeaderInfo(m.data);
      EXPECT_EQ(got.toString(), want) << archive.toStdString() << ": " << m.name;
      EXPECT_EQ(got.isNull(), m.data.isEmpty()) << m.name;  // an empty file's text is stored as NULL
    }
  };
  struct Step {
    const char* what;
    int archives;  // 1: read by the scan; 20: read ahead of it
    bool rominfoRow;
  };
  const Step steps[] = {{"scan, no rominfo rows", 1, false},
                        {"ahead, no rominfo rows", 20, false},
                        {"scan, a rominfo row", 1, true},
                        {"ahead, a rominfo row", 20, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    MainDB->exec("DELETE FROM games");
    MainDB->exec("DELETE FROM games_7z");
    MainDB->exec("DELETE FROM rominfo");
    QDir(nes).removeRecursively();
    QDir().mkpath(nes);
    if (step.rominfoRow) {
      MainDB->exec("INSERT INTO rominfo(platform,crc,info) VALUES(1,?,?)",
                   {QString::number(crc32Of(listed), 16).toUpper(), listedText});
      // A row of another platform with the same CRC is no match.
    } else {
      MainDB->exec("INSERT INTO rominfo(platform,crc,info) VALUES(2,?,'8|88|88')",
                   {QString::number(crc32Of(listed), 16).toUpper()});
    }
    for (int i = 0; i < step.archives; ++i)
      ASSERT_TRUE(QFile::copy(app.path() + "seed.7z", nes + QStringLiteral("Pack %1.7z").arg(i, 2, 10, QLatin1Char('0'))));
    auto run = sync({1});
    EXPECT_EQ(run->reportLines().value(0), QStringLiteral("[NES] Added: [%1] Deleted: [0] Errors: [0]").arg(step.archives));
    EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 1"), step.archives * std::size(members));
    expectTexts(QStringLiteral("Pack 00"), step.rominfoRow);
    if (step.archives > 1) expectTexts(QStringLiteral("Pack %1").arg(step.archives - 1), step.rominfoRow);
  }
}

TEST_F(SyncTest, VanishedGamesAndFilesAreRemoved) {
  const QString nes = roms(1);
  writeBytes(nes + "Contra.nes", inesImage(2, 1, 0, 0));
  writeBytes(nes + "Gradius.nes", inesImage(2, 1, 0, 0, "g"));
  make7z(nes + "Pack.7z", {{"One.nes", "1"}, {"Two.nes", "2"}, {"Three.nes", "3"}});
  make7z(nes + "Gone.7z", {{"Gone (U).nes", "u"}, {"Gone (E).nes", "e"}});
  writeBytes(nes + "Disk/Side A.fds", "a");
  writeBytes(nes + "Disk/Side B.fds", "b");
  sync({1});
  ASSERT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 1"), 9);

  ASSERT_TRUE(QFile::remove(nes + "Contra.nes"));
  ASSERT_TRUE(QFile::remove(nes + "Gone.7z"));
  remove7zMember(nes + "Pack.7z", "Two.nes");
  ASSERT_TRUE(QFile::remove(nes + "Disk/Side B.fds"));
  auto run = sync({1});
  EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [0] Deleted: [5] Errors: [0]");
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name IN ('Contra','Gone')"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name IN ('Contra.nes','Gone (U).nes','Gone (E).nes',"
                  "'Two.nes','Side B.fds')"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 1"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE platform = 1"), 3);
  for (const char* line : {"[NES] Deleted: Contra.nes", "[NES] Deleted: Gone (U).nes", "[NES] Deleted: Two.nes",
                           "[NES] Deleted: Side B.fds"})
    EXPECT_TRUE(sink.all().contains(QString::fromUtf8(line))) << line;

  // A new file of a known platform is listed.
  writeBytes(nes + "Disk/Side C.fds", "c");
  sync({1});
  EXPECT_TRUE(sink.all().contains("[NES] Added: Side C.fds"));
}

// The removal pass names a vanished game's files in the order they were
// recorded, not by name.
TEST_F(SyncTest, AVanishedGamesFilesAreNamedInTheOrderRecorded) {
  const QString nes = roms(1);
  writeBytes(nes + "Contra.nes", inesImage(2, 1, 0, 0));  // the folder never runs empty
  writeBytes(nes + "Late/Side B.fds", "b");
  sync({1});
  writeBytes(nes + "Late/Side A.fds", "a");
  sync({1});
  ASSERT_TRUE(sink.all().contains("[NES] Added: Side A.fds"));
  ASSERT_TRUE(QDir(nes + "Late").removeRecursively());
  EXPECT_EQ(sync({1})->reportLines().value(0), "[NES] Added: [0] Deleted: [2] Errors: [0]");
  const qsizetype b = sink.all().indexOf("[NES] Deleted: Side B.fds");
  EXPECT_GE(b, 0);
  EXPECT_LT(b, sink.all().indexOf("[NES] Deleted: Side A.fds"));
}

TEST_F(SyncTest, AFailedEntryIsCountedAndTheScanGoesOn) {
  const QString nes = roms(1);
  writeBytes(nes + "Contra.nes", inesImage(2, 1, 0, 0));
  writeBytes(nes + "Zapper.nes", inesImage(2, 1, 0, 0, "z"));
  ASSERT_TRUE(QFile::link(nes + "nowhere/missing.nes", nes + "Broken.nes"));
  auto run = sync({1});
  EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [2] Deleted: [0] Errors: [1]");
  EXPECT_TRUE(sink.all().contains("[NES] ERROR[SyncRoms][1]: Broken.nes: "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name = 'Broken'"), 0);
  EXPECT_TRUE(readBytes(app.path() + "LOG/sync.log").contains("ERROR[SyncRoms][1]: Broken.nes"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name IN ('Contra.nes','Zapper.nes')"), 2);
}

TEST_F(SyncTest, DiscDosComputerAndPs3Games) {
  writeBytes(roms(8) + "Final Fantasy VII/disc1.cue", "cue");
  writeBytes(roms(8) + "Final Fantasy VII/disc1.bin", "binary");
  make7z(roms(8) + "Crash.7z", {{"Crash Bandicoot/crash.cue", "cue"}, {"Crash Bandicoot/crash.bin", "bytes"}});
  writeBytes(roms(24) + "Doom/README", "r");
  writeBytes(roms(24) + "Doom/game.dat", "d");
  writeBytes(roms(24) + "Doom/GAME.EXE", "MZ");
  writeBytes(roms(24) + "Doom/setup.cfg", "cfg");
  const QByteArray nfo = (QStringList{c64Line("Published:", "1985 (c) Elite's \"Best\""), c64Line("Genre:", "Action - Shooter"),
                                      c64Line("Players:", "1P Only")}
                              .join("\r\n"))
                             .toUtf8();
  writeBytes(roms(21) + "Commando/version.nfo", nfo);
  writeBytes(roms(21) + "Commando/commando.d64", "disk");
  make7z(roms(21) + "Paradroid.7z", {{"VERSION.NFO", c64Line("Published:", "1985 (c) Hewson").toUtf8()},
                                     {"paradroid.d64", "disk"}});
  make7z(roms(12) + "Miner.7z", {{"Miner (1983-05)(Softworks)[a].tzx", "a"}, {"Miner (1983-05)(Softworks)[b].tzx", "b"}});
  make7z(roms(12) + "Mixed.7z", {{"Alpha (1984)(One)[a].tzx", "a"}, {"Beta (1985)(Two).tzx", "b"}});
  writeBytes(roms(35) + "GameX/PS3_DISC.SFB", "sfb");
  writeBytes(roms(35) + "GameX/PS3_GAME/USRDIR/EBOOT.BIN", "eboot");

  auto run = sync({8, 24, 21, 12, 35});
  EXPECT_EQ(run->reportLines(),
            (QStringList{"[PSX] Added: [2] Deleted: [0] Errors: [0]",
                         "Information: [0] Covers: [0] Back covers: [0] Screenshots: [0] Music: [0] Errors: [0]",
                         "[DOS] Added: [1] Deleted: [0] Errors: [0]",
                         "Information: [0] Covers: [0] Back covers: [0] Screenshots: [0] Music: [0] Errors: [0]",
                         "[C64] Added: [2] Deleted: [0] Errors: [0]",
                         "Information: [0] Covers: [0] Back covers: [0] Screenshots: [0] Music: [0] Errors: [0]",
                         "[ZX] Added: [2] Deleted: [0] Errors: [0]",
                         "Information: [0] Covers: [0] Back covers: [0] Screenshots: [0] Music: [0] Errors: [0]",
                         "[PS3] Added: [1] Deleted: [0] Errors: [0]",
                         "Information: [0] Covers: [0] Back covers: [0] Screenshots: [0] Music: [0] Errors: [0]"}));

  // A disc archive lists each disc folder once, with the sizes summed.
  EXPECT_EQ(count("SELECT size FROM games WHERE name = 'Crash Bandicoot' AND [7z] = 1 AND platform = 8"), 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 8"), 3);
  // DOS folders keep only program, text and disc-image files.
  EXPECT_EQ(MainDB->query("SELECT name FROM games WHERE platform = 24 ORDER BY name")->rowCount(), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 24 AND name IN ('GAME.EXE','setup.cfg')"), 2);
  // C64 data from version.nfo, in a folder and in an archive.
  EXPECT_EQ(text("SELECT year FROM games_7z WHERE name = 'Commando'"), "1985");
  EXPECT_EQ(text("SELECT publisher FROM games_7z WHERE name = 'Commando'"), "Elite's \"Best\"");
  EXPECT_EQ(text("SELECT genre FROM games_7z WHERE name = 'Commando'"), "Action");
  EXPECT_EQ(text("SELECT players FROM games_7z WHERE name = 'Commando'"), "1");
  EXPECT_EQ(text("SELECT publisher FROM games_7z WHERE name = 'Paradroid'"), "Hewson");
  // ZX year and publisher from the names, only when they name one game.
  EXPECT_EQ(text("SELECT year FROM games_7z WHERE name = 'Miner'"), "05.1983");
  EXPECT_EQ(text("SELECT publisher FROM games_7z WHERE name = 'Miner'"), "Softworks");
  EXPECT_EQ(text("SELECT year FROM games_7z WHERE name = 'Mixed'"), "");
  // A PS3 disc folder is one single game file.
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name = 'GameX' AND one = 1"), 1);
  EXPECT_EQ(count("SELECT size FROM games WHERE name = 'GameX' AND platform = 35"), 8);

  const QString before = dump();
  auto second = sync({8, 24, 21, 12, 35});
  for (int i = 0; i < 10; i += 2) EXPECT_TRUE(second->reportLines().value(i).endsWith("Added: [0] Deleted: [0] Errors: [0]"));
  EXPECT_EQ(dump(), before);
}

// The reference catalogue, art and music from the maker's server.
class SyncCatalogTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    const QString rows =
        "INSERT INTO gamesdb(name,platform,year,publisher,folder,pos,scr,posb,genre,players,rate,mus) "
        "VALUES(?,1,?,?,?,?,?,?,?,?,?,?)";
    MainDB->exec(rows, {"The Legend of Zelda", "1986", "Nintendo", "zelda", "US,EU,JP", "10", "US",
                        "Action, Adventure, RPG", "1", 4.5, "1"});
    MainDB->exec(rows, {"Metroid", "1986", "Nintendo", "metroid", "", "0", "", "Action", "1", 4.0, "0"});
    MainDB->exec(rows, {"Kid's Game", "1990", publisher, "kid's game", "EU", "0", "", "Puzzle", "2", 3.25, "0"});
    server.addFile("img/base/NES/zelda/US.jpg", cover);
    server.addFile("img/base/NES/zelda/US_BACK.jpg", back);
    for (int i = 0; i < 10; ++i) server.addFile(QStringLiteral("img/base/NES/zelda/%1.jpg").arg(i), shot);
    server.addFile("music/NES/zelda.nsf", "NESM");
    server.addFile("img/base/NES/kid's game/EU.jpg", kidCover);
    writeBytes(roms(1) + "Legend of Zelda, The (U).nes", inesImage(8, 0, 0x10, 0, "zelda"));
    writeBytes(roms(1) + "Metroid.nes", inesImage(8, 0, 0x10, 0, "metroid"));
    writeBytes(roms(1) + "Kid's Game.nes", inesImage(2, 1, 0, 0, "kid"));

    options.fill.bPos = options.fill.bPosBack = options.fill.bScr = options.fill.bMus = true;
    options.fill.bBrIgnore = true;
    options.fill.bGenre = true;
    options.fill.iGenreNum = 2;
    options.fill.bScrLimit = true;
    options.fill.iScrNum = 6;
  }
  const QString publisher = "Bob's \"Soft\"'); DROP TABLE games_7z;--";
  // Pictures that decode, each kind its own: art counts only when it does.
  const QByteArray cover = PictureBytes(4, 4, Qt::red);
  const QByteArray back = PictureBytes(4, 4, Qt::green);
  const QByteArray shot = PictureBytes(4, 4, Qt::blue);
  const QByteArray kidCover = PictureBytes(5, 5, Qt::yellow);
  SyncOptions options;
  const QString zelda = app.path() + "IMAGES/BASE/NES/Legend of Zelda, The (U)/";
};

TEST_F(SyncCatalogTest, OfflineNothingIsFilledOrFetched) {
  HeartBeat.Online = false;
  auto run = sync({1}, options);
  EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [3] Deleted: [0] Errors: [0]");
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE year <> '' OR pos <> 0 OR mus <> 0"), 0);
  EXPECT_FALSE(QFile::exists(app.path() + "IMAGES"));
}

TEST_F(SyncCatalogTest, DataArtAndMusicComeFromTheCatalogueOnce) {
  // The games are known before the catalogue is used; one already has a year.
  HeartBeat.Online = false;
  sync({1}, options);
  MainDB->exec("UPDATE games_7z SET year = '1999' WHERE name = 'Metroid'");
  writeBytes(zelda + "2.jpg", "mine");

  HeartBeat.Online = true;
  auto run = sync({1}, options);
  EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [0] Deleted: [0] Errors: [0]");
  EXPECT_EQ(run->reportLines().value(1),
            "Information: [3] Covers: [2] Back covers: [1] Screenshots: [5] Music: [1] Errors: [0]");

  const auto row = [](const char* name) {
    return MainDB->query("SELECT year,publisher,genre,players,irate,pos,mus FROM games_7z WHERE name = ?",
                         {QString::fromUtf8(name)});
  };
  auto z = row("Legend of Zelda, The (U)");
  EXPECT_EQ(z->text(0, 0), "1986");
  EXPECT_EQ(z->text(0, 1), "Nintendo");
  EXPECT_EQ(z->text(0, 2), "Action, Adventure");
  EXPECT_EQ(z->text(0, 3), "1");
  EXPECT_DOUBLE_EQ(z->real(0, 4), 4.5);
  EXPECT_EQ(z->integer(0, 5), 1);
  EXPECT_EQ(z->integer(0, 6), 1);
  auto m = row("Metroid");
  EXPECT_EQ(m->text(0, 0), "1999");
  EXPECT_EQ(m->text(0, 1), "Nintendo");
  EXPECT_EQ(m->integer(0, 5), 0);
  auto k = row("Kid's Game");
  EXPECT_EQ(k->text(0, 1), publisher);
  EXPECT_DOUBLE_EQ(k->real(0, 4), 3.25);
  EXPECT_EQ(k->integer(0, 5), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z"), 3);

  EXPECT_EQ(readBytes(zelda + "POS.jpg"), cover);
  EXPECT_EQ(readBytes(zelda + "POS_BACK.jpg"), back);
  for (int i : {0, 1, 3, 4, 5}) EXPECT_EQ(readBytes(zelda + QString::number(i) + ".jpg"), shot) << i;
  EXPECT_EQ(readBytes(zelda + "2.jpg"), "mine");
  EXPECT_FALSE(QFile::exists(zelda + "6.jpg"));
  EXPECT_EQ(server.count("/img/base/NES/zelda/2.jpg"), 0);
  EXPECT_EQ(server.count("/img/base/NES/zelda/6.jpg"), 0);
  EXPECT_EQ(readBytes(app.path() + "MUSIC/NES/Legend of Zelda, The (U).nsf"), "NESM");
  EXPECT_EQ(readBytes(app.path() + "IMAGES/BASE/NES/Kid's Game/POS.jpg"), kidCover);
  EXPECT_TRUE(sink.all().contains("NES> [Legend of Zelda, The (U)] information [1986,Nintendo,Action, Adventure,1,4.50] "
                                  "music [nsf] cover [US] cover back [US] screenshots [5]"));

  // Nothing more to fetch; the complete game is not even looked up.
  const int requests = static_cast<int>(server.requests().size());
  auto again = sync({1}, options);
  EXPECT_EQ(again->reportLines().value(1),
            "Information: [0] Covers: [0] Back covers: [0] Screenshots: [0] Music: [0] Errors: [0]");
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_EQ(again->lookups(), 2);  // Metroid and Kid's Game lack their music
}

TEST_F(SyncCatalogTest, ARunThatGoesOnlineMidwayKeepsTheDataAGameHas) {
  // A run that starts offline reads only what it needs of the known games;
  // once online, a known game's recorded data must still win over the
  // catalogue's.
  HeartBeat.Online = false;
  sync({1}, options);
  MainDB->exec("UPDATE games_7z SET year = '1999' WHERE name = 'Metroid'");
  writeBytes(roms(1) + "Adventure (U).nes", inesImage(2, 1, 0, 0, "adventure"));
  sink.onLine = [](const QString& line) {
    if (line.contains("Added: Adventure (U).nes")) HeartBeat.Online = true;
  };
  auto run = sync({1}, options);
  EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [1] Deleted: [0] Errors: [0]");
  const auto metroid = MainDB->query("SELECT year,publisher FROM games_7z WHERE name = 'Metroid'");
  EXPECT_EQ(metroid->text(0, 0), "1999");
  EXPECT_EQ(metroid->text(0, 1), "Nintendo");  // looked up after the switch
}

TEST_F(SyncTest, AStopCommitsWhatWasDoneAndSkipsTheRemovalPass) {
  const QString nes = roms(1);
  for (const char* n : {"A.nes", "B.nes", "C.nes"}) writeBytes(nes + n, n);
  sync({1});
  ASSERT_TRUE(QFile::remove(nes + "C.nes"));
  writeBytes(nes + "AA.nes", "new");
  writeBytes(nes + "AB.nes", "new too");
  sink.onLine = [](const QString& line) {
    if (line.contains("] Added: ")) AbortFlag = true;
  };
  auto run = sync({1});
  EXPECT_TRUE(run->aborted());
  EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [1] Deleted: [0] Errors: [0]");
  EXPECT_EQ(run->reportLines().size(), 2);
  EXPECT_TRUE(sink.all().contains("Synchronization aborded by user ["));
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name = 'AA.nes'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name = 'AB.nes'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name = 'C.nes'"), 1);
}

TEST_F(SyncTest, EmptyFoldersEndTheRunAtOnce) {
  for (const QVector<int>& ids : {QVector<int>{}, QVector<int>{1, 2}}) {
    sink.showControlsCalls = 0;
    auto run = sync(ids);
    EXPECT_TRUE(sink.all().contains("Games folder is empty !!!"));
    EXPECT_EQ(sink.showControlsCalls, 2);
    EXPECT_FALSE(sink.running);
    EXPECT_TRUE(run->reportLines().isEmpty());
  }
}

TEST_F(SyncTest, AChatTransferRunNamesTheTransferInItsOutcome) {
  writeBytes(roms(1) + "Contra.nes", "x");
  auto run = StartSyncForTransfer({1}, {});
  ASSERT_TRUE(waitUntil([&] { return run->done(); }, 60000));
  EXPECT_TRUE(sink.all().contains("Synchronization  and file transfer completed ["));
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name = 'Contra.nes'"), 1);
}

TEST(SyncOptionsTest, ReadFromTheControlsValues) {
  const QVariantHash controls{{"chkIgnoreBrackets", true}, {"chkShortGenre", true}, {"edtShortGenre", "3"},
                              {"chkLimitScr", true},      {"edtLimitScr", "500"},   {"chkPoster", true},
                              {"chkPosterBack", true},    {"chkScreen", false},     {"chkMusic", true},
                              {"cbbMAMESet", 1}};
  const SyncOptions online = ReadSyncOptions(controls, true);
  EXPECT_TRUE(online.fill.bBrIgnore);
  EXPECT_TRUE(online.fill.bGenre);
  EXPECT_EQ(online.fill.iGenreNum, 3);
  EXPECT_TRUE(online.fill.bScrLimit);
  EXPECT_EQ(online.fill.iScrNum, 0);  // beyond a signed byte
  EXPECT_TRUE(online.fill.bPos);
  EXPECT_TRUE(online.fill.bPosBack);
  EXPECT_FALSE(online.fill.bScr);
  EXPECT_TRUE(online.fill.bMus);
  EXPECT_FALSE(online.bMameSet);
  EXPECT_TRUE(online.sysarr.isEmpty());

  const SyncOptions offline = ReadSyncOptions(controls, false);
  EXPECT_FALSE(offline.fill.bPos || offline.fill.bPosBack || offline.fill.bScr || offline.fill.bMus);
  EXPECT_TRUE(offline.fill.bBrIgnore);
  EXPECT_TRUE(ReadSyncOptions({{"cbbMAMESet", "Split"}}, true).bMameSet);
}

// ---- Folders and files that cannot be read ---------------------------------------

// A ROM folder that is gone (an unmounted drive) or is no folder at all
// removes nothing: its rows, with the user's data, stay, and the report
// counts it; the other platforms of the run are synchronised as usual.
TEST_F(SyncTest, AFolderThatCannotBeReadRemovesNothing) {
  const QString snes = roms(2);
  writeBytes(roms(1) + "Contra.nes", inesImage(2, 1, 0, 0));
  writeBytes(snes + "Mario World.sfc", "smw");
  make7z(snes + "Zelda.7z", {{"Zelda (U).sfc", "z"}});
  sync({1, 2});
  ASSERT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 2"), 2);
  MainDB->exec("UPDATE games SET fav = 1, runs = 7 WHERE platform = 2");
  MainDB->exec("UPDATE games_7z SET year = '1990' WHERE platform = 2");
  const QString rowsBefore = dump();

  const struct {
    const char* what;
    std::function<void()> make, undo;
  } cases[] = {
      {"missing", [&] { ASSERT_TRUE(QDir().rename(snes, app.path() + "away")); },
       [&] { ASSERT_TRUE(QDir().rename(app.path() + "away", snes)); }},
      {"a file in its place",
       [&] {
         ASSERT_TRUE(QDir().rename(snes, app.path() + "away"));
         writeBytes(snes.chopped(1), "not a folder");
       },
       [&] {
         ASSERT_TRUE(QFile::remove(snes.chopped(1)));
         ASSERT_TRUE(QDir().rename(app.path() + "away", snes));
       }},
  };
  int added = 0;
  for (const auto& c : cases) {
    c.make();
    // A new game on the readable platform of the run.
    writeBytes(roms(1) + QStringLiteral("New %1.nes").arg(++added), inesImage(2, 1, 0, 0, QByteArray::number(added)));
    auto run = sync({1, 2});
    EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [1] Deleted: [0] Errors: [0]") << c.what;
    EXPECT_EQ(run->reportLines().value(2), "[SNES] Added: [0] Deleted: [0] Errors: [1]") << c.what;
    EXPECT_TRUE(sink.all().contains("[SNES] ERROR[TSync.SyncRoms][main]: cannot read folder")) << c.what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 2 AND fav = 1 AND runs = 7"), 2) << c.what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE platform = 2 AND year = '1990'"), 2) << c.what;
    c.undo();
  }
  // Readable again: nothing changed.
  sync({1, 2});
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 2 AND fav = 1 AND runs = 7"), 2);

  // The only folder of a run cannot be read: said, beside "empty".
  ASSERT_TRUE(QDir().rename(snes, app.path() + "away"));
  sync({2});
  EXPECT_TRUE(sink.all().contains("ERROR[TSync.SyncRoms][main]: cannot read folder")) << sink.all().toStdString();
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 2"), 2);
}

// Files that cannot be read are reported and counted, get no rows when new
// and keep theirs when known; only regular files are ever opened, so a
// named pipe cannot hang the run.
TEST_F(SyncTest, FilesThatCannotBeReadAreCountedAndKeepTheirRows) {
  const QString nes = roms(1);
  writeBytes(nes + "Contra.nes", inesImage(2, 1, 0, 0));
  make7z(nes + "Pack.7z", {{"One.nes", inesImage(1, 1, 0, 0, "1")}, {"Two.nes", inesImage(1, 1, 0, 0, "2")}});
  writeBytes(nes + "Disk/B.nes", inesImage(1, 1, 0, 0, "b"));
  sync({1});
  ASSERT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 1"), 4);
  MainDB->exec("UPDATE games SET fav = 1, runs = 3");

  // New: a named pipe as a game and as a file of a folder game, a 0-byte
  // archive, a broken link, and a broken link beside a good file of a
  // folder game. Known: an archive that no longer opens.
  for (const char* pipe : {"pipe.nes", "pipe.7z", "Disk/pipe.nes"})
    ASSERT_EQ(mkfifo(QFile::encodeName(nes + pipe).constData(), 0644), 0) << pipe;
  writeBytes(nes + "Empty.7z", "");
  ASSERT_TRUE(QFile::link(nes + "nowhere/missing.nes", nes + "Broken.nes"));
  ASSERT_TRUE(QFile::link(nes + "nowhere/missing.nes", nes + "Disk/A.nes"));
  writeBytes(nes + "Disk/C.nes", inesImage(1, 1, 0, 0, "c"));
  const QByteArray pack = readBytes(nes + "Pack.7z");
  writeBytes(nes + "Pack.7z", pack.left(40));

  auto run = sync({1});
  EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [0] Deleted: [0] Errors: [7]") << sink.all().toStdString();
  for (const char* name : {"pipe.nes", "pipe.7z", "Empty", "Broken.nes", "A.nes", "pipe.nes"})
    EXPECT_TRUE(sink.all().contains(QStringLiteral("ERROR[SyncRoms][1]: ") + name) ||
                sink.all().contains(QStringLiteral("ERROR[TSync.PrepareArch]: (") + name))
        << name;
  EXPECT_TRUE(sink.all().contains("ERROR[TSync.PrepareArch]: (Pack)"));
  // Nothing of the unreadable new ones is recorded; the readable file beside
  // them is; the known archive keeps its rows and what the user gave them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name IN ('pipe','Empty','Broken')"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name IN ('A.nes','pipe.nes','pipe.7z')"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name = 'C.nes'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name IN ('One.nes','Two.nes') AND fav = 1 AND runs = 3"), 2);

  // Readable again: the archive's rows are the same rows.
  writeBytes(nes + "Pack.7z", pack);
  auto again = sync({1});
  EXPECT_EQ(again->reportLines().value(0), "[NES] Added: [0] Deleted: [0] Errors: [6]");
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name IN ('One.nes','Two.nes') AND fav = 1 AND runs = 3"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name IN ('One.nes','Two.nes')"), 2);
}

// Opens the app folder to every user, for AsOrdinaryUser.
void openToEveryone(const QString& appDir) {
  ASSERT_EQ(QProcess::execute(QStringLiteral("chmod"),
                              {QStringLiteral("-R"), QStringLiteral("a+rwX"), QStringLiteral("--"), appDir}),
            0);
}

// Runs the rest of a scope as an ordinary user, so that file permissions
// hold even when the tests run as root: the effective user id of every
// thread changes (glibc applies seteuid to the whole process).
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (geteuid() != 0) return;
    m_switched = seteuid(65534) == 0;
    EXPECT_TRUE(m_switched);
  }
  ~AsOrdinaryUser() {
    if (m_switched) EXPECT_EQ(seteuid(0), 0);
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

 private:
  bool m_switched = false;
};

// Without permission: a known folder or archive keeps its rows and the
// user's data on them, a new folder gets no row, a file of a folder game
// fails alone; each is counted.
TEST_F(SyncTest, FilesAndFoldersWithoutPermissionKeepTheirRows) {
  // Run as root, the test gives up its rights with seteuid, which the C
  // library carries to every thread by a signal; under qemu-i386 that call
  // never returns in a process with threads.
  if (kv::test::runsEmulated() && ::geteuid() == 0)
    GTEST_SKIP() << "cannot run under qemu-i386: seteuid in a process with threads does not return there";
  const QString nes = roms(1);
  writeBytes(nes + "Contra.nes", inesImage(2, 1, 0, 0));
  writeBytes(nes + "Disk/Side A.nes", inesImage(1, 1, 0, 0, "a"));
  writeBytes(nes + "Disk/Side B.nes", inesImage(1, 1, 0, 0, "b"));
  make7z(nes + "Pack.7z", {{"One.nes", inesImage(1, 1, 0, 0, "1")}});
  sync({1});
  ASSERT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 1"), 4);
  MainDB->exec("UPDATE games SET fav = 1, runs = 2");

  writeBytes(nes + "Locked/x.nes", inesImage(1, 1, 0, 0, "x"));
  writeBytes(nes + "Disk/Side C.nes", inesImage(1, 1, 0, 0, "c"));
  writeBytes(nes + "Disk/Side D.nes", inesImage(1, 1, 0, 0, "d"));
  openToEveryone(app.path());
  for (const char* path : {"Disk", "Locked", "Pack.7z"})
    ASSERT_TRUE(QFile::setPermissions(nes + path, QFileDevice::Permissions()));
  const auto restore = qScopeGuard([&] {
    for (const char* path : {"Disk", "Locked"}) QFile::setPermissions(nes + path, QFileDevice::Permissions(0x7777));
    QFile::setPermissions(nes + "Pack.7z", QFileDevice::Permissions(0x6666));
  });
  {
    AsOrdinaryUser user;
    auto run = sync({1});
    EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [0] Deleted: [0] Errors: [3]") << sink.all().toStdString();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE fav = 1 AND runs = 2"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name = 'Locked'"), 0);
  EXPECT_TRUE(sink.all().contains("ERROR[SyncRoms][1]: Locked: "));
  EXPECT_TRUE(sink.all().contains("ERROR[SyncRoms][1]: Disk: "));
  EXPECT_TRUE(sink.all().contains("ERROR[TSync.PrepareArch]: (Pack)"));

  // The folder game readable again, one of its new files not: that file
  // fails alone and the one beside it is recorded.
  QFile::setPermissions(nes + "Disk", QFileDevice::Permissions(0x7777));
  ASSERT_TRUE(QFile::setPermissions(nes + "Disk/Side C.nes", QFileDevice::Permissions()));
  {
    AsOrdinaryUser user;
    auto run = sync({1});
    EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [0] Deleted: [0] Errors: [3]") << sink.all().toStdString();
  }
  EXPECT_TRUE(sink.all().contains("ERROR[SyncRoms][1]: Side C.nes: "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name = 'Side D.nes'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name = 'Side C.nes'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE fav = 1 AND runs = 2"), 4);
}

// A game of two loose files ("x.nes" and "x.fds") stays while either is
// there, and loses the row of the one that went; a game row without a file
// row (left by a failed read) goes with the last file of its name.
TEST_F(SyncTest, EveryFileOfAGameIsCheckedByTheRemovalPass) {
  const QString nes = roms(1);
  writeBytes(nes + "x.nes", inesImage(1, 1, 0, 0, "x"));
  writeBytes(nes + "x.fds", "fds x");
  writeBytes(nes + "y.nes", inesImage(1, 1, 0, 0, "y"));
  writeBytes(nes + "y.unif", "unif y");
  writeBytes(nes + "z.nes", inesImage(1, 1, 0, 0, "z"));
  sync({1});
  ASSERT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE platform = 1"), 3);
  ASSERT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 1"), 5);
  MainDB->exec("UPDATE games SET fav = 1");
  // An older run's game row whose file read failed.
  MainDB->exec("INSERT INTO games_7z(id,name,platform,[7z],one) VALUES(900,'Orphan',1,0,1)");
  MainDB->exec("INSERT INTO games_7z(id,name,platform,[7z],one) VALUES(901,'Kept',1,0,1)");
  writeBytes(nes + "Kept.nes", inesImage(1, 1, 0, 0, "k"));

  ASSERT_TRUE(QFile::remove(nes + "x.fds"));
  ASSERT_TRUE(QFile::remove(nes + "y.unif"));
  auto run = sync({1});
  EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [0] Deleted: [2] Errors: [0]");
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name IN ('x.nes','y.nes') AND fav = 1"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name IN ('x.fds','y.unif')"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name IN ('x','y')"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE id = 900"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE id = 901"), 1);
  for (const char* line : {"[NES] Deleted: x.fds", "[NES] Deleted: y.unif"})
    EXPECT_TRUE(sink.all().contains(QString::fromUtf8(line))) << line;

  ASSERT_TRUE(QFile::remove(nes + "x.nes"));
  EXPECT_EQ(sync({1})->reportLines().value(0), "[NES] Added: [0] Deleted: [1] Errors: [0]");
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name = 'x'"), 0);
}

// ---- Names from archives ---------------------------------------------------------

// Member names that could not be used as paths are refused, each an error
// line and an error of the run's count, and never recorded; the sound
// member beside them is; nothing is written or removed by them.
TEST_F(SyncTest, UnsafeMemberNamesAreRefusedAndFlagged) {
  const QString nes = roms(1);
  writeRaw7z(nes + "Evil.7z", {{"../victim.txt", "x"}, {"good.nes", "g"}, {"a/../../b.nes", "b"}});
  writeBytes(app.path() + "victim.txt", "the user's");
  auto run = sync({1});
  EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [1] Deleted: [0] Errors: [2]");
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name IN ('../victim.txt','good.nes','a/../../b.nes')"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name = 'good.nes'"), 1);
  EXPECT_TRUE(sink.all().contains("ERROR[TSync.PrepareArch]: (Evil) unsafe member name refused (\"..\" in path): ../victim.txt"));
  EXPECT_TRUE(sink.all().contains("unsafe member name refused (\"..\" in path): a/../../b.nes"));
  EXPECT_FALSE(sink.all().contains("refused (\"..\" in path): good.nes"));
  EXPECT_EQ(readBytes(app.path() + "victim.txt"), QByteArray("the user's"));
}

// A disc game is the archive's top folder with every level below it, on
// the synchroniser's side as on the game start's: a game with a DATA
// folder is one row, and it starts.
TEST_F(SyncTest, DiscGamesWithSubFoldersAreOneGameThatStarts) {
  const int psx = 8;
  make7z(roms(psx) + "Crash.7z", {{"Crash (E)/crash.cue", "cue"},
                                  {"Crash (E)/DATA/track 01.bin", "0123456789"},
                                  {"Crash (E)/DATA/DEEP/x.bin", "xy"},
                                  {"Spyro (E)/spyro.cue", "s"}});
  // An older run's row of the sub-folder goes.
  sync({psx});
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 8"), 2);
  EXPECT_EQ(count("SELECT size FROM games WHERE name = 'Crash (E)' AND platform = 8"), 15);
  const qint64 id = count("SELECT id FROM games_7z WHERE name = 'Crash'");
  MainDB->exec("INSERT INTO games(id_z7,name,platform,[7z]) VALUES(?,'Crash (E)/DATA',8,1)", {id});
  EXPECT_EQ(sync({psx})->reportLines().value(0), "[PSX] Added: [0] Deleted: [1] Errors: [0]");

  const QString got = ExtractRom({"Crash (E)", psx, QString::number(id), true, false}, TempDir(), false);
  ASSERT_EQ(got, TempDir() + "/Crash (E)");
  EXPECT_EQ(readBytes(got + "/DATA/track 01.bin"), QByteArray("0123456789"));
  EXPECT_EQ(readBytes(got + "/DATA/DEEP/x.bin"), QByteArray("xy"));
  EXPECT_FALSE(QFileInfo::exists(TempDir() + "/Spyro (E)"));
}

// Archives made on some systems store "й" and "ё" decomposed. A disc game
// of such a name, large enough for the archive tool, is recorded once and
// starts.
TEST_F(SyncTest, DecomposedCyrillicDiscFolderAboveTheToolThresholdStarts) {
  const int psx = 8;
  const QString folder = QStringLiteral("Приключения Йожика (Россия)");
  const QString stored = folder.normalized(QString::NormalizationForm_D);
  ASSERT_NE(stored, folder);
  const qint64 big = ExtractRequest::kToolExtractBytes + 1024;
  make7z(roms(psx) + QStringLiteral("Ёжик.7z").normalized(QString::NormalizationForm_D),
         {{stored + "/game.cue", "cue"}, {stored + QStringLiteral("/Трек ё.bin").normalized(QString::NormalizationForm_D),
                                          QByteArray(big, '\0')}});
  auto run = sync({psx});
  EXPECT_EQ(run->reportLines().value(0), "[PSX] Added: [1] Deleted: [0] Errors: [0]");
  const auto t = MainDB->query("SELECT id_z7,name FROM games WHERE platform = 8");
  ASSERT_EQ(t->rowCount(), 1);
  const QString recorded = t->text(0, 1);
  EXPECT_EQ(recorded.normalized(QString::NormalizationForm_C), folder);

  const QString got = ExtractRom({recorded, psx, t->text(0, 0), true, false}, TempDir(), false);
  ASSERT_EQ(got, TempDir() + "/" + recorded) << sink.all().toStdString();
  EXPECT_EQ(readBytes(got + "/game.cue"), QByteArray("cue"));
  EXPECT_EQ(QFileInfo(got + "/" + QStringLiteral("Трек ё.bin").normalized(QString::NormalizationForm_C)).size() +
                QFileInfo(got + "/" + QStringLiteral("Трек ё.bin").normalized(QString::NormalizationForm_D)).size(),
            big);
  // A second run keeps the game as it is.
  EXPECT_EQ(sync({psx})->reportLines().value(0), "[PSX] Added: [0] Deleted: [0] Errors: [0]");
}

}  // namespace

// A later run against what the catalogue holds, case by case: what is
// compared is each file's name (in any letters), never its size or time.
// Each case starts from the same folder and catalogue, offline (where a
// known file is passed over at once) and online (where its game is looked
// at), and ends with the counts, the log's file lines and the rows.
TEST_F(SyncTest, ALaterRunFollowsTheFolderCaseByCase) {
  const QString nes = roms(1);
  const QByteArray image = inesImage(1, 1, 0, 0, "same");  // every file's content at the start
  const QString nfc = QString::fromUtf8("Pok\xC3\xA9mon.nes");    // é as one code point
  const QString nfd = QString::fromUtf8("Poke\xCC\x81mon.nes");   // e and a combining acute
  const QStringList start = {"Contra.nes", "Gradius.nes", nfc, "Zelda.nes", "Zelda.fds", "Mario.nes"};
  // game|file|size of every row of the platform, in name order.
  const auto rows = [] {
    QStringList out;
    const auto t = MainDB->query(
        "SELECT g.name, f.name, f.size FROM games f JOIN games_7z g ON g.id = f.id_z7 WHERE f.platform = 1 "
        "ORDER BY g.name, f.name");
    for (int r = 0; r < t->rowCount(); ++r) out << t->text(r, 0) + "|" + t->text(r, 1) + "|" + t->text(r, 2);
    return out;
  };
  const QString size = QString::number(image.size());
  struct Case {
    const char* what;
    std::function<void()> change;
    int added, deleted;
    QStringList gone;   // rows that go, as game|file
    QStringList added_;  // rows that come
    QStringList lines;  // file lines of the log
  };
  const Case cases[] = {
      {"unchanged", [] {}, 0, 0, {}, {}, {}},
      {"size changed", [&] { writeBytes(nes + "Gradius.nes", inesImage(2, 1, 0, 0, "bigger")); }, 0, 0, {}, {}, {}},
      {"time changed",
       [&] {
         QFile f(nes + "Contra.nes");
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-400), QFileDevice::FileModificationTime));
       },
       0, 0, {}, {}, {}},
      {"renamed",
       [&] { ASSERT_TRUE(QFile::rename(nes + "Contra.nes", nes + "Contra (J).nes")); },
       1, 1, {"Contra|Contra.nes|" + size}, {"Contra (J)|Contra (J).nes|" + size},
       {"[NES] Added: Contra (J).nes", "[NES] Deleted: Contra.nes"}},
      {"removed", [&] { ASSERT_TRUE(QFile::remove(nes + "Mario.nes")); }, 0, 1, {"Mario|Mario.nes|" + size}, {},
       {"[NES] Deleted: Mario.nes"}},
      {"added", [&] { writeBytes(nes + "Metroid.nes", image); }, 1, 0, {}, {"Metroid|Metroid.nes|" + size},
       {"[NES] Added: Metroid.nes"}},
      {"one of a game's two files removed", [&] { ASSERT_TRUE(QFile::remove(nes + "Zelda.fds")); }, 0, 1,
       {"Zelda|Zelda.fds|" + size}, {}, {"[NES] Deleted: Zelda.fds"}},
      {"every file of a game removed",
       [&] {
         ASSERT_TRUE(QFile::remove(nes + "Zelda.fds"));
         ASSERT_TRUE(QFile::remove(nes + "Zelda.nes"));
       },
       0, 2, {"Zelda|Zelda.fds|" + size, "Zelda|Zelda.nes|" + size}, {},
       {"[NES] Deleted: Zelda.fds", "[NES] Deleted: Zelda.nes"}},
      // The bytes of a name are its name: the decomposed form is another.
      {"composed name written decomposed", [&] { ASSERT_TRUE(QFile::rename(nes + nfc, nes + nfd)); }, 1, 1,
       {nfc.chopped(4) + "|" + nfc + "|" + size}, {nfd.chopped(4) + "|" + nfd + "|" + size},
       {"[NES] Added: " + nfd, "[NES] Deleted: " + nfc}},
      // The same file in other letters: its row takes the new spelling
      // (the game keeps its name, which its art folder is named after).
      {"other letter case", [&] { ASSERT_TRUE(QFile::rename(nes + "Gradius.nes", nes + "GRADIUS.NES")); }, 0, 0,
       {"Gradius|Gradius.nes|" + size}, {"Gradius|GRADIUS.NES|" + size}, {}},
      {"other letter case, one of a game's files removed",
       [&] {
         ASSERT_TRUE(QFile::rename(nes + "Zelda.nes", nes + "zelda.NES"));
         ASSERT_TRUE(QFile::remove(nes + "Zelda.fds"));
       },
       0, 1, {"Zelda|Zelda.fds|" + size, "Zelda|Zelda.nes|" + size}, {"Zelda|zelda.NES|" + size},
       {"[NES] Deleted: Zelda.fds"}},
  };
  const QRegularExpression fileLine(R"(\[NES\] (Added|Deleted): [^\[].*$)");
  for (const bool online : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (online ? ", online" : ", offline"));
      HeartBeat.Online = online;
      MainDB->exec("DELETE FROM games");
      MainDB->exec("DELETE FROM games_7z");
      QDir(nes).removeRecursively();
      for (const QString& name : start) writeBytes(nes + name, image);
      sync({1});
      const QStringList before = rows();
      ASSERT_EQ(before.size(), start.size());
      c.change();
      auto run = sync({1});
      EXPECT_EQ(run->reportLines().value(0),
                QStringLiteral("[NES] Added: [%1] Deleted: [%2] Errors: [0]").arg(c.added).arg(c.deleted));
      QStringList want = before;
      for (const QString& g : c.gone) EXPECT_TRUE(want.removeOne(g)) << g.toStdString();
      want += c.added_;
      want.sort();
      QStringList got = rows();
      got.sort();
      EXPECT_EQ(got, want);
      QStringList lines;
      for (const QString& l : sink.all().split(QLatin1Char('\n')))
        if (const auto m = fileLine.match(l); m.hasMatch()) lines << m.captured(0);
      EXPECT_EQ(lines, c.lines);
    }
  }
}

// A new folder's games get their ids in the order of their names' bytes,
// names alike in their first 16 bytes or more, or shorter, included.
TEST_F(SyncTest, NewGamesAreNumberedInTheOrderOfTheirNamesBytes) {
  HeartBeat.Online = false;
  const QString nes = roms(1);
  const QStringList order = {
      "ABCDEFGH.nes",                   // 12 bytes
      "ABCDEFGHIJKLMNO.nes",            // 19: differs from the next at byte 15
      "ABCDEFGHIJKLMNOP",               // a folder: exactly 16 bytes
      "ABCDEFGHIJKLMNOPQ.nes",          // the same 16, then more
      "Super Mario Bros. (J).nes",      // alike in their first 18 bytes
      "Super Mario Bros. 2.nes",
      "Super Mario Bros. 3 (E).nes",
      "Super Mario Bros. 3.nes",
      "Super Mario Bros.nes",
      "a.nes",
      "b",
  };
  for (const QString& name : order) {
    if (name == "ABCDEFGHIJKLMNOP")
      writeBytes(nes + name + "/Disk.fds", "disk");
    else
      writeBytes(nes + name, inesImage(1, 1, 0, 0));
  }
  sync({1});
  QStringList games;
  const auto t = MainDB->query("SELECT name FROM games_7z WHERE platform = 1 ORDER BY id");
  for (int r = 0; r < t->rowCount(); ++r) games << t->text(r, 0);
  QStringList want;
  for (const QString& name : order) want << (name.endsWith(".nes") ? name.chopped(4) : name);
  EXPECT_EQ(games, want);
}

// The names a later run loads fill more than one of the blocks it keeps
// them in: every one of them is still known, and one that goes is removed.
TEST_F(SyncTest, ALaterRunKnowsEveryNameOfALargeCatalogue) {
  HeartBeat.Online = false;
  const QString nes = roms(1);
  QStringList names;
  // About 2,000 names of 20 to 120 characters: some 140,000 characters of
  // game and file names.
  for (int i = 0; i < 2000; ++i)
    names << QStringLiteral("Game %1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(10 + (i * 37) % 100, QLatin1Char('x')) +
                 QStringLiteral(".nes");
  names << QStringLiteral("Ёж %1.nes").arg(QString(200, QLatin1Char('y')));  // not ASCII, between them
  for (const QString& name : names) writeBytes(nes + name, inesImage(1, 1, 0, 0));
  EXPECT_EQ(sync({1})->reportLines().value(0), QStringLiteral("[NES] Added: [%1] Deleted: [0] Errors: [0]").arg(names.size()));
  const QString before = dump();
  EXPECT_EQ(sync({1})->reportLines().value(0), "[NES] Added: [0] Deleted: [0] Errors: [0]");
  EXPECT_EQ(dump(), before);
  for (const int gone : {1999, 1000, 0}) ASSERT_TRUE(QFile::remove(nes + names.at(gone)));
  EXPECT_EQ(sync({1})->reportLines().value(0), "[NES] Added: [0] Deleted: [3] Errors: [0]");
  for (const int gone : {1999, 1000, 0}) {
    EXPECT_TRUE(sink.all().contains("[NES] Deleted: " + names.at(gone))) << gone;
    EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name = ?", {names.at(gone)}), 0) << gone;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 1"), names.size() - 3);
}

// Names that differ only in letter case are one name to the catalogue. Two
// such files give one row and, on every run, a note naming the file left
// out (the one spelled as recorded is kept, else the first); the note is no
// error, so a run over an unchanged folder reports none. A file renamed on
// disk to other letters keeps its row, which takes the new spelling with
// the user's marks, so the program finds the file under its new name.
TEST_F(SyncTest, NamesThatDifferInLetterCaseOnly) {
  const QString nes = roms(1);
  const QByteArray image = inesImage(1, 1, 0, 0, "case");
  writeBytes(nes + QStringLiteral("Дюна.nes"), image);
  writeBytes(nes + QStringLiteral("ДЮНА.nes"), inesImage(1, 1, 0, 0, "other"));
  writeBytes(nes + QStringLiteral("Контра.nes"), image);
  writeBytes(nes + QStringLiteral("Zelda/Zelda (U).nes"), image);
  writeBytes(nes + QStringLiteral("Zelda/a.nes"), image);
  writeBytes(nes + QStringLiteral("Zelda/A.nes"), image);
  const auto files = [] {
    QStringList out;
    const auto t = MainDB->query(QStringLiteral("SELECT name FROM games WHERE platform = 1 ORDER BY name"));
    for (int r = 0; r < t->rowCount(); ++r) out << t->text(r, 0);
    return out;
  };
  // The log lines of the notes and of the errors, without their time.
  const auto linesWith = [&](const QString& part) {
    QStringList out;
    for (QString l : sink.lines.filter(part))
      out << l.remove(QRegularExpression(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] )")));
    return out;
  };
  const QStringList notes{"[NES] Note: Дюна.nes: left out: \"ДЮНА.nes\" has the same name in other letters, and the "
                          "catalogue does not tell names apart by letter case",
                          "[NES] Note: a.nes: left out: \"A.nes\" has the same name in other letters, and the "
                          "catalogue does not tell names apart by letter case"};

  auto run = sync({1});
  EXPECT_EQ(run->reportLines().value(0), QStringLiteral("[NES] Added: [3] Deleted: [0] Errors: [0]"));
  EXPECT_EQ(files(), (QStringList{"A.nes", "Zelda (U).nes", "ДЮНА.nes", "Контра.nes"}));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE platform = 1")), 3);
  EXPECT_EQ(linesWith(QStringLiteral("left out")), notes) << sink.all().toStdString();
  EXPECT_EQ(linesWith(QStringLiteral("ERROR")), QStringList()) << sink.all().toStdString();

  // A later run over the same folder: the recorded spellings stay, the
  // others are named again, and the run counts no error.
  const QString before = dump();
  run = sync({1});
  EXPECT_EQ(run->reportLines().value(0), QStringLiteral("[NES] Added: [0] Deleted: [0] Errors: [0]"));
  EXPECT_EQ(linesWith(QStringLiteral("left out")), notes) << sink.all().toStdString();
  EXPECT_EQ(linesWith(QStringLiteral("ERROR")), QStringList()) << sink.all().toStdString();
  EXPECT_EQ(dump(), before);

  // Renamed to other letters on disk, with the user's marks on the file.
  MainDB->exec(QStringLiteral("UPDATE games SET fav = 1, rate = 4, runs = 3 WHERE name = 'Контра.nes'"));
  MainDB->exec(QStringLiteral("UPDATE games_7z SET rate = 5 WHERE name = 'Контра'"));
  const qint64 fileId = count(QStringLiteral("SELECT id FROM games WHERE name = 'Контра.nes'"));
  const qint64 gameId = count(QStringLiteral("SELECT id FROM games_7z WHERE name = 'Контра'"));
  ASSERT_TRUE(QFile::rename(nes + QStringLiteral("Контра.nes"), nes + QStringLiteral("кОНТРА.nes")));
  ASSERT_TRUE(QFile::rename(nes + QStringLiteral("Zelda/Zelda (U).nes"), nes + QStringLiteral("Zelda/ZELDA (u).nes")));
  // The recorded one of the twins goes: the other is recorded in its place.
  ASSERT_TRUE(QFile::remove(nes + QStringLiteral("ДЮНА.nes")));
  for (const bool online : {false, true}) {
    SCOPED_TRACE(online ? "online" : "offline");
    HeartBeat.Online = online;
    run = sync({1});
    EXPECT_EQ(files(), (QStringList{"A.nes", "ZELDA (u).nes", "Дюна.nes", "кОНТРА.nes"}));
    EXPECT_EQ(text(QStringLiteral("SELECT id || '|' || id_z7 || '|' || fav || '|' || rate || '|' || runs FROM games "
                                  "WHERE name = 'кОНТРА.nes'")),
              QStringLiteral("%1|%2|1|4|3").arg(fileId).arg(gameId));
    EXPECT_EQ(count(QStringLiteral("SELECT rate FROM games_7z WHERE id = ?"), {gameId}), 5);
    EXPECT_EQ(linesWith(QStringLiteral("left out")), notes.mid(1));  // a.nes
  }
  // The start finds the file under its new spelling.
  GameFile g;
  g.id = QString::number(gameId);
  g.name = QStringLiteral("кОНТРА.nes");
  g.platform = 1;
  g.single = true;
  EXPECT_EQ(ExtractRom(g, TempDir(), false), nes + QStringLiteral("кОНТРА.nes"));
  // So does it a file of a game folder renamed to other letters.
  ASSERT_TRUE(QFile::rename(nes + QStringLiteral("Zelda"), nes + QStringLiteral("ZELDA")));
  run = sync({1});
  EXPECT_EQ(run->reportLines().value(0), QStringLiteral("[NES] Added: [0] Deleted: [0] Errors: [0]"));
  EXPECT_EQ(files(), (QStringList{"A.nes", "ZELDA (u).nes", "Дюна.nes", "кОНТРА.nes"}));
  GameFile z;
  z.id = text(QStringLiteral("SELECT id FROM games_7z WHERE name = 'Zelda'"));
  z.name = QStringLiteral("ZELDA (u).nes");
  z.platform = 1;
  EXPECT_EQ(ExtractRom(z, TempDir(), false), nes + QStringLiteral("ZELDA/ZELDA (u).nes"));
}
