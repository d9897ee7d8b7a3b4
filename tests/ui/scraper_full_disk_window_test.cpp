// The database page's "Receive" with covers and screenshots while IMAGES
// is on a disk that has room for a few pictures only: in the running
// program, by the user's clicks. The pictures that arrived are whole, the
// rest are not there at all (no cut file under a final name, no temporary
// file), only the games whose cover arrived get the cover mark, the
// headline does not say the data were received and the log names the full
// disk.
#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>
#include <gtest/gtest.h>

#include "core/archive.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/server_urls.h"
#include "support/https_fixture.h"
#include "support/small_disk.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "ui/main_form.h"
#include "ui/program_session.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

const char* kArtSmallDiskEnv = "KV_ART_SMALL_DISK";
constexpr int kGames = 10;

// A JPEG of noise, some 40 KB.
QByteArray noisePicture() {
  QImage image(160, 160, QImage::Format_RGB32);
  QRandomGenerator rng(11);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, rng.generate() | 0xff000000u);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 95);
  return bytes;
}

QString gameName(int i) { return QStringLiteral("Game %1").arg(i); }

// The server and the CA the program trusts are the parent's: the child
// inherits KV_EXTRA_CA and reaches the parent's server on loopback.
class ScraperFullDiskWindowTest : public ProgramSession {};

}  // namespace

// The child's part, with IMAGES on the small disk.
TEST_F(ScraperFullDiskWindowTest, SmallDiskChildReceivesArt) {
  const QString dir = qEnvironmentVariable(kArtSmallDiskEnv);
  if (dir.isEmpty()) GTEST_SKIP() << "started by the full-disk test only";
  setAppDir(dir);
  AllowHttpTransfers();
  const QByteArray picture = readFile(dir + QStringLiteral("served.jpg"));
  ASSERT_FALSE(picture.isEmpty());
  start();
  page("tsScarData");
  tick(named<QCheckBox>("chkSysNES"));
  for (const char* option : {"chkPoster", "chkScreen"})
    if (!named<QCheckBox>(option)->isChecked()) tick(named<QCheckBox>(option));
  answerNextMessageBox(QMessageBox::Yes);
  click("btnGetInfo");
  auto* log = named<QPlainTextEdit>("mmoLog");
  ASSERT_TRUE(waitUntil([&] { return log->toPlainText().contains(QStringLiteral("REPORT:")); }, 120000))
      << log->toPlainText().toStdString();
  const QString images = dir + QStringLiteral("IMAGES/BASE/NES/");
  int covers = 0;
  for (int i = 1; i <= kGames; ++i) {
    const QString cover = images + gameName(i) + QStringLiteral("/POS.jpg");
    const bool here = QFileInfo::exists(cover);
    if (here) EXPECT_EQ(readFile(cover), picture) << i;
    const QString shot = images + gameName(i) + QStringLiteral("/0.jpg");
    if (QFileInfo::exists(shot)) EXPECT_EQ(readFile(shot), picture) << i;
    EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT pos FROM games_7z WHERE id = ?"), {i}).toInt(), here ? 1 : 0) << i;
    covers += here;
  }
  EXPECT_LT(covers, kGames);
  QDirIterator it(dir + QStringLiteral("IMAGES"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) EXPECT_FALSE(it.next().contains(QLatin1String(".kvnew-"))) << it.filePath().toStdString();
  EXPECT_NE(named<QLabel>("lblInfo")->text(), QStringLiteral("Data received"));
  EXPECT_TRUE(log->toPlainText().contains(NoSpaceText())) << log->toPlainText().toStdString();
}

TEST_F(ScraperFullDiskWindowTest, ArtOnAFullDiskIsNotCountedAsReceived) {
  ScopedTestCa ca;
  HttpsFixture m_server;
  const QString root = m_app->path();
  const QByteArray picture = noisePicture();
  writeFile(root + QStringLiteral("served.jpg"), picture);
  {
    IniFile ini(settingsFile());
    const QString s = QStringLiteral("settings");
    ini.WriteBool(s, QStringLiteral("chkNoOnline"), false);
    ini.WriteString(s, ServiceUrlKey(WebService::Maker), m_server.baseUrl());
    ini.UpdateFile();
  }
  m_server.addFile(QStringLiteral("update/update.php"), "1.60");
  Database db(root + QStringLiteral("DB/GAMES.DB"));
  db.exec(QStringLiteral("ATTACH ? AS local"), {root + QStringLiteral("DB/LOCAL.DB")});
  for (int i = 1; i <= kGames; ++i) {
    db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(?,?,1,100,1)"), {i, gameName(i)});
    db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(?,?,?,1,'',100,1)"),
            {i, i, gameName(i) + QStringLiteral(".nes")});
    writeFile(root + QStringLiteral("ROMs/NES/") + gameName(i) + QStringLiteral(".7z"), "x");
    db.exec(QStringLiteral("INSERT INTO local.gamesdb(name,platform,year,publisher,genre,players,rate,folder,pos,scr,posb,mus) "
                           "VALUES(?,1,'1990','Maker','Action','1',3.5,?,'US','1','0','0')"),
            {gameName(i), QStringLiteral("g%1").arg(i)});
    m_server.addFile(QStringLiteral("img/base/NES/g%1/US.jpg").arg(i), picture);
    m_server.addFile(QStringLiteral("img/base/NES/g%1/0.jpg").arg(i), picture);
  }
  // Room for about three of the twenty pictures.
  writeFile(root + QStringLiteral("IMAGES/filler.bin"), QByteArray(400 * 1024, 'f'));
  const SmallDiskRun run = RunOnSmallDisk(QStringLiteral("ScraperFullDiskWindowTest.SmallDiskChildReceivesArt"),
                                          kArtSmallDiskEnv, root, root + QStringLiteral("IMAGES"), 512);
  if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
  EXPECT_TRUE(run.passed()) << run.output.toStdString();
}
