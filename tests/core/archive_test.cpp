/*
 * Tests archive listing, extraction, packing and member changes, both in process and through 7zz,
 * together with member-path cleaning, the extracted-tree check, the N8 mapper set,
 * ExtractAllToFolder's filter and split, and RenameItem's dialog loop. Each ArchiveTest gets a
 * temporary app folder, a recording feedback sink, a cleared stop flag and a dest path inside the
 * app folder. Archives are built with make7z, or with writeRaw through libarchive's writer for
 * members 7-Zip would not produce, and treeOf compares whole folder contents. An ExtractRequest's
 * toolFromBytes of -1 keeps an extraction in process, and 0 sends it to the tool.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <clocale>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "core/roms_path.h"
#include "core/app_folders.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/member_path.h"
#include "core/platforms.h"
#include "support/test_app.h"
#include "support/test_files.h"

using namespace kv;
using namespace kv::test;

namespace {

// Every entry under folder (relative paths), links not followed.
QStringList treeOf(const QString& folder) {
  // Paths are relative to the starting folder, so results from different destinations compare
  // directly.
  QStringList out;
  QDir dir(folder);
  for (const QString& n : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    out << n;
    const QFileInfo fi(folder + "/" + n);
    // A linked folder is listed under its own name but never entered, so a link pointing outside
    // cannot bring the outside files into the list.
    if (fi.isDir() && !fi.isSymLink())
      for (const QString& s : treeOf(folder + "/" + n)) out << n + "/" + s;
  }
  // Sorted at each level, so the result does not depend on the order entryList returns.
  out.sort();
  return out;
}

// "l -slt" asks 7zz for its detailed listing, and "--" keeps an archive path that begins with "-"
// from being read as a switch. Only standard output is kept; tests search it for method and solid
// fields.
QString toolListing(const QString& archive) {
  QProcess p;
  p.start(ArchiveToolPath(), {"l", "-slt", "--", archive});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Names are cleaned before sorting, so "./a" and "a" compare equal whatever spelling the archive
// stores.
QStringList namesOf(const QVector<ArchiveItem>& items) {
  QStringList n;
  for (const auto& i : items) n << CleanMemberPath(i.name);
  n.sort();
  return n;
}

// Writes an archive with libarchive's own writer, for members that 7-Zip
// would never produce.
struct RawEntry {
  // Stored bytes as they are, so paths such as "../x" or "C:/x" reach the archive unchanged.
  QByteArray path;
  // A regular file unless the case says otherwise.
  unsigned type = AE_IFREG;
  QByteArray data;
  // For a symlink this is the target it points to; with hard set, it is the path of the earlier
  // member the entry links to.
  QByteArray link;  // symlink target, or hardlink source when hard
  bool hard = false;
};
// A tar in the restricted pax format by default, or a 7z when sevenZip is set. The 7z case checks
// that refusals do not depend on the container.
void writeRaw(const QString& file, const std::vector<RawEntry>& entries, bool sevenZip = false) {
  archive* a = archive_write_new();
  if (sevenZip)
    archive_write_set_format_7zip(a);
  else
    archive_write_set_format_pax_restricted(a);
  // A failed open ends the helper here (ASSERT returns from a void function), and the test then
  // fails on the missing archive.
  ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(file).constData()), ARCHIVE_OK);
  for (const RawEntry& r : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, r.path.constData());
    archive_entry_set_filetype(e, r.type);
    archive_entry_set_perm(e, 0644);
    if (r.type == AE_IFLNK) archive_entry_set_symlink(e, r.link.constData());
    if (r.hard) archive_entry_set_hardlink(e, r.link.constData());
    // A character device member gets a device number, so the entry is a real device node in the
    // archive.
    if (r.type == AE_IFCHR) archive_entry_set_rdev(e, makedev(1, 3));
    // Links, devices and hard links carry no data, so their size is 0; only a plain regular file
    // declares its bytes.
    archive_entry_set_size(e, r.type == AE_IFREG && !r.hard ? r.data.size() : 0);
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    // An empty regular file writes no data block.
    if (r.type == AE_IFREG && !r.data.isEmpty()) archive_write_data(a, r.data.constData(), r.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

class ArchiveTest : public ::testing::Test {
 protected:
  // AbortFlag is global and a previous test may have left it raised. The 7zz tool is required
  // because many cases force it. dest is only a path here, and the extractions create it.
  void SetUp() override {
    AbortFlag = false;
    ASSERT_FALSE(ArchiveToolPath().isEmpty()) << "7zz is needed";
    dest = app.path() + "dest";
  }
  // Cleared again so that a stop test whose assertion failed half-way does not cancel the next
  // test.
  void TearDown() override { AbortFlag = false; }
  test::TempAppDir app;
  test::RecordingSink sink;
  // Declared after sink, so it is built after the sink and destroyed before it.
  test::ScopedSink scoped{&sink};
  QString dest;
};

}  // namespace

// A cleaned path loses "./" parts and doubled or trailing slashes. Any ".." component, any
// absolute or drive-letter path, any backslash and an empty result are refused.
TEST(MemberPath, RefusesEveryWayOutOfTheFolder) {
  struct Case {
    const char* path;
    const char* clean;  // "" = refused
  };
  // "a..b/..c" passes because only a whole ".." component counts. "./" cleans to nothing and is
  // refused like "". A backslash is refused wherever it stands, never turned into a slash.
  const Case cases[] = {
      {"game.nes", "game.nes"},
      {"Game (Europe)/DATA/track.bin", "Game (Europe)/DATA/track.bin"},
      {"./a//b/", "a/b"},
      {"Контра.nes", "Контра.nes"},
      {"a..b/..c", "a..b/..c"},
      {"../evil", ""},
      {"a/../../evil", ""},
      {"a/..", ""},
      {"/etc/passwd", ""},
      {"C:/Windows/evil", ""},
      {"c:evil", ""},
      {"a\\..\\evil", ""},
      {"dir\\file", ""},
      {"", ""},
      {"./", ""},
  };
  for (const Case& c : cases) {
    QString why;
    EXPECT_EQ(CleanMemberPath(QString::fromUtf8(c.path), &why), QString::fromUtf8(c.clean)) << c.path;
    // why is filled exactly when the path is refused, and stays empty when it is accepted.
    EXPECT_EQ(why.isEmpty(), *c.clean != 0) << c.path;
  }
  // Only File and Directory members pass; links, devices and anything else are refused even under
  // a harmless name.
  for (MemberKind k : {MemberKind::Symlink, MemberKind::Hardlink, MemberKind::Device, MemberKind::Other})
    EXPECT_FALSE(IsSafeMember(QStringLiteral("ok.bin"), k));
  EXPECT_TRUE(IsSafeMember(QStringLiteral("ok.bin"), MemberKind::File));
  EXPECT_TRUE(IsSafeMember(QStringLiteral("dir"), MemberKind::Directory));
  // MemberTarget joins base and member with one slash after cleaning the member. It gives an empty
  // string when the member is refused or when the joined path is too long, as with a
  // 5000-character name.
  EXPECT_EQ(MemberTarget(QStringLiteral("/t/TEMP"), QStringLiteral("./x/y")), QStringLiteral("/t/TEMP/x/y"));
  EXPECT_EQ(MemberTarget(QStringLiteral("/t/TEMP/"), QStringLiteral("../x")), QString());
  EXPECT_EQ(MemberTarget(QStringLiteral("/t"), QString(5000, 'a')), QString());
  // The first component is what groups a disc game's files under its top folder.
  EXPECT_EQ(FirstMemberComponent(QStringLiteral("Game/disc.cue")), QStringLiteral("Game"));
}

// The clean form is the one canonical form: whatever is accepted comes back
// unchanged when cleaned again, and a name refused in one spelling is
// refused in every spelling that cleans to it.
TEST(MemberPath, CleanFormIsCanonical) {
  struct Case {
    const char* path;
    const char* clean;  // "" = refused
  };
  // The drive-letter test applies to the first component left after "./" is removed. "./c:x" and
  // "././z:" are therefore refused, "a/c:x" is kept, and a non-ASCII letter before the colon is
  // kept.
  const Case cases[] = {
      {"./c:x", ""},
      {".//C:/Windows/evil", ""},
      {"././z:", ""},
      {"a/c:x", "a/c:x"},          // a colon further down is an ordinary character here
      {"./Ж:x", "Ж:x"},            // only ASCII letters make drive letters
      {"./a/./b//c/", "a/b/c"},
      {"a/b/./../c", ""},
      {"./..", ""},
  };
  for (const Case& c : cases) {
    const QString clean = CleanMemberPath(QString::fromUtf8(c.path));
    EXPECT_EQ(clean, QString::fromUtf8(c.clean)) << c.path;
    // Checked only for accepted paths: cleaning twice changes nothing, and the target is base, one
    // slash and the clean form.
    if (!clean.isEmpty()) {
      EXPECT_EQ(CleanMemberPath(clean), clean) << c.path;
      EXPECT_EQ(MemberTarget(QStringLiteral("/t/TEMP"), clean), QStringLiteral("/t/TEMP/") + clean) << c.path;
    }
  }
  // Every spelling of a few names: prefixes of "./" and doubled slashes
  // never change the verdict or the result.
  for (const char* base : {"c:x", "Game/disc.cue", "a/b", "D:/x", "../x", "x/.."}) {
    const QString b = QString::fromUtf8(base);
    const QString expected = CleanMemberPath(b);
    for (const QString& spelling : {QStringLiteral("./") + b, QStringLiteral(".//./") + b, b + QStringLiteral("/."),
                                    QString(b).replace(QLatin1Char('/'), QStringLiteral("//"))}) {
      EXPECT_EQ(CleanMemberPath(spelling), expected) << spelling.toStdString();
      const QString again = CleanMemberPath(spelling);
      // The cleaned spelling must itself be stable under another cleaning.
      if (!again.isEmpty()) EXPECT_EQ(CleanMemberPath(again), again) << spelling.toStdString();
    }
  }
}

TEST_F(ArchiveTest, ListsAndExtractsSolidArchivesWithCyrillicNamesAndFolders) {
  // The "-sdel" member has a name that 7zz could read as a switch, and it must come through as a
  // plain file.
  const QString arc = app.path() + "ROMs/PS1/Игры.7z";
  const Files files = {{"Контра (Россия).nes", "contra"},
                       {"Game (Europe)/Game.cue", "cue"},
                       {"Game (Europe)/DATA/track 01.bin", randomBytes(70000)},
                       {"-sdel", "not a switch"}};
  make7z(arc, files);
  QVector<ArchiveItem> items;
  ASSERT_TRUE(ListArchive(arc, items).ok());
  // Folders the archive stores implicitly still appear as their own items.
  EXPECT_EQ(namesOf(items), (QStringList{"-sdel", "Game (Europe)", "Game (Europe)/DATA", "Game (Europe)/DATA/track 01.bin",
                                         "Game (Europe)/Game.cue", "Контра (Россия).nes"}));

  // Without a UTF-8 locale the names still come through.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C");
  QVector<ArchiveItem> underC;
  const bool okUnderC = ListArchive(arc, underC).ok();
  // The locale is put back before the assertion, so a failure does not leave "C" in place for
  // later tests.
  std::setlocale(LC_CTYPE, saved.c_str());
  ASSERT_TRUE(okUnderC);
  EXPECT_EQ(namesOf(underC), namesOf(items));

  ASSERT_TRUE(ExtractArchive(arc, dest).ok());
  for (const auto& [name, data] : files) EXPECT_EQ(readFile(dest + "/" + name), data) << name.toStdString();
  // A successful extraction leaves the progress at 100.
  EXPECT_EQ(ArchivePercent.load(), 100);
  // No work folder is left behind.
  EXPECT_EQ(treeOf(dest).filter(".kv-").size(), 0);

  QByteArray member;
  // Reads one member into memory by its stored name; a name not in the archive fails.
  ASSERT_TRUE(ReadArchiveMember(arc, "Game (Europe)/DATA/track 01.bin", member).ok());
  EXPECT_EQ(member, files[2].second);
  EXPECT_EQ(ReadArchiveMember(arc, "Game (Europe)/none.bin", member).status, ArchiveStatus::Failed);
}

TEST_F(ArchiveTest, ExtractsThousandsOfMembersAndSelectedOnes) {
  Files files;
  for (int i = 0; i < 3000; ++i)
    files.push_back({QStringLiteral("set/%1/game %2.nes").arg(i % 7).arg(i), QByteArray::number(i)});
  const QString arc = app.path() + "many.7z";
  make7z(arc, files);
  ASSERT_TRUE(ExtractArchive(arc, dest).ok());
  // 3000 is only reached with the files in the subfolders, so the count includes subfolders.
  EXPECT_EQ(CountFilesInDir(dest, "*"), 3000);
  EXPECT_EQ(readFile(dest + "/set/3/game 2999.nes"), QByteArray("2999"));

  ExtractRequest only;
  // Only "game 42.nes" ends this way: "game 142.nes" has "1" before "42" and not a space.
  // outputName also drops the folder path, so the file arrives at the top as picked.nes.
  only.select = [](const ArchiveItem& i) { return i.name.endsWith(QLatin1String("game 42.nes")); };
  only.outputName = [](const QString&) { return QStringLiteral("picked.nes"); };
  const QString picked = app.path() + "picked";
  ASSERT_TRUE(ExtractArchive(arc, picked, only).ok());
  EXPECT_EQ(treeOf(picked), QStringList{"picked.nes"});
  EXPECT_EQ(readFile(picked + "/picked.nes"), QByteArray("42"));
}

// Every case must fail with a message containing "refused", write nothing in its own target or in
// outside, and leave outside/keep.txt untouched, both in process and through the tool.
TEST_F(ArchiveTest, HostileArchivesWriteNothingAnywhere) {
  const QString outside = app.path() + "outside";
  QDir().mkpath(outside);
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    bool sevenZip;
  };
  // The cases go out of the folder by "..", by an absolute path, through a symlink member, by a
  // hard link to an outside file, by a device node, by backslashes and by a drive letter.
  const std::vector<Case> cases = {
      {"dot-dot", {{"ok.txt", AE_IFREG, "ok"}, {"../outside/evil.txt", AE_IFREG, "evil"}}, false},
      {"dot-dot 7z", {{"ok.txt", AE_IFREG, "ok"}, {"../outside/evil.txt", AE_IFREG, "evil"}}, true},
      {"absolute", {{QFile::encodeName(outside + "/evil.txt"), AE_IFREG, "evil"}}, false},
      {"absolute 7z", {{QFile::encodeName(outside + "/evil.txt"), AE_IFREG, "evil"}}, true},
      {"symlink escape",
       {{"link", AE_IFLNK, {}, QFile::encodeName(outside)}, {"link/evil.txt", AE_IFREG, "evil"}},
       false},
      {"hard link", {{"evil.txt", AE_IFREG, {}, QFile::encodeName(outside + "/keep.txt"), true}}, false},
      {"device", {{"ok.txt", AE_IFREG, "ok"}, {"null", AE_IFCHR}}, false},
      {"backslash", {{"a\\..\\..\\evil.txt", AE_IFREG, "evil"}}, false},
      {"drive letter", {{"C:/evil.txt", AE_IFREG, "evil"}}, false},
  };
  writeFile(outside + "/keep.txt", "keep");
  int n = 0;
  for (const Case& c : cases) {
    // n is incremented inside the arg, so the archives are hostile0, hostile1 and so on, while the
    // targets below use the value after the increment.
    const QString arc = app.path() + QStringLiteral("hostile%1.%2").arg(n++).arg(c.sevenZip ? "7z" : "tar");
    writeRaw(arc, c.entries, c.sevenZip);
    // In process, and as an extraction large enough for 7zz.
    for (const qint64 toolFrom : {qint64(-1), qint64(0)}) {
      // Each case and way gets its own target, so one case's leftovers cannot hide another's.
      const QString target = dest + QString::number(n) + (toolFrom < 0 ? "" : "-tool");
      ExtractRequest request;
      request.toolFromBytes = toolFrom;
      const ArchiveResult r = ExtractArchive(arc, target, request);
      EXPECT_EQ(r.status, ArchiveStatus::Failed) << c.what;
      EXPECT_TRUE(r.error.contains(QLatin1String("refused"))) << c.what << ": " << r.error.toStdString();
      // Even the harmless ok.txt is not left: the whole extraction is refused, not just the bad
      // member.
      EXPECT_TRUE(treeOf(target).isEmpty()) << c.what << ": " << treeOf(target).join(',').toStdString();
      EXPECT_EQ(treeOf(outside), QStringList{"keep.txt"}) << c.what;
      EXPECT_EQ(readFile(outside + "/keep.txt"), QByteArray("keep")) << c.what;
      EXPECT_FALSE(QFileInfo::exists(app.path() + "evil.txt")) << c.what;
    }
  }

  // A link already in the destination is not written through either.
  const QString withLink = app.path() + "withlink";
  QDir().mkpath(withLink);
  // A symlink to outside is already in the destination; a member under "link/" must fail rather
  // than write through it, and the link stays the only entry.
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(withLink + "/link").constData()), 0);
  const QString arc = app.path() + "through.tar";
  writeRaw(arc, {{"link/evil.txt", AE_IFREG, "evil"}});
  EXPECT_EQ(ExtractArchive(arc, withLink).status, ArchiveStatus::Failed);
  EXPECT_EQ(treeOf(outside), QStringList{"keep.txt"});
  EXPECT_EQ(treeOf(withLink), QStringList{"link"});
}

TEST_F(ArchiveTest, FailedOrCancelledExtractionLeavesNoFinalNames) {
  // A tar cut short inside its second member.
  const QString full = app.path() + "full.tar";
  // 100,000 bytes end inside second.nes, which holds 200,000 bytes after first.nes's 5,000. Even
  // the complete first.nes must not be placed.
  writeRaw(full, {{"first.nes", AE_IFREG, QByteArray(5000, 'f')}, {"second.nes", AE_IFREG, randomBytes(200000)}});
  const QString cut = app.path() + "cut.tar";
  writeFile(cut, readFile(full).left(100000));
  EXPECT_EQ(ExtractArchive(cut, dest).status, ArchiveStatus::Failed);
  EXPECT_TRUE(treeOf(dest).isEmpty()) << treeOf(dest).join(',').toStdString();

  // Everything written, but one name cannot be placed: nothing is placed.
  QDir().mkpath(dest + "/second.nes/inside");
  EXPECT_EQ(ExtractArchive(full, dest).status, ArchiveStatus::Failed);
  EXPECT_EQ(treeOf(dest), (QStringList{"second.nes", "second.nes/inside"}));
  ClearDir(dest, true);

  // Stop: a watcher raises the stop flag once the progress has begun.
  const QString big = app.path() + "big.7z";
  // 65 MiB stored. toolFromBytes is forced to -1 because at this size the default would go to the
  // tool, which the later stop test covers.
  make7z(big, {{"a.bin", randomBytes(1 << 20)}, {"b.bin", randomBytes(64 << 20)}}, {"-mx=0"});
  ArchivePercent = 0;
  std::atomic<bool> finished{false};
  // The watcher waits for at least 1 % progress before it raises the stop flag. finished ends its
  // wait if the extraction is over first, and AbortFlag is cleared again after the check.
  std::thread watcher([&] {
    while (!finished && ArchivePercent.load() < 1) std::this_thread::yield();
    AbortFlag = true;
  });
  ExtractRequest inProcess;
  inProcess.toolFromBytes = -1;
  const ArchiveResult r = ExtractArchive(big, dest, inProcess);
  finished = true;
  watcher.join();
  EXPECT_EQ(r.status, ArchiveStatus::Cancelled);
  EXPECT_TRUE(treeOf(dest).isEmpty()) << treeOf(dest).join(',').toStdString();
  AbortFlag = false;

  // A missing archive gives false and exactly one error window naming only the file, not its
  // folder.
  EXPECT_FALSE(DecompressArchive(app.path() + "missing.7z", dest));
  ASSERT_EQ(sink.errorWindows.size(), 1);
  EXPECT_EQ(sink.errorWindows[0], "Archive \"missing.7z\" could not be read");
}

namespace {

// 7z archives whose data libarchive cannot decode (Deflate64) but 7zz can:
// an extraction of them that succeeds was done by the tool.
const QStringList kToolOnly = {QStringLiteral("-m0=Deflate64")};

// Running processes whose command line mentions text.
int processesMentioning(const QString& text) {
  // Reads every numeric entry of /proc; a process that ends during the scan simply fails to open.
  // Only the raw command-line bytes are searched.
  int n = 0;
  const QByteArray needle = QFile::encodeName(text);
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    QFile f("/proc/" + pid + "/cmdline");
    if (pid.toInt() > 0 && f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) ++n;
  }
  return n;
}

}  // namespace

TEST_F(ArchiveTest, LargeExtractionsRunTheToolOnExactlyTheChosenMembers) {
  // The names include a switch-like name, an "@" list-file name, wildcard characters, names that
  // differ only in case, a deeper duplicate, Cyrillic and a disc folder. "-ms=on" packs them
  // solid, and Deflate64 means only the tool can decode them.
  const Files files = {{"-sdel", "switch"},        {"@list", "list file name"}, {"list", "a.bin"},
                       {"a*b", "star"},            {"a?b", "question"},         {"a[x]b", "bracket"},
                       {"aab", "aab"},             {"axb", "axb"},              {"a.bin", "lower"},
                       {"A.BIN", "upper"},         {"sub/a.bin", "deeper"},     {"sub/a*b", "deeper star"},
                       {"Контра.nes", "contra"},   {"Game (Europe)/g.cue", "cue"},
                       {"Game (Europe)/DATA/t.bin", randomBytes(50000)}};
  const QString arc = app.path() + "tricky.7z";
  make7z(arc, files, QStringList{"-ms=on"} + kToolOnly);
  QVector<ArchiveItem> items;
  ASSERT_TRUE(ListArchive(arc, items).ok());
  // 15 files plus the folders sub, Game (Europe) and Game (Europe)/DATA make 18 items.
  ASSERT_EQ(items.size(), 18);  // the files and three folders

  // Small: the tool's too, as only it decodes this method.
  ASSERT_TRUE(ExtractArchive(arc, dest).ok());
  for (const auto& [name, data] : files) EXPECT_EQ(readFile(dest + "/" + name), data) << name.toStdString();
  ClearDir(dest, true);
  ASSERT_TRUE(treeOf(dest).isEmpty());

  // Each name that looks like a switch, a list file or a pattern gives that
  // member and nothing else.
  for (const char* name : {"-sdel", "@list", "a*b", "a?b", "a[x]b", "a.bin", "Контра.nes"}) {
    const QString wanted = QString::fromUtf8(name);
    ExtractRequest request;
    request.toolFromBytes = 0;
    // The stored name is compared exactly, so "a.bin" does not pick "A.BIN" or "sub/a.bin".
    request.select = [&](const ArchiveItem& i) { return i.name == wanted; };
    const QString out = app.path() + "one";
    ArchivePercent = 0;
    const ArchiveResult r = ExtractArchive(arc, out, request);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error.toStdString();
    EXPECT_EQ(treeOf(out), QStringList{wanted}) << name;
    const auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == wanted; });
    EXPECT_EQ(readFile(out + "/" + wanted), it->second) << name;
    EXPECT_EQ(ArchivePercent.load(), 100) << name;
    ClearDir(out, true);
  }

  // Everything, with the modes the in-process writer gives.
  ExtractRequest all;
  all.toolFromBytes = 0;
  ASSERT_TRUE(ExtractArchive(arc, dest, all).ok());
  for (const auto& [name, data] : files) EXPECT_EQ(readFile(dest + "/" + name), data) << name.toStdString();
  EXPECT_EQ(treeOf(dest).size(), 18);
  // Masked with Qt's permission bits: read and write for the owner, read for group and others, and
  // no execute bit.
  EXPECT_EQ(QFileInfo(dest + "/sub/a.bin").permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                                        QFile::ReadUser | QFile::WriteUser |
                                                                        QFile::ReadGroup | QFile::ReadOther);

  // A choice of no file (7zz given no names would take every member).
  ExtractRequest folderOnly;
  folderOnly.toolFromBytes = 0;
  // A folder alone is chosen, so the tool must not be started with an empty name list. The result
  // is the sub folder with nothing in it.
  folderOnly.select = [](const ArchiveItem& i) { return i.isDir() && CleanMemberPath(i.name) == QLatin1String("sub"); };
  const QString folderOut = app.path() + "folder";
  ASSERT_TRUE(ExtractArchive(arc, folderOut, folderOnly).ok());
  EXPECT_EQ(treeOf(folderOut), QStringList{"sub"});

  // A destination whose path holds "*" and "?" (7zz would read them in -o).
  const QString starred = app.path() + "Games*?";
  ExtractRequest one;
  one.toolFromBytes = 0;
  one.select = [](const ArchiveItem& i) { return i.name == QLatin1String("aab"); };
  ASSERT_TRUE(ExtractArchive(arc, starred + "/sub", one).ok());
  EXPECT_EQ(treeOf(starred), (QStringList{"sub", "sub/aab"}));
  EXPECT_EQ(QDir(app.path()).entryList({"Games*"}), QStringList{"Games*?"});

  // A disc game's folder under the catalogue's spelling.
  ExtractRequest disc;
  disc.toolFromBytes = 0;
  disc.select = [](const ArchiveItem& i) { return FirstMemberComponent(CleanMemberPath(i.name)) == "Game (Europe)"; };
  // mid(13) cuts "Game (Europe)", which is 13 characters, so "Game (Europe)/DATA/t.bin" arrives as
  // "Game (E)/DATA/t.bin".
  disc.outputName = [](const QString& clean) { return "Game (E)" + clean.mid(QString("Game (Europe)").size()); };
  const QString discOut = app.path() + "disc";
  ASSERT_TRUE(ExtractArchive(arc, discOut, disc).ok());
  EXPECT_EQ(treeOf(discOut), (QStringList{"Game (E)", "Game (E)/DATA", "Game (E)/DATA/t.bin", "Game (E)/g.cue"}));
  EXPECT_EQ(readFile(discOut + "/Game (E)/DATA/t.bin"), files.back().second);

  // At 64 MiB the program's own threshold sends it to the tool.
  const QString large = app.path() + "large.7z";
  // Only the chosen member is written, and it has its full 67,108,864 bytes.
  make7z(large, {{"big.iso", QByteArray(64 << 20, '\0')}, {"small.txt", "x"}}, kToolOnly);
  ExtractRequest bigOnly;
  bigOnly.select = [](const ArchiveItem& i) { return i.name == QLatin1String("big.iso"); };
  const QString largeOut = app.path() + "large";
  ASSERT_TRUE(ExtractArchive(large, largeOut, bigOnly).ok());
  EXPECT_EQ(treeOf(largeOut), QStringList{"big.iso"});
  EXPECT_EQ(QFileInfo(largeOut + "/big.iso").size(), qint64(64) << 20);
}

// Archives made on some systems store names decomposed ("й" as "и" and a
// combining breve); the listing gives them composed, 7zz writes them as
// stored. A disc folder of such names goes through the tool and arrives
// under the composed name the catalogue knows.
TEST_F(ArchiveTest, ToolExtractionTakesDecomposedNames) {
  const QString folder = QStringLiteral("Игра йё (Россия)");
  // Form D splits "й" and "ё" into a base letter and a combining mark, so the stored names differ
  // from the composed folder name.
  const QString decomposed = folder.normalized(QString::NormalizationForm_D);
  ASSERT_NE(decomposed, folder);
  const QString track = QStringLiteral("/Трек й.bin").normalized(QString::NormalizationForm_D);
  const QString arc = app.path() + "ROMs/PS1/decomposed.7z";
  make7z(arc, {{decomposed + "/game.cue", "cue"},
               {decomposed + track, randomBytes(40000)},
               {decomposed + "/DATA/ёж.bin", "sub"},
               {"Other/x.cue", "other"}},
         kToolOnly);

  const struct {
    const char* what;
    bool everything;
  } cases[] = {{"the disc folder", false}, {"every member", true}};
  for (const auto& c : cases) {
    ExtractRequest request;
    request.toolFromBytes = 0;  // kToolOnly: the in-process reader cannot decode it
    if (!c.everything) {
      // The listing gives the composed name, so the composed folder name selects the decomposed
      // members.
      request.select = [&](const ArchiveItem& i) { return FirstMemberComponent(CleanMemberPath(i.name)) == folder; };
    }
    const QString out = app.path() + "out-" + QString::number(c.everything);
    const ArchiveResult r = ExtractArchive(arc, out, request);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error.toStdString();
    EXPECT_EQ(readFile(out + "/" + folder + "/game.cue"), QByteArray("cue")) << c.what;
    EXPECT_EQ(QFileInfo(out + "/" + folder + QStringLiteral("/Трек й.bin")).size(), 40000) << c.what;
    EXPECT_EQ(readFile(out + "/" + folder + QStringLiteral("/DATA/ёж.bin")), QByteArray("sub")) << c.what;
    // The Other folder appears only when every member is taken.
    EXPECT_EQ(QFileInfo::exists(out + "/Other/x.cue"), c.everything) << c.what;
  }
}

// The disk writer cannot take paths of 4000 bytes or more (nor can they be
// removed again): such a member fails the extraction before anything is
// written, whether in process or by the tool, and whether the member alone
// or the work folder under the destination makes it too long.
TEST_F(ArchiveTest, MembersBeyondThePathLimitWriteNothing) {
  QDir().mkpath(dest);
  // Measured in UTF-8 bytes of the canonical path, since the limit applies to bytes on disk.
  const int destBytes = QFileInfo(dest).canonicalFilePath().toUtf8().size();
  // Components of at most 200 bytes, the last one sized to the total.
  const auto memberOf = [](int bytes) {
    QByteArray m;
    while (bytes - m.size() > 200) m += QByteArray(199, 'd') + '/';
    m += QByteArray(bytes - m.size(), 'f');
    return m;
  };
  const struct {
    const char* what;
    int bytes;
  } cases[] = {
      {"4,832 bytes", 4832},
      // Fits at dest, not in the work folder inside it.
      {"fits only at its final place", 3999 - destBytes - 1},
  };
  for (const auto& c : cases) {
    for (qint64 tool : {qint64(-1), qint64(0)}) {
      const QString arc = app.path() + "long.7z";
      QFile::remove(arc);
      // The short member comes first, and nothing of it may remain either: the refusal comes
      // before anything is written.
      writeRaw(arc, {{"short.nes", AE_IFREG, "s"}, {memberOf(c.bytes), AE_IFREG, "deep"}}, true);
      ExtractRequest request;
      request.toolFromBytes = tool;
      const ArchiveResult r = ExtractArchive(arc, dest, request);
      EXPECT_EQ(r.status, ArchiveStatus::Failed) << c.what << " tool " << tool;
      EXPECT_TRUE(r.error.contains("too long")) << r.error.toStdString();
      EXPECT_TRUE(treeOf(dest).isEmpty()) << c.what << " tool " << tool;
      // The removal must succeed, which shows that nothing too long to remove was written; dest is
      // then made again for the next round.
      EXPECT_TRUE(QDir(dest).removeRecursively());
      QDir().mkpath(dest);
    }
  }
}

TEST_F(ArchiveTest, ToolExtractionStopsAndFailsWithoutFinalNames) {
  // Slow to decode (PPMd), so the stop arrives while the tool works.
  QByteArray text(12 << 20, Qt::Uninitialized);
  // 16 letters at random: slow for PPMd to decode, so the stop arrives while the tool is still
  // working.
  for (char& c : text) c = static_cast<char>('a' + QRandomGenerator::global()->bounded(16));
  const QString slow = app.path() + "slow.7z";
  make7z(slow, {{"slow.txt", text}}, {"-m0=PPMd"});
  ExtractRequest request;
  request.toolFromBytes = 0;
  ArchivePercent = 0;
  std::atomic<bool> finished{false};
  std::thread watcher([&] {
    while (!finished && ArchivePercent.load() < 1) std::this_thread::yield();
    AbortFlag = true;
  });
  const ArchiveResult r = ExtractArchive(slow, dest, request);
  finished = true;
  watcher.join();
  EXPECT_EQ(r.status, ArchiveStatus::Cancelled) << r.error.toStdString();
  EXPECT_TRUE(treeOf(dest).isEmpty()) << treeOf(dest).join(',').toStdString();
  // No running process still names the work folder on its command line.
  EXPECT_EQ(processesMentioning(dest + "/.kv-extract"), 0);  // the tool was ended
  AbortFlag = false;

  // A damaged packed stream: the tool's exit code fails the run, which
  // says that the archive is damaged.
  const QString arc = app.path() + "damaged.7z";
  make7z(arc, {{"a.bin", randomBytes(200000)}, {"b.bin", randomBytes(200000)}}, kToolOnly);
  QByteArray bytes = readFile(arc);
  // 100 bytes inside the packed data are changed, while the archive's headers stay whole, so only
  // decoding finds the damage.
  for (int i = 1000; i < 1100; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  writeFile(arc, bytes);
  const ArchiveResult damaged = ExtractArchive(arc, dest, request);
  EXPECT_EQ(damaged.status, ArchiveStatus::Failed);
  EXPECT_EQ(damaged.error, DamagedArchiveText(arc));
  EXPECT_TRUE(treeOf(dest).isEmpty()) << treeOf(dest).join(',').toStdString();
}

// CheckExtractedTree passes only a tree that holds exactly the listed files, at their listed
// sizes, and listed folders of real directories. why is filled exactly on failure.
TEST(ExtractedTree, OnlyTheListedFilesAndFoldersPass) {
  QTemporaryDir base;
  const QString outside = base.path() + "/outside";
  QDir().mkpath(outside);
  // Sizes in bytes. "Disc/Empty" is listed but need not exist, as the first case shows.
  const QHash<QString, qint64> files = {{"game.bin", 4}, {"Disc/track.bin", 3}};
  const QSet<QString> dirs = {"Disc", "Disc/Empty"};
  struct Case {
    const char* what;
    std::function<void(const QString&)> spoil;  // applied to a good tree
    bool passes;
  };
  const std::vector<Case> cases = {
      {"as listed", [](const QString&) {}, true},
      {"listed empty folder", [](const QString& d) { QDir().mkpath(d + "/Disc/Empty"); }, true},
      {"extra file", [](const QString& d) { writeFile(d + "/extra.bin", "x"); }, false},
      {"extra folder", [](const QString& d) { QDir().mkpath(d + "/Other"); }, false},
      {"missing file", [](const QString& d) { QFile::remove(d + "/Disc/track.bin"); }, false},
      {"size differs", [](const QString& d) { writeFile(d + "/game.bin", "12345"); }, false},
      {"file is a link",
       [&](const QString& d) {
         QFile::remove(d + "/game.bin");
         writeFile(outside + "/real.bin", "1234");
         QFile::link(outside + "/real.bin", d + "/game.bin");
       },
       false},
      {"folder is a link",
       [&](const QString& d) {
         ClearDir(d + "/Disc", true);
         writeFile(outside + "/track.bin", "123");
         QFile::link(outside, d + "/Disc");
       },
       false},
      {"fifo", [](const QString& d) { ::mkfifo(QFile::encodeName(d + "/Disc/Empty").constData(), 0644); }, false},
      {"name not UTF-8",
       [](const QString& d) {
         // Same length as the listed name, so only the bytes can refuse it.
         QFile::remove(d + "/game.bin");
         // Created through the raw API because QFile cannot spell a name that is not UTF-8.
         const int fd = ::open((QFile::encodeName(d) + "/game\xff.bin").constData(), O_WRONLY | O_CREAT, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, "1234", 4), 4);
         ::close(fd);
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString d = base.path() + "/t" + QString::number(n++);
    writeFile(d + "/game.bin", "1234");
    writeFile(d + "/Disc/track.bin", "123");
    c.spoil(d);
    QString why;
    EXPECT_EQ(CheckExtractedTree(d, files, dirs, &why), c.passes) << c.what << ": " << why.toStdString();
    EXPECT_EQ(why.isEmpty(), c.passes) << c.what;
  }
  // A missing folder fails; why may be left out.
  EXPECT_FALSE(CheckExtractedTree(base.path() + "/none", files, dirs));
  // A name the folder's own removal cannot spell.
  for (int i = 0; i < n; ++i) ::unlink((QFile::encodeName(base.path()) + "/t" + QByteArray::number(i) + "/game\xff.bin").constData());
}

TEST_F(ArchiveTest, CompressPacksEveryLevelWithTheSettingsAndKeepsTheSource) {
  const QString src = app.path() + "ROMs/PS1/Game (Europe)";
  writeFile(src + "/Game.cue", "cue");
  writeFile(src + "/DATA/deep/track.bin", randomBytes(1536 * 1024));
  writeFile(src + "/-sdel", "switch-like name");
  writeFile(src + "/Бонус.txt", "бонус");
  // The settings are put back to their defaults before the next part, so later archives pack as
  // usual.
  SetCompressionSettings({1, 9, 32});
  const QString arc = app.path() + "ROMs/PS1/Game (Europe).7z";
  ASSERT_TRUE(CompressArchive(src, arc));
  QVector<ArchiveItem> items;
  ASSERT_TRUE(ListArchive(arc, items).ok());
  EXPECT_EQ(namesOf(items), (QStringList{"-sdel", "DATA", "DATA/deep", "DATA/deep/track.bin", "Game.cue", "Бонус.txt"}));
  EXPECT_TRUE(QFileInfo::exists(src + "/-sdel"));  // "--" kept it a name
  const QString listing = toolListing(arc);
  // 1 MB dictionary; 7-Zip would fit its default to the 1.5 MB of data.
  EXPECT_TRUE(listing.contains("LZMA2:20")) << listing.toStdString();
  EXPECT_TRUE(listing.contains("Solid = +")) << listing.toStdString();
  SetCompressionSettings({});

  // A single file, replacing an older archive of that name.
  ASSERT_TRUE(CompressArchive(src + "/Game.cue", arc));
  ASSERT_TRUE(ListArchive(arc, items).ok());
  EXPECT_EQ(namesOf(items), QStringList{"Game.cue"});

  // A failure leaves no archive and is reported.
  const QString none = app.path() + "none.7z";
  EXPECT_FALSE(CompressArchive(app.path() + "no-such-file", none));
  EXPECT_FALSE(QFileInfo::exists(none));
  // Nothing beginning "none.7z" is left behind, no partial archive or work file.
  EXPECT_EQ(QDir(app.path()).entryList({"none.7z*"}).size(), 0);
  ASSERT_EQ(sink.errorWindows.size(), 1);
  EXPECT_EQ(sink.errorWindows[0], "Archive \"" + none + "\" could not be made");
}

TEST_F(ArchiveTest, RenameRemoveAndReplaceMembers) {
  const QString arc = app.path() + "game.7z";
  make7z(arc, {{"a.nes", "A"}, {"b.nes", "B"}, {"Disc/x.bin", "X"}});
  // Renaming a folder renames every member under it, and the leading "-" stays part of the name.
  ASSERT_TRUE(RenameArchiveMembers(arc, {{"a.nes", "-a.nes"}, {"Disc", "Диск"}}).ok());
  QVector<ArchiveItem> items;
  ASSERT_TRUE(ListArchive(arc, items).ok());
  EXPECT_EQ(namesOf(items), (QStringList{"-a.nes", "b.nes", "Диск", "Диск/x.bin"}));
  // A new name that leaves the archive's folder is refused.
  EXPECT_EQ(RenameArchiveMembers(arc, {{"b.nes", "../b.nes"}}).status, ArchiveStatus::Failed);

  ASSERT_TRUE(RemoveArchiveMembers(arc, {"-a.nes"}).ok());
  const QString edited = app.path() + "edited.nes";
  writeFile(edited, "B edited");
  ASSERT_TRUE(ReplaceArchiveMember(arc, "b.nes", edited).ok());
  EXPECT_EQ(readFile(edited), QByteArray("B edited"));  // the user's file is left as it was
  ASSERT_TRUE(ListArchive(arc, items).ok());
  EXPECT_EQ(namesOf(items), (QStringList{"b.nes", "Диск", "Диск/x.bin"}));
  QByteArray data;
  ASSERT_TRUE(ReadArchiveMember(arc, "b.nes", data).ok());
  EXPECT_EQ(data, QByteArray("B edited"));
  // A missing archive fails.
  EXPECT_EQ(RemoveArchiveMembers(app.path() + "missing.7z", {"b.nes"}).status, ArchiveStatus::Failed);
}

// Changing members in place: the archive's own name is never removed (7zz
// by itself removes the archive before it renames the new one in, and a
// stop between the two loses the game); the new archive arrives by one
// rename, and nothing else is left in the folder.
TEST_F(ArchiveTest, ChangingMembersNeverRemovesTheArchiveName) {
  const QString folder = app.path() + "inplace/";
  const QString arc = folder + "game.7z";
  make7z(arc, {{"a.nes", "A"}, {"b.nes", "B"}});
  const QString edited = app.path() + "edited.nes";
  writeFile(edited, "B edited");
  const std::pair<const char*, std::function<ArchiveResult()>> changes[] = {
      {"rename", [&] { return RenameArchiveMembers(arc, {{"a.nes", "c.nes"}}); }},
      {"replace", [&] { return ReplaceArchiveMember(arc, "b.nes", edited); }},
      {"remove", [&] { return RemoveArchiveMembers(arc, {"c.nes"}); }},
  };
  for (const auto& [what, change] : changes) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Watches only deletes and moves in the folder, so each removal or rename of game.7z shows up
    // as an event.
    ASSERT_GE(inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    ASSERT_TRUE(change().ok()) << what;
    QStringList gone, arrived;
    alignas(inotify_event) char buffer[16384];
    // The descriptor is non-blocking, so the read loop ends once the queued events are drained.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        const QString name = e->len ? QFile::decodeName(e->name) : QString();
        ((e->mask & IN_MOVED_TO) ? arrived : gone) << name;
        // Events vary in length: the header plus e->len bytes of name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    ::close(fd);
    EXPECT_FALSE(gone.contains("game.7z")) << what << ": " << gone.join(' ').toStdString();
    // At least one event must be a rename onto game.7z; with none, value() gives an empty string
    // and the check fails.
    EXPECT_EQ(arrived.filter("game.7z").value(arrived.filter("game.7z").size() - 1), "game.7z") << what;
    // Hidden entries count, so a leftover dot-named work file would fail here.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"game.7z"})
        << what;
  }
  QVector<ArchiveItem> items;
  ASSERT_TRUE(ListArchive(arc, items).ok());
  // After a.nes became c.nes and c.nes was removed, only the replaced b.nes is left.
  EXPECT_EQ(namesOf(items), QStringList{"b.nes"});
  QByteArray data;
  ASSERT_TRUE(ReadArchiveMember(arc, "b.nes", data).ok());
  EXPECT_EQ(data, QByteArray("B edited"));
}

TEST(N8Mappers, SetBoundaries) {
  // The values on either side of each boundary in or out of the set.
  for (int m : {0, 4, 5, 7, 9, 13, 64, 80, 99, 246}) EXPECT_TRUE(IsN8Mapper(m)) << m;
  for (int m : {6, 8, 14, 17, 20, 81, 100, 244, 247, 248, 255, -1}) EXPECT_FALSE(IsN8Mapper(m)) << m;
  int count = 0;
  for (int m = 0; m < 256; ++m) count += IsN8Mapper(m) ? 1 : 0;
  // 123 of the values 0 to 255 are in the set.
  EXPECT_EQ(count, 123);
}

// ---- ExtractAllToFolder ----------------------------------------------------------

namespace {

class ExtractToFolderTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // Opens the catalogue database, so the tests can add games rows.
    app.openMainDB();
  }
  void addRow(int platform, int game, const QString& name, const QString& info = {}) {
    // A row of the games table: id_z7 is the game's id and [7z] is set to 1.
    MainDB->exec("INSERT INTO games (id_z7, name, platform, info, [7z]) VALUES (?, ?, ?, ?, 1)",
                 {game, name, platform, info});
  }
  // Sets n to the given value and each listed entry of b to true; everything else keeps TCFG's
  // defaults.
  static TCFG options(std::initializer_list<int> on, int n = 254) {
    TCFG c;
    c.n = n;
    for (int i : on) c.b[i] = true;
    return c;
  }
};

}  // namespace

TEST_F(ExtractToFolderTest, MissingArchiveAndPathLengthGuard) {
  EXPECT_FALSE(ExtractAllToFolder(app.path() + "no.7z", dest, "1", 1, {}));
  ASSERT_EQ(sink.messages.size(), 1);
  // The message has the form "title|text|code".
  EXPECT_EQ(sink.messages[0], "File not found|File \"" + app.path() + "no.7z\" not found!|16");

  // dest + "/" + member: 260 characters are accepted, 261 refused.
  const int room = 260 - dest.size() - 1;
  ASSERT_GT(room, 120);
  const QString dir = QString(room / 2, 'd');
  const QString exact = dir + "/" + QString(room - dir.size() - 1, 'f');
  const QString arc = app.path() + "long.7z";
  make7z(arc, {{exact, "ok"}});
  EXPECT_TRUE(ExtractAllToFolder(arc, dest, "1", 0, {}));
  EXPECT_EQ(readFile(dest + "/" + exact), QByteArray("ok"));

  const QString longer = app.path() + "longer.7z";
  make7z(longer, {{"short.nes", "s"}, {exact + "x", "too long"}});
  // dest2 has as many characters as dest, so exact + "x" comes to 261 and is refused. short.nes is
  // not written either.
  const QString dest2 = app.path() + "dst2";  // as long as "dest"
  sink.messages.clear();
  EXPECT_FALSE(ExtractAllToFolder(longer, dest2, "1", 0, {}));
  ASSERT_EQ(sink.messages.size(), 1);
  EXPECT_TRUE(sink.messages[0].startsWith("File name exceeded longer|File name exceeded > 260: \r\n"));
  // The message ends with the refused length, 261.
  EXPECT_TRUE(sink.messages[0].endsWith("\r\n261|16")) << sink.messages[0].toStdString();
  EXPECT_TRUE(treeOf(dest2).isEmpty());
}

TEST_F(ExtractToFolderTest, FilterKeepsCatalogueFilesAndDropsUnsupportedMappers) {
  const QString arc = app.path() + "ROMs/NES/Contra.7z";
  make7z(arc, {{"Contra (U).nes", "u"},
               {"Контра (Р).nes", "r"},
               {"Contra (Hack).nes", "h"},
               {"readme.txt", "not in the catalogue"}});
  addRow(1, 5, "Contra (U).nes", "2|128|0");
  addRow(1, 5, "Контра (Р).nes", "4|128|128");
  addRow(1, 5, "Contra (Hack).nes", "8|64|0");  // mapper 8: not on the N8
  // This row belongs to game 6, so a run for game 5 does not keep readme.txt.
  addRow(1, 6, "readme.txt", "0|");             // another game's row

  // Without options, every member with a row for game 5 is kept, whatever its mapper.
  ASSERT_TRUE(ExtractAllToFolder(arc, dest, "5", 1, options({})));
  EXPECT_EQ(treeOf(dest), (QStringList{"Contra (Hack).nes", "Contra (U).nes", "Контра (Р).nes"}));

  const QString n8 = app.path() + "n8";
  // With entry 4 set, the file whose mapper is outside the N8 set is dropped.
  ASSERT_TRUE(ExtractAllToFolder(arc, n8, "5", 1, options({4})));
  EXPECT_EQ(treeOf(n8), (QStringList{"Contra (U).nes", "Контра (Р).nes"}));

  // The file list's filter narrows what stays.
  TCFG filtered = options({});
  // The filter text is added to the catalogue query, so only names matching it stay.
  filtered.filter = " AND name LIKE 'Contra%'";
  const QString f = app.path() + "filtered";
  ASSERT_TRUE(ExtractAllToFolder(arc, f, "5", 1, filtered));
  EXPECT_EQ(treeOf(f), (QStringList{"Contra (Hack).nes", "Contra (U).nes"}));

  // A mapper that is not a number ends the run with the error line before
  // anything is written.
  MainDB->exec("UPDATE games SET info = 'FDS|' WHERE name = 'Contra (U).nes'");
  const QString bad = app.path() + "bad";
  EXPECT_FALSE(ExtractAllToFolder(arc, bad, "5", 1, options({4})));
  EXPECT_TRUE(sink.infoTitles.last().startsWith("ExtractAllToFolder: ")) << sink.infoTitles.last().toStdString();
  EXPECT_TRUE(treeOf(bad).isEmpty());
}

// The folder already holds the user's own files under the names of members
// the filter leaves out (and of one it keeps): the left-out names are never
// written, so the user's files are there as they were; the kept member
// replaces its namesake whole.
TEST_F(ExtractToFolderTest, FilesTheFilterLeavesOutAreNeverWrittenOverTheUsersOwn) {
  const QString arc = app.path() + "ROMs/NES/Contra.7z";
  make7z(arc, {{"Contra (U).nes", "u"}, {"Contra (Hack).nes", "h"}, {"readme.txt", "archive's"}});
  addRow(1, 5, "Contra (U).nes", "2|128|0");
  addRow(1, 5, "Contra (Hack).nes", "8|64|0");  // mapper 8: not on the N8
  writeFile(dest + "/Contra (Hack).nes", "mine");
  writeFile(dest + "/readme.txt", "my notes");
  writeFile(dest + "/Contra (U).nes", "old");
  // The left-out names keep the user's content, and the kept member replaces "old" with the
  // archive's "u".
  ASSERT_TRUE(ExtractAllToFolder(arc, dest, "5", 1, options({4})));
  EXPECT_EQ(treeOf(dest), (QStringList{"Contra (Hack).nes", "Contra (U).nes", "readme.txt"}));
  EXPECT_EQ(readFile(dest + "/Contra (Hack).nes"), QByteArray("mine"));
  EXPECT_EQ(readFile(dest + "/readme.txt"), QByteArray("my notes"));
  EXPECT_EQ(readFile(dest + "/Contra (U).nes"), QByteArray("u"));

  // A disc archive: the left-out game's folder is not touched either.
  const QString discs = app.path() + "ROMs/PS1/Discs.7z";
  make7z(discs, {{"Kept/k.cue", "k"}, {"Gone/g.cue", "archive's"}});
  // Only "Kept" has a row, so the whole Gone folder, the user's save included, stays as it was.
  addRow(8, 9, "Kept");
  const QString out = app.path() + "discs";
  writeFile(out + "/Gone/g.cue", "my disc");
  writeFile(out + "/Gone/save.srm", "my save");
  ASSERT_TRUE(ExtractAllToFolder(discs, out, "9", 8, options({})));
  EXPECT_EQ(treeOf(out), (QStringList{"Gone", "Gone/g.cue", "Gone/save.srm", "Kept", "Kept/k.cue"}));
  EXPECT_EQ(readFile(out + "/Gone/g.cue"), QByteArray("my disc"));
}

namespace {
// Sets the stop flag when the bar is reset after the archive is unpacked,
// as a user's STOP during the filter against the catalogue would.
class StopAfterUnpackSink final : public FeedbackSink {
 public:
  // Counts the resets of bar 2 to position 0.
  int resets = 0;
  bool longTaskRunning() const override { return false; }
  void showErrorWindow(const QString&) override {}
  void addLogLine(const QString&, bool) override {}
  void setInfoTitle(const QString&) override {}
  // Answers yes to every question, so only the stop flag ends the run.
  int messageBox(const QString&, const QString&, int, bool) override { return IDYES; }
  void setStatusText(const QString&) override {}
  void setDbVersionCaption(const QString&) override {}
  void setBar(int bar, int pos, int) override {
    // The first reset starts the run (Bar2Max), the second ends the unpacking.
    if (bar == 2 && pos == 0 && ++resets == 2) AbortFlag = true;
  }
  void showControls(bool) override {}
  void requestClose() override {}
};
}  // namespace

TEST_F(ExtractToFolderTest, StopDuringTheFilterIsNoSuccessAndMovesNothing) {
  const QString arc = app.path() + "ROMs/NES/Set.7z";
  make7z(arc, {{"a.nes", "a"}, {"b.nes", "b"}, {"c.nes", "c"}});
  for (const char* n : {"a.nes", "b.nes", "c.nes"}) addRow(1, 4, n);
  StopAfterUnpackSink stop;
  setFeedbackSink(&stop);
  // Split into folders of one file each: a success would move the files.
  const bool done = ExtractAllToFolder(arc, dest, "4", 1, options({0}, 1));
  setFeedbackSink(&sink);
  // Exactly two resets were seen, so the stop came after the unpacking and not before it.
  EXPECT_EQ(stop.resets, 2);
  EXPECT_FALSE(done);
  // A success would have made folder "1"; none exists.
  EXPECT_FALSE(QFileInfo::exists(dest + "/1"));
}

TEST_F(ExtractToFolderTest, DiscGamesStayWholeByTheirTopFolder) {
  const QString arc = app.path() + "ROMs/PS1/Collection.7z";
  make7z(arc, {{"Game (Europe)/Game.cue", "cue"},
               {"Game (Europe)/DATA/track.bin", "bin"},
               {"Game (Europe) Bonus/x.cue", "bonus"},
               {"Other/y.cue", "other"}});
  const int ps1 = 8;
  ASSERT_TRUE(IsDiscPlatform(ps1));
  addRow(ps1, 3, "Game (Europe)");
  ASSERT_TRUE(ExtractAllToFolder(arc, dest, "3", ps1, options({})));
  EXPECT_EQ(treeOf(dest), (QStringList{"Game (Europe)", "Game (Europe)/DATA", "Game (Europe)/DATA/track.bin",
                                        "Game (Europe)/Game.cue"}));
}

TEST_F(ExtractToFolderTest, OneKeptFileMovesUpAndLargeSetsAreSplit) {
  const QString arc = app.path() + "ROMs/NES/Solo.7z";
  make7z(arc, {{"Solo.nes", "solo"}, {"junk.txt", "junk"}});
  addRow(1, 1, "Solo.nes", "0|");
  const QString sub = app.path() + "out/Solo";
  // The one kept file moves up to out/Solo.nes, and the folder it was unpacked into is removed.
  ASSERT_TRUE(ExtractAllToFolder(arc, sub, "1", 1, options({1, 2})));
  EXPECT_EQ(readFile(app.path() + "out/Solo.nes"), QByteArray("solo"));
  EXPECT_FALSE(QFileInfo::exists(sub));
  // A file of that name already there is not replaced.
  writeFile(app.path() + "out/Solo.nes", "older");
  // With Solo.nes already in out, the run fails, the older file stays, and the extracted copy
  // remains in sub.
  EXPECT_FALSE(ExtractAllToFolder(arc, sub, "1", 1, options({1, 2})));
  EXPECT_EQ(readFile(app.path() + "out/Solo.nes"), QByteArray("older"));
  EXPECT_EQ(readFile(sub + "/Solo.nes"), QByteArray("solo"));

  struct Split {
    int files;
    bool subDir;
    QStringList folders;
    QList<int> counts;
  };
  // 255 files stay together. 256 split into 254 and 2: into folders "1" and "2" with entry 2 set,
  // and otherwise into folders named after the archive with " - 1" and " - 2".
  const Split cases[] = {
      {255, true, {}, {}},
      {256, true, {"1", "2"}, {254, 2}},
      {256, false, {"Big256 - 1", "Big256 - 2"}, {254, 2}},
  };
  for (const Split& c : cases) {
    Files files;
    // A distinct game per case: 355, 1356 and 356.
    const int game = 100 + c.files + (c.subDir ? 1000 : 0);
    // One transaction for the 255 or 256 inserts.
    MainDB->BeginTrans();
    for (int i = 0; i < c.files; ++i) {
      const QString name = QStringLiteral("g%1.nes").arg(i, 3, 10, QChar('0'));
      files.push_back({name, QByteArray::number(i)});
      addRow(1, game, name, "0|");
    }
    MainDB->CommitTrans();
    const QString big = app.path() + QStringLiteral("Big%1.7z").arg(c.files);
    // Two cases share Big256.7z, so the older archive is removed before the new one is made.
    QFile::remove(big);
    make7z(big, files);
    const QString out = app.path() + QStringLiteral("split%1").arg(game);
    ASSERT_TRUE(ExtractAllToFolder(big, out, QString::number(game), 1, options(c.subDir ? std::initializer_list<int>{0, 2}
                                                                                        : std::initializer_list<int>{0})));
    const QStringList folders = QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(folders, c.folders) << c.files;
    if (c.folders.isEmpty()) {
      EXPECT_EQ(CountFilesInDir(out, "*"), c.files);
    } else {
      for (int i = 0; i < c.folders.size(); ++i)
        EXPECT_EQ(CountFilesInDir(out + "/" + c.folders[i], "*"), c.counts[i]) << c.folders[i].toStdString();
      // No file is lost or doubled: the total over out still equals the number of members.
      EXPECT_EQ(CountFilesInDir(out, "*"), c.files);
    }
  }
}

// ---- RenameItem ---------------------------------------------------------------

namespace {

class ScriptedRename final : public DialogProvider {
 public:
  // Each showing takes the next answer; an empty answer, or no answer left, cancels the dialog.
  QStringList answers;  // one per showing; an empty entry cancels
  QList<RenamePrompt> shown;
  bool browseFolder(const BrowseFolderPrompt&, QString&) override { return false; }
  FileExistsAnswer fileExists(const FileExistsPrompt&, QString&) override { return FileExistsAnswer::Closed; }
  // Every prompt is recorded, so tests can check its title, its position and how often it came up.
  bool renameDialog(const RenamePrompt& p, QString& name) override {
    shown << p;
    if (answers.isEmpty()) return false;
    const QString a = answers.takeFirst();
    if (a.isEmpty()) return false;
    name = a;
    return true;
  }
};

class RenameTest : public ExtractToFolderTest {
 protected:
  void SetUp() override {
    ExtractToFolderTest::SetUp();
    // Set to nullptr again in TearDown, because dialogs is destroyed with the fixture.
    setDialogProvider(&dialogs);
  }
  void TearDown() override {
    setDialogProvider(nullptr);
    ExtractToFolderTest::TearDown();
  }
  QString rowName(int id) {
    // The name of the game's first games row, by id.
    return MainDB->scalar("SELECT name FROM games WHERE id_z7 = ? ORDER BY id LIMIT 1", {id}).toString();
  }
  ScriptedRename dialogs;
};

}  // namespace

TEST_F(RenameTest, DiscGameInsideItsArchiveRenamesItsWholeFolderOnly) {
  const int ss = 7;
  ASSERT_TRUE(IsDiscPlatform(ss));
  MainDB->exec("INSERT INTO games_7z (id, name, platform, [7z]) VALUES (1, 'Panzer', 7, 1)");
  addRow(ss, 1, "Game (Europe)");
  const QString arc = GetRomsPath(ss) + "Panzer.7z";
  make7z(arc, {{"Game (Europe)/Game.cue", "cue"},
               {"Game (Europe)/DATA/t.bin", "bin"},
               {"Game (Europe) Bonus/b.cue", "bonus"}});
  // The same name: nothing happens.
  dialogs.answers = {"Game (Europe)"};
  // An answer equal to the current name gives an empty result, with nothing renamed. The prompt
  // carries the title and the x position passed in.
  EXPECT_EQ(RenameItem({"Game (Europe)", ss, "1", true, false}, 10, 20, true), QString());
  EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Rename: Game (Europe)"));
  EXPECT_EQ(dialogs.shown[0].x, 10);

  // The same name in other letters is another name: the folder is renamed,
  // the folder whose name merely begins alike is not.
  dialogs.shown.clear();
  dialogs.answers = {"GAME (europe)"};
  // A change of letter case alone is a rename. The folder that only begins alike, with its member,
  // keeps its name.
  EXPECT_EQ(RenameItem({"Game (Europe)", ss, "1", true, false}, 10, 20, true), QStringLiteral("GAME (europe)"));
  {
    QVector<ArchiveItem> renamed;
    ASSERT_TRUE(ListArchive(arc, renamed).ok());
    EXPECT_EQ(namesOf(renamed), (QStringList{"GAME (europe)", "GAME (europe)/DATA", "GAME (europe)/DATA/t.bin",
                                             "GAME (europe)/Game.cue", "Game (Europe) Bonus", "Game (Europe) Bonus/b.cue"}));
  }
  EXPECT_EQ(rowName(1), QStringLiteral("GAME (europe)"));
  EXPECT_TRUE(sink.messages.isEmpty());
  sink.showControlsCalls = 0;
  const GameFile item{"GAME (europe)", ss, "1", true, false};

  // A taken folder name, bad characters, "..": each refused, the dialog comes back.
  dialogs.shown.clear();
  // The taken name is found despite its other letter case, then "A/B" and ".." are refused. Each
  // refusal brings the dialog back, and the empty answer cancels, so "Game (USA)" is never read: 4
  // showings, 3 messages.
  dialogs.answers = {"game (europe) bonus", "A/B", "..", "", "Game (USA)"};
  EXPECT_EQ(RenameItem(item, 0, 0, true), QString());
  EXPECT_EQ(dialogs.shown.size(), 4);
  ASSERT_EQ(sink.messages.size(), 3);
  EXPECT_EQ(sink.messages[0], "File exists|File already exists!\r\nSet a different file name.|48");
  EXPECT_EQ(sink.messages[1], "Invalid characters|Invalid characters: * | \\ / : \" < > ?|48");

  dialogs.answers = {"Game (USA)"};
  EXPECT_EQ(RenameItem(item, 0, 0, true), QStringLiteral("Game (USA)"));
  QVector<ArchiveItem> items;
  ASSERT_TRUE(ListArchive(arc, items).ok());
  EXPECT_EQ(namesOf(items), (QStringList{"Game (Europe) Bonus", "Game (Europe) Bonus/b.cue", "Game (USA)",
                                         "Game (USA)/DATA", "Game (USA)/DATA/t.bin", "Game (USA)/Game.cue"}));
  EXPECT_EQ(rowName(1), QStringLiteral("Game (USA)"));
  // Two calls to showControls during the successful rename.
  EXPECT_EQ(sink.showControlsCalls, 2);
}

TEST_F(RenameTest, StoredFileIsMovedButNeverOverAnother) {
  MainDB->exec("INSERT INTO games_7z (id, name, platform, one) VALUES (2, 'Mario.nes', 1, 1)");
  MainDB->exec("INSERT INTO games (id_z7, name, platform, [7z]) VALUES (2, 'Mario.nes', 1, 0)");
  const QString roms = GetRomsPath(1);
  writeFile(roms + "Mario.nes", "mario");
  writeFile(roms + "Taken.nes", "taken");
  const GameFile item{"Mario.nes", 1, "2", false, true};

  // "Taken.nes" is refused with one message and Taken.nes keeps its content; the next answer moves
  // the file and the catalogue row.
  dialogs.answers = {"Taken.nes", "Марио.nes"};
  EXPECT_EQ(RenameItem(item, 0, 0, false), QStringLiteral("Марио.nes"));
  EXPECT_EQ(readFile(roms + "Taken.nes"), QByteArray("taken"));
  EXPECT_EQ(readFile(roms + "Марио.nes"), QByteArray("mario"));
  EXPECT_FALSE(QFileInfo::exists(roms + "Mario.nes"));
  EXPECT_EQ(rowName(2), QStringLiteral("Марио.nes"));
  EXPECT_EQ(sink.messages.size(), 1);

  // The old file is gone now: "not found" with the game name, then cancel.
  sink.messages.clear();
  // The old file no longer exists, so the rename reports the game's old name as not found, the
  // next showing is cancelled, and the row keeps the new name.
  dialogs.answers = {"Other.nes", ""};
  EXPECT_EQ(RenameItem(item, 0, 0, false), QString());
  ASSERT_EQ(sink.messages.size(), 1);
  EXPECT_EQ(sink.messages[0], "File not found|File \"Mario.nes\" not found!|16");
  EXPECT_EQ(rowName(2), QStringLiteral("Марио.nes"));
}

// A file of a game folder that was renamed on disk to other letters ("Zelda"
// now "ZELDA"): the rename finds the file in it, and a rename to other
// letters of the file's own name renames too.
TEST_F(RenameTest, AFileOfAGameFolderSpelledOtherwiseOnDisk) {
  MainDB->exec("INSERT INTO games_7z (id, name, platform, one) VALUES (3, 'Zelda', 1, 0)");
  MainDB->exec("INSERT INTO games (id_z7, name, platform, [7z]) VALUES (3, 'Zelda (U).nes', 1, 0)");
  const QString roms = GetRomsPath(1);
  writeFile(roms + "ZELDA/Zelda (U).nes", "zelda");
  // The rename finds the file in "ZELDA", whose name on disk differs in letter case from the
  // catalogue's "Zelda", and a case-only new name renames the file itself.
  dialogs.answers = {"ZELDA (U).NES"};
  EXPECT_EQ(RenameItem({"Zelda (U).nes", 1, "3", false, false}, 0, 0, false), QStringLiteral("ZELDA (U).NES"));
  EXPECT_EQ(readFile(roms + "ZELDA/ZELDA (U).NES"), QByteArray("zelda"));
  EXPECT_EQ(QDir(roms + "ZELDA").entryList(QDir::Files), QStringList{"ZELDA (U).NES"});
  EXPECT_EQ(rowName(3), QStringLiteral("ZELDA (U).NES"));
  EXPECT_TRUE(sink.messages.isEmpty());
}
