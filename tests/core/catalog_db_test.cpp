/*
 * Exercises the catalogue database layer through the global MainDB, opened afresh in each fixture
 * test's own TempAppDir. It covers SQL text quoting, the schema and its indexes, Cyrillic-aware
 * lower and upper, binding of attach paths, and the BeginTrans/CommitTrans/RollbackTrans batch
 * helpers as seen from one and several threads. It also covers the list refresh and its table
 * swap, clean-up of empty fields, search history, release-date texts, code-page repair and
 * result-table accessors. It checks the replay of TEMP/update.sql, including one test that reruns
 * a child test under strace to check the order of its disk syncs.
 */
#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <thread>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "support/processes.h"
#include "support/required_tools.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "support/traced_replacement.h"

using namespace kv;
using namespace kv::test;

class CatalogDbTest : public ::testing::Test {
 protected:
  void SetUp() override { app.openMainDB(); }
  TempAppDir app;
  RecordingSink sink;
  // Declared after sink so it is built after sink and destroyed before it, so the sink it points
  // at outlives it; it routes the code's feedback into sink, where tests read error windows and
  // row counts.
  ScopedSink scoped{&sink};
};

TEST(SqlStrTest, TrimsQuotesAndTurnsBlankIntoNull) {
  // Worked example: "  O'Brien " is trimmed to "O'Brien", its single quote is doubled and the
  // result is wrapped in quotes.
  EXPECT_EQ(SqlStr(QStringLiteral("  O'Brien ")), QStringLiteral("'O''Brien'"));
  // Text that is only blanks becomes the bare keyword NULL, not a quoted empty string.
  EXPECT_EQ(SqlStr(QStringLiteral("   ")), QStringLiteral("NULL"));
  EXPECT_EQ(SqlStr(QStringLiteral("Дюна")), QStringLiteral("'Дюна'"));
}

TEST_F(CatalogDbTest, SchemaHoldsEveryTableAndItsIndexes) {
  const struct {
    const char* table;
    const char* columns;
  } tables[] = {
      {"games_7z", "id,name,platform,size,[7z],one,year,publisher,genre,players,irate,pos,mus,rate"},
      {"games", "id,id_z7,name,platform,info,size,[7z],fav,rate,runs"},
      {"local.gamesdb", "id,name,platform,year,publisher,genre,cname,cover,coverb,screen,players,rate,folder,pos,posb,scr,mus"},
      {"local.catalog", "id,name,platform,year,publisher,productid,genre,region,cname,pos,rate"},
      {"emuls", "name,platform,cmd,ext,hook,url,multi,exe"},
      {"multiemuls", "name,platform"},
      {"multigame", "id,name,pos"},
      {"multigame_roms", "id,id_mg,id_rom,sort,gname,name,platform"},
      {"secrets", "id,name,platform,text"},
      {"secrets.secrets", "id,name,platform,text"},
      {"gg_list", "id,name,region,serial,crc,platform"},
      {"secrets.gg_code", "id,id_gg,name,format,code,info,hacker,platform,fdb"},
      {"gg_code", "id,id_gg,name,format,code,info,hacker,platform,fdb"},
      {"retroarchcores", "id,name,dll,ver,date,platform,x64"},
      {"music", "id,platform,game_name,song_name,song_pos"},
      {"youtube", "id,link,descr,platform"},
      {"xmpp", "id,profile,sender,recipient,msg,color"},
      {"search_log", "txt,type,platform"},
      {"mame", "name,cloneof,description,year,manufacturer,genre,mus,pos"},
      {"local.rominfo", "platform,crc,info"},
      {"local.download", "platform,link,path,info"},
      {"local.sysinfo", "pl,txt"},
  };
  // LIMIT 0 reads no rows, but a missing table or column still makes query throw, so each entry
  // checks names alone.
  for (const auto& t : tables) {
    EXPECT_NO_THROW(MainDB->query(QStringLiteral("SELECT %1 FROM %2 LIMIT 0")
                                      .arg(QLatin1String(t.columns), QLatin1String(t.table))))
        << t.table;
  }
  // Collects column 3 of EXPLAIN QUERY PLAN, SQLite's detail text, one line per plan step.
  const auto plan = [](const QString& sql) {
    const auto t = MainDB->query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    QString all;
    for (int i = 0; i < t->rowCount(); ++i) all += t->text(i, 3) + QLatin1Char('\n');
    return all;
  };
  EXPECT_TRUE(plan(QStringLiteral("SELECT * FROM games_7z WHERE platform = 1 ORDER BY name")).contains(QStringLiteral("USING INDEX")));
  EXPECT_TRUE(plan(QStringLiteral("SELECT * FROM games WHERE id_z7 = 5 AND platform = 1")).contains(QStringLiteral("USING INDEX")));
  EXPECT_TRUE(plan(QStringLiteral("SELECT * FROM gamesdb WHERE platform = 1")).contains(QStringLiteral("USING INDEX")));
  // Only "USING" is required here, which a covering index also satisfies ("USING COVERING INDEX"
  // does not contain "USING INDEX").
  EXPECT_TRUE(plan(QStringLiteral("SELECT * FROM search_log WHERE type = 0 AND platform = 1")).contains(QStringLiteral("USING")));
}

TEST_F(CatalogDbTest, LowerAndUpperFoldCyrillic) {
  // SQLite's built-in lower and upper fold only ASCII letters, so these Cyrillic results need the
  // database's own folding.
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT lower('КОНТРА Ё')")).toString(), QStringLiteral("контра ё"));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT upper('дюна')")).toString(), QStringLiteral("ДЮНА"));
  // NULL in gives NULL out, not an empty text.
  EXPECT_TRUE(MainDB->scalar(QStringLiteral("SELECT lower(NULL)")).isNull());
  // Plain ASCII of every length around the short texts folded on the stack,
  // with the characters next to the letters, an empty text and a number:
  // what QString's folding gives.
  const QString edges = QStringLiteral("@AZ[`az{ Version.NFO 0-9_~");
  // Each length is built from whole copies of edges (26 characters) and then cut: 257 appends ten
  // copies (260) and truncates to 257.
  for (const int length : {0, 1, 255, 256, 257, 1000}) {
    QString text;
    while (text.size() < length) text += edges;
    text.truncate(length);
    EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT lower(?)"), {text}).toString(), text.toLower()) << length;
    EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT upper(?)"), {text}).toString(), text.toUpper()) << length;
    // Matters mostly at length 0, where an empty text must come back as empty text and not NULL.
    EXPECT_FALSE(MainDB->scalar(QStringLiteral("SELECT lower(?)"), {text}).isNull()) << length;
  }
  // A number argument is folded as its text form.
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT lower(12)")).toString(), QStringLiteral("12"));
}

TEST_F(CatalogDbTest, AttachPathWithQuotesIsBound) {
  // A path holding both quote kinds would end a literal if spliced into the ATTACH text; it
  // reaches SQLite intact only when bound.
  const QString odd = app.path() + QStringLiteral("DB/we\"ird' name.db");
  MainDB->attach(odd, QStringLiteral("odd"));
  // The write makes SQLite create the attached file, so its existence shows the exact odd name was
  // used.
  MainDB->exec(QStringLiteral("CREATE TABLE odd.t(x)"));
  EXPECT_TRUE(QFile::exists(odd));
  MainDB->detach(QStringLiteral("odd"));
}

TEST_F(CatalogDbTest, BatchesShareOneTransaction) {
  // The second BeginTrans joins the open batch rather than counting a level: one CommitTrans below
  // ends both.
  BeginTrans();
  BeginTrans();
  EXPECT_TRUE(MainDB->inTransaction());
  MainDB->exec(QStringLiteral("INSERT INTO search_log(txt,type,platform)VALUES('a',0,0)"));
  CommitTrans();
  EXPECT_FALSE(MainDB->inTransaction());
  // Committing with no batch open is a no-op and must not throw.
  EXPECT_NO_THROW(CommitTrans());  // a second commit does nothing
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM search_log")).toInt(), 1);
}

TEST_F(CatalogDbTest, TwoThreadsBeginningAtOnceNeverFail) {
  std::atomic<int> failures{0};
  std::atomic<bool> go{false};
  // Bases 0 and 1000 give the two threads distinct texts ("0".."199" and "1000".."1199").
  auto worker = [&](int base) {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
      try {
        BeginTrans();
        MainDB->exec(QStringLiteral("INSERT INTO search_log(txt,type,platform)VALUES(?,1,0)"),
                     {QString::number(base + i)});
        CommitTrans();
      } catch (const std::exception&) {
        ++failures;
      }
    }
  };
  std::thread a(worker, 0), b(worker, 1000);
  // Both threads spin on go, so their first BeginTrans calls race each other.
  go = true;
  a.join();
  b.join();
  // A second thread's BeginTrans must wait for the open batch, never fail; 2 × 200 inserts give
  // 400 rows.
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(MainDB->inTransaction());
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM search_log")).toInt(), 400);
}

TEST_F(CatalogDbTest, RollbackEndsAFailedBatch) {
  BeginTrans();
  MainDB->exec(QStringLiteral("INSERT INTO search_log(txt,type,platform)VALUES('gone',0,0)"));
  // The failed statement leaves the batch open; RollbackTrans then discards the earlier 'gone'
  // insert too, so the count is 0.
  EXPECT_THROW(MainDB->exec(QStringLiteral("INSERT INTO no_such_table VALUES(1)")), DatabaseError);
  RollbackTrans();
  EXPECT_FALSE(MainDB->inTransaction());
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM search_log")).toInt(), 0);
}

namespace {

int countOf(const char* txt) {
  // Binds the UTF-8 text so Cyrillic literals such as "контра" compare equal to stored rows.
  return MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM search_log WHERE txt = ?"), {QString::fromUtf8(txt)})
      .toInt();
}

// A worker's batch, held open until the test lets it end.
struct WorkerBatch {
  // Both flags cross threads, hence atomic: wrote is set by the worker once its insert is done,
  // end by finish.
  std::atomic<bool> wrote{false}, end{false};
  // Set in the initialiser list, before the thread starts, so the worker reads it without a race.
  bool commit = false;
  std::thread thread;
  // The constructor returns only after the insert, so the batch is known to be open when the test
  // continues; finish must be called before destruction, since a joinable std::thread terminates
  // the program when destroyed.
  explicit WorkerBatch(bool commitAtEnd) : commit(commitAtEnd) {
    thread = std::thread([this] {
      BeginTrans();
      MainDB->exec(QStringLiteral("INSERT INTO search_log(txt,type,platform)VALUES('worker',1,0)"));
      wrote = true;
      while (!end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (commit)
        CommitTrans();
      else
        RollbackTrans();
    });
    while (!wrote) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void finish() {
    // Releases the worker, which then commits or rolls back; joining ensures the batch has ended
    // on return.
    end = true;
    thread.join();
  }
};

}  // namespace

TEST_F(CatalogDbTest, AFailedBatchKeepsWhatTheMainThreadWroteMeanwhile) {
  // Runs once with a rollback and once with a commit of the worker's batch.
  for (const bool commit : {false, true}) {
    // Clears rows left by the previous round so countOf starts from zero.
    MainDB->exec(QStringLiteral("DELETE FROM search_log"));
    WorkerBatch worker(commit);
    // The main thread records a search and a rating while the batch is open,
    // and even brackets one write as a batch of its own.
    EXPECT_TRUE(LogSearchText(QStringLiteral("контра"), 0, 0, false));
    MainDB->exec(QStringLiteral("INSERT INTO search_log(txt,type,platform)VALUES('rating',2,0)"));
    BeginTrans();
    MainDB->exec(QStringLiteral("INSERT INTO search_log(txt,type,platform)VALUES('favourite',3,0)"));
    CommitTrans();
    // Its commit does not end the worker's batch.
    EXPECT_TRUE(MainDB->inTransaction());
    worker.finish();
    // With the worker's batch over, no transaction remains open.
    EXPECT_FALSE(MainDB->inTransaction());
    EXPECT_EQ(countOf("worker"), commit ? 1 : 0) << commit;
    // In both rounds every main-thread row survives, so the worker's rollback discards only its
    // own insert.
    for (const char* kept : {"контра", "rating", "favourite"}) EXPECT_EQ(countOf(kept), 1) << kept << " " << commit;
  }
}

TEST_F(CatalogDbTest, ASecondWorkersBatchWaitsForTheFirstInsteadOfJoiningIt) {
  WorkerBatch first(false);
  std::atomic<bool> secondDone{false};
  // Holds 0 until the second thread records its id, which lets the test tell when the thread has
  // started.
  std::atomic<qint64> secondThread{0};
  std::thread second([&] {
    secondThread = currentThreadId();
    BeginTrans();
    MainDB->exec(QStringLiteral("INSERT INTO search_log(txt,type,platform)VALUES('second',1,0)"));
    CommitTrans();
    secondDone = true;
  });
  // The second worker reaches its BEGIN and must wait there, asleep.
  ASSERT_TRUE(waitUntil([&] { return secondThread != 0; }));
  EXPECT_TRUE(waitForThreadToBlock(secondThread, [&] { return secondDone.load(); }));
  // Still unfinished while the first batch is open.
  EXPECT_FALSE(secondDone.load());
  first.finish();  // rolls back
  second.join();
  // First batch rolled back; had the second joined it, "second" would have been dropped with it,
  // so its count of 1 shows it ran in its own batch.
  EXPECT_EQ(countOf("worker"), 0);
  EXPECT_EQ(countOf("second"), 1);
  EXPECT_FALSE(MainDB->inTransaction());
}

TEST_F(CatalogDbTest, RefreshListSwapsTablesAndKeepsTheOldOneOnError) {
  MainDB->exec(QStringLiteral("INSERT INTO games_7z(name,platform) VALUES('A',1),('B',1),('C',2)"));
  GamesSQL = QStringLiteral("SELECT name FROM games_7z WHERE platform = 1");
  GamesOrderBy = QStringLiteral(" ORDER BY name");
  // Only A and B are on platform 1, so 2 rows.
  EXPECT_EQ(RefreshList(true), 2);
  EXPECT_EQ(sink.lastGamesRows, 2);
  const auto before = GamesTable();
  // Row 1 is "B" because GamesOrderBy sorts A, B.
  EXPECT_EQ(before->text(1, 0), QStringLiteral("B"));

  GamesSQL = QStringLiteral("SELECT nope FROM games_7z");
  // A bad column gives 0 rows, leaves the same table object in place and shows one error window.
  EXPECT_EQ(RefreshList(true), 0);
  EXPECT_EQ(GamesTable(), before);
  ASSERT_EQ(sink.errorWindows.size(), 1);
  EXPECT_EQ(sink.errorWindows[0], QStringLiteral("The game list could not be shown"));

  FilesSQL = QStringLiteral("SELECT name FROM games_7z");
  FilesOrderBy.clear();
  // No platform filter and no ORDER BY: all three rows.
  EXPECT_EQ(RefreshListFiles(false), 3);
  EXPECT_EQ(sink.lastFilesRows, 3);
}

TEST_F(CatalogDbTest, RefreshListFromAWorkerSwapsOnTheMainThread) {
  MainDB->exec(QStringLiteral("INSERT INTO games_7z(name,platform) VALUES('A',1)"));
  GamesSQL = QStringLiteral("SELECT name FROM games_7z");
  GamesOrderBy.clear();
  std::atomic<int> rows{-1};
  std::thread worker([&] { rows = RefreshList(false); });
  // Polling waitUntil before join keeps the main thread out of join while RefreshList runs on the
  // worker; rows leaves -1 only when RefreshList returns.
  EXPECT_TRUE(waitUntil([&] { return rows.load() >= 0; }));
  worker.join();
  EXPECT_EQ(rows.load(), 1);
  EXPECT_EQ(GamesTable()->rowCount(), 1);
}

TEST_F(CatalogDbTest, CleanDBTurnsEmptyTextsIntoNull) {
  MainDB->exec(QStringLiteral("INSERT INTO games_7z(name,platform,publisher,year,genre,players,irate) "
                              "VALUES('A',1,'','','','',''),('B',1,'Konami','1990','RPG','2',4.5)"));
  CleanDB();
  // Only row A had '' in all five columns, so exactly one row matches; B keeps its values.
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE publisher IS NULL AND year IS NULL "
                                          "AND genre IS NULL AND players IS NULL AND irate IS NULL")).toInt(), 1);
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT publisher FROM games_7z WHERE name = 'B'")).toString(), QStringLiteral("Konami"));
}

TEST_F(CatalogDbTest, SysInfoReadsTheLocalDatabase) {
  MainDB->exec(QStringLiteral("INSERT INTO local.sysinfo(pl,txt) VALUES(1,'Приставка')"));
  EXPECT_EQ(SysInfo(1), QStringLiteral("Приставка"));
  // A platform with no row gives an empty text.
  EXPECT_EQ(SysInfo(2), QString());
}

TEST_F(CatalogDbTest, SearchHistoryIgnoresLetterCaseAndSeparatesByPlatform) {
  // Stored trimmed: the history below lists "Контра" without its spaces.
  EXPECT_TRUE(LogSearchText(QStringLiteral(" Контра "), 0, 1, false));
  // With the last argument false, an existing text matching in any letter case blocks this one
  // even on another platform.
  EXPECT_FALSE(LogSearchText(QStringLiteral("КОНТРА"), 0, 3, false));  // differs in case only
  // Blank text is not stored.
  EXPECT_FALSE(LogSearchText(QStringLiteral("   "), 0, 1, false));
  EXPECT_TRUE(LogSearchText(QStringLiteral("Mario"), 0, 1, true));
  EXPECT_TRUE(LogSearchText(QStringLiteral("Mario"), 0, 2, true));   // another platform: stored again
  EXPECT_TRUE(LogSearchText(QStringLiteral("Mario"), 1, 2, true));   // another box type
  EXPECT_TRUE(LogSearchText(QStringLiteral("Zelda"), 0, 0, true));
  // Stored rows: Контра, Mario (platform 1), Mario (platform 2), Mario (type 1) and Zelda.
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM search_log")).toInt(), 5);
  // Newest first; type 1 rows are not listed.
  EXPECT_EQ(SearchHistory(false, 0), (QStringList{"Zelda", "Mario", "Mario", "Контра"}));
  // With true, only rows of the given platform are listed: platform 0 holds Zelda alone.
  EXPECT_EQ(SearchHistory(true, 0), QStringList{"Zelda"});
  // Platform 1 holds Mario and Контра, newest first.
  EXPECT_EQ(SearchHistory(true, 1), (QStringList{"Mario", "Контра"}));
}

TEST(ReleaseDates, EditorListsAndDisplayTexts) {
  struct EditCase {
    int yearIndex;
    const char* yearText;
    int month;
    int dayIndex;
    const char* day;
    const char* expected;
  };
  const EditCase edits[] = {
      {5, "1991", 3, 5, "05", "05.03.1991"},
      {5, "1991", 3, 0, "", "03.1991"},
      {5, "1991", 0, 0, "", "1991"},
      {0, "", 3, 5, "05", ""},
      {1, "ОТМЕНЁН", 3, 5, "05", "ОТМЕНЁН"},
  };
  for (const auto& e : edits)
    EXPECT_EQ(GetEditDate(e.yearIndex, QString::fromUtf8(e.yearText), e.month, e.dayIndex, QString::fromUtf8(e.day)),
              QString::fromUtf8(e.expected));

  EXPECT_EQ(ReleaseDateText(QStringLiteral("1995")), QStringLiteral("1995"));
  // A month.year text becomes the month's name and the year; full dates stay as stored.
  EXPECT_EQ(ReleaseDateText(QStringLiteral("12.1987")), QStringLiteral("December 1987"));
  EXPECT_EQ(ReleaseDateText(QStringLiteral("03.07.1991")), QStringLiteral("03.07.1991"));
  EXPECT_EQ(ReleaseDateText(QStringLiteral("ab.1987")), QStringLiteral("ab.1987"));  // not a month: left as it is
  EXPECT_EQ(ReleaseDateText(QStringLiteral("ОТМЕНЁН")), QStringLiteral("CANCELED"));
  EXPECT_EQ(ReleaseDateText(QStringLiteral("ОЖИДАЕТСЯ")), QStringLiteral("Expected"));
}

TEST(ReleaseDates, MonthNamesAndMarkersFollowTheLanguageFile) {
  TempAppDir app;
  // s195 gives the locale for month names; s197 and s643 replace the two markers.
  app.writeFile(QStringLiteral("LANG/Russian.ini"),
                "[strings]\ns195=ru-RU\ns197=ОТМЕНЕНА\ns643=Ожидается\n");
  // The file on disk is "Russian.ini", yet the lower-case name opens it.
  OpenLanguageFile(QStringLiteral("russian.ini"));  // found without regard to case
  EXPECT_EQ(ReleaseDateText(QStringLiteral("03.1995")), QStringLiteral("Март 1995"));
  EXPECT_EQ(ReleaseDateText(QStringLiteral("ОТМЕНЁН")), QStringLiteral("ОТМЕНЕНА"));
  EXPECT_EQ(ReleaseDateText(QStringLiteral("ОЖИДАЕТСЯ")), QStringLiteral("Ожидается"));
  // Closed so these texts do not reach later tests.
  CloseLanguageFile();
}

TEST(CodePage, RepairUndoesDoubleEncodingAndLeavesGoodTextAlone) {
  EXPECT_EQ(CodePageRepair(QStringLiteral("Contra")), QStringLiteral("Contra"));
  // Already correct Cyrillic is left untouched.
  EXPECT_EQ(CodePageRepair(QStringLiteral("Контра")), QStringLiteral("Контра"));
  // "Контра" as UTF-8 bytes read in windows-1251.
  EXPECT_EQ(CodePageRepair(QStringLiteral("РљРѕРЅС‚СЂР°")), QStringLiteral("Контра"));
}

TEST_F(CatalogDbTest, UpdateSqlReplaysLinesSkipsBadOnesAndIsDeleted) {
  const QString file = app.path() + QStringLiteral("TEMP/update.sql");
  // A UTF-8 BOM, CRLF endings, one bad line and a blank line.
  app.writeFile(QStringLiteral("TEMP/update.sql"),
                "\xEF\xBB\xBFINSERT INTO search_log(txt,type,platform)VALUES('one',0,0)\r\n"
                "INSERT INTO search_log(txt,type,platform)VALUES('два',0,0)\r\n"
                "THIS IS NOT SQL\r\n"
                "\r\n"
                "INSERT INTO search_log(txt,type,platform)VALUES('three',0,0)\r\n");
  // Returns the number of failed lines: one here; the blank line is not counted.
  EXPECT_EQ(ReplayUpdateSql(*MainDB, file), 1);
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_FALSE(MainDB->inTransaction());
  // The BOM is stripped, since 'one' is inserted, and the lines after the bad one still run.
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT group_concat(txt, ',') FROM search_log")).toString(),
            QStringLiteral("one,два,three"));
  const QString log = QString::fromUtf8(app.readFile(QStringLiteral("LOG/error.log")));
  EXPECT_EQ(log.count(QStringLiteral("SQL Error: ")), 1);
  // With the file gone it returns -1.
  EXPECT_EQ(ReplayUpdateSql(*MainDB, file), -1);  // no file: nothing to do
}

TEST_F(CatalogDbTest, UpdateSqlWithItsOwnTransactionLinesAppliesEveryGoodLine) {
  const QString file = app.path() + QStringLiteral("TEMP/update.sql");
  // Transaction lines in several spellings and cases, one with two statements on a line.
  app.writeFile(QStringLiteral("TEMP/update.sql"),
                "BEGIN TRANSACTION;\n"
                "INSERT INTO search_log(txt,type,platform)VALUES('a',0,0);\n"
                "INSERT INTO no_such_table VALUES(1);\n"
                "COMMIT;\n"
                "INSERT INTO search_log(txt,type,platform)VALUES('b',0,0);\n"
                "begin;\n"
                "INSERT INTO search_log(txt,type,platform)VALUES('c',0,0);\n"
                "end transaction\n"
                "INSERT INTO search_log(txt,type,platform)VALUES('d',0,0); COMMIT;\n"
                "INSERT INTO search_log(txt,type,platform)VALUES('e',0,0);\n"
                "ROLLBACK;\n"
                "INSERT INTO search_log(txt,type,platform)VALUES('f',0,0);\n"
                "ALSO NOT SQL\n"
                "INSERT INTO search_log(txt,type,platform)VALUES('g',0,0);\n"
                "COMMIT;\n");
  // Two failures: the no_such_table insert and "ALSO NOT SQL".
  EXPECT_EQ(ReplayUpdateSql(*MainDB, file), 2);
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_FALSE(MainDB->inTransaction());
  // Every good insert survives, 'a' inside a failed BEGIN…COMMIT and 'e' before a ROLLBACK
  // included, so the script's own transaction lines undo nothing.
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT group_concat(txt, ',') FROM search_log")).toString(),
            QStringLiteral("a,b,c,d,e,f,g"));
  const QString log = QString::fromUtf8(app.readFile(QStringLiteral("LOG/error.log")));
  EXPECT_EQ(log.count(QStringLiteral("SQL Error: ")), 2) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("no_such_table")));
}

namespace {
// Read by UpdateSqlTracedChild.Replay: the app folder whose script it runs.
const char* kUpdateSqlChild = "KV_UPDATE_SQL_CHILD";
}  // namespace

// The child of the test below: the start's replay of the app folder's
// update.sql, after a mark (the removal of a file "replay-begins").
TEST(UpdateSqlTracedChild, Replay) {
  const QString dir = qEnvironmentVariable(kUpdateSqlChild);
  // Run standalone this child does nothing; the parent sets the variable to the app folder.
  if (dir.isEmpty()) GTEST_SKIP() << "started by CatalogDbTest.UpdateSqlRemovalIsSyncedBeforeItsCountGoes only";
  std::unique_ptr<Database> db(OpenMainDB(dir));
  // Creating then removing "replay-begins" puts an unlink in the trace that marks where the replay
  // starts.
  writeFile(dir + "replay-begins", {});
  QFile::remove(dir + "replay-begins");
  QStringList failures;
  // Each failed line goes to the callback; none may fail and the count must be 0.
  EXPECT_EQ(ReplayUpdateSql(*db, dir + "TEMP/update.sql", [&](const QString& line) { failures << line; }), 0);
  EXPECT_EQ(failures, QStringList());
}

// The order that keeps the script from running twice after a power cut:
// its lines and their count are on the disk before the file is removed,
// the removal is on the disk (its folder synced) before the count goes,
// and the count goes after it.
TEST_F(CatalogDbTest, UpdateSqlRemovalIsSyncedBeforeItsCountGoes) {
  if (!MissingPrograms({"strace"}).isEmpty()) KV_SKIP_MISSING_TOOL("strace");
  // Closes the parent's connection so the child is the only one using the database; it is reopened
  // at the end.
  delete MainDB;
  MainDB = nullptr;
  const QString dir = app.path();
  // cleanPath gives the form the paths take in the trace text.
  const QString file = QDir::cleanPath(dir + "TEMP/update.sql");
  const QString games = QDir::cleanPath(dir + "DB/GAMES.DB");
  app.writeFile(QStringLiteral("TEMP/update.sql"),
                "INSERT INTO search_log(txt,type,platform)VALUES('one',0,0);\n"
                "INSERT INTO search_log(txt,type,platform)VALUES('two',0,0);\n");
  QTemporaryDir logs;
  // Runs the child test under strace with the variable set to dir and returns the parsed system
  // calls.
  const QVector<TracedCall> calls =
      RunTestTraced("UpdateSqlTracedChild.Replay", kUpdateSqlChild, dir, logs.filePath("strace.log"));
  std::string trace;
  for (const TracedCall& c : calls) trace += "\n  " + c.name.toStdString() + "(" + c.args.toStdString() + ")";
  // Finds the first matching call at or after from, clamped to 0; -1 if none matches.
  const auto index = [&](const std::function<bool(const TracedCall&)>& pred, int from) {
    for (int i = std::max(0, from); i < calls.size(); ++i)
      if (pred(calls[i])) return i;
    return -1;
  };
  const auto removalOf = [](const QString& path) {
    return [path](const TracedCall& c) {
      // startsWith matches both unlink and unlinkat; the path is quoted in the arguments.
      return c.name.startsWith(QLatin1String("unlink")) && c.args.contains('"' + path + '"');
    };
  };
  const auto syncOf = [](const QString& path) {
    return [path](const TracedCall& c) {
      // strace prints a descriptor with its path in angle brackets, so the synced file is the
      // text's trailing "<path>".
      return (c.name == QLatin1String("fsync") || c.name == QLatin1String("fdatasync")) &&
             c.args.endsWith('<' + path + '>');
    };
  };
  const int begins = index(removalOf(QDir::cleanPath(dir + "replay-begins")), 0);
  ASSERT_GE(begins, 0) << trace;
  // The first sync of GAMES.DB after the marker: the script's lines committed.
  const int committed = index(syncOf(games), begins);
  const int removed = index(removalOf(file), begins);
  const int folderSynced = index(syncOf(QDir::cleanPath(dir + "TEMP")), removed);
  // A later sync of GAMES.DB, after the removal: the count removed.
  const int countGone = index(syncOf(games), removed);
  // The chain is begins < committed < removed < folderSynced < countGone; e.g. a removal before
  // the first GAMES.DB sync gives removed < committed and fails the next check.
  EXPECT_GT(committed, begins) << "the lines were not committed to the disk" << trace;
  EXPECT_GT(removed, committed) << "the script was removed before its lines were on the disk" << trace;
  EXPECT_GT(folderSynced, removed) << "the removal of the script was not synced" << trace;
  EXPECT_GT(countGone, folderSynced) << "the count went before the removal was on the disk" << trace;

  EXPECT_FALSE(QFile::exists(file));
  MainDB = OpenMainDB(dir);
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT group_concat(txt, ',') FROM search_log")).toString(),
            QStringLiteral("one,two"));
  // After the run no object named update_sql_done is left in sqlite_master.
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'update_sql_done'")).toInt(),
            0);
}

TEST_F(CatalogDbTest, ResultTableKeepsEveryTypeOfValue) {
  const auto t = MainDB->query(QStringLiteral("SELECT 42, 2.5, 'Дюна', NULL, x'00FF', '', ' 7 ' AS padded"));
  ASSERT_EQ(t->rowCount(), 1);
  EXPECT_EQ(t->integer(0, 0), 42);
  // An integer value also reads back as its text.
  EXPECT_EQ(t->text(0, 0), QStringLiteral("42"));
  EXPECT_DOUBLE_EQ(t->real(0, 1), 2.5);
  EXPECT_EQ(t->text(0, 1), QStringLiteral("2.5"));
  EXPECT_EQ(t->text(0, 2), QStringLiteral("Дюна"));
  EXPECT_TRUE(t->isNull(0, 3));
  // Column 5 is '', which is not NULL.
  EXPECT_FALSE(t->isNull(0, 5));  // an empty text is not NULL
  EXPECT_EQ(t->value(0, 4).toByteArray(), QByteArray("\x00\xFF", 2));
  // Column lookup ignores letter case ("PADDED" finds padded), and ' 7 ' converts to 7 despite its
  // spaces.
  EXPECT_EQ(t->integer(0, QStringLiteral("PADDED")), 7);
  // A row outside the table reads as NULL instead of throwing.
  EXPECT_TRUE(t->isNull(5, 0));  // outside the table
  EXPECT_EQ(t->columnIndex(QStringLiteral("nope")), -1);
}
