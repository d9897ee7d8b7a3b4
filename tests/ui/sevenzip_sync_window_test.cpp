// A NES pack in a solid 7z archive synchronised from the database page of
// the real main window: the archive is read from its own headers, each
// member gets its header text, and the member whose CRC (kept in the
// archive's header) has a rominfo row gets that row's text.
#include <QCheckBox>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <sys/stat.h>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/app_folders.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "core/sevenzip_reader.h"
#include "support/catalogue_rows.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "ui/main_form.h"
#include "ui/program_session.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

QByteArray ines(int prg, int chr, int mapper, const char* tag) {
  return InesImage(prg, chr, static_cast<quint8>(mapper << 4), 0, tag);
}

QString crcText(const QByteArray& d) {
  return QString::number(quint32(crc32_z(0, reinterpret_cast<const Bytef*>(d.constData()), size_t(d.size()))), 16)
      .toUpper();
}

class SevenZipSyncWindowTest : public ProgramSession {
 protected:
  QString logText() { return named<QPlainTextEdit>("mmoLog")->toPlainText(); }
  QString infoOf(const QString& file) {
    return MainDB->query(QStringLiteral("SELECT info FROM games WHERE name = ? AND [7z] = 1"), {file})->text(0, 0);
  }
};

TEST_F(SevenZipSyncWindowTest, APackIsListedFromItsHeadersWithTheCrcsTheyHold) {
  const QString pack = m_app->path() + QStringLiteral("ROMs/NES/Pack.7z");
  const QByteArray b = ines(1, 1, 0, "b");
  make7z(pack, {{"A (U).nes", ines(2, 1, 1, "a")}, {"B (E).nes", b}, {"C (J).nes", ines(4, 0, 4, "c")}}, {"-ms=on"});
  SevenZipReader reader;
  ASSERT_TRUE(reader.open(pack));  // the program's own reader takes it

  TMainForm& f = start();
  MainDB->exec(QStringLiteral("INSERT INTO rominfo(platform,crc,info) VALUES(1,?,'9|99|99')"), {crcText(b)});
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsScarData")));
  auto* nes = named<QCheckBox>("chkSysNES");
  ASSERT_TRUE(nes->isEnabled());
  if (!nes->isChecked()) QTest::mouseClick(nes, Qt::LeftButton, {}, QPoint(6, nes->height() / 2));
  ASSERT_TRUE(nes->isChecked());
  answerNextMessageBox(QMessageBox::Yes);
  click("btnSync");
  ASSERT_TRUE(waitUntil([&] { return logText().contains(QStringLiteral("Synchronization completed")); }, 20000))
      << logText().toStdString();
  EXPECT_TRUE(logText().contains(QStringLiteral("[NES] Added: [1] Deleted: [0] Errors: [0]"))) << logText().toStdString();
  click("btnStop");

  EXPECT_EQ(infoOf(QStringLiteral("A (U).nes")), QStringLiteral("1|32|8"));
  EXPECT_EQ(infoOf(QStringLiteral("B (E).nes")), QStringLiteral("9|99|99"));  // by the header's CRC
  EXPECT_EQ(infoOf(QStringLiteral("C (J).nes")), QStringLiteral("4|64|0"));

  // The game shows its three files on the main page.
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsMain")));
  ASSERT_TRUE(chooseComboText(named<QComboBox>("cbbPlatform"), PlatformName(1)));
  auto* games = named<QTableView>("lvGames");
  ASSERT_EQ(games->model()->rowCount(), 1);
  EXPECT_EQ(games->model()->index(0, 0).data().toString(), QStringLiteral("Pack"));
  clickRow(games, 0);
  auto* files = named<QTableView>("lvFiles");
  ASSERT_EQ(files->model()->rowCount(), 3);
  QStringList names;
  for (int r = 0; r < 3; ++r) names << files->model()->index(r, 0).data().toString();
  names.sort();
  EXPECT_EQ(names, QStringList({"A (U).nes", "B (E).nes", "C (J).nes"}));
}

// Archives 7zz makes with another method, a filter or a password become
// games from their headers; what cannot be a game (headers behind a
// password, a set of volumes, folders alone) is counted and named on the
// log with its reason.
TEST_F(SevenZipSyncWindowTest, ArchivesOfEveryKindAreGamesOrNamedErrors) {
  const QString nes = m_app->path() + QStringLiteral("ROMs/NES/");
  make7z(nes + "Deflate64.7z", {{"Deflate64 (U).nes", ines(2, 1, 1, "d")}}, {"-m0=Deflate64"});
  make7z(nes + "Arm64.7z", {{"Arm64 (U).nes", ines(2, 1, 1, "a")}}, {"-mf=ARM64", "-m0=LZMA2"});
  make7z(nes + "Locked.7z", {{"Locked (U).nes", ines(2, 1, 1, "l")}}, {"-pSecret", "-mhe=off"});
  make7z(nes + "Sealed.7z", {{"Sealed (U).nes", ines(2, 1, 1, "s")}}, {"-pX", "-mhe=on"});
  make7z(nes + "Split.7z", {{"Split (U).nes", randomBytes(50000)}}, {"-v20k", "-mx=0"});
  // Folders alone: 7zz packs an empty folder as it is.
  ASSERT_TRUE(QDir().mkpath(m_app->path() + "work/Hollow/Sub"));
  QProcess p;
  p.setWorkingDirectory(m_app->path() + "work");
  p.start(ArchiveToolPath(), {"a", "-t7z", "-y", "-bso0", "-bsp0", "--", nes + "Hollow.7z", "Hollow"});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0);

  TMainForm& f = start();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsScarData")));
  auto* box = named<QCheckBox>("chkSysNES");
  if (!box->isChecked()) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  ASSERT_TRUE(box->isChecked());
  answerNextMessageBox(QMessageBox::Yes);
  click("btnSync");
  ASSERT_TRUE(waitUntil([&] { return logText().contains(QStringLiteral("Synchronization completed")); }, 20000))
      << logText().toStdString();
  const QString log = logText();
  EXPECT_TRUE(log.contains(QStringLiteral("[NES] Added: [3] Deleted: [0] Errors: [3]"))) << log.toStdString();
  EXPECT_TRUE(log.contains(
      QStringLiteral("Archive \"Sealed.7z\": its list of files is encrypted, and the program has no password for it")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral(
      "Archive \"Split.7z.001\" is split into volumes, which is not supported: join them into one archive")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Archive \"Hollow.7z\" holds no files, only folders"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("codec"))) << log.toStdString();
  click("btnStop");

  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsMain")));
  ASSERT_TRUE(chooseComboText(named<QComboBox>("cbbPlatform"), PlatformName(1)));
  auto* games = named<QTableView>("lvGames");
  QStringList names;
  for (int r = 0; r < games->model()->rowCount(); ++r) names << games->model()->index(r, 0).data().toString();
  names.sort();
  EXPECT_EQ(names, QStringList({"Arm64", "Deflate64", "Locked"}));
  // The encrypted one lists its file, with its size from the headers.
  int locked = -1;
  for (int r = 0; r < games->model()->rowCount(); ++r)
    if (games->model()->index(r, 0).data().toString() == QStringLiteral("Locked")) locked = r;
  ASSERT_GE(locked, 0);
  clickRow(games, locked);
  auto* files = named<QTableView>("lvFiles");
  ASSERT_EQ(files->model()->rowCount(), 1);
  EXPECT_EQ(files->model()->index(0, 0).data().toString(), QStringLiteral("Locked (U).nes"));
}

// In the Russian interface the log panel tells what a sync met in Russian:
// a named pipe where a game was expected, two members of one archive whose
// names differ in letter case alone (one kept, the other named in a note)
// and an empty file named as an archive. Of the run's lines only the names
// of files and the routine names in front of an error stay as they are.
TEST_F(SevenZipSyncWindowTest, TheRunsLinesAreInTheUsersLanguage) {
  const QString nes = m_app->path() + QStringLiteral("ROMs/NES/");
  make7z(nes + "Twins.7z", {{"a.nes", ines(2, 1, 1, "lower")}, {"A.nes", ines(2, 1, 1, "upper")}});
  ASSERT_EQ(mkfifo(QFile::encodeName(nes + "Pipe.nes").constData(), 0644), 0);
  writeFile(nes + "Zero.7z", QByteArray());
  m_app->writeFile(QStringLiteral("LANG/Russian.ini"), readSourceFile(QStringLiteral("data/LANG/Russian.ini")));
  settings([](IniFile& ini) { ini.WriteString(QStringLiteral("settings"), QStringLiteral("CurLang"), QStringLiteral("Russian.ini")); });

  TMainForm& f = start();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsScarData")));
  auto* box = named<QCheckBox>("chkSysNES");
  if (!box->isChecked()) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  ASSERT_TRUE(box->isChecked());
  answerNextMessageBox(QMessageBox::Yes);
  click("btnSync");
  ASSERT_TRUE(waitUntil([&] { return logText().contains(QStringLiteral("Синхронизация завершена")); }, 20000))
      << logText().toStdString();
  click("btnStop");
  const QString log = logText();
  EXPECT_TRUE(log.contains(QStringLiteral("[NES] Добавлено: [1] Удалено: [0] Ошибок: [2]"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Pipe.nes: не является обычным файлом"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("(Zero) не архив (пустой файл)"))) << log.toStdString();
  static const QRegularExpression kTwinNote(QStringLiteral(
      "\\[NES\\] Примечание: Twins\\.7z/(a|A)\\.nes: пропущен: у \"(a|A)\\.nes\" то же имя в другом регистре букв"));
  EXPECT_TRUE(log.contains(kTwinNote)) << log.toStdString();
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games WHERE lower(name) = 'a.nes'")).toLongLong(), 1);
  // Two English words in a row, in the run's lines.
  static const QRegularExpression kEnglish(QStringLiteral(R"((^|\s)[a-z]{2,} [a-z]{2,}(\s|$|[:,.]))"));
  const QStringList lines = log.split(QLatin1Char('\n')).filter(QStringLiteral("[NES]"));
  ASSERT_GE(lines.size(), 4) << log.toStdString();
  for (const QString& line : lines) EXPECT_FALSE(line.contains(kEnglish)) << line.toStdString();
}

// Members whose names disguise what they are or leave the folder, synced
// twice from the database page: each run names and counts every one of
// them, and the main page shows only the sound member beside them.
TEST_F(SevenZipSyncWindowTest, DisguisedMemberNamesAreCountedOnEveryRunAndNeverShown) {
  const QString nes = m_app->path() + QStringLiteral("ROMs/NES/");
  const QString override = QStringLiteral("evil") + QChar(0x202E) + QStringLiteral("sen.exe");
  make7z(nes + "Override.7z", {{override, ines(2, 1, 1, "o")}});
  make7z(nes + "Mixed.7z", {{"Mixed (U).nes", ines(2, 1, 1, "m")}, {QStringLiteral("ga\nme.nes"), ines(2, 1, 1, "g")}});
  writeFile(nes + "Parent.7z", packed7z({{"a.nes", ines(2, 1, 1, "p")}}, {{"a.nes", "../evil.nes"}}));

  TMainForm& f = start();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsScarData")));
  auto* box = named<QCheckBox>("chkSysNES");
  if (!box->isChecked()) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  ASSERT_TRUE(box->isChecked());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    answerNextMessageBox(QMessageBox::Yes);
    click("btnSync");
    // The log starts empty for each run; a run's report tells the two apart.
    const QString report = QStringLiteral("[NES] Added: [%1] Deleted: [0] Errors: [3]").arg(round == 1 ? 1 : 0);
    ASSERT_TRUE(waitUntil(
        [&] { return logText().contains(report) && logText().contains(QStringLiteral("Synchronization completed")); },
        20000))
        << logText().toStdString();
    click("btnStop");
    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral("(Override) unsafe member name refused (the name holds invisible or control "
                                       "characters): evil<U+202E>sen.exe")),
              1)
        << log.toStdString();
    EXPECT_FALSE(log.contains(QChar(0x202E)));
  }

  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsMain")));
  ASSERT_TRUE(chooseComboText(named<QComboBox>("cbbPlatform"), PlatformName(1)));
  auto* games = named<QTableView>("lvGames");
  ASSERT_EQ(games->model()->rowCount(), 1);
  EXPECT_EQ(games->model()->index(0, 0).data().toString(), QStringLiteral("Mixed"));
  clickRow(games, 0);
  auto* files = named<QTableView>("lvFiles");
  ASSERT_EQ(files->model()->rowCount(), 1);
  EXPECT_EQ(files->model()->index(0, 0).data().toString(), QStringLiteral("Mixed (U).nes"));
}

// Synchronised again from the database page, an unchanged folder of loose
// files, archives and a folder game changes no row: the empty texts the
// first run wrote stay as they were, neither turned into NULL nor back.
TEST_F(SevenZipSyncWindowTest, ASecondSyncOfAnUnchangedFolderChangesNoRow) {
  const QString nes = m_app->path() + QStringLiteral("ROMs/NES/");
  writeFile(nes + "Loose (U).nes", ines(2, 1, 1, "loose"));
  writeFile(nes + QStringLiteral("Контра (R).nes"), ines(2, 1, 2, "contra"));
  make7z(nes + "Packed.7z", {{"Packed (U).nes", ines(2, 1, 1, "p1")}, {"Packed (E).nes", ines(2, 1, 1, "p2")}});
  make7z(nes + "Single.7z", {{"Single (U).nes", ines(2, 1, 1, "single")}});
  writeFile(nes + "Folder/Folder (U).nes", ines(2, 1, 1, "folder"));

  TMainForm& f = start();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsScarData")));
  auto* box = named<QCheckBox>("chkSysNES");
  if (!box->isChecked()) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  ASSERT_TRUE(box->isChecked());
  QStringList runs[2];
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    answerNextMessageBox(QMessageBox::Yes);
    click("btnSync");
    const QString report = QStringLiteral("[NES] Added: [%1] Deleted: [0] Errors: [0]").arg(round == 0 ? 5 : 0);
    ASSERT_TRUE(waitUntil(
        [&] { return logText().contains(report) && logText().contains(QStringLiteral("Synchronization completed")); },
        20000))
        << logText().toStdString();
    click("btnStop");
    runs[round] = CatalogueRows();
  }
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z")).toInt(), 5);
  EXPECT_EQ(runs[1], runs[0]);
}

}  // namespace
