// The archive menu's "Extract to…" batch on a real catalogue, real 7z
// archives and a real destination folder holding the user's files: the
// batch goes into the folder only when every game of it is complete, a
// failed or stopped batch leaves the folder exactly as it was (with or
// without "delete these files first"), same-name files are replaced by a
// synced rename and never written through a link, and, under strace, the
// order of the calls: the user's old files go only after the new ones are
// on the disk and renamed in.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/app_folders.h"
#include "core/catalog_db.h"
#include "core/extract_placement.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/temp_names.h"
#include "support/required_tools.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "support/traced_replacement.h"
#include "workers/archive_act.h"

using namespace kv;
using namespace kv::test;

namespace {

const char* kExtractChild = "KV_EXTRACT_TRACED_CHILD";

// Records like RecordingSink and sets the stop flag when the batch turns to
// the game named stopAt (its title on the info label); kills the process
// when it turns to the game named killAt.
class StopAtGameSink final : public FeedbackSink {
 public:
  QString stopAt, killAt;
  QStringList logLines, messages;
  bool longTaskRunning() const override { return false; }
  void showErrorWindow(const QString&) override {}
  void addLogLine(const QString& line, bool) override { logLines << line; }
  void setInfoTitle(const QString& s) override {
    if (!stopAt.isEmpty() && s.endsWith(QLatin1Char(' ') + stopAt)) AbortFlag = true;
    if (!killAt.isEmpty() && s.endsWith(QLatin1Char(' ') + killAt)) ::kill(::getpid(), SIGKILL);
  }
  int messageBox(const QString& s, const QString& t, int, bool) override {
    messages << t + QLatin1Char('|') + s;
    return IDOK;
  }
  void setStatusText(const QString&) override {}
  void setDbVersionCaption(const QString&) override {}
  void setBar(int, int, int) override {}
  void showControls(bool) override {}
  void requestClose() override {}
};

// Everything under folder, links not followed: relative path -> "dir",
// "link:" + its target, or the file's content.
QMap<QString, QString> folderState(const QString& folder, const QString& rel = {}) {
  QMap<QString, QString> out;
  const QDir dir(rel.isEmpty() ? folder : folder + '/' + rel);
  for (const QFileInfo& e : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    const QString path = rel.isEmpty() ? e.fileName() : rel + '/' + e.fileName();
    if (e.isSymLink()) {
      out.insert(path, "link:" + QFile::symLinkTarget(e.filePath()));
    } else if (e.isDir()) {
      out.insert(path, "dir");
      out.insert(folderState(folder, path));
    } else {
      out.insert(path, QString::fromUtf8(readFile(e.filePath())));
    }
  }
  return out;
}

QString describe(const QMap<QString, QString>& state) {
  QStringList lines;
  for (auto it = state.cbegin(); it != state.cend(); ++it) lines << it.key() + " = " + it.value();
  return lines.join('\n');
}

class ExtractBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    AbortFlag = false;
    app.openMainDB();
    // The user's folders lie outside the app folder, whose folders
    // "delete first" never empties.
    ASSERT_TRUE(user.isValid());
    dest = user.path() + "/out";
    outside = user.path() + "/outside";
    QDir().mkpath(dest);
  }
  void TearDown() override {
    AbortFlag = false;
    setFeedbackSink(nullptr);
  }
  ArchiveActRow addGame(const QString& name, bool archived, bool one, const QString& file) {
    MainDB->exec(QStringLiteral("INSERT INTO games_7z(name,platform,[7z],one,pos,mus,size) VALUES(?,1,?,?,1,1,1)"),
                 {name, archived ? 1 : 0, one ? 1 : 0});
    const qint64 id = MainDB->lastInsertRowId();
    MainDB->exec(QStringLiteral("INSERT INTO games(id_z7,name,platform,[7z],info) VALUES(?,?,1,?,'')"),
                 {id, file, archived ? 1 : 0});
    return {name, 1, QString::number(id), archived, one};
  }
  // A packed game of one file named after it, holding content.
  ArchiveActRow packedGame(const QString& name, const QByteArray& content) {
    make7z(roms() + name + ".7z", {{name + ".nes", content}});
    return addGame(name, true, false, name + ".nes");
  }
  // An unpacked single-file game lying in the ROM folder.
  ArchiveActRow singleGame(const QString& name, const QByteArray& content) {
    writeFile(roms() + name + ".nes", content);
    return addGame(name, false, true, name + ".nes");
  }
  int extract(const QVector<ArchiveActRow>& rows, bool deleteFirst, const TCFG& cfg = {}) {
    ArchiveActOptions o;
    o.command = static_cast<int>(ArchiveCommand::Extract);
    o.rows = rows;
    o.folder = dest;
    o.cfg = cfg;
    o.deleteFirst = deleteFirst;
    ArchiveActView view;
    view.refreshList = [] {};
    TArchiveAct act(o, view);
    return act.Execute();
  }
  // The user's folder before a batch: old files, one of a new game's name,
  // a sub-folder, and a link to a folder elsewhere.
  void fillWithUsersFiles() {
    writeFile(dest + "/old.txt", "old");
    writeFile(dest + "/Contra.nes", "old Contra");
    writeFile(dest + "/deep/sub/keep.bin", "deep");
    writeFile(outside + "/precious.txt", "precious");
    ASSERT_TRUE(QFile::link(outside, dest + "/linked"));
  }
  bool leftTempNames() const {
    for (const QString& n : QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
      if (IsProgramTempName(n)) return true;
    return false;
  }
  QString roms() const { return app.path() + QStringLiteral("ROMs/NES/"); }

  TempAppDir app;
  QTemporaryDir user;
  RecordingSink sink;
  QString dest, outside;
};

}  // namespace

// One game that cannot be extracted or copied, or a stop halfway, and the
// games before it are not put in either: the folder keeps every old file,
// with or without "delete first", and no work folder stays behind.
TEST_F(ExtractBatchTest, AFailedOrStoppedBatchLeavesTheFolderAsItWas) {
  const ArchiveActRow contra = packedGame("Contra", "new Contra");
  const ArchiveActRow kirby = packedGame("Kirby", "new Kirby");
  const ArchiveActRow damaged = addGame("Damaged", true, false, "Damaged.nes");
  {
    const QByteArray big = packed7z({{"Damaged.nes", randomBytes(20000)}});
    writeFile(roms() + "Damaged.7z", big.left(big.size() / 2));
  }
  const ArchiveActRow gone = addGame("Gone", true, false, "Gone.nes");
  const ArchiveActRow lost = addGame("Lost", false, true, "Lost.nes");  // its file is not there
  const ArchiveActRow metroid = singleGame("Metroid", "new Metroid");
  fillWithUsersFiles();
  const struct {
    const char* what;
    QVector<ArchiveActRow> rows;
    const char* stopAt;
  } cases[] = {
      {"a truncated archive", {contra, metroid, damaged}, nullptr},
      {"a missing archive", {metroid, contra, gone}, nullptr},
      {"a missing single file", {contra, lost}, nullptr},
      {"stopped at the second game", {contra, kirby, metroid}, "Kirby"},
  };
  const auto before = folderState(dest);
  for (const auto& c : cases) {
    for (const bool deleteFirst : {false, true}) {
      const std::string what = std::string(c.what) + (deleteFirst ? ", delete first" : "");
      StopAtGameSink stopper;
      stopper.stopAt = c.stopAt ? QString::fromLatin1(c.stopAt) : QString();
      setFeedbackSink(&stopper);
      AbortFlag = false;
      extract(c.rows, deleteFirst);
      setFeedbackSink(&sink);
      EXPECT_EQ(describe(folderState(dest)), describe(before)) << what;
      EXPECT_FALSE(leftTempNames()) << what;
      EXPECT_EQ(readFile(outside + "/precious.txt"), "precious") << what;
      EXPECT_TRUE(stopper.logLines.join('\n').contains("Nothing was extracted")) << what;
    }
  }
}

// "Delete first": the folder ends holding exactly the new games. Old entries
// of a new one's name give way whatever their kind (a file where the new
// letter folder goes, a link where another goes: the link itself, never
// what it points to), and an old file in a letter folder goes too.
TEST_F(ExtractBatchTest, DeleteFirstLeavesExactlyTheNewGames) {
  const ArchiveActRow contra = packedGame("Contra", "new Contra");
  const ArchiveActRow kirby = packedGame("Kirby", "new Kirby");
  const ArchiveActRow metroid = singleGame("Metroid", "new Metroid");
  fillWithUsersFiles();
  writeFile(dest + "/C/Contra.nes", "old Contra in C");
  writeFile(dest + "/C/Castlevania.nes", "old");
  writeFile(dest + "/K", "a file where a folder goes");
  ASSERT_TRUE(QFile::link(outside, dest + "/M"));
  TCFG letters;
  letters.b[3] = true;
  EXPECT_EQ(extract({contra, kirby, metroid}, true, letters), 3);
  const QMap<QString, QString> expected{{"C", "dir"},         {"C/Contra.nes", "new Contra"}, {"K", "dir"},
                                        {"K/Kirby.nes", "new Kirby"}, {"M", "dir"},               {"M/Metroid.nes", "new Metroid"}};
  EXPECT_EQ(describe(folderState(dest)), describe(expected)) << sink.logLines.join('\n').toStdString();
  EXPECT_EQ(describe(folderState(outside)), describe({{"precious.txt", "precious"}}));
  EXPECT_TRUE(sink.messages.isEmpty()) << sink.messages.join('\n').toStdString();
}

// Without "delete first" the old files stay; one of a new file's name is
// replaced, a link of that name is replaced as a link (what it points to is
// never written), and a new file that would have to replace a folder fails
// the batch before anything changes.
TEST_F(ExtractBatchTest, APlainExtractionReplacesSameNameFilesOnly) {
  const ArchiveActRow contra = packedGame("Contra", "new Contra");
  const ArchiveActRow kirby = packedGame("Kirby", "new Kirby");
  const ArchiveActRow metroid = singleGame("Metroid", "new Metroid");
  fillWithUsersFiles();
  writeFile(outside + "/Kirby.nes", "outside Kirby");
  writeFile(outside + "/Metroid.nes", "outside Metroid");
  ASSERT_TRUE(QFile::link(outside + "/Kirby.nes", dest + "/Kirby.nes"));
  ASSERT_TRUE(QFile::link(outside + "/Metroid.nes", dest + "/Metroid.nes"));
  EXPECT_EQ(extract({contra, kirby, metroid}, false), 3);
  auto expected = folderState(dest);
  expected["Contra.nes"] = "new Contra";
  expected["Kirby.nes"] = "new Kirby";
  expected["Metroid.nes"] = "new Metroid";
  EXPECT_EQ(describe(folderState(dest)), describe(expected)) << sink.logLines.join('\n').toStdString();
  EXPECT_EQ(readFile(outside + "/Kirby.nes"), "outside Kirby");
  EXPECT_EQ(readFile(outside + "/Metroid.nes"), "outside Metroid");
  EXPECT_FALSE(leftTempNames());

  // A folder of the user's where a new file goes: nothing of the batch goes in.
  QDir(dest).remove("Contra.nes");
  writeFile(dest + "/Contra.nes/mine.txt", "mine");
  writeFile(roms() + "Metroid.nes", "newer Metroid");
  const auto before = folderState(dest);
  extract({metroid, contra}, false);
  EXPECT_EQ(describe(folderState(dest)), describe(before));
  EXPECT_FALSE(leftTempNames());
  EXPECT_TRUE(sink.logLines.join('\n').contains("a folder of that name exists")) << sink.logLines.join('\n').toStdString();
}

// In the Russian interface a batch that a folder of the user's stops says
// why in Russian: no English sentence reaches the log.
TEST_F(ExtractBatchTest, AStoppedBatchSaysWhyInTheUsersLanguage) {
  const ArchiveActRow contra = packedGame("Contra", "new Contra");
  writeFile(dest + "/Contra.nes/mine.txt", "mine");
  app.writeFile("LANG/Russian.ini", readFile(QStringLiteral(KV_SOURCE_DIR "/data/LANG/Russian.ini")));
  OpenLanguageFile(QStringLiteral("Russian.ini"));
  extract({contra}, false);
  CloseLanguageFile();
  const QString log = sink.logLines.join('\n');
  EXPECT_EQ(readFile(dest + "/Contra.nes/mine.txt"), "mine");
  EXPECT_TRUE(log.contains(QStringLiteral("папка с таким именем уже есть: ") + dest + "/Contra.nes")) << log.toStdString();
  // Two English words in a row, outside the names of files and folders.
  static const QRegularExpression kEnglish(QStringLiteral(R"((^|\s)[a-z]{2,} [a-z]{2,}(\s|$|[:,.]))"));
  for (QString line : sink.logLines) {
    line.remove(app.path());
    EXPECT_FALSE(line.contains(kEnglish)) << line.toStdString();
  }
}

// The traced child: a packed and a copied game extracted over same-name
// files of the user's, "plain" or with "delete" first.
TEST_F(ExtractBatchTest, TracedChildExtract) {
  const QStringList given = qEnvironmentVariable(kExtractChild).split('|');
  if (given.size() != 2) GTEST_SKIP() << "started by ExtractBatchOrder.OldFilesGoOnlyAfterTheNewAreSyncedAndRenamedIn only";
  const ArchiveActRow contra = packedGame("Contra", "new Contra");
  const ArchiveActRow metroid = singleGame("Metroid", "new Metroid");
  writeFile(dest + "/Contra.nes", "old Contra");
  writeFile(dest + "/Metroid.nes", "old Metroid");
  writeFile(dest + "/old.txt", "old");
  writeFile(dest + "/deep/keep.bin", "deep");
  writeFile(given.at(0) + "/dest", QDir::cleanPath(dest).toUtf8());
  const bool deleteFirst = given.at(1) == QLatin1String("delete");
  EXPECT_EQ(extract({contra, metroid}, deleteFirst), 2);
  // A rename the trace shows: the batch ends here (the removal of the test's
  // folders comes after).
  writeFile(given.at(0) + "/ending", "");
  EXPECT_TRUE(QFile::rename(given.at(0) + "/ending", given.at(0) + "/ended"));
  EXPECT_EQ(readFile(dest + "/Contra.nes"), "new Contra");
  EXPECT_EQ(readFile(dest + "/Metroid.nes"), "new Metroid");
  EXPECT_EQ(QFileInfo::exists(dest + "/old.txt"), !deleteFirst);
  EXPECT_EQ(QFileInfo::exists(dest + "/deep/keep.bin"), !deleteFirst);
}

// Each same-name file is replaced by a rename of its synced new form, the
// folder synced after; with "delete first" no old file is removed before
// every new file is synced and renamed in and the folder synced.
TEST(ExtractBatchOrder, OldFilesGoOnlyAfterTheNewAreSyncedAndRenamedIn) {
  if (!MissingPrograms({"strace"}).isEmpty()) KV_SKIP_MISSING_TOOL("strace");
  for (const char* how : {"plain", "delete"}) {
    QTemporaryDir dir;
    const QVector<TracedCall> calls = RunTestTraced(QStringLiteral("ExtractBatchTest.TracedChildExtract"), kExtractChild,
                                                    dir.path() + '|' + how, dir.path() + QStringLiteral("/strace.log"));
    const QString dest = QString::fromUtf8(readFile(dir.path() + "/dest"));
    ASSERT_FALSE(dest.isEmpty()) << how;
    const bool deleteFirst = QLatin1String(how) == QLatin1String("delete");
    const QString old = deleteFirst ? dest + "/old.txt" : QString();
    for (const char* file : {"/Contra.nes", "/Metroid.nes"})
      EXPECT_EQ(ReplacementFault(calls, dest + file, true, old), QString()) << how << file;
    // The last sync of a new file, and the first removal of an old one (the
    // work folder's own names aside).
    int lastNewSync = -1, firstOldRemoval = -1, removals = 0;
    for (int i = 0; i < calls.size(); ++i) {
      const TracedCall& c = calls[i];
      if (c.name.startsWith(QLatin1String("rename")) && c.args.contains(dir.path() + "/ended")) break;
      if (!c.args.contains(dest + '/')) continue;
      const bool work = c.args.contains(".kv-extract-");
      if (c.name.startsWith('f') && work) lastNewSync = i;
      if (c.name.startsWith(QLatin1String("unlink")) && !work) {
        ++removals;
        if (firstOldRemoval < 0) firstOldRemoval = i;
      }
    }
    EXPECT_GE(lastNewSync, 0) << how;
    EXPECT_EQ(removals, deleteFirst ? 2 : 0) << how;  // old.txt and deep/keep.bin
    if (deleteFirst) EXPECT_GT(firstOldRemoval, lastNewSync) << how;
  }
}

// "Delete first" never empties the program's folder or a folder inside it,
// a ROM folder, or a folder inside one: nothing is deleted and nothing
// extracted.
TEST_F(ExtractBatchTest, DeleteFirstRefusesTheProgramsAndTheGamesFolders) {
  const ArchiveActRow contra = packedGame("Contra", "new Contra");
  writeFile(roms() + "Folder Game/track.bin", "mine");
  writeFile(app.path() + "out/old.txt", "old");
  for (const QString& folder : {QDir::cleanPath(app.path()), QDir::cleanPath(roms()), roms() + "Folder Game",
                                app.path() + "out"}) {
    dest = folder;
    sink.logLines.clear();
    extract({contra}, true);
    const std::string what = folder.toStdString();
    EXPECT_TRUE(QFileInfo::exists(roms() + "Contra.7z")) << what;
    EXPECT_EQ(readFile(roms() + "Folder Game/track.bin"), "mine") << what;
    EXPECT_TRUE(QFileInfo::exists(app.path() + "DB/GAMES.DB")) << what;
    EXPECT_FALSE(QFileInfo::exists(folder + "/Contra.nes")) << what;
    EXPECT_FALSE(leftTempNames()) << what;
    EXPECT_TRUE(sink.logLines.join('\n').contains("holds the program's own files or games")) << what;
  }
  // A folder of the user's outside them is the user's to empty.
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  dest = outside.path() + "/out";
  writeFile(dest + "/old.txt", "old");
  EXPECT_EQ(extract({contra}, true), 1);
  EXPECT_EQ(describe(folderState(dest)), describe({{"Contra.nes", "new Contra"}}));
}

// The 260-character guard measures a file's path where it ends, not in the
// batch's work folder: a name that fits there is extracted, one character
// more is refused and nothing of the batch goes in. A work folder a killed
// batch left is removed by the next batch; other names stay.
TEST_F(ExtractBatchTest, PathLengthsCountInTheFolderAndLeftWorkFoldersGo) {
  writeFile(dest + "/.kv-extract-0123456789ab/half.nes", "half");
  writeFile(dest + "/.kv-extract-abcdef/other.bin", "not a batch's");
  for (const int length : {260, 261}) {
    const QString member = QString(length - dest.size() - 1 - 4, QLatin1Char('n')) + ".nes";
    const QString game = QStringLiteral("Long%1").arg(length);
    make7z(roms() + game + ".7z", {{member, "long"}});
    const ArchiveActRow row = addGame(game, true, false, member);
    sink.messages.clear();
    extract({row}, false);
    EXPECT_EQ(QFileInfo::exists(dest + '/' + member), length == 260) << length;
    EXPECT_EQ(sink.messages.size(), length == 260 ? 0 : 1) << length;
  }
  EXPECT_FALSE(QFileInfo::exists(dest + "/.kv-extract-0123456789ab"));
  EXPECT_EQ(readFile(dest + "/.kv-extract-abcdef/other.bin"), "not a batch's");
}

namespace {
const char* kKilledChild = "KV_EXTRACT_KILLED_CHILD";
}

// The killed child: a delete-first batch of two games into a folder of the
// user's, killed as it turns to the second game (the first one complete in
// the batch's work folder). It writes down its app folder first.
TEST_F(ExtractBatchTest, KilledChildExtract) {
  const QString given = qEnvironmentVariable(kKilledChild);
  if (given.isEmpty()) GTEST_SKIP() << "started by ExtractBatchTest.AKilledBatchLeavesTheFolderAndTheNextStartRemovesItsWork only";
  const ArchiveActRow contra = packedGame("Contra", "new Contra");
  const ArchiveActRow kirby = packedGame("Kirby", "new Kirby");
  fillWithUsersFiles();
  writeFile(given + "/app", app.path().toUtf8());
  writeFile(given + "/dest", dest.toUtf8());
  StopAtGameSink killer;
  killer.killAt = QStringLiteral("Kirby");
  setFeedbackSink(&killer);
  extract({contra, kirby}, true);
  setFeedbackSink(&sink);
  ADD_FAILURE() << "the batch was not killed";
}

// A batch killed halfway leaves the user's folder as it was beside its
// hidden work folder; the next start removes that work folder (named by its
// note in DB/) and the note, and the folder is exactly the user's again.
TEST_F(ExtractBatchTest, AKilledBatchLeavesTheFolderAndTheNextStartRemovesItsWork) {
  QTemporaryDir given;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kKilledChild), given.path());
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ExtractBatchTest.KilledChildExtract"});
  ASSERT_TRUE(child.waitForStarted());
  ASSERT_TRUE(child.waitForFinished(scaledTimeout(120000)));
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child was not killed";
  const QString childApp = QString::fromUtf8(readFile(given.path() + "/app"));
  ASSERT_FALSE(childApp.isEmpty());
  const QString childDest = QString::fromUtf8(readFile(given.path() + "/dest"));
  ASSERT_FALSE(childDest.isEmpty());
  // What the user had, and the work folder beside it with its note.
  QMap<QString, QString> users;
  QStringList work;
  for (auto [path, what] : folderState(childDest).asKeyValueRange()) {
    if (path.startsWith(".kv-extract-"))
      work << path;
    else
      users.insert(path, what);
  }
  EXPECT_FALSE(work.isEmpty()) << "no work folder was left";
  EXPECT_EQ(users.value("old.txt"), "old");
  EXPECT_EQ(users.value("Contra.nes"), "old Contra");
  EXPECT_EQ(users.value("deep/sub/keep.bin"), "deep");
  EXPECT_EQ(QDir(childApp + "DB").entryList({".kv-extract-*.note"}, QDir::Files | QDir::Hidden).size(), 1);

  // The next start.
  const QString own = AppDir();
  setAppDir(childApp);
  EXPECT_EQ(RemoveNotedExtractWorkFolders(), 1);
  setAppDir(own);
  EXPECT_EQ(describe(folderState(childDest)), describe(users));
  EXPECT_TRUE(QDir(childApp + "DB").entryList({".kv-extract-*.note"}, QDir::Files | QDir::Hidden).isEmpty());
  // The killed child left its folder of the user's behind.
  QDir(QFileInfo(childDest).path()).removeRecursively();
}

// A note that names anything but a work folder of its own name (a folder
// of the user's, a link) removes nothing but itself.
TEST_F(ExtractBatchTest, ANoteNamesOnlyItsOwnWorkFolder) {
  writeFile(dest + "/keep.txt", "keep");
  writeFile(outside + "/precious.txt", "precious");
  ASSERT_TRUE(QFile::link(outside, dest + "/.kv-extract-aaaaaaaaaaaa"));
  writeFile(app.path() + "DB/.kv-extract-aaaaaaaaaaaa.note", (dest + "/.kv-extract-aaaaaaaaaaaa").toUtf8());
  writeFile(app.path() + "DB/.kv-extract-bbbbbbbbbbbb.note", dest.toUtf8());
  writeFile(app.path() + "DB/.kv-extract-cccccccccccc.note", (outside).toUtf8());
  EXPECT_EQ(RemoveNotedExtractWorkFolders(), 3);
  EXPECT_EQ(readFile(dest + "/keep.txt"), "keep");
  EXPECT_EQ(readFile(outside + "/precious.txt"), "precious");
  EXPECT_TRUE(QFileInfo(dest + "/.kv-extract-aaaaaaaaaaaa").isSymLink());
  EXPECT_TRUE(QDir(app.path() + "DB").entryList({".kv-extract-*.note"}, QDir::Files | QDir::Hidden).isEmpty());
}
