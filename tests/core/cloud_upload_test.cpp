// The shared online catalogue against a real MariaDB server on loopback and
// the art upload form on the HTTPS fixture: bound values both ways, the
// look-up by normalised name, insert or fill of empty fields, the region
// lists of covers, a refused log-in reported once without the password.
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/cloud_catalog.h"
#include "core/cloud_upload.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/server_urls.h"
#include "support/https_fixture.h"
#include "support/mariadb_fixture.h"
#include "support/ports.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "support/upload_php.h"

using namespace kv;
using namespace kv::test;

namespace {

void writeJpeg(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage img(32, 24, QImage::Format_RGB32);
  img.fill(Qt::darkGreen);
  ASSERT_TRUE(img.save(path, "JPG"));
}

class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.isRunning()) << db.error().toStdString();
    setFeedbackSink(&sink);
    AllowHttpTransfers();
    ProxyOn = false;
    ApplyProxySettings({});
    app.openMainDB();
    settings = std::make_unique<IniFile>(app.path() + QStringLiteral("CFG/Default.ini"));
    SettingsIni = settings.get();
    SettingsIni->WriteString(QStringLiteral("settings"), ServiceUrlKey(WebService::Maker), server.baseUrl());
    MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,irate,rate) VALUES(7,'Contra',1,4.5,3)"));
  }
  void TearDown() override {
    SettingsIni = nullptr;
    setFeedbackSink(nullptr);
  }
  CloudContribution contribution(const QString& name) {
    CloudContribution c;
    c.name = name;
    c.date = QStringLiteral("1988");
    c.publisher = QStringLiteral("Konami");
    c.genre = QStringLiteral("Action");
    c.players = QStringLiteral("1-2");
    c.platformId = 1;
    c.platformCode = QStringLiteral("NES");
    c.artFolder = app.path() + QStringLiteral("IMAGES/BASE/NES/") + name + QLatin1Char('/');
    c.region = QStringLiteral("EU");
    c.hasItem = true;
    c.gameId = 7;
    return c;
  }
  // What the uploads logged as their failures, for a failing check's message.
  std::string failures() const { return sink.errorWindows.join(QLatin1Char('\n')).toStdString(); }
  CloudOutcome upload(const CloudContribution& c) {
    CloudUploader u(c, [this](const QString& s) { statuses << s; });
    return u.UploadCloud(db.params());
  }

  MariaDbServer db;
  TempAppDir app;
  RecordingSink sink;
  ScopedTestCa ca;
  UploadPhp form;
  HttpsFixture server{QStringLiteral("127.0.0.1"), form.routes()};
  std::unique_ptr<IniFile> settings;
  QStringList statuses;
};

}  // namespace

// A publisher with a backslash, quotes and Cyrillic goes in as a bound value
// and comes back byte for byte; so does a name that reads as SQL.
TEST_F(CloudTest, ValuesAreBoundAndRoundTripByteForByte) {
  CloudContribution c = contribution(QStringLiteral("Contra' OR 1=1 --"));
  c.publisher = QStringLiteral("Ko\\na'mi \"Компания\" %_");
  ASSERT_EQ(upload(c), CloudOutcome::Added) << failures();
  const QStringList hex = db.rows(QStringLiteral("SELECT HEX(name), HEX(publisher), rate FROM cloud.gamesdb"));
  ASSERT_EQ(hex.size(), 1);
  const QStringList cols = hex.first().split(QLatin1Char('\t'));
  EXPECT_EQ(cols.value(0).toLatin1(), QStringLiteral("Contra' OR 1=1 --").toUtf8().toHex().toUpper());
  EXPECT_EQ(cols.value(1).toLatin1(), c.publisher.toUtf8().toHex().toUpper());
  EXPECT_EQ(cols.value(2), QStringLiteral("4.50"));  // the internet rating
  // Read back through the program's own connection too.
  CloudConnection conn;
  conn.open(db.params());
  const auto rows = conn.platformRows(1);
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.first().publisher, c.publisher);
}

// Typed names that normalise alike find the same stored row; a stored
// leading "The" is not found by the name typed without it.
TEST_F(CloudTest, LookupByNormalisedName) {
  ASSERT_TRUE(db.sql(QStringLiteral("INSERT INTO cloud.gamesdb(name,platform,year,publisher,genre,players,rate,cover,coverb,screen) VALUES"
                                    "('Zelda: A Link',1,'1987','Nintendo','RPG','1',4,'US','US','3'),"
                                    "('The Adventure',1,'',NULL,NULL,NULL,0,NULL,NULL,'0');")));
  CloudConnection conn;
  conn.open(db.params());
  struct Case {
    const char* typed;
    const char* found;  // nullptr: no row
  } cases[] = {{"Zelda: A Link", "Zelda: A Link"},
               {"zelda - a link", "Zelda: A Link"},
               {"ZELDA. A LINK", "Zelda: A Link"},
               {"The Adventure", "The Adventure"},
               {"Adventure", nullptr}};
  for (const auto& k : cases) {
    const auto row = conn.findByKey(1, CloudLookupKey(QString::fromUtf8(k.typed)));
    if (!k.found) {
      EXPECT_FALSE(row.has_value()) << k.typed;
    } else {
      ASSERT_TRUE(row.has_value()) << k.typed;
      EXPECT_EQ(row->name, QString::fromUtf8(k.found)) << k.typed;
    }
  }
  // Another platform is another catalogue.
  EXPECT_FALSE(conn.findByKey(2, CloudLookupKey(QStringLiteral("zelda - a link"))).has_value());
}

// Insert: no POS.jpg gives cover NULL; the back cover and the screenshots
// go up as forms and are recorded.
TEST_F(CloudTest, InsertUploadsWhatExists) {
  const CloudContribution c = contribution(QStringLiteral("Contra"));
  writeJpeg(c.artFolder + QStringLiteral("POS_BACK.jpg"));
  writeJpeg(c.artFolder + QStringLiteral("0.jpg"));
  writeJpeg(c.artFolder + QStringLiteral("1.jpg"));
  ASSERT_EQ(upload(c), CloudOutcome::Added) << failures();
  EXPECT_EQ(db.rows(QStringLiteral("SELECT IFNULL(cover,'NULL'), coverb, screen, players FROM cloud.gamesdb")),
            QStringList{QStringLiteral("NULL\tEU\t2\t1-2")});
  const auto recs = form.records();
  ASSERT_EQ(recs.size(), 3u);
  for (const auto& r : recs) {
    EXPECT_TRUE(r.good) << r.fileName.toStdString();
    EXPECT_EQ(r.name, QStringLiteral("Contra"));
    EXPECT_EQ(r.platform, QStringLiteral("NES"));
  }
  EXPECT_EQ(recs[0].reg, QStringLiteral("EU"));
  EXPECT_EQ(recs[0].back, QStringLiteral("_BACK"));
  EXPECT_EQ(recs[1].reg, QStringLiteral("SCR"));
  EXPECT_EQ(recs[2].fileName, QStringLiteral("1.jpg"));
  EXPECT_TRUE(statuses.contains(QStringLiteral("Information added")));
}

// An existing row: only empty fields are filled; the cover region list
// grows by the new region only.
TEST_F(CloudTest, UpdateFillsEmptyFieldsAndAddsTheRegion) {
  ASSERT_TRUE(db.sql(QStringLiteral("INSERT INTO cloud.gamesdb(name,platform,year,publisher,genre,players,rate,cover,coverb,screen) "
                                    "VALUES('Contra',1,'1987','',NULL,'1',0,'US',NULL,'0');")));
  CloudContribution c = contribution(QStringLiteral("Contra"));
  writeJpeg(c.artFolder + QStringLiteral("POS.jpg"));
  ASSERT_EQ(upload(c), CloudOutcome::Updated) << failures();
  EXPECT_EQ(db.rows(QStringLiteral("SELECT year,publisher,genre,players,rate,cover,IFNULL(coverb,'NULL'),screen FROM cloud.gamesdb")),
            QStringList{QStringLiteral("1987\tKonami\tAction\t1\t4.50\tUS,EU\tNULL\t0")});
  ASSERT_EQ(form.records().size(), 1u);

  // The same region again: nothing is sent for the cover, the row is full.
  c.region = QStringLiteral("US");
  statuses.clear();
  EXPECT_EQ(upload(c), CloudOutcome::AlreadyFilled) << failures();
  EXPECT_EQ(form.records().size(), 1u);
  EXPECT_TRUE(statuses.contains(QStringLiteral("Record is already filled")));
}

// Missing required fields: the warning, no connection.
TEST_F(CloudTest, MissingFieldsWarn) {
  CloudContribution c = contribution(QStringLiteral("Contra"));
  c.genre.clear();
  EXPECT_EQ(upload(c), CloudOutcome::MissingFields);
  ASSERT_EQ(sink.messages.size(), 1);
  EXPECT_TRUE(sink.messages.first().contains(QStringLiteral("must be filled")));
}

// A refused log-in and a server that is down: the user reads the program's
// sentence; the error log names the routine, the host and the server's
// words, never the password.
TEST_F(CloudTest, RefusedLoginIsLoggedWithoutThePassword) {
  CloudParams wrong = db.params();
  wrong.password = QStringLiteral("Wr0ng-Secret-123");
  const ClosedLoopbackPort closed;
  CloudParams down = db.params();
  down.port = closed.port();
  down.password = QStringLiteral("Wr0ng-Secret-456");
  for (const CloudParams& p : {wrong, down}) {
    sink.errorWindows.clear();
    CloudUploader u(contribution(QStringLiteral("Contra")), {});
    EXPECT_EQ(u.UploadCloud(p), CloudOutcome::Failed);
    ASSERT_EQ(sink.errorWindows.size(), 1);
    EXPECT_EQ(sink.errorWindows.first(), QStringLiteral("The record was not sent to the shared catalogue"));
    const QStringList logged = QString::fromUtf8(readFile(app.path() + QStringLiteral("LOG/error.log"))).split('\n');
    EXPECT_TRUE(logged.filter(QStringLiteral("UploadCloud: The record was not sent to the shared catalogue "
                                             "(cannot connect to the shared catalogue at 127.0.0.1:%1")
                                  .arg(p.port))
                    .size() == 1)
        << logged.join('\n').toStdString();
  }
  for (const QString& f : QDir(app.path() + QStringLiteral("LOG")).entryList(QDir::Files)) {
    const QByteArray log = readFile(app.path() + QStringLiteral("LOG/") + f);
    EXPECT_FALSE(log.contains("Wr0ng-Secret")) << f.toStdString();
  }
}

// The connection parameters come from the settings, with the shipped file's
// values as defaults.
TEST_F(CloudTest, ParamsFromSettingsOverShippedDefaults) {
  IniFile shipped(app.path() + QStringLiteral("CFG/cloud.ini"));
  shipped.WriteString(QStringLiteral("cloud"), QStringLiteral("CloudDatabase"), QStringLiteral("cloud"));
  shipped.WriteString(QStringLiteral("cloud"), QStringLiteral("CloudUser"), QStringLiteral("shippeduser"));
  shipped.WriteString(QStringLiteral("cloud"), QStringLiteral("CloudServer"), QStringLiteral("db.example:3307"));
  shipped.UpdateFile();
  SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("CloudUser"), QStringLiteral("mine"));
  const CloudParams p = CloudParamsFromSettings();
  EXPECT_EQ(p.database, QStringLiteral("cloud"));
  EXPECT_EQ(p.user, QStringLiteral("mine"));
  EXPECT_EQ(p.host, QStringLiteral("db.example"));
  EXPECT_EQ(p.port, 3307);
}

// The record goes before the pictures: a record the server refuses (a
// publisher too long for its column) sends no picture, for a new row and
// for the fill of a stored one; an accepted record is followed by its
// pictures.
TEST_F(CloudTest, ARefusedRecordSendsNoPictures) {
  CloudContribution c = contribution(QStringLiteral("Contra"));
  writeJpeg(c.artFolder + QStringLiteral("POS.jpg"));
  writeJpeg(c.artFolder + QStringLiteral("POS_BACK.jpg"));
  writeJpeg(c.artFolder + QStringLiteral("0.jpg"));
  c.publisher = QString(300, QLatin1Char('K'));
  EXPECT_EQ(upload(c), CloudOutcome::Failed);
  EXPECT_TRUE(db.rows(QStringLiteral("SELECT name FROM cloud.gamesdb")).isEmpty());
  EXPECT_TRUE(form.records().empty());
  EXPECT_EQ(server.count(QStringLiteral("/upload.php")), 0);
  ASSERT_EQ(sink.errorWindows.size(), 1);
  EXPECT_EQ(sink.errorWindows.first(), QStringLiteral("The record was not sent to the shared catalogue"));

  ASSERT_TRUE(db.sql(QStringLiteral("INSERT INTO cloud.gamesdb(name,platform,year,publisher,genre,players,rate,cover,coverb,screen) "
                                    "VALUES('Contra',1,'1987','',NULL,'1',0,NULL,NULL,'0');")));
  EXPECT_EQ(upload(c), CloudOutcome::Failed);
  EXPECT_TRUE(form.records().empty());
  EXPECT_EQ(db.rows(QStringLiteral("SELECT publisher, IFNULL(cover,'NULL'), screen FROM cloud.gamesdb")),
            QStringList{QStringLiteral("\tNULL\t0")});

  c.publisher = QStringLiteral("Konami");
  EXPECT_EQ(upload(c), CloudOutcome::Updated) << failures();
  EXPECT_EQ(form.records().size(), 3u);
  EXPECT_EQ(db.rows(QStringLiteral("SELECT publisher, cover, coverb, screen FROM cloud.gamesdb")),
            QStringList{QStringLiteral("Konami\tEU\tEU\t1")});
}
