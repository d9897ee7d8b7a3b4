/*
 * Tests file helpers: cleaning names and extensions, size text, renames that replace a file, and
 * size, count, clear, remove and copy over folder trees. It also covers copies with progress bars,
 * joining and splitting files in the temporary folder, and the save-as and folder dialogs.
 * TreeFixture builds a tree whose symlinks point into a folder outside it, so each tree test can
 * check that nothing behind a link was touched. RecordingSink, installed with ScopedSink, captures
 * error windows, status text and bar values; TempAppDir supplies the application and temporary
 * folders. One test reruns a child test under strace to inspect the system calls a rename makes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <unistd.h>

#include "core/dialogs.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "support/required_tools.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "support/traced_replacement.h"

using namespace kv;
using namespace kv::test;

namespace {

void symlinkTo(const QString& target, const QString& link) {
  // Uses POSIX symlink on the file names encoded for the file system, and fails the test if it
  // cannot.
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

bool linkExists(const QString& path) { return QFileInfo(path).isSymLink(); }

// A folder tree with links that point out of it:
//   tree/a.nes (10 bytes), tree/b.NES (20), tree/sub/c.nes (30), tree/sub/deep/d.txt (40),
//   tree/.hidden/e.nes (50), tree/out_dir -> outside/, tree/out_file -> outside/big.bin
// outside/ holds big.bin (1000 bytes) and keep.txt.
class TreeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared so an abort left by another test cannot stop the operations under test.
    AbortFlag = false;
    root = tmp.path() + QStringLiteral("/tree");
    outside = tmp.path() + QStringLiteral("/outside");
    writeFile(root + "/a.nes", QByteArray(10, 'a'));
    writeFile(root + "/b.NES", QByteArray(20, 'b'));
    writeFile(root + "/sub/c.nes", QByteArray(30, 'c'));
    writeFile(root + "/sub/deep/d.txt", QByteArray(40, 'd'));
    writeFile(root + "/.hidden/e.nes", QByteArray(50, 'e'));
    writeFile(outside + "/big.bin", QByteArray(1000, 'x'));
    writeFile(outside + "/keep.txt", "keep");
    symlinkTo(outside, root + "/out_dir");
    symlinkTo(outside + "/big.bin", root + "/out_file");
  }
  void TearDown() override { AbortFlag = false; }
  void expectOutsideIntact() {
    EXPECT_EQ(readFile(outside + "/big.bin").size(), 1000);
    EXPECT_EQ(readFile(outside + "/keep.txt"), QByteArray("keep"));
  }
  // The whole tree and the outside folder go away with tmp when the fixture ends.
  QTemporaryDir tmp;
  QString root, outside;
};

// Replays scripted answers: each fileExists prompt is recorded and takes the next step, and an
// empty script answers Closed. browseFolder fills in the folder only when browseChosen is set, and
// renameDialog always declines.
class FakeDialogs final : public DialogProvider {
 public:
  struct Step {
    FileExistsAnswer answer;
    QString text;
  };
  QList<Step> steps;
  QList<FileExistsPrompt> prompts;
  BrowseFolderPrompt lastBrowse;
  QString browseAnswer;
  bool browseChosen = true;

  bool browseFolder(const BrowseFolderPrompt& p, QString& folder) override {
    lastBrowse = p;
    if (browseChosen) folder = browseAnswer;
    return browseChosen;
  }
  FileExistsAnswer fileExists(const FileExistsPrompt& p, QString& name) override {
    prompts << p;
    if (steps.isEmpty()) return FileExistsAnswer::Closed;
    const Step s = steps.takeFirst();
    name = s.text;
    return s.answer;
  }
  bool renameDialog(const RenamePrompt&, QString&) override { return false; }
};

}  // namespace

TEST(FileNames, CleanHasBadStripAndChangeExt) {
  struct Clean {
    const char* in;
    const char* out;
  };
  // Forbidden characters are dropped and runs of spaces are collapsed and trimmed; Cyrillic
  // letters are kept.
  for (const Clean& c : std::initializer_list<Clean>{{"Mario: Lost Levels", "Mario Lost Levels"},
                                                      {"*|\\/:\"<>?", ""},
                                                      {"  a  ?  b  ", "a b"},
                                                      {"Контра / Contra", "Контра Contra"}}) {
    EXPECT_EQ(CleanFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
  EXPECT_TRUE(HasBadChars(QStringLiteral("a?b")));
  EXPECT_TRUE(HasBadChars(QStringLiteral("a/b")));
  // Parentheses, brackets and "!" are allowed.
  EXPECT_FALSE(HasBadChars(QStringLiteral("Game (Europe) [!].nes")));

  EXPECT_EQ(StripTags(QStringLiteral("a <b>bold</b> c")), QStringLiteral("a bold c"));
  // A "<" with no closing ">" stays in the text.
  EXPECT_EQ(StripTags(QStringLiteral("x < y")), QStringLiteral("x < y"));  // ends, keeps the lone "<"
  EXPECT_EQ(StripTags(QStringLiteral("<br><br>")), QString());

  // An empty extension removes only the last one; a dot in a folder name is not taken for an
  // extension.
  EXPECT_EQ(ChangeExt(QStringLiteral("game.nes.7z"), QString()), QStringLiteral("game.nes"));
  EXPECT_EQ(ChangeExt(QStringLiteral("game"), QStringLiteral(".7z")), QStringLiteral("game.7z"));
  EXPECT_EQ(ChangeExt(QStringLiteral("a.png"), QStringLiteral(".jpg")), QStringLiteral("a.jpg"));
  EXPECT_EQ(ChangeExt(QStringLiteral("dir.v2/game"), QStringLiteral(".zip")), QStringLiteral("dir.v2/game.zip"));
}

TEST(FileNames, SizeTexts) {
  struct Short {
    double in;
    const char* out;
  };
  // Units step by 1024, and 2^60 bytes is still written in Pb, as 1024.
  for (const Short& s : std::initializer_list<Short>{{0, "0 b"},
                                                      {1023, "1023 b"},
                                                      {1024, "1 Kb"},
                                                      {1536, "1.5 Kb"},
                                                      {1048576.0 * 3.25, "3.25 Mb"},
                                                      {1152921504606846976.0, "1024 Pb"}}) {
    EXPECT_EQ(ShortSize(s.in), QLatin1String(s.out)) << s.in;
  }
  struct Format {
    const char* in;
    bool bytes;
    const char* out;
  };
  // Input is text. Empty, "0" and non-numeric input come back unchanged. A unit is used only above
  // 1024 of the one below, so 1048576 is "1024 KB"; with bytes true the exact count is added in
  // parentheses.
  for (const Format& f : std::initializer_list<Format>{{"", true, ""},
                                                        {"0", true, "0"},
                                                        {"1024", true, "1024 bytes"},
                                                        {"1025", true, "1 KB (1025)"},
                                                        {"1025", false, "1 KB"},
                                                        {"1048576", false, "1024 KB"},
                                                        {"1048577", false, "1 MB"},
                                                        {"1073741824", false, "1024 MB"},
                                                        {"1073741825", true, "1 GB (1073741825)"},
                                                        {"1610612736", false, "1.5 GB"},
                                                        {"n/a", true, "n/a"}}) {
    EXPECT_EQ(FormatSize(QLatin1String(f.in), f.bytes), QLatin1String(f.out)) << f.in;
  }
}

TEST(FileNames, RenameToExtAndFileSizeOf) {
  QTemporaryDir tmp;
  const QString png = tmp.path() + "/pic.PNG";
  writeFile(png, "png");
  // An extension matching apart from letter case leaves the file where it is.
  EXPECT_EQ(RenameToExt(png, QStringLiteral(".png")), png);  // letter case aside it has the extension
  writeFile(tmp.path() + "/pic.jpg", "old jpg");
  // The existing pic.jpg is replaced by the renamed file.
  const QString moved = RenameToExt(png, QStringLiteral(".jpg"));
  EXPECT_EQ(moved, tmp.path() + "/pic.jpg");
  EXPECT_EQ(readFile(moved), QByteArray("png"));
  EXPECT_FALSE(QFileInfo::exists(png));

  EXPECT_EQ(FileSizeOf(moved), 3);
  // A missing file throws FileError instead of returning a size.
  EXPECT_THROW(FileSizeOf(tmp.path() + "/missing.bin"), FileError);
}

namespace {
// Carries the test folder to the child process; a test run without it skips.
const char* kRenameChild = "KV_RENAME_TO_EXT_CHILD";  // read by RenameToExtTracedChild.RenameOverAFile
}  // namespace

// The child of the test below: pic.png of the folder it is given becomes
// pic.jpg, over the file of that name.
TEST(RenameToExtTracedChild, RenameOverAFile) {
  const QString dir = qEnvironmentVariable(kRenameChild);
  if (dir.isEmpty()) GTEST_SKIP() << "started by FileNames.RenameToExtReplacesAFileInOneStepOrLeavesBoth only";
  EXPECT_EQ(RenameToExt(dir + "/pic.png", QStringLiteral(".jpg")), dir + "/pic.jpg");
}

// A file at the new name is replaced by the rename itself (never removed
// first) and the folder is synced after it; a name that cannot be replaced
// leaves the file under its old name and what holds the new one.
TEST(FileNames, RenameToExtReplacesAFileInOneStepOrLeavesBoth) {
  // strace is needed to record the child's system calls.
  if (!MissingPrograms({"strace"}).isEmpty()) KV_SKIP_MISSING_TOOL("strace");
  QTemporaryDir tmp;
  const QString dir = QDir::cleanPath(tmp.path());
  writeFile(dir + "/pic.png", "new");
  writeFile(dir + "/pic.jpg", "old");
  // Runs the child test under strace with the variable set to dir, and returns the calls parsed
  // from strace.log.
  const QVector<TracedCall> calls =
      RunTestTraced("RenameToExtTracedChild.RenameOverAFile", kRenameChild, dir, dir + "/strace.log");
  // An empty string means the calls on pic.jpg follow the replacement rule described above.
  EXPECT_EQ(ReplacementFault(calls, dir + "/pic.jpg", false), QString());
  EXPECT_EQ(readFile(dir + "/pic.jpg"), QByteArray("new"));
  EXPECT_FALSE(QFileInfo::exists(dir + "/pic.png"));

  writeFile(dir + "/a.png", "a");
  // a.jpg is a folder holding a file, so the rename cannot replace it; the old path is returned
  // and both stay.
  writeFile(dir + "/a.jpg/keep.txt", "the user's");
  EXPECT_EQ(RenameToExt(dir + "/a.png", QStringLiteral(".jpg")), dir + "/a.png");
  EXPECT_EQ(readFile(dir + "/a.png"), QByteArray("a"));
  EXPECT_EQ(readFile(dir + "/a.jpg/keep.txt"), QByteArray("the user's"));
}

TEST_F(TreeFixture, DirSizeAndCountNeverFollowLinksOut) {
  // With 0 only top-level files count, 10 + 20. With 1 the sum is 100: the 50 bytes in .hidden and
  // the 1000 bytes behind out_file are left out.
  EXPECT_EQ(DirSize(root, 0), 30);              // a.nes + b.NES
  EXPECT_EQ(DirSize(root, 1), 10 + 20 + 30 + 40);  // ".hidden" skipped, links not followed
  EXPECT_EQ(DirSize(root + "/missing", 1), 0);

  // The two links count as entries that are not folders; nothing behind them.
  EXPECT_EQ(CountFilesInDir(root, QStringLiteral("*")), 5 + 2);
  // Only folders that match the mask are counted into: "sub" does not.
  EXPECT_EQ(CountFilesInDir(root, QStringLiteral("*.nes")), 2);
  EXPECT_EQ(CountFilesInDir(root + "/missing", QStringLiteral("*")), 0);
}

// Without the flag the folder is emptied and kept; with it the folder itself goes too.
TEST_F(TreeFixture, ClearDirRemovesTheTreeButNothingBehindItsLinks) {
  EXPECT_TRUE(ClearDir(root, false));
  EXPECT_TRUE(QFileInfo(root).isDir());
  EXPECT_TRUE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
  expectOutsideIntact();

  EXPECT_TRUE(ClearDir(root, true));
  EXPECT_FALSE(QFileInfo::exists(root));
  // A folder that does not exist counts as cleared.
  EXPECT_TRUE(ClearDir(tmp.path() + "/never-there", true));

  // A folder named through a link: the link goes, what it points to stays.
  symlinkTo(outside, tmp.path() + "/alias");
  EXPECT_TRUE(ClearDir(tmp.path() + "/alias", false));
  EXPECT_TRUE(linkExists(tmp.path() + "/alias"));
  EXPECT_TRUE(ClearDir(tmp.path() + "/alias", true));
  EXPECT_FALSE(linkExists(tmp.path() + "/alias"));
  expectOutsideIntact();
}

TEST_F(TreeFixture, ClearDirStopsOnAbort) {
  AbortFlag = true;
  // An abort makes ClearDir return false and leaves files in place.
  EXPECT_FALSE(ClearDir(root, true));
  EXPECT_TRUE(QFileInfo::exists(root + "/a.nes"));
}

TEST_F(TreeFixture, ClearTempEmptiesTempAndKeepsIt) {
  test::TempAppDir app;
  // The link inside the temporary folder must be removed, not followed.
  writeFile(TempDir() + "/x/y.bin", "y");
  writeFile(TempDir() + "/z.bin", "z");
  symlinkTo(outside, TempDir() + "/escape");
  ClearTemp();
  EXPECT_TRUE(QFileInfo(TempDir()).isDir());
  EXPECT_TRUE(QDir(TempDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
  expectOutsideIntact();
}

TEST_F(TreeFixture, FullRemoveReportsProgressAndDeleteWithLogCounts) {
  test::TempAppDir app;
  test::RecordingSink sink;
  test::ScopedSink scoped(&sink);
  // 7 is the five files plus the two links. The same count is the first log line and bar 1's
  // maximum.
  const int found = DeleteDirWithLog(root, true, QStringLiteral("[NES] "));
  EXPECT_EQ(found, 7);
  ASSERT_FALSE(sink.logLines.isEmpty());
  EXPECT_TRUE(sink.logLines.first().endsWith(QStringLiteral("[NES] Found files: 7 ... Deleting")))
      << sink.logLines.first().toStdString();
  EXPECT_EQ(sink.bar[1][1], 7);
  EXPECT_FALSE(QFileInfo::exists(root));
  expectOutsideIntact();

  writeFile(root + "/one.bin", "1");
  // Without the flag, the count covers the removed contents and the folder stays.
  EXPECT_EQ(doFullRemoveDir(root, false), 1);
  EXPECT_TRUE(QFileInfo(root).isDir());
  // A missing folder gives 0 and no error window.
  EXPECT_EQ(doFullRemoveDir(tmp.path() + "/missing", true), 0);
  EXPECT_TRUE(sink.errorWindows.isEmpty());
}

TEST_F(TreeFixture, CopyDirCopiesLevelsAndLinksAsLinks) {
  test::TempAppDir app;
  const QString target = tmp.path() + "/copy";
  // Hidden and nested folders are copied, and links are recreated as links with the same absolute
  // target.
  CopyDir(root, target, false);
  EXPECT_EQ(readFile(target + "/sub/deep/d.txt"), QByteArray(40, 'd'));
  EXPECT_EQ(readFile(target + "/.hidden/e.nes"), QByteArray(50, 'e'));
  EXPECT_TRUE(linkExists(target + "/out_dir"));
  EXPECT_TRUE(linkExists(target + "/out_file"));
  EXPECT_EQ(QFileInfo(target + "/out_dir").symLinkTarget(), QFileInfo(outside).absoluteFilePath());

  // A copy into a folder inside the source does not copy itself again.
  CopyDir(root, root + "/sub/self", true);
  EXPECT_TRUE(QFileInfo::exists(root + "/sub/self/a.nes"));
  EXPECT_FALSE(QFileInfo::exists(root + "/sub/self/sub/self"));
}

TEST(FileCopy, CopyFileWithBarCopiesAndReports) {
  test::TempAppDir app;
  test::RecordingSink sink;
  test::ScopedSink scoped(&sink);
  QByteArray data;
  // 200000 bytes of a repeating pattern, so a copy that drops or reorders chunks would differ.
  for (int i = 0; i < 200000; ++i) data.append(static_cast<char>(i * 7));
  const QString src = app.path() + "ROMs/NES/Game.nes";
  writeFile(src, data);
  const QString dst = app.path() + "out/Game.nes";
  QDir().mkpath(app.path() + "out");
  EXPECT_TRUE(CopyFileWithBar(src, dst));
  EXPECT_EQ(readFile(dst), data);
  ASSERT_FALSE(sink.statusTexts.isEmpty());
  EXPECT_EQ(sink.statusTexts.last(), QStringLiteral("Copy \"Game.nes\" in \"%1\"").arg(dst));
  // Bar 2 ends with position equal to its maximum, the file size.
  EXPECT_EQ(sink.bar[2][1], data.size());
  EXPECT_EQ(sink.bar[2][0], data.size());

  // A failed copy is reported and leaves nothing; a copy onto itself is refused.
  EXPECT_FALSE(CopyFileWithBar(src, app.path() + "no/such/folder/x.nes"));
  EXPECT_FALSE(CopyFileWithBar(app.path() + "missing.nes", dst + ".2"));
  EXPECT_FALSE(QFileInfo::exists(dst + ".2"));
  EXPECT_FALSE(CopyFileWithBar(src, src));
  EXPECT_EQ(readFile(src), data);
  ASSERT_EQ(sink.errorWindows.size(), 3);
  EXPECT_TRUE(sink.errorWindows.first().startsWith(QStringLiteral("CopyFileWithBar: ")));
}

TEST(FileCopy, CopyFileWithBarCopiesFilesBeyondTwoGigabytes) {
  test::TempAppDir app;
  const QString src = app.path() + "big.bin";
  // 2^31 + 4099 bytes is past the 32-bit signed range. The file is sparse to spare disk space,
  // with "tail" in its last four bytes to check the end was copied.
  const qint64 size = (qint64(1) << 31) + 4099;
  {
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));  // sparse
    ASSERT_TRUE(f.seek(size - 4));
    f.write("tail");
  }
  const QString dst = app.path() + "big.copy";
  test::RecordingSink sink;
  test::ScopedSink scoped(&sink);
  ASSERT_TRUE(CopyFileWithBar(src, dst));
  // The bar's 32-bit maximum still shows the whole copy as complete.
  EXPECT_GT(sink.bar[2][1], 0);
  EXPECT_EQ(sink.bar[2][0], sink.bar[2][1]);
  QFile out(dst);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.size(), size);
  out.seek(size - 4);
  EXPECT_EQ(out.read(4), QByteArray("tail"));
  out.close();
  QFile::remove(dst);
  QFile::remove(src);
}

TEST(FileCopy, NoArchProcAppendAndSeparate) {
  test::TempAppDir app;
  test::RecordingSink sink;
  test::ScopedSink scoped(&sink);
  const QString roms = app.path() + "ROMs/PS1/";
  writeFile(roms + "Game (Europe)/Game.cue", "cue");
  writeFile(roms + "Game (Europe)/DATA/track.bin", "bin");
  writeFile(roms + "Single.nes", "nes");
  const QString out = app.path() + "out";
  QDir().mkpath(out);

  // Without the archive flag, a folder or a single file is copied into out under its own name.
  NoArchProc(false, roms + "Game (Europe)", out);
  EXPECT_EQ(readFile(out + "/Game (Europe)/DATA/track.bin"), QByteArray("bin"));
  NoArchProc(false, roms + "Single.nes", out);
  EXPECT_EQ(readFile(out + "/Single.nes"), QByteArray("nes"));
  // With the archive flag nothing is copied; only the status text names the source.
  NoArchProc(true, roms + "Archived.7z", out);  // already extracted by the caller
  EXPECT_FALSE(QFileInfo::exists(out + "/Archived.7z"));
  EXPECT_EQ(sink.statusTexts.last(), QStringLiteral("Copy \"%1\" in \"%2\"").arg(roms + "Archived.7z", out));

  writeFile(TempDir() + "/part1", "AB");
  writeFile(TempDir() + "/part2", "");
  writeFile(TempDir() + "/part3", "CDE");
  // Names are taken inside the temporary folder and joined in order; the empty part adds nothing.
  EXPECT_TRUE(AppendFiles({"part1", "part2", "part3"}, QStringLiteral("joined.nes")));
  EXPECT_EQ(readFile(TempDir() + "/joined.nes"), QByteArray("ABCDE"));
  // Names reach this from file lists: they stay inside the temporary folder.
  EXPECT_FALSE(AppendFiles({"part1"}, QStringLiteral("../escaped.nes")));
  EXPECT_FALSE(AppendFiles({"../DB/GAMES.DB"}, QStringLiteral("x.nes")));
  EXPECT_FALSE(QFileInfo::exists(app.path() + "escaped.nes"));

  writeFile(TempDir() + "/rom.nes", "HEADERPRGPRGCHR");
  // Six bytes starting at offset 6 of "HEADERPRGPRGCHR" are "PRGPRG".
  EXPECT_TRUE(SeporatePRGCHR(TempDir() + "/rom.nes", TempDir() + "/prg.bin", 6, 6));
  EXPECT_EQ(readFile(TempDir() + "/prg.bin"), QByteArray("PRGPRG"));
  // This range runs past the 15-byte file: no output is left and an error window is shown.
  EXPECT_FALSE(SeporatePRGCHR(TempDir() + "/rom.nes", TempDir() + "/chr.bin", 12, 10));
  EXPECT_FALSE(QFileInfo::exists(TempDir() + "/chr.bin"));
  EXPECT_TRUE(sink.errorWindows.last().startsWith(QStringLiteral("SeporatePRGCHR: ")));
}

TEST(Dialogs, SaveAsDialogAsksUntilTheNameIsFree) {
  test::TempAppDir app;
  test::RecordingSink sink;
  test::ScopedSink scoped(&sink);
  FakeDialogs dialogs;
  setDialogProvider(&dialogs);
  const QString dir = app.path() + "out/";
  writeFile(dir + "Game.7z", "1");
  writeFile(dir + "Game2.7z", "2");

  // A free name is returned without asking.
  EXPECT_EQ(SaveAsDialog(dir + "Free.7z", true), dir + "Free.7z");
  EXPECT_TRUE(dialogs.prompts.isEmpty());

  // Empty name: warning, same file again; a taken name: asked again; then free.
  dialogs.steps = {{FileExistsAnswer::Rename, "  "},
                   {FileExistsAnswer::Rename, "Game2"},
                   {FileExistsAnswer::Rename, " Game3 "}};
  EXPECT_EQ(SaveAsDialog(dir + "Game.7z", true), dir + "Game3.7z");
  ASSERT_EQ(dialogs.prompts.size(), 3);
  EXPECT_EQ(dialogs.prompts[0].name, QStringLiteral("Game"));  // without ".7z" in archive mode
  EXPECT_EQ(dialogs.prompts[0].title, QStringLiteral("File \"Game.7z\" already exists!"));
  EXPECT_EQ(dialogs.prompts[1].name, QStringLiteral("Game"));
  EXPECT_EQ(dialogs.prompts[2].name, QStringLiteral("Game2"));
  EXPECT_TRUE(sink.messages.contains(QStringLiteral("File name|Enter file name|48")));
  EXPECT_TRUE(sink.infoTitles.contains(QStringLiteral("Save file as ...: Game3.7z")));

  dialogs.prompts.clear();
  // Overwrite deletes the existing file and returns its name. Outside archive mode the prompt
  // shows the full name with its extension.
  dialogs.steps = {{FileExistsAnswer::Overwrite, {}}};
  EXPECT_EQ(SaveAsDialog(dir + "Game2.7z", false), dir + "Game2.7z");
  EXPECT_FALSE(QFileInfo::exists(dir + "Game2.7z"));
  EXPECT_EQ(dialogs.prompts[0].name, QStringLiteral("Game2.7z"));

  // With no script the dialog answers Closed: the result is empty and the file stays.
  dialogs.steps.clear();
  EXPECT_EQ(SaveAsDialog(dir + "Game.7z", true), QString());
  EXPECT_TRUE(QFileInfo::exists(dir + "Game.7z"));
  setDialogProvider(nullptr);
}

TEST(Dialogs, BrowseFolderClearsAMissingStartFolder) {
  QTemporaryDir tmp;
  FakeDialogs dialogs;
  setDialogProvider(&dialogs);
  // The start folder does not exist, so the dialog gets an empty one; the last argument shows up
  // as the new-folder button.
  QString folder = tmp.path() + "/not-there";
  dialogs.browseAnswer = tmp.path();
  EXPECT_TRUE(BrowseFolder(QStringLiteral("Select folder"), {}, folder, false, false, true));
  EXPECT_EQ(folder, tmp.path());
  EXPECT_TRUE(dialogs.lastBrowse.folder.isEmpty());
  EXPECT_TRUE(dialogs.lastBrowse.newFolderButton);
  EXPECT_EQ(dialogs.lastBrowse.title, QStringLiteral("Select folder"));

  // Cancelled: false is returned and kept is not changed. An existing start folder is passed on as
  // is.
  dialogs.browseChosen = false;
  QString kept = tmp.path();
  EXPECT_FALSE(BrowseFolder(QStringLiteral("t"), {}, kept, false, false, false));
  EXPECT_EQ(dialogs.lastBrowse.folder, tmp.path());
  setDialogProvider(nullptr);
  // With no dialog provider installed, BrowseFolder returns false.
  EXPECT_FALSE(BrowseFolder(QStringLiteral("t"), {}, kept, false, false, false));
}
