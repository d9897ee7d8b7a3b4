/*
 * Tests the emulator catalogue: parsing the pipe-separated list the server returns, replacing the
 * emuls table in the main database only with a whole, newer list, the per-platform lookups built
 * on that table and on the EMU folders, and the update-button decision. CatalogTest gives each
 * test a temporary app folder with its main database, an HTTPS test server whose base URL is
 * written as ServerUrl into a fresh settings file, a sink that records user-facing messages, and a
 * handler that records every table reload. SetUp publishes the settings through SettingsIni before
 * any update runs. TearDown clears the handler, SettingsIni and the sink, so no global still
 * points into the fixture once it is destroyed.
 */
#include "core/emulator_catalog.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "core/catalog_db.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/run_on_main.h"
#include <httplib.h>

#include "support/https_fixture.h"
#include "support/test_app.h"

QT_BEGIN_NAMESPACE
static void PrintTo(const QStringList& s, std::ostream* os) { *os << '[' << s.join(QStringLiteral(", ")).toStdString() << ']'; }
QT_END_NAMESPACE

using namespace kv;
using namespace kv::test;

namespace {

// A valid list: a version line with platform -1, then one emulator per line in eight
// pipe-separated fields. It mixes \r\n and \n endings and holds one blank line, so the parser must
// accept both and skip blanks. The tests below expect version 2.0 and 4 rows from it.
const QByteArray kListV2 =
    "2.0|-1||||||\r\n"
    "fceux 2.6|1|-fullscreen 1|nes|||\xd0\xbc|fceux.exe\r\n"
    "\r\n"
    "mednafen 1.32|0|%ROM%||||!1!!6!|mednafen.exe\n"
    "mame|23||zip||||mame.exe\n";

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is installed first, so every message shown by the code under test is recorded from
    // the start.
    setFeedbackSink(&sink);
    AllowHttpTransfers();
    app.openMainDB();
    settings = std::make_unique<IniFile>(app.path() + QStringLiteral("CFG/Test.ini"));
    // UpdateEmuls reads ServerUrl through this global, as the unreachable-server test shows by
    // rewriting it; TearDown resets it before settings is destroyed.
    SettingsIni = settings.get();
    settings->WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), server.baseUrl());
    // Each reload is recorded as the version plus /s when silent or /l when not, so a non-silent
    // update to 2.0 gives 2.0/l.
    SetEmulsReloadedHandler([this](const QString& v, bool silent) { reloads << v + (silent ? "/s" : "/l"); });
  }
  void TearDown() override {
    SetEmulsReloadedHandler({});
    SettingsIni = nullptr;
    setFeedbackSink(nullptr);
  }
  // Counts every row, the version row included, so a stored 1.0 plus one emulator gives 2.
  int rows() const { return MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM emuls")).toInt(); }
  // The file is served at update/emuls.php under the server's base URL, which is where UpdateEmuls
  // fetches it.
  void serve(const QByteArray& body) const { server.addFile(QStringLiteral("update/emuls.php"), body); }
  void mkdir(const QString& rel) const { QDir().mkpath(app.path() + rel); }

  // Members are built top to bottom and destroyed in reverse, so settings and its file go before
  // the app folder that holds them.
  TempAppDir app;
  ScopedTestCa ca;
  HttpsFixture server;
  RecordingSink sink;
  std::unique_ptr<IniFile> settings;
  QStringList reloads;
};

}  // namespace

// Each malformed reply must come back invalid and carry an error text; a version line with no
// emulator rows also counts as malformed.
TEST(EmulsListParse, RefusesEveryReplyThatIsNotWhollyAList) {
  struct Case {
    const char* what;
    QByteArray reply;
  } cases[] = {
      {"empty", ""},
      {"one line", "2.0|-1||||||\n"},
      {"html error page", "<!DOCTYPE html>\n<html><body>Not here</body></html>\n"},
      {"short line", "2.0|-1||||||\nfceux|1|||||\n"},
      {"long line", "2.0|-1||||||\nfceux|1||||||||\n"},
      {"platform not a number", "2.0|-1||||||\nfceux|NES||||||\n"},
      {"no version line first", "fceux|1||||||\nmame|23||||||\n"},
  };
  for (const Case& c : cases) {
    const EmulsList list = ParseEmulsList(QString::fromUtf8(c.reply));
    EXPECT_FALSE(list.valid) << c.what;
    EXPECT_FALSE(list.error.isEmpty()) << c.what;
  }
  const EmulsList ok = ParseEmulsList(QString::fromUtf8(kListV2));
  ASSERT_TRUE(ok.valid) << ok.error.toStdString();
  EXPECT_EQ(ok.version, "2.0");
  ASSERT_EQ(ok.rows.size(), 4);  // the empty line is skipped, the version line kept
  EXPECT_EQ(ok.rows[1].multi, QString::fromUtf8("\xd0\xbc"));
  // mednafen's platform field is 0; it still parses as a number, and its platforms come from its
  // multi field instead.
  EXPECT_EQ(ok.rows[2].platform, 0);
}

// Three refused replies leave the stored two rows and version 1.0 alone; only a fully parsed list
// with a higher version replaces the table.
TEST_F(CatalogTest, ReloadReplacesTheTableOnlyWithAWholeNewerList) {
  // Something stored before: it must survive every refused reply.
  MainDB->exec(QStringLiteral("INSERT INTO emuls(name,platform)VALUES('1.0',-1),('old',1)"));

  serve("1.5|-1||||||\n");  // one line
  EXPECT_EQ(UpdateEmuls(false), EmulsUpdate::Failed);
  serve("<html><head><title>502</title></head>\n<body>Bad gateway</body></html>\n");
  EXPECT_EQ(UpdateEmuls(true), EmulsUpdate::Failed);
  // The first emulator row parses, yet the three-field line after it must make the whole update
  // fail with nothing written.
  serve("1.5|-1||||||\nfceux|1||||||\nbroken|1|x\n");  // bad line after good ones
  EXPECT_EQ(UpdateEmuls(true), EmulsUpdate::Failed);
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(StoredEmulsVersion(), "1.0");
  ASSERT_EQ(sink.messages.size(), 1);  // only the one that was not silent
  // Messages are recorded as caption|text|flags; 16 accompanies the error here and 64 the
  // informational results below.
  EXPECT_TRUE(sink.messages[0].startsWith("Updating available emulators|Update error (CODE:1)|16"));
  // A refused list must not leave a transaction open on the shared database.
  EXPECT_FALSE(MainDB->inTransaction());

  serve(kListV2);
  EXPECT_EQ(UpdateEmuls(false), EmulsUpdate::Updated);
  EXPECT_EQ(rows(), 4);
  EXPECT_EQ(StoredEmulsVersion(), "2.0");
  // Exactly one reload notice, not silent, for the version just stored.
  EXPECT_EQ(reloads, QStringList{"2.0/l"});
  EXPECT_EQ(sink.messages.last(), "Updating available emulators|Successfull updated v.2.0|64");
  EXPECT_EQ(sink.statusTexts.last(), "Emulators updated v.2.0");
  // Empty fields are NULL, values trimmed, the platform a number.
  EXPECT_TRUE(MainDB->scalar(QStringLiteral("SELECT hook IS NULL FROM emuls WHERE name = 'fceux 2.6'")).toBool());
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT exe FROM emuls WHERE platform = 23")).toString(), "mame.exe");
  EXPECT_FALSE(MainDB->inTransaction());

  // The same version again: nothing changes.
  MainDB->exec(QStringLiteral("INSERT INTO emuls(name,platform)VALUES('marker',5)"));
  EXPECT_EQ(UpdateEmuls(false), EmulsUpdate::Current);
  EXPECT_EQ(rows(), 5);
  EXPECT_EQ(sink.messages.last(), "Updating available emulators|Your version is current|64");
}

// With no version row the stored version reads as 0, so a served list at version 0 is not newer:
// Current, no rows written and, being silent, no message.
TEST_F(CatalogTest, ATableWithoutVersionRowCountsAsVersionZero) {
  EXPECT_EQ(StoredEmulsVersion(), "0");
  serve("0|-1||||||\nfceux|1||||||\n");
  EXPECT_EQ(UpdateEmuls(true), EmulsUpdate::Current);
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(sink.messages.isEmpty());
}

TEST_F(CatalogTest, AvailableAndInstalledListsPerPlatform) {
  serve(kListV2);
  ASSERT_EQ(UpdateEmuls(true), EmulsUpdate::Updated);
  // fceux matches by its platform field and mednafen by !1! in its multi field.
  EXPECT_EQ(CatalogEmulators(1), (QStringList{"fceux 2.6", "mednafen 1.32"}));
  EXPECT_EQ(CatalogEmulators(6), QStringList{"mednafen 1.32"});
  EXPECT_TRUE(CatalogEmulators(11).isEmpty());  // "!1!" is not "!11!"
  EXPECT_TRUE(CatalogEmulators(21).isEmpty());
  // Only fceux is left: the installed MAME 0.250 covers the requested mame although case and the
  // version text differ.
  EXPECT_EQ(NotInstalledEmulators({"mame", "fceux"}, {"MAME 0.250"}), QStringList{"fceux"});

  mkdir(QStringLiteral("EMU/NES/fceux 2.6"));
  mkdir(QStringLiteral("EMU/GEN/gens"));
  mkdir(QStringLiteral("EMU/MULTI/mednafen 1.32"));
  MainDB->exec(QStringLiteral("INSERT INTO multiemuls(name,platform)VALUES('mednafen 1.32',1)"));
  // fceux is found in the NES folder; mednafen lives in EMU/MULTI and is listed for platform 1
  // only through its multiemuls row.
  EXPECT_EQ(InstalledEmulators(1), (QStringList{"fceux 2.6", "mednafen 1.32"}));
  // Sega CD and Famicom Disk System use the folders and sections of GEN and NES.
  EXPECT_EQ(InstalledEmulators(10), QStringList{"gens"});
  EXPECT_EQ(InstalledEmulators(34), QStringList{"fceux 2.6"});
  // Section names are lvEmu followed by the platform's folder group.
  EXPECT_EQ(EmuSection(10), "lvEmuGEN");
  EXPECT_EQ(EmuSection(33), "lvEmuPCE");
  EXPECT_EQ(EmuSection(34), "lvEmuNES");
  EXPECT_EQ(EmuSection(7), "lvEmuSS");

  EXPECT_TRUE(IsMultiSystemEmu(QStringLiteral("mednafen 1.32")));   // folder
  EXPECT_TRUE(IsMultiSystemEmu(QStringLiteral(" MEDNAFEN 1.32 ")));  // catalogue row, case aside
  EXPECT_FALSE(IsMultiSystemEmu(QStringLiteral("fceux 2.6")));
}

// A name is accepted only as a single non-empty component: no slash or backslash, not . or .., no
// line break; spaces, inner dots and hyphens pass.
TEST(EmuNames, OnlySinglePathComponentsAreSafe) {
  for (const char* good : {"fceux 2.6", "MAME 0.250", "mednafen-x64"}) EXPECT_TRUE(IsSafeEmuName(good)) << good;
  for (const char* bad : {"", ".", "..", "../x", "a/b", "/etc", "a\\b", "..\\x", "x\ny"})
    EXPECT_FALSE(IsSafeEmuName(QString::fromUtf8(bad))) << bad;
}

TEST(EmuUpdButton, FollowsBasesMarkersAndTheArchitectureBox) {
  const QString mesenX64 = QStringLiteral("mesen 0.9 x64"), mesenX86 = QStringLiteral("mesen 2.0 x86"),
                mesen2 = QStringLiteral("Mesen 2.0 x64"), fceux = QStringLiteral("fceux 2.6");
  // inst and web are pointers so a case can give no web entry at all.
  struct Case {
    const QString* inst;
    const QString* web;
    bool arch, online;
    UpdButtonState want;
  } cases[] = {
      {&mesenX64, &mesenX86, false, true, UpdButtonState::Hide},
      {&mesenX64, &mesenX86, true, true, UpdButtonState::Show},
      {&mesenX64, &mesen2, false, true, UpdButtonState::Show},
      {&mesenX64, &mesen2, false, false, UpdButtonState::Hide},
      {&mesenX64, &fceux, true, true, UpdButtonState::Hide},
      {&mesenX64, nullptr, true, true, UpdButtonState::Unchanged},
  };
  // Cases traced: mesen against mesen 2.0 x86 hides unless the architecture box is set, since x64
  // differs from x86; Mesen 2.0 x64 shows online and hides offline although case and version
  // differ; fceux, another base name, hides; no web entry leaves the button Unchanged.
  for (const Case& c : cases)
    EXPECT_EQ(EmuUpdButtonState(true, true, c.inst, c.web, c.arch, c.online), c.want)
        << (c.web ? c.web->toStdString() : "none") << c.arch << c.online;
  // With the first flag false the result is Hide even when no name is installed.
  EXPECT_EQ(EmuUpdButtonState(false, true, nullptr, &fceux, true, true), UpdButtonState::Hide);
}

TEST_F(CatalogTest, AnUnreachableServerGivesOneMessageInTheInterfaceLanguage) {
  // The test language file supplies s247 and s252, the caption and text of the update error.
  app.writeFile(QStringLiteral("LANG/Russian.ini"),
                "[strings]\ns247=Обновление списка эмуляторов\ns252=Ошибка обновления\n");
  OpenLanguageFile(QStringLiteral("Russian.ini"));
  // Closes the language file however the test leaves, a failed ASSERT included, so later tests get
  // the untranslated texts.
  struct LanguageOff {
    ~LanguageOff() { CloseLanguageFile(); }
  } languageOff;
  MainDB->exec(QStringLiteral("INSERT INTO emuls(name,platform)VALUES('1.0',-1)"));
  // Three ways to fail: the name does not resolve, nothing listens on the port, and the server
  // answers but has no list at that path.
  const struct {
    const char* what;
    QString url;
  } cases[] = {
      {"no such host", QStringLiteral("https://no-such-host.invalid")},
      {"nothing listening", QStringLiteral("https://127.0.0.1:1")},
      {"no list there", server.baseUrl() + QStringLiteral("/missing")},
  };
  for (const auto& c : cases) {
    sink.messages.clear();
    sink.errorWindows.clear();
    settings->WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), c.url);
    EXPECT_EQ(UpdateEmuls(false), EmulsUpdate::Failed) << c.what;
    ASSERT_EQ(sink.messages.size(), 1) << c.what;
    // The translated caption and text, with the error code appended to the text and flag 16 kept.
    EXPECT_EQ(sink.messages[0], QStringLiteral("Обновление списка эмуляторов|Ошибка обновления (CODE:1)|16")) << c.what;
    // Failures are reported as one message box, never as an error window.
    EXPECT_TRUE(sink.errorWindows.isEmpty()) << c.what;
    // Silent: nothing on screen at all.
    EXPECT_EQ(UpdateEmuls(true), EmulsUpdate::Failed) << c.what;
    EXPECT_EQ(sink.messages.size(), 1) << c.what;
  }
  // The details are in the log, one line per failure.
  const QString log = QString::fromUtf8(app.readFile(QStringLiteral("LOG/error.log")));
  // Three cases, each failing once non-silently and once silently, give 6 lines, so silent
  // failures are still logged.
  EXPECT_EQ(log.count(QStringLiteral("UpdateEmuls: ")), 6) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("no-such-host.invalid")));
  EXPECT_EQ(StoredEmulsVersion(), QStringLiteral("1.0"));
}

TEST_F(CatalogTest, TheWindowsReloadWaitsOnAPoolThreadAndAnswersOnTheMainThread) {
  std::atomic<bool> release{false};
  // This server holds its reply until release is set, keeping the update in flight for as long as
  // the test needs.
  HttpsFixture slow(QStringLiteral("127.0.0.1"), [&](httplib::Server& s) {
    s.Get("/update/emuls.php", [&](const httplib::Request&, httplib::Response& res) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      res.set_content(kListV2.toStdString(), "text/plain");
    });
  });
  settings->WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), slow.baseUrl());
  QObject context;
  std::optional<EmulsUpdate> result;
  bool onMain = false;
  // The callback gets the result; onMain records whether it ran on the main thread.
  UpdateEmulsAsync(true, &context, [&](EmulsUpdate r) {
    result = r;
    onMain = isMainThread();
  });
  // The call came back while the server has not answered; the main thread
  // keeps serving events meanwhile.
  EXPECT_FALSE(result.has_value());
  // processEvents keeps the main thread serving queued work while waiting for the request to
  // arrive.
  ASSERT_TRUE(waitUntil([&] {
    QCoreApplication::processEvents();
    return slow.count(QStringLiteral("/update/emuls.php")) == 1;
  }));
  EXPECT_FALSE(result.has_value());
  // A second reload while the first runs is refused at once.
  EXPECT_EQ(UpdateEmuls(true), EmulsUpdate::Failed);
  release = true;
  ASSERT_TRUE(waitUntil([&] {
    QCoreApplication::processEvents();
    return result.has_value();
  }));
  EXPECT_EQ(*result, EmulsUpdate::Updated);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(StoredEmulsVersion(), QStringLiteral("2.0"));
  // The reload done on behalf of the asynchronous call is recorded as silent.
  EXPECT_EQ(reloads, QStringList{"2.0/s"});
}

TEST_F(CatalogTest, AReloadNeverEndsAnotherJobsBatch) {
  // A worker's batch is open with a row of its own when the reload starts.
  serve(kListV2);
  std::atomic<bool> workerWrote{false}, rollBack{false};
  // The worker opens its own transaction on the shared MainDB and holds it open until rollBack is
  // set.
  std::thread worker([&] {
    MainDB->BeginTrans();
    MainDB->exec(QStringLiteral("INSERT INTO search_log(txt,type,platform)VALUES('worker',0,0)"));
    workerWrote = true;
    while (!rollBack) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MainDB->Rollback();
  });
  while (!workerWrote) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::optional<EmulsUpdate> result;
  // No context object is passed; the callback is still delivered once the reload completes.
  UpdateEmulsAsync(true, nullptr, [&](EmulsUpdate r) { result = r; });
  // Once the list has come, the reload goes on to its batch; it must wait
  // there rather than join the worker's batch and commit it.
  ASSERT_TRUE(waitUntil([&] { return server.count(QStringLiteral("/update/emuls.php")) == 1; }));
  // waitUntil gives up after 300 ms with no result: the reload is still held off while the
  // worker's transaction is open.
  ASSERT_FALSE(waitUntil([&] { return result.has_value(); }, 300));
  rollBack = true;
  worker.join();
  ASSERT_TRUE(waitUntil([&] {
    QCoreApplication::processEvents();
    return result.has_value();
  }));
  EXPECT_EQ(*result, EmulsUpdate::Updated);
  EXPECT_EQ(rows(), 4);
  // The worker's rollback removed its row, so the reload did not commit it, yet the reload's own 4
  // rows remain.
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM search_log WHERE txt='worker'")).toInt(), 0);
  EXPECT_FALSE(MainDB->inTransaction());
}
