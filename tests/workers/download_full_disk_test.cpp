// Downloads onto a full disk, one road per case: the scraper's covers and
// screenshots into a full IMAGES, its music packs unpacked into a full
// MUSIC, the self-update's archive and an emulator's BIOS pack into a full
// TEMP. Each runs on a small tmpfs against the HTTPS fixture (and aria2c):
// nothing cut stays under a final name or as a leftover, a row is marked
// only for what arrived, the reason is the full disk in the user's words,
// and once room is made the next run fetches what was missing.
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <memory>

#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/server_urls.h"
#include "support/https_fixture.h"
#include "support/small_disk.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/add_emulator.h"
#include "workers/check_new_ver.h"
#include "workers/scraper.h"
#include "workers/sync_test_support.h"

using namespace kv;
using namespace kv::test;

namespace {

const char* kSmallDiskEnv = "KV_DOWNLOAD_SMALL_DISK";
constexpr int kGames = 10;
// Fills the small disk but for a little room; removed to make room.
const QString kFiller = QStringLiteral("filler.bin");

// A JPEG of noise, some 40 KB: a few fit beside the filler, not ten.
QByteArray noisePicture() {
  QImage image(160, 160, QImage::Format_RGB32);
  QRandomGenerator rng(7);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, rng.generate() | 0xff000000u);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 95);
  return bytes;
}

QString gameName(int i) { return QStringLiteral("Game %1").arg(i); }

// Every name under folder that the program gives a file it has not finished.
QStringList leftovers(const QString& folder) {
  QStringList out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString name = QFileInfo(it.next()).fileName();
    if (name.contains(QLatin1String(".kvnew-")) || name.contains(QLatin1String(".part-")) ||
        name.endsWith(QLatin1String(".aria2")))
      out << it.filePath();
  }
  return out;
}

QString logText(const QString& app, const char* name) {
  return QString::fromUtf8(readFile(app + QStringLiteral("LOG/") + QLatin1String(name) + QStringLiteral(".log")));
}

// The child's side: the app folder made by the parent, with one folder on
// the small disk; its own server, settings and sink.
class FullDiskChild {
 public:
  explicit FullDiskChild(const QString& app) : m_app(app) {
    setAppDir(QDir::cleanPath(app));
    setFeedbackSink(&sink);
    AllowHttpTransfers();
    ProxyOn = false;
    ApplyProxySettings({});
    InitHttpPool();
    AbortFlag = false;
    OnlineMode = true;
    delete MainDB;
    MainDB = OpenMainDB(app);
    settings = std::make_unique<IniFile>(app + QStringLiteral("CFG/Default.ini"));
    SettingsIni = settings.get();
    SettingsIni->WriteString(QStringLiteral("settings"), ServiceUrlKey(WebService::Maker), server.baseUrl());
    server.addFile(QStringLiteral("update/update.php"), "1.60");
  }
  ~FullDiskChild() {
    QThreadPool::globalInstance()->waitForDone();
    SettingsIni = nullptr;
    delete MainDB;
    MainDB = nullptr;
    setFeedbackSink(nullptr);
  }
  std::shared_ptr<ScrapeRun> scrape(bool art) {
    ScraperOptions o;
    o.checkedPlatforms = {art ? 1 : 7};
    o.bord = 0;
    o.pauseBetweenSources = false;
    // Covers too with music: the step then walks every row (the server has
    // no covers for the music games: a refusal marks and counts nothing).
    o.fill.bPos = true;
    o.fill.bScr = art;
    o.fill.bMus = !art;
    sink.infoTitles.clear();
    auto run = StartScraper(o);
    EXPECT_TRUE(waitUntil([&] { return run->done(); }, 120000));
    return run;
  }
  int flag(int game, const char* column) const {
    return static_cast<int>(
        MainDB->query(QStringLiteral("SELECT %1 FROM games_7z WHERE id = ?").arg(QLatin1String(column)), {game})
            ->integer(0, 0));
  }

  QString m_app;
  RecordingSink sink;
  ScopedTestCa ca;
  HttpsFixture server;
  std::unique_ptr<IniFile> settings;
};

// Covers and screenshots with IMAGES full, then with room.
void artChild(const QString& app) {
  FullDiskChild c(app);
  const QByteArray picture = noisePicture();
  for (int i = 0; i < kGames; ++i) {
    c.server.addFile(QStringLiteral("img/base/NES/g%1/US.jpg").arg(i), picture);
    c.server.addFile(QStringLiteral("img/base/NES/g%1/0.jpg").arg(i), picture);
  }
  const QString images = app + QStringLiteral("IMAGES/");
  for (const bool room : {false, true}) {
    SCOPED_TRACE(room ? "with room" : "full");
    if (room) ASSERT_TRUE(QFile::remove(images + kFiller));
    const auto run = c.scrape(true);
    int covers = 0;
    for (int i = 1; i <= kGames; ++i) {
      const QString folder = images + QStringLiteral("BASE/NES/") + gameName(i) + QLatin1Char('/');
      const bool cover = QFileInfo::exists(folder + QStringLiteral("POS.jpg"));
      // Whatever stands under a final name is the whole picture, and the
      // row's mark follows the cover that arrived.
      if (cover) EXPECT_EQ(readFile(folder + QStringLiteral("POS.jpg")), picture) << i;
      if (QFileInfo::exists(folder + QStringLiteral("0.jpg")))
        EXPECT_EQ(readFile(folder + QStringLiteral("0.jpg")), picture) << i;
      EXPECT_EQ(c.flag(i, "pos"), cover ? 1 : 0) << i;
      covers += cover;
    }
    EXPECT_TRUE(leftovers(images).isEmpty()) << leftovers(images).join('\n').toStdString();
    ASSERT_FALSE(c.sink.infoTitles.isEmpty());
    if (!room) {
      EXPECT_LT(covers, kGames);
      EXPECT_TRUE(logText(app, "sync").contains(NoSpaceText())) << logText(app, "sync").toStdString();
      EXPECT_NE(c.sink.infoTitles.last(), QStringLiteral("Data received"));
      EXPECT_FALSE(run->reportLines().join('\n').contains(QLatin1String("Errors: [0]")));
    } else {
      EXPECT_EQ(covers, kGames);
      EXPECT_EQ(c.sink.infoTitles.last(), QStringLiteral("Data received"));
    }
  }
}

// Music packs unpacked into a full MUSIC, then with room.
void musicChild(const QString& app) {
  FullDiskChild c(app);
  const QByteArray tune = randomBytes(60 * 1024);
  const QString pack = app + QStringLiteral("pack.7z");
  make7z(pack, {{QStringLiteral("Top/track.spc"), tune}});
  for (int i = 0; i < kGames; ++i) c.server.addFile(QStringLiteral("music/SS/g%1.7z").arg(i), readFile(pack));
  const QString music = app + QStringLiteral("MUSIC/");
  for (const bool room : {false, true}) {
    SCOPED_TRACE(room ? "with room" : "full");
    if (room) ASSERT_TRUE(QFile::remove(music + kFiller));
    c.scrape(false);
    int arrived = 0;
    for (int i = 1; i <= kGames; ++i) {
      const QString folder = music + QStringLiteral("SS/") + gameName(i);
      const bool here = QFileInfo(folder).isDir();
      if (here) EXPECT_EQ(readFile(folder + QStringLiteral("/track.spc")), tune) << i;
      EXPECT_EQ(c.flag(i, "mus"), here ? 1 : 0) << i;
      arrived += here;
    }
    EXPECT_TRUE(leftovers(music).isEmpty()) << leftovers(music).join('\n').toStdString();
    // No archive waits in TEMP for an unpack that failed.
    EXPECT_TRUE(QDir(app + QStringLiteral("TEMP")).entryList({QStringLiteral("*.7z")}, QDir::Files).isEmpty());
    if (!room) {
      EXPECT_LT(arrived, kGames);
      EXPECT_TRUE(logText(app, "sync").contains(NoSpaceText())) << logText(app, "sync").toStdString();
      EXPECT_NE(c.sink.infoTitles.last(), QStringLiteral("Data received"));
    } else {
      EXPECT_EQ(arrived, kGames);
    }
  }
}

// The self-update's archive into a full TEMP.
void updateChild(const QString& app) {
  FullDiskChild c(app);
  c.server.addFile(QStringLiteral("update/update_en.php"), "1.61%fixes%e7%d9");
  c.server.addFile(QStringLiteral("update/update1.61.7z"), randomBytes(600 * 1024));
  const QString exe = app + QStringLiteral("Kestrelvault.64");
  CheckNewVerOptions o;
  o.serverUrl = c.server.baseUrl();
  o.languageText = QStringLiteral("en-US");
  o.appDir = app;
  o.executable = exe;
  CheckNewVerView v;
  int started = 0;
  v.startProgram = [&](const QString&, const QStringList&) { return ++started > 0; };
  v.exitProgram = [] {};
  TCheckNewVer check(o, v);
  EXPECT_EQ(check.Execute(), CheckNewVerResult::UpdateFailed);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(readFile(exe), "old program");
  const QString errors = logText(app, "error");
  EXPECT_TRUE(errors.contains(QStringLiteral("UPDATE ERROR: ") + NoSpaceText()) ||
              errors.contains(LangStr(1168, QStringLiteral("the update was not downloaded: %S%"))
                                  .replace(QLatin1String("%S%"), NoSpaceText())))
      << errors.toStdString();
  EXPECT_TRUE(c.sink.logLines.join('\n').contains(NoSpaceText())) << c.sink.logLines.join('\n').toStdString();
  // TEMP holds the filler (and the trust bundle the downloads made) only.
  EXPECT_EQ(WithoutTrustBundle(QDir(app + QStringLiteral("TEMP")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
            QStringList{kFiller});
}

// An emulator's BIOS pack into a full TEMP.
void biosChild(const QString& app) {
  FullDiskChild c(app);
  const QString pack = app + QStringLiteral("bios.7z");
  make7z(pack, {{QStringLiteral("gba_bios.bin"), randomBytes(600 * 1024)}});
  c.server.addFile(QStringLiteral("bios/gba.7z"), readFile(pack));
  AddEmulatorOptions o;
  o.th_btn = QStringLiteral("btnEmuBIOS");
  o.platform = 4;
  o.installedHasItems = true;
  o.installedSelected = QStringLiteral("vba");
  TAddEmulator job(o, {});
  job.Execute();
  EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("EMU/GBA/vba/bios")));
  const QString said = QStringLiteral("BIOS for \"vba\" not received: ") + NoSpaceText();
  EXPECT_TRUE(c.sink.statusTexts.contains(said)) << c.sink.statusTexts.join('\n').toStdString();
  // One line in the error log for the failure, with the reason in words.
  const QStringList lines = logText(app, "error").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.first().contains(said)) << lines.first().toStdString();
  EXPECT_EQ(WithoutTrustBundle(QDir(app + QStringLiteral("TEMP")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
            QStringList{kFiller});
}

TEST(DownloadFullDiskTest, SmallDiskChild) {
  const QString value = qEnvironmentVariable(kSmallDiskEnv);
  if (value.isEmpty()) GTEST_SKIP() << "started by the small-disk test only";
  const QString road = value.section(QLatin1Char('|'), 0, 0);
  const QString app = value.section(QLatin1Char('|'), 1);
  if (road == QLatin1String("art")) artChild(app);
  else if (road == QLatin1String("music")) musicChild(app);
  else if (road == QLatin1String("update")) updateChild(app);
  else if (road == QLatin1String("bios")) biosChild(app);
  else FAIL() << road.toStdString();
}

TEST(DownloadFullDiskTest, EveryDownloadRoadOnAFullDisk) {
  const struct {
    const char* road;
    const char* folder;  // the one on the small disk
    int sizeKb;
    int fillerKb;  // what the filler leaves: sizeKb - fillerKb
  } cases[] = {
      {"art", "IMAGES", 1280, 1180},
      {"music", "MUSIC", 1280, 1150},
      {"update", "TEMP", 1024, 600},
      {"bios", "TEMP", 1024, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    TempAppDir app;
    app.openMainDB();
    for (int i = 1; i <= kGames; ++i) {
      const int platform = QLatin1String(c.road) == QLatin1String("music") ? 7 : 1;
      MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,[7z]) VALUES(?,?,?,1)"), {i, gameName(i), platform});
      MainDB->exec(QStringLiteral("INSERT INTO games(id_z7,name,platform,[7z]) VALUES(?,?,?,1)"),
                   {i, gameName(i) + QStringLiteral(".bin"), platform});
      MainDB->exec(QStringLiteral("INSERT INTO gamesdb(name,platform,year,publisher,genre,players,rate,folder,pos,scr,posb,mus) "
                                  "VALUES(?,?,'1990','Maker','Action','1',3.5,?,'US','1','0','1')"),
                   {gameName(i), platform, QStringLiteral("g%1").arg(i - 1)});
    }
    MainDB->exec(QStringLiteral("INSERT INTO emuls(name, platform) VALUES('e7', -1)"));
    MainDB->exec(QStringLiteral("INSERT INTO local.gamesdb(name, platform) VALUES('d9', 0)"));
    delete MainDB;
    MainDB = nullptr;
    app.writeFile(QStringLiteral("Kestrelvault.64"), "old program");
    app.writeFile(QStringLiteral("EMU/GBA/vba/vba"), "x");
    const QString folder = app.path() + QLatin1String(c.folder);
    app.writeFile(QLatin1String(c.folder) + QLatin1Char('/') + kFiller, QByteArray(c.fillerKb * 1024, 'f'));
    const SmallDiskRun run =
        RunOnSmallDisk(QStringLiteral("DownloadFullDiskTest.SmallDiskChild"), kSmallDiskEnv,
                       QLatin1String(c.road) + QLatin1Char('|') + app.path(), folder, c.sizeKb);
    if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
  }
}

}  // namespace
