// The update check against the HTTPS fixture server: the reply taken apart,
// the reference catalogue swapped only for a sound file, and the program
// update that moves nothing before the archive is whole and tested.
#include "workers/check_new_ver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "support/https_fixture.h"
#include "support/required_tools.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/local_db_swap.h"
#include "workers/update_info.h"
#include "workers/update_switch.h"

using namespace kv;
using namespace kv::test;

namespace {

// The executable's and its kept copy's names in this build ("x64" or "x86").
const QString kProgramExe = QStringLiteral("Kestrelvault.") + QLatin1String(kArchWord).mid(1);
// The old executable is kept here after a switch. Its absence is one sign, checked by
// expectUntouched, that nothing was replaced.
const QString kProgramAside = QStringLiteral("TEMP/Kestrelvault_") + QLatin1String(kArchWord) + QStringLiteral(".old");

// A LOCAL.DB made from the schema with the catalogue version row.
QByteArray localDb(const QString& version, bool dropSysinfo = false) {
  // The temporary directory lives until the bytes are read, and the database is scoped so it is
  // closed before readFile copies the file.
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/LOCAL.DB");
  {
    Database db(file);
    db.exec(QString::fromUtf8(readSourceFile(QStringLiteral("data/schema/local.sql"))));
    // The catalogue version is the name of the platform-0 row in gamesdb, which is what
    // catalogueVersion reads back.
    db.exec(QStringLiteral("INSERT INTO gamesdb(name, platform) VALUES(?, 0)"), {version});
    // Dropping sysinfo leaves a database that opens but lacks a table the catalogue check
    // requires.
    if (dropSysinfo) db.exec(QStringLiteral("DROP TABLE sysinfo"));
  }
  return readFile(file);
}

// The reply is split on %. The first field is the version; with fewer than four fields the reply
// is invalid, and fields past the fourth are ignored. A version that is empty, HTML, or contains a
// slash, dot-dot or line break also makes the reply invalid. Every invalid reply carries an error
// text and an empty version.
TEST(UpdateInfo, FieldsAreCheckedBeforeAnythingIsUsed) {
  const struct {
    const char* reply;
    bool valid;
    const char* version;
  } cases[] = {
      {"1.61%new things%e7%d9", true, "1.61"},
      {"1.59%older%e7%d9%extra%fields", true, "1.59"},
      {"1.61", false, ""},            // one field: NoParam
      {"1.61%changes", false, ""},    // two fields: the versions are missing
      {"1.61%changes%e7", false, ""},
      {"<html><body>500 Internal Server Error</body></html>", false, ""},
      {"<html>%%%</html>", false, ""},
      {"../../x%c%e%d", false, ""},
      {"1.61/x%c%e%d", false, ""},
      {"1.61\n%c%e%d", false, ""},
      {"%c%e%d", false, ""},
  };
  for (const auto& c : cases) {
    const UpdateInfo info = ParseUpdateInfo(QString::fromUtf8(c.reply));
    EXPECT_EQ(info.valid, c.valid) << c.reply;
    EXPECT_EQ(info.version, QString::fromUtf8(c.version)) << c.reply;
    if (!c.valid) EXPECT_FALSE(info.error.isEmpty()) << c.reply;
  }
  EXPECT_EQ(ParseUpdateInfo(QStringLiteral("1")).error, QStringLiteral("NoParam"));
  // Cyrillic that came as Latin-1 letters is repaired; blanks and line breaks stay.
  const UpdateInfo ru = ParseUpdateInfo(QStringLiteral("1.61%\u00C0 b\r\nc% e7 %d9"));
  EXPECT_EQ(ru.changes, QStringLiteral("\u0410 b\r\nc"));
  EXPECT_EQ(ru.emulsVersion, QStringLiteral(" e7 "));
}

TEST(UpdateInfo, PageByLanguageAndArchiveNamesAreOneComponent) {
  // Russian, given as "ru-RU" or "RU", gets update.php. Every other language, and the empty
  // string, gets update_en.php.
  EXPECT_EQ(UpdatePagePath(QStringLiteral("ru-RU")), QStringLiteral("/update/update.php"));
  EXPECT_EQ(UpdatePagePath(QStringLiteral("RU")), QStringLiteral("/update/update.php"));
  EXPECT_EQ(UpdatePagePath(QStringLiteral("en-US")), QStringLiteral("/update/update_en.php"));
  EXPECT_EQ(UpdatePagePath(QStringLiteral("de-DE")), QStringLiteral("/update/update_en.php"));
  EXPECT_EQ(UpdatePagePath(QString()), QStringLiteral("/update/update_en.php"));
  EXPECT_EQ(UpdateArchiveName(QStringLiteral("1.61")), QStringLiteral("update1.61.7z"));
  // A version that could leave the update folder or is empty yields no archive name at all.
  for (const char* bad : {"../1", "a/b", "a\\b", "", "1 2", ".."})
    EXPECT_EQ(UpdateArchiveName(QString::fromUtf8(bad)), QString()) << bad;
}

class CheckNewVerTest : public ::testing::Test {
 protected:
  // The emulator row 'e7' and the catalogue row 'd9' equal the last two fields of the replies, so
  // in most tests only the program version differs. The executable, the 7zz tool and a byte copy
  // of LOCAL.DB give the state that expectUntouched compares against.
  void SetUp() override {
    AbortFlag = false;
    AllowHttpTransfers();
    app.openMainDB();
    QDir().mkpath(app.path() + QStringLiteral("LOG"));
    QDir().mkpath(app.path() + QStringLiteral("TEMP"));
    MainDB->exec(QStringLiteral("INSERT INTO emuls(name, platform) VALUES('e7', -1)"));
    MainDB->exec(QStringLiteral("INSERT INTO local.gamesdb(name, platform) VALUES('d9', 0)"));
    exe = app.path() + kProgramExe;
    writeBytes(exe, "old program");
    writeBytes(app.path() + QStringLiteral("UTILS/x64/7zz"), "old tool");
    oldLocal = readFile(app.path() + QStringLiteral("DB/LOCAL.DB"));
  }
  // Creates the parent folders first. ASSERT_TRUE ends only this helper on failure, not the test.
  void writeBytes(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
  // run() asks in en-US, so the reply goes into update_en.php while update.php holds only
  // placeholder text.
  void announce(const QByteArray& reply) {
    server.addFile(QStringLiteral("update/update.php"), "online");
    server.addFile(QStringLiteral("update/update_en.php"), reply);
  }
  // Each run builds a fresh TCheckNewVer. The view's callbacks only record what they were asked to
  // do, and startProgram reports success without launching anything.
  CheckNewVerResult run() {
    CheckNewVerOptions o;
    o.serverUrl = server.baseUrl();
    o.languageText = QStringLiteral("en-US");
    o.appDir = app.path();
    o.executable = exe;
    CheckNewVerView v;
    v.releaseMedia = [this] { ++released; };
    v.startProgram = [this](const QString& program, const QStringList& args) {
      started << program + QLatin1Char('|') + args.join(QLatin1Char(','));
      return true;
    };
    v.exitProgram = [this] { ++exits; };
    TCheckNewVer check(o, v);
    return check.Execute();
  }
  QString errorLog() { return QString::fromUtf8(readFile(app.path() + QStringLiteral("LOG/error.log"))); }
  // Reads through the attached "local" schema; it returns an empty string when no version row
  // exists.
  QString catalogueVersion() {
    const auto t = MainDB->query(QStringLiteral("SELECT name FROM local.gamesdb WHERE platform = 0"));
    return t->rowCount() ? t->text(0, 0) : QString();
  }
  // Everything of the running program is where it was.
  void expectUntouched() {
    EXPECT_EQ(readFile(exe), "old program");
    EXPECT_FALSE(QFile::exists(app.path() + kProgramAside));
    EXPECT_EQ(readFile(app.path() + QStringLiteral("UTILS/x64/7zz")), "old tool");
    EXPECT_EQ(catalogueVersion(), QStringLiteral("d9"));  // local still attached
    // The secrets schema must also still be attached.
    EXPECT_NO_THROW(MainDB->query(QStringLiteral("SELECT count(*) FROM secrets.sqlite_master")));
    EXPECT_EQ(released, 0);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(exits, 0);
  }

  TempAppDir app;
  RecordingSink sink;
  // Declared after sink, so it is built after the sink and removed before it.
  ScopedSink scoped{&sink};
  ScopedTestCa ca;
  HttpsFixture server;
  QString exe;
  QByteArray oldLocal;
  int released = 0, exits = 0;
  QStringList started;
};

TEST_F(CheckNewVerTest, ShortOrGarbageRepliesAreLoggedAndIgnored) {
  for (const char* reply : {"1.61", "1.61%changes", "<html><head><title>502 Bad Gateway</title></head></html>",
                            "\x89PNG\r\n\x1a\n%%%"}) {
    server.clearRequests();
    announce(reply);
    // Every garbage reply ends as BadReply without a question asked or an archive fetched.
    EXPECT_EQ(run(), CheckNewVerResult::BadReply) << reply;
    EXPECT_EQ(server.requests().size(), 2) << reply;  // the reachability test and the page, nothing else
    expectUntouched();
  }
  EXPECT_TRUE(sink.messages.isEmpty());
  // "1.61" gives NoParam, while the HTML replies fail on their version field.
  EXPECT_TRUE(errorLog().contains(QStringLiteral("UPDATE ERROR: NoParam")));
  EXPECT_TRUE(errorLog().contains(QStringLiteral("UPDATE ERROR: bad version field")));
}

TEST_F(CheckNewVerTest, NoAnswerFromTheServerEndsTheCheck) {
  // No update page at all: 404.
  EXPECT_EQ(run(), CheckNewVerResult::NoServer);
  EXPECT_TRUE(errorLog().contains(QStringLiteral("No internet connection or no response server")));
  expectUntouched();
}

TEST_F(CheckNewVerTest, SameVersionAsksNothingAndDeclinedUpdateLeavesEverything) {
  announce("1.60%nothing new%e7%d9");
  // Reply 1.60 counts as current. Below, 1.59 is still offered, so a different version is enough
  // to ask.
  EXPECT_EQ(run(), CheckNewVerResult::Current);
  EXPECT_TRUE(sink.messages.isEmpty());
  // The recording sink answers the question with No.
  sink.answer = IDNO;
  announce("1.59%\xC3\x80 older%e7%d9");  // "À" as sent in UTF-8
  server.addFile(QStringLiteral("update/update1.59.7z"), packed7z({{kProgramExe, "new"}}));
  EXPECT_EQ(run(), CheckNewVerResult::Declined);
  ASSERT_EQ(sink.messages.size(), 1);
  // The À sent in UTF-8 is repaired to Cyrillic А too, and the changes text sits between the
  // version line and the question.
  EXPECT_TRUE(sink.messages[0].contains(QStringLiteral("Kestrel Vault v.1.59\r\n\u0410 older\r\nUpdate ?")));
  EXPECT_TRUE(sink.messages[0].startsWith(QStringLiteral("Updating v.1.59|")));
  EXPECT_TRUE(sink.messages[0].endsWith(QStringLiteral("|36")));
  // Declining fetches no archive.
  EXPECT_EQ(server.count(QStringLiteral("/update/update1.59.7z")), 0);
  expectUntouched();
}

TEST_F(CheckNewVerTest, BrokenUpdateArchivesMoveNothing) {
  // The good archive is large, so cutting it in half leaves it unreadable.
  const QByteArray good = packed7z({{kProgramExe, QByteArray(200000, 'n')}, {"TEMP/update.sql", "SELECT 1;"}});
  ASSERT_FALSE(good.isEmpty());
  const struct {
    const char* what;
    // packed7z's second argument renames members inside the archive, producing names that lead
    // outside the folder or are absolute.
    QByteArray archive;  // empty: not on the server
  } cases[] = {
      {"missing", {}},
      {"truncated", good.left(good.size() / 2)},
      {"garbage", QByteArray(5000, 'x')},
      {"member outside the folder",
       packed7z({{kProgramExe, "new"}, {"evil.txt", "evil"}}, {{"evil.txt", "../evil.txt"}})},
      {"absolute member", packed7z({{kProgramExe, "new"}, {"evil.txt", "evil"}}, {{"evil.txt", "/tmp/kv_evil.txt"}})},
  };
  for (const auto& c : cases) {
    // addFile only adds, so the previous case's archive is removed first; the missing case then
    // really has none.
    QFile::remove(server.root() + QStringLiteral("update/update1.61.7z"));
    if (!c.archive.isEmpty()) server.addFile(QStringLiteral("update/update1.61.7z"), c.archive);
    announce("1.61%fixes%e7%d9");
    EXPECT_EQ(run(), CheckNewVerResult::UpdateFailed) << c.what;
    expectUntouched();
    // update.sql is never left in TEMP, and no member lands outside the app folder or under /tmp.
    EXPECT_FALSE(QFile::exists(app.path() + QStringLiteral("TEMP/update.sql"))) << c.what;
    EXPECT_FALSE(QFile::exists(app.path() + QStringLiteral("../evil.txt"))) << c.what;
    EXPECT_FALSE(QFile::exists(app.path() + QStringLiteral("evil.txt"))) << c.what;
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/kv_evil.txt"))) << c.what;
  }
  // After all the failures, LOCAL.DB is byte for byte the original.
  EXPECT_EQ(readFile(app.path() + QStringLiteral("DB/LOCAL.DB")), oldLocal);
}

// In the Russian interface an update that cannot go ahead says why in
// Russian wherever the user sees it (the progress panel's log and title,
// the message box) and in the error log the user is pointed to: only the
// update's prefixes and the names of files stay as they are.
TEST_F(CheckNewVerTest, AFailedUpdateSaysWhyInTheUsersLanguage) {
  const struct {
    const char* what;
    QByteArray archive;
    bool pendingSwitch;
    QString said;
  } cases[] = {
      {"member outside the folder", packed7z({{kProgramExe, "new"}, {"evil.txt", "evil"}}, {{"evil.txt", "../evil.txt"}}),
       false, QStringLiteral("UPDATE ERROR: No Decompress: \"..\" в пути")},
      {"no program in the update", packed7z({{"LANG/extra.txt", "new file"}}), false,
       QStringLiteral("UPDATE ERROR: No Decompress: в обновлении нет файла ") + kProgramExe},
      {"an earlier switch pending", packed7z({{kProgramExe, "new"}}), true,
       QStringLiteral("UPDATE ERROR: обновление не завершено: замена файлов предыдущего обновления ещё не завершена")},
  };
  // The Russian texts are copied from the source tree into the app's LANG folder.
  app.writeFile("LANG/Russian.ini", readFile(QStringLiteral(KV_SOURCE_DIR "/data/LANG/Russian.ini")));
  // Two lower-case Latin words of two or more letters side by side flag English left in a Russian
  // message. The app path is stripped first, since it may contain such words.
  static const QRegularExpression kEnglish(QStringLiteral(R"((^|\s)[a-z]{2,} [a-z]{2,}(\s|$|[:,.]))"));
  for (const auto& c : cases) {
    for (QStringList* said : {&sink.logLines, &sink.infoTitles, &sink.statusTexts, &sink.errorWindows, &sink.messages})
      said->clear();
    QFile::remove(app.path() + QStringLiteral("LOG/error.log"));
    QDir(app.path() + QStringLiteral("UPDATE")).removeRecursively();
    // A present update journal means an earlier switch has not finished, and the update must
    // refuse.
    if (c.pendingSwitch) writeBytes(app.path() + kUpdateJournal, "{}");
    server.addFile(QStringLiteral("update/update1.61.7z"), c.archive);
    announce("1.61%fixes%e7%d9");
    // The language is open only for this run, so the following tests stay in English.
    OpenLanguageFile(QStringLiteral("Russian.ini"));
    const CheckNewVerResult r = run();
    CloseLanguageFile();
    EXPECT_NE(r, CheckNewVerResult::Restarted) << c.what;
    expectUntouched();
    EXPECT_TRUE(sink.logLines.join('\n').contains(c.said)) << c.what << "\n" << sink.logLines.join('\n').toStdString();
    EXPECT_TRUE(errorLog().contains(c.said)) << c.what << "\n" << errorLog().toStdString();
    QStringList seen = sink.logLines + sink.infoTitles + sink.statusTexts + sink.errorWindows + sink.messages +
                       errorLog().split(QLatin1Char('\n'));
    for (QString line : seen) {
      line.remove(app.path());
      EXPECT_FALSE(line.contains(kEnglish)) << c.what << ": " << line.toStdString();
    }
  }
}

TEST_F(CheckNewVerTest, AgreedUpdateReplacesTheProgramAndRestartsIt) {
  // The archive holds a new executable, a new file, an update.sql with a bad middle line, and a
  // new 7zz under TEMP/x64.
  server.addFile(QStringLiteral("update/update1.61.7z"),
                 packed7z({{kProgramExe, "new program"},
                         {"LANG/extra.txt", "new file"},
                         {"TEMP/update.sql", "INSERT INTO emuls(name, platform) VALUES('from update', 5);\n"
                                             "THIS IS NOT SQL;\n"
                                             "INSERT INTO emuls(name, platform) VALUES('after the bad line', 6);\n"},
                         {"TEMP/x64/7zz", "new tool"}}));
  announce("1.61%fixes%e7%d9");
  // The program is replaced and kept executable, and the old one is kept aside. The tool moves
  // into UTILS/x64 with the old copy as TEMP/7z_x64.old. update.sql runs line by line and is then
  // removed.
  EXPECT_EQ(run(), CheckNewVerResult::Restarted);
  EXPECT_EQ(readFile(exe), "new program");
  EXPECT_TRUE(QFileInfo(exe).isExecutable());
  EXPECT_EQ(readFile(app.path() + kProgramAside), "old program");
  EXPECT_EQ(readFile(app.path() + QStringLiteral("LANG/extra.txt")), "new file");
  EXPECT_EQ(readFile(app.path() + QStringLiteral("UTILS/x64/7zz")), "new tool");
  EXPECT_EQ(readFile(app.path() + QStringLiteral("TEMP/7z_x64.old")), "old tool");
  EXPECT_FALSE(QFile::exists(app.path() + QStringLiteral("TEMP/update.sql")));
  // platform > 0 leaves out the fixture's e7 row on platform -1.
  const auto t = MainDB->query(QStringLiteral("SELECT name FROM emuls WHERE platform > 0 ORDER BY platform"));
  ASSERT_EQ(t->rowCount(), 2);
  EXPECT_EQ(t->text(0, 0), QStringLiteral("from update"));
  EXPECT_EQ(t->text(1, 0), QStringLiteral("after the bad line"));
  // The failed line is an update failure like any other: its prefix, in
  // the "error" log and on screen.
  EXPECT_EQ(errorLog().count(QStringLiteral("UPDATE ERROR: SQL Error: ")), 1) << errorLog().toStdString();
  EXPECT_EQ(sink.logLines.filter(QStringLiteral("UPDATE ERROR: SQL Error: ")).size(), 1)
      << sink.logLines.join(QLatin1Char('\n')).toStdString();
  // Only after the files are switched are media released, the program started with the "r"
  // argument and an exit requested, each once.
  EXPECT_EQ(released, 1);
  EXPECT_EQ(started, QStringList{exe + QStringLiteral("|r")});
  EXPECT_EQ(exits, 1);
}

TEST_F(CheckNewVerTest, NewCatalogueSwapsLocalDbOnlyWhenSound) {
  // The reply's catalogue field d10 differs from the attached d9, so local.7z is fetched while the
  // program version stays current.
  announce("1.60%%e7%d10");
  // Not sound first: each leaves the old file attached and in place.
  const struct {
    const char* what;
    QByteArray archive;
  } bad[] = {
      {"no LOCAL.DB inside", packed7z({{"OTHER.DB", localDb(QStringLiteral("d10"))}})},
      {"not a database", packed7z({{"LOCAL.DB", QByteArray(8192, 'z')}})},
      {"a table missing", packed7z({{"LOCAL.DB", localDb(QStringLiteral("d10"), true)}})},
      {"truncated archive", packed7z({{"LOCAL.DB", localDb(QStringLiteral("d10"))}}).left(300)},
      {"member outside the folder",
       packed7z({{"LOCAL.DB", localDb(QStringLiteral("d10"))}}, {{"LOCAL.DB", "../LOCAL.DB"}})},
  };
  for (const auto& c : bad) {
    server.addFile(QStringLiteral("update/local.7z"), c.archive);
    // A failed catalogue swap does not change the result: the check is still Current, d9 stays
    // attached and no TEMP/LOCAL.DB is left behind.
    EXPECT_EQ(run(), CheckNewVerResult::Current) << c.what;
    EXPECT_EQ(catalogueVersion(), QStringLiteral("d9")) << c.what;
    EXPECT_EQ(readFile(app.path() + QStringLiteral("DB/LOCAL.DB")), oldLocal) << c.what;
    EXPECT_FALSE(QFile::exists(app.path() + QStringLiteral("TEMP/LOCAL.DB"))) << c.what;
  }
  EXPECT_TRUE(errorLog().contains(QStringLiteral("UpdateInfo: Failed to move file")));
  // A sound one replaces it and is attached at once.
  server.addFile(QStringLiteral("update/local.7z"), packed7z({{"LOCAL.DB", localDb(QStringLiteral("d10"))}}));
  // A sound archive replaces LOCAL.DB and is attached at once, and the new version shows in the
  // database caption.
  EXPECT_EQ(run(), CheckNewVerResult::Current);
  EXPECT_EQ(catalogueVersion(), QStringLiteral("d10"));
  ASSERT_FALSE(sink.dbCaptions.isEmpty());
  EXPECT_TRUE(sink.dbCaptions.last().endsWith(QStringLiteral("d10")));
  // Now current: nothing more is fetched.
  server.clearRequests();
  EXPECT_EQ(run(), CheckNewVerResult::Current);
  EXPECT_EQ(server.count(QStringLiteral("/update/local.7z")), 0);
}

// Marks a folder immutable while it lives: nothing can be renamed into it,
// whoever asks (root included).
class ImmutableFolder {
 public:
  // Opens the directory read-only and reads its flags. The immutable flag is added only if both
  // calls succeed, and m_set records whether setting it worked. This flag needs file system
  // support and privilege.
  explicit ImmutableFolder(const QString& path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY)) {
    if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &m_flags) != 0) return;
    int flags = m_flags | FS_IMMUTABLE_FL;
    m_set = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~ImmutableFolder() {
    // The original flags are restored only if this object changed them; the descriptor is closed
    // only if it was opened.
    if (m_set) ::ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags);
    if (m_fd >= 0) ::close(m_fd);
  }
  bool isSet() const { return m_set; }

 private:
  int m_fd = -1;
  int m_flags = 0;
  bool m_set = false;
};

TEST_F(CheckNewVerTest, FailedRenameAttachesTheOldCatalogueAgain) {
  announce("1.60%%e7%d10");
  server.addFile(QStringLiteral("update/local.7z"), packed7z({{"LOCAL.DB", localDb(QStringLiteral("d10"))}}));
  {
    // The sound new file cannot be renamed over the old one.
    ImmutableFolder db(app.path() + QStringLiteral("DB"));
    // Without the flag the rename cannot be made to fail, so the test is skipped.
    if (!db.isSet()) KV_SKIP_MISSING_TOOL("this file system cannot mark a folder immutable");
    // The block ends right after the run, so the folder is writable again before the checks below.
    EXPECT_EQ(run(), CheckNewVerResult::Current);
  }
  // The archive was fetched once, but the rename failed. The old file is attached again, and the
  // temporary local_new is removed.
  EXPECT_EQ(server.count(QStringLiteral("/update/local.7z")), 1);
  EXPECT_EQ(catalogueVersion(), QStringLiteral("d9"));  // the old file, attached again
  EXPECT_EQ(readFile(app.path() + QStringLiteral("DB/LOCAL.DB")), oldLocal);
  EXPECT_TRUE(errorLog().contains(QStringLiteral("UpdateInfo: Failed to move file")));
  EXPECT_FALSE(QFile::exists(app.path() + QStringLiteral("TEMP/local_new")));
  // The catalogue keeps working: a write reaches the old file.
  EXPECT_NO_THROW(MainDB->exec(QStringLiteral("INSERT INTO local.gamesdb(name, platform) VALUES('x', 1)")));
}

// CheckLocalDbFile accepts a freshly built catalogue. It rejects one whose bytes 4096 to 8191 are
// overwritten, and it rejects a path that does not exist, each time filling in why.
TEST(LocalDbFile, QuickCheckAndTables) {
  QTemporaryDir dir;
  const QString good = dir.path() + QStringLiteral("/good.db");
  QFile f(good);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(localDb(QStringLiteral("1")));
  f.close();
  QString why;
  EXPECT_TRUE(CheckLocalDbFile(good, &why)) << why.toStdString();
  // A page of the file overwritten: the check finds it.
  QByteArray data = localDb(QStringLiteral("1"));
  data.replace(4096, 4096, QByteArray(4096, '\x5a'));
  const QString broken = dir.path() + QStringLiteral("/broken.db");
  QFile b(broken);
  ASSERT_TRUE(b.open(QIODevice::WriteOnly));
  b.write(data);
  b.close();
  EXPECT_FALSE(CheckLocalDbFile(broken, &why));
  EXPECT_FALSE(CheckLocalDbFile(dir.path() + QStringLiteral("/none.db"), &why));
}

}  // namespace
