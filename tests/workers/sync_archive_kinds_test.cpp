// Archives of the kinds 7zz writes beyond plain LZMA/LZMA2 (other methods,
// filters, a password), split into volumes, or holding folders only: what
// the synchroniser records of each, what it reports, and how such a game
// starts. Every archive is made by the real 7zz at test time.
#include <algorithm>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "core/app_folders.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/lang.h"
#include "core/outside_names.h"
#include "core/roms_path.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/extract_rom.h"
#include "workers/sync.h"
#include "workers/sync_test_support.h"

using namespace kv;
using namespace kv::test;

namespace {

QString crcText(const QByteArray& d) {
  return QString::number(quint32(crc32_z(0, reinterpret_cast<const Bytef*>(d.constData()), size_t(d.size()))), 16)
      .toUpper();
}

// Packs the folders (relative paths, created empty) with 7zz.
void makeFolderArchive(const QString& archive, const QStringList& folders) {
  QTemporaryDir work;
  QStringList tops;
  for (const QString& f : folders) {
    ASSERT_TRUE(QDir().mkpath(work.path() + QLatin1Char('/') + f));
    const QString top = f.section(QLatin1Char('/'), 0, 0);
    if (!tops.contains(top)) tops << top;
  }
  QDir().mkpath(QFileInfo(archive).path());
  QProcess p;
  p.setWorkingDirectory(work.path());
  p.start(ArchiveToolPath(), QStringList{"a", "-t7z", "-y", "-bso0", "-bsp0", "--", archive} + tops);
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Keeps every line the run writes to the log, and the error windows.
class AllLines final : public FeedbackSink {
 public:
  QStringList logLines, errorWindows;
  bool running = false;
  bool longTaskRunning() const override { return running; }
  void showErrorWindow(const QString& t) override { errorWindows << t; }
  void addLogLine(const QString& line, bool) override { logLines << line; }
  void setInfoTitle(const QString&) override {}
  int messageBox(const QString&, const QString&, int, bool) override { return IDYES; }
  void setStatusText(const QString&) override {}
  void setDbVersionCaption(const QString&) override {}
  void setBar(int, int, int) override {}
  void showControls(bool back) override { running = !back; }
  void requestClose() override {}
};

class SyncArchiveKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    app.openMainDB();
    HeartBeat.Online = false;
    AbortFlag = false;
  }
  void TearDown() override {
    setFeedbackSink(nullptr);
    AbortFlag = false;
  }
  std::shared_ptr<SyncRun> sync(int platform) {
    sink.logLines.clear();
    SyncOptions o;
    o.checkedPlatforms = {platform};
    auto run = StartSync(o);
    EXPECT_TRUE(waitUntil([&] { return run->done(); }, 120000));
    return run;
  }
  QString log() const { return sink.logLines.join(QLatin1Char('\n')); }
  static qint64 count(const QString& sql, const SqlParams& p = {}) { return MainDB->scalar(sql, p).toLongLong(); }

  TempAppDir app;
  AllLines sink;
};

QByteArray nesRom(const char* tag) { return InesImage(2, 1, 0x10, 0, tag); }  // "2|32|8", mapper 1

// Archives that libarchive cannot unpack but whose headers hold every
// name, size and CRC: each is one game with its files, a file whose CRC
// has a rominfo row gets that row's text, the other its header text where
// its bytes can be read; a second run changes nothing.
TEST_F(SyncArchiveKindsTest, ArchivesOfOtherMethodsFiltersOrEncryptedDataAreGames) {
  struct Case {
    const char* game;
    QStringList switches;
    QString otherInfo;  // the info of the file without a rominfo row
  };
  const Case cases[] = {
      {"Deflate64", {"-m0=Deflate64"}, "1|32|8"},
      {"Arm64", {"-mf=ARM64", "-m0=LZMA2"}, "1|32|8"},
      {"Arm64 solid", {"-mf=ARM64", "-m0=LZMA2", "-ms=on"}, "1|32|8"},
      // The bytes need the password: no header text.
      {"Locked", {"-pSecret", "-mhe=off"}, ""},
  };
  const QString nes = GetRomsPath(1);
  for (const Case& c : cases) {
    const QByteArray a = nesRom(c.game), b = nesRom(QByteArray(c.game) + " b");
    make7z(nes + c.game + ".7z", {{"A (U).nes", a}, {"B (E).nes", b}}, c.switches);
    MainDB->exec("INSERT INTO rominfo(platform,crc,info) VALUES(1,?,'9|99|99')", {crcText(a)});
  }
  // Copies enough for the archives to be listed ahead of the scan by its
  // reader threads too.
  for (int k = 0; k < 16; ++k)
    ASSERT_TRUE(QFile::copy(nes + "Deflate64.7z", nes + QStringLiteral("Copy %1.7z").arg(k)));
  auto run = sync(1);
  EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [20] Deleted: [0] Errors: [0]") << log().toStdString();
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE info = '1|32|8' AND name = 'B (E).nes'"), 3 + 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    const qint64 id = count("SELECT id FROM games_7z WHERE name = ? AND [7z] = 1 AND one = 0", {c.game});
    ASSERT_GT(id, 0);
    const auto files = MainDB->query("SELECT name,size,IFNULL(info,'') FROM games WHERE id_z7 = ? ORDER BY name", {id});
    ASSERT_EQ(files->rowCount(), 2);
    EXPECT_EQ(files->text(0, 0), "A (U).nes");
    EXPECT_EQ(files->text(0, 1).toLongLong(), nesRom(c.game).size());
    EXPECT_EQ(files->text(0, 2), "9|99|99");  // by the CRC kept in the headers
    EXPECT_EQ(files->text(1, 0), "B (E).nes");
    EXPECT_EQ(files->text(1, 2), c.otherInfo);
  }
  EXPECT_FALSE(log().contains("codec")) << log().toStdString();
  EXPECT_FALSE(log().contains("encrypted")) << log().toStdString();
  EXPECT_EQ(sync(1)->reportLines().value(0), "[NES] Added: [0] Deleted: [0] Errors: [0]") << log().toStdString();
}

// What cannot be a game is counted and named in the run's errors, once,
// with the reason in the user's language; nothing of it is recorded.
TEST_F(SyncArchiveKindsTest, WhatCannotBeAGameIsCountedAndNamed) {
  const QString nes = GetRomsPath(1);
  make7z(nes + "Fine.7z", {{"Fine (U).nes", nesRom("fine")}});
  // The list of files itself needs the password.
  make7z(nes + "Sealed.7z", {{"Sealed (U).nes", nesRom("sealed")}}, {"-pX", "-mhe=on"});
  // Three volumes of one set: neither one game nor three loose files.
  make7z(nes + "Split.7z", {{"Split (U).nes", randomBytes(50000)}}, {"-v20k", "-mx=0"});
  ASSERT_TRUE(QFileInfo::exists(nes + "Split.7z.003"));
  makeFolderArchive(nes + "Hollow.7z", {"Hollow/Sub", "Other"});

  auto run = sync(1);
  EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [1] Deleted: [0] Errors: [3]") << log().toStdString();
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games"), 1);
  const QStringList errors = sink.logLines.filter("ERROR");
  ASSERT_EQ(errors.size(), 3) << log().toStdString();
  const QString all = errors.join('\n');
  EXPECT_TRUE(all.contains("Archive \"Sealed.7z\": its list of files is encrypted, and the program has no password for it"))
      << all.toStdString();
  EXPECT_TRUE(all.contains("Archive \"Split.7z.001\" is split into volumes, which is not supported: join them into one archive"))
      << all.toStdString();
  EXPECT_TRUE(all.contains("Archive \"Hollow.7z\" holds no files, only folders")) << all.toStdString();
  EXPECT_TRUE(readFile(app.path() + "LOG/sync.log").contains("Hollow.7z"));

  // In the other language the reasons are its own.
  app.writeFile("LANG/Russian.ini", readFile(QStringLiteral(KV_SOURCE_DIR "/data/LANG/Russian.ini")));
  OpenLanguageFile(QStringLiteral("Russian.ini"));
  sync(1);
  CloseLanguageFile();
  EXPECT_TRUE(log().contains(QStringLiteral("В архиве \"Hollow.7z\" нет файлов, только папки"))) << log().toStdString();
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z"), 1);
}

// An empty file, an archive cut short and an archive with an unsafe member
// name, synchronised in Russian: each is an error line in the user's
// language, and the report counts exactly as many errors as there are lines.
TEST_F(SyncArchiveKindsTest, BrokenArchivesAndUnsafeNamesAreCountedErrorsInTheUsersLanguage) {
  const QString nes = GetRomsPath(1);
  writeFile(nes + "Zero.7z", {});
  make7z(nes + "Cut.7z", {{"Cut (U).nes", randomBytes(60000)}}, {"-mx=0"});
  writeFile(nes + "Cut.7z", readFile(nes + "Cut.7z").left(30000));
  writeFile(nes + "Unsafe.7z", packed7z({{"a.nes", nesRom("unsafe")}}, {{"a.nes", "../evil.nes"}}));
  make7z(nes + "Fine.7z", {{"Fine (U).nes", nesRom("fine")}});
  app.writeFile("LANG/Russian.ini", readFile(QStringLiteral(KV_SOURCE_DIR "/data/LANG/Russian.ini")));
  OpenLanguageFile(QStringLiteral("Russian.ini"));
  auto run = sync(1);
  CloseLanguageFile();
  const QStringList lines = log().split(QLatin1Char('\n'));
  const int errorLines = static_cast<int>(std::count_if(lines.cbegin(), lines.cend(), [](const QString& l) {
    return l.contains(QLatin1String("ERROR["));
  }));
  EXPECT_EQ(errorLines, 3) << log().toStdString();
  EXPECT_EQ(run->reportLines().value(0), QStringLiteral("[NES] Добавлено: [1] Удалено: [0] Ошибок: [%1]").arg(errorLines))
      << log().toStdString();
  for (const QString& said : {QStringLiteral("(Zero) не архив (пустой файл)"), QStringLiteral("(Cut) Архив \"Cut.7z\" повреждён"),
                              QStringLiteral("(Unsafe) небезопасное имя файла в архиве отклонено (\"..\" в пути): ../evil.nes")})
    EXPECT_TRUE(log().contains(said)) << said.toStdString() << "\n" << log().toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("Синхронизация завершена"))) << log().toStdString();
}

// An archive made on Linux may hold two members whose names differ in
// letter case alone. The catalogue tells names apart without regard to
// case, so one is recorded and the other is named in a note on every run
// (as twins of a folder are), never passed over unsaid; the note is no
// error. The recorded one stays recorded, and it is the one that starts.
TEST_F(SyncArchiveKindsTest, MembersWhoseNamesDifferInLetterCaseAloneAreNamed) {
  const QString nes = GetRomsPath(1);
  const QByteArray lower = nesRom("lower"), upper = nesRom("upper");
  make7z(nes + "Twins.7z", {{"a.nes", lower}, {"A.nes", upper}, {"b (U).nes", nesRom("b")}});
  // The same in a game of discs: two top folders in other letters.
  make7z(GetRomsPath(8) + "Discs.7z", {{"Disc/track.bin", randomBytes(100)}, {"DISC/track.bin", randomBytes(200)}});
  const auto notes = [&] { return sink.logLines.filter("left out"); };
  const auto recorded = [] {
    return MainDB->query("SELECT name FROM games WHERE platform = 1 AND name IN ('a.nes','A.nes')")->text(0, 0);
  };

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto run = sync(1);
    EXPECT_EQ(run->reportLines().value(0),
              round == 0 ? "[NES] Added: [1] Deleted: [0] Errors: [0]" : "[NES] Added: [0] Deleted: [0] Errors: [0]")
        << log().toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 1"), 2);
    ASSERT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 1 AND lower(name) = 'a.nes'"), 1);
    const QString kept = recorded();
    const QString other = kept == "a.nes" ? "A.nes" : "a.nes";
    ASSERT_EQ(notes().size(), 1) << log().toStdString();
    EXPECT_TRUE(notes().at(0).endsWith("[NES] Note: Twins.7z/" + other + ": left out: \"" + kept +
                                       "\" has the same name in other letters, and the catalogue does not tell "
                                       "names apart by letter case"))
        << notes().at(0).toStdString();
    EXPECT_EQ(sink.logLines.filter("ERROR"), QStringList()) << log().toStdString();

    // The recorded one is the one that starts.
    const QString id = QString::number(count("SELECT id FROM games_7z WHERE name = 'Twins'"));
    const QString dir = TempDir() + QStringLiteral("/start%1").arg(round);
    const QString got = ExtractRom({kept, 1, id, true, false}, dir, false);
    ASSERT_EQ(got, dir + "/" + kept) << log().toStdString();
    EXPECT_EQ(readFile(got), kept == "a.nes" ? lower : upper);
  }

  auto run = sync(8);
  EXPECT_EQ(run->reportLines().value(0), "[PSX] Added: [1] Deleted: [0] Errors: [0]") << log().toStdString();
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE platform = 8"), 1);
  ASSERT_EQ(notes().size(), 1) << log().toStdString();
  EXPECT_TRUE(notes().at(0).contains("[PSX] Note: Discs.7z/")) << notes().at(0).toStdString();
}

// A run in Russian over a folder with what the synchroniser reports (a
// named pipe where a game was expected, members in other letters, a broken
// archive): every line it writes is Russian apart from the names of files
// and the routine names in front of an error.
TEST_F(SyncArchiveKindsTest, WhatARunReportsIsInTheUsersLanguage) {
  const QString nes = GetRomsPath(1);
  ASSERT_TRUE(QDir().mkpath(nes));
  ASSERT_EQ(mkfifo(QFile::encodeName(nes + "Pipe.nes").constData(), 0644), 0);
  make7z(nes + "Twins.7z", {{"a.nes", nesRom("lower")}, {"A.nes", nesRom("upper")}});
  writeFile(nes + "Zero.7z", {});
  make7z(nes + "Fine.7z", {{"Fine (U).nes", nesRom("fine")}});
  app.writeFile("LANG/Russian.ini", readFile(QStringLiteral(KV_SOURCE_DIR "/data/LANG/Russian.ini")));
  OpenLanguageFile(QStringLiteral("Russian.ini"));
  auto run = sync(1);
  CloseLanguageFile();
  EXPECT_EQ(run->reportLines().value(0), QStringLiteral("[NES] Добавлено: [2] Удалено: [0] Ошибок: [2]")) << log().toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("Pipe.nes: не является обычным файлом"))) << log().toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("Примечание: Twins.7z/"))) << log().toStdString();
  static const QRegularExpression kEnglish(QStringLiteral(R"((^|\s)[a-z]{2,} [a-z]{2,}(\s|$|[:,.]))"));
  for (const QString& line : sink.logLines) EXPECT_FALSE(line.contains(kEnglish)) << line.toStdString();
}

// A game whose catalogue rows an older run made of a set's volumes (one
// loose file per volume) goes at the next run.
TEST_F(SyncArchiveKindsTest, AnOlderRunsGameOfVolumesGoes) {
  const QString nes = GetRomsPath(1);
  make7z(nes + "Split.7z", {{"Split (U).nes", randomBytes(50000)}}, {"-v20k", "-mx=0"});
  make7z(nes + "Fine.7z", {{"Fine (U).nes", nesRom("fine")}});
  MainDB->exec("INSERT INTO games_7z(id,name,platform,size,[7z],one) VALUES(7,'Split.7z',1,20480,0,1)");
  MainDB->exec("INSERT INTO games(id_z7,name,platform,size,[7z]) VALUES(7,'Split.7z.001',1,20480,0)");
  MainDB->exec("INSERT INTO games(id_z7,name,platform,size,[7z]) VALUES(7,'Split.7z.002',1,20480,0)");
  auto run = sync(1);
  EXPECT_EQ(run->reportLines().value(0), "[NES] Added: [1] Deleted: [2] Errors: [1]") << log().toStdString();
  EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z WHERE name = 'Split.7z'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE name LIKE 'Split.7z.%'"), 0);
}

// Such a game starts as any other: its file is unpacked by 7zz. One whose
// bytes need a password is not unpacked, and the user learns why.
TEST_F(SyncArchiveKindsTest, TheirGamesStartThroughTheArchiveTool) {
  const QString nes = GetRomsPath(1);
  const QByteArray deflate = nesRom("deflate64"), arm = nesRom("arm64"), locked = nesRom("locked");
  make7z(nes + "Deflate64.7z", {{"Deflate64 (U).nes", deflate}, {"Other.nes", nesRom("x")}}, {"-m0=Deflate64"});
  make7z(nes + "Arm64.7z", {{"Arm64 (U).nes", arm}}, {"-mf=ARM64", "-m0=LZMA2"});
  make7z(nes + "Locked.7z", {{"Locked (U).nes", locked}}, {"-pSecret", "-mhe=off"});
  sync(1);
  const auto idOf = [](const char* game) {
    return QString::number(count("SELECT id FROM games_7z WHERE name = ?", {QString::fromLatin1(game)}));
  };
  const QString dir = TempDir();
  QString got = ExtractRom({"Deflate64 (U).nes", 1, idOf("Deflate64"), true, false}, dir, false);
  ASSERT_EQ(got, dir + "/Deflate64 (U).nes") << log().toStdString();
  EXPECT_EQ(readFile(got), deflate);
  EXPECT_FALSE(QFileInfo::exists(dir + "/Other.nes"));
  got = ExtractRom({"Arm64 (U).nes", 1, idOf("Arm64"), true, false}, dir, false);
  ASSERT_EQ(got, dir + "/Arm64 (U).nes") << log().toStdString();
  EXPECT_EQ(readFile(got), arm);

  sink.errorWindows.clear();
  sink.logLines.clear();
  got = ExtractRom({"Locked (U).nes", 1, idOf("Locked"), true, false}, dir, false);
  EXPECT_EQ(got, QString());
  EXPECT_FALSE(QFileInfo::exists(dir + "/Locked (U).nes"));
  const QString said = sink.errorWindows.join('\n') + log();
  EXPECT_TRUE(said.contains("Archive \"Locked.7z\" is protected by a password, which the program does not have"))
      << said.toStdString();
  // Nothing is left half made in the folder.
  EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".kv-").size(), 0);

  // The whole archive unpacked (the extract-to-folder command's way).
  const QString out = app.path() + "OUT";
  ASSERT_TRUE(DecompressArchive(nes + "Deflate64.7z", out));
  EXPECT_EQ(readFile(out + "/Deflate64 (U).nes"), deflate);
  EXPECT_EQ(readFile(out + "/Other.nes"), nesRom("x"));
}

}  // namespace

namespace {

// Every row of the game and file tables, each value quoted as SQLite quotes
// it: NULL and '' read differently.
QStringList catalogueDump() {
  QStringList rows;
  for (const char* table : {"games_7z", "games"}) {
    const auto columns = MainDB->query(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(QLatin1String(table)));
    QStringList quoted;
    for (int c = 0; c < columns->rowCount(); ++c) quoted << QStringLiteral("quote([%1])").arg(columns->text(c, 0));
    const auto all = MainDB->query(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                                       .arg(quoted.join(QStringLiteral("||'|'||")), QLatin1String(table)));
    for (int r = 0; r < all->rowCount(); ++r) rows << QLatin1String(table) + QLatin1Char(':') + all->text(r, 0);
  }
  return rows;
}

}  // namespace

// What a run finds in each kind of entry is what it reports, and a second
// run over the unchanged folder changes no row, not even an empty text to
// NULL.
TEST_F(SyncArchiveKindsTest, EachFindingIsReportedForWhatItIsAndASecondRunChangesNoRow) {
  struct Case {
    const char* what;
    int platform;
    std::function<void(const QString& roms)> make;
    QString reportLine;  // the first line of the report
    QString error;       // the error line's reason, when one is expected
  };
  const Case cases[] = {
      {"an empty archive", 1,
       [](const QString& roms) {
         make7z(roms + "Blank.7z", {{"Gone.nes", nesRom("gone")}});
         remove7zMember(roms + "Blank.7z", "Gone.nes");
       },
       "[NES] Added: [0] Deleted: [0] Errors: [1]", "Archive \"Blank.7z\" is empty"},
      {"an archive of folders alone", 1,
       [](const QString& roms) { makeFolderArchive(roms + "Hollow.7z", {"Hollow/Sub"}); },
       "[NES] Added: [0] Deleted: [0] Errors: [1]", "Archive \"Hollow.7z\" holds no files, only folders"},
      {"loose files, archives and a folder game", 1,
       [](const QString& roms) {
         writeFile(roms + "Loose (U).nes", nesRom("loose"));
         writeFile(roms + "Headless.nes", QByteArray("no header"));
         make7z(roms + "Packed.7z", {{"Packed (U).nes", nesRom("p1")}, {"Packed (E).nes", nesRom("p2")}});
         make7z(roms + "Single.7z", {{"Single (U).nes", nesRom("single")}});
         writeFile(roms + "Folder/Folder (U).nes", nesRom("folder"));
       },
       "[NES] Added: [5] Deleted: [0] Errors: [0]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainDB->exec("DELETE FROM games");
    MainDB->exec("DELETE FROM games_7z");
    const QString roms = GetRomsPath(c.platform);
    QDir(roms).removeRecursively();
    QDir().mkpath(roms);
    c.make(roms);
    auto first = sync(c.platform);
    EXPECT_EQ(first->reportLines().value(0), c.reportLine) << log().toStdString();
    const QStringList errors = sink.logLines.filter("ERROR");
    if (c.error.isEmpty()) {
      EXPECT_TRUE(errors.isEmpty()) << log().toStdString();
    } else {
      ASSERT_EQ(errors.size(), 1) << log().toStdString();
      EXPECT_TRUE(errors.value(0).endsWith(c.error)) << errors.value(0).toStdString();
    }
    const QStringList before = catalogueDump();
    sync(c.platform);
    EXPECT_EQ(catalogueDump(), before);
  }
}

// Members whose names disguise what they are (a right-to-left override,
// direction marks, an isolate, control characters, a path longer than the
// program takes) and members that would leave the folder: each is refused
// on every run, as an error line of its own and an error of the count, and
// none is recorded, so nothing shows, starts or moves under its name. The
// sound member beside one of them is a game file as usual, and a file of
// the ROM folder whose own name disguises itself is refused the same way.
TEST_F(SyncArchiveKindsTest, MembersWithDisguisedOrUnsafeNamesAreRefusedOnEveryRun) {
  const QString nes = GetRomsPath(1);
  QString longPath;
  while (longPath.size() < 1300) longPath += QString(199, QLatin1Char('d')) + QLatin1Char('/');
  longPath += QString(1535 - longPath.size() - 4, QLatin1Char('g')) + QStringLiteral(".nes");
  ASSERT_EQ(longPath.size(), 1535);
  struct Case {
    const char* archive;
    QString member;
    bool onDisk;  // made from a file of that name; else renamed in the archive
  };
  const Case cases[] = {
      {"Override", QStringLiteral("evil") + QChar(0x202E) + QStringLiteral("sen.exe"), true},
      {"Marks", QStringLiteral("ga") + QChar(0x200F) + QChar(0xFEFF) + QStringLiteral("me.nes"), true},
      {"Isolate", QStringLiteral("game") + QChar(0x2066) + QStringLiteral(".nes"), true},
      {"Control", QStringLiteral("ga") + QChar(0x0001) + QStringLiteral("me.nes"), true},
      {"LineFeed", QStringLiteral("game\n[NES] Added: x.nes"), true},
      {"Long", longPath, true},
      {"Parent", QStringLiteral("../evil.nes"), false},
      {"Absolute", QStringLiteral("/tmp/evil.nes"), false},
  };
  for (const Case& c : cases) {
    if (c.onDisk)
      make7z(nes + c.archive + ".7z", {{c.member, nesRom(c.archive)}});
    else
      writeFile(nes + c.archive + ".7z", packed7z({{"a.nes", nesRom(c.archive)}}, {{"a.nes", c.member}}));
  }
  // One refused member beside a sound one, and a loose file of a disguised name.
  make7z(nes + "Mixed.7z", {{"Mixed (U).nes", nesRom("mixed")}, {cases[0].member, nesRom("evil")}});
  writeFile(nes + QStringLiteral("Loose") + QChar(0x202E) + QStringLiteral("sen.nes"), nesRom("loose"));
  const int refused = static_cast<int>(std::size(cases)) + 2;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto run = sync(1);
    EXPECT_EQ(run->reportLines().value(0),
              QStringLiteral("[NES] Added: [%1] Deleted: [0] Errors: [%2]").arg(round == 0 ? 1 : 0).arg(refused))
        << log().toStdString();
    const QStringList errors = sink.logLines.filter(QStringLiteral("ERROR["));
    EXPECT_EQ(errors.size(), refused) << log().toStdString();
    EXPECT_EQ(sink.logLines.filter(QStringLiteral("unsafe member name refused")).size(), refused - 1) << log().toStdString();
    EXPECT_EQ(sink.logLines.filter(QStringLiteral("unsafe file name refused")).size(), 1) << log().toStdString();
    // The lines quote what a name hides instead of acting it out.
    EXPECT_TRUE(log().contains(QStringLiteral("(Override) unsafe member name refused (the name holds invisible or "
                                              "control characters): evil<U+202E>sen.exe")))
        << log().toStdString();
    for (const QString& line : errors)
      for (const QChar ch : line) EXPECT_FALSE(IsDisguisingChar(ch.unicode())) << line.toStdString();
    // Only the sound member is a game file.
    EXPECT_EQ(count("SELECT COUNT(*) FROM games"), 1);
    EXPECT_EQ(MainDB->scalar("SELECT name FROM games").toString(), QStringLiteral("Mixed (U).nes"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM games_7z"), 1);
  }
}
