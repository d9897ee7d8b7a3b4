#pragma once
// Test fixtures shared by every test: a temporary app folder with fresh
// databases made from the schema, and a feedback sink that records calls.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "core/feedback.h"

class QThreadPool;

namespace kv {
class Database;
}

namespace kv::test {

// Reads a file of the source tree.
QByteArray readSourceFile(const QString& relPath);
// A catalogue database in memory, made from the program's schema.
std::unique_ptr<Database> catalogueInMemory();

// A temporary app folder; sets AppDir while it lives.
class TempAppDir {
 public:
  TempAppDir();
  ~TempAppDir();
  QString path() const;  // with trailing "/"
  // Creates DB/GAMES.DB, DB/SECRETS.DB and DB/LOCAL.DB from the schema.
  void createDatabases() const;
  // Opens MainDB on the databases (creating them first).
  void openMainDB() const;
  void writeFile(const QString& rel, const QByteArray& data) const;
  QByteArray readFile(const QString& rel) const;

 private:
  QTemporaryDir m_dir;
};

// Records what the feedback routines asked of the screen.
class RecordingSink final : public FeedbackSink {
 public:
  bool longTask = false;
  QStringList errorWindows, logLines, statusTexts, infoTitles, dbCaptions;
  QStringList messages;  // "title|text|flags"
  int answer = IDYES;
  int showControlsCalls = 0;
  int closeRequests = 0;
  int lastGamesRows = -1, lastFilesRows = -1;
  int bar[3][2] = {{0, 0}, {0, 0}, {0, 0}};

  bool longTaskRunning() const override { return longTask; }
  void showErrorWindow(const QString& t) override { errorWindows << t; }
  void addLogLine(const QString& line, bool replaceTop) override {
    logLines = PushLogLine(logLines, line, replaceTop, false);
  }
  void setInfoTitle(const QString& s) override { infoTitles << s; }
  int messageBox(const QString& s, const QString& t, int flags, bool) override {
    messages << t + QLatin1Char('|') + s + QLatin1Char('|') + QString::number(flags);
    return answer;
  }
  void setStatusText(const QString& s) override { statusTexts << s; }
  void setDbVersionCaption(const QString& c) override { dbCaptions << c; }
  void setBar(int b, int pos, int max) override {
    bar[b][0] = pos;
    bar[b][1] = max;
  }
  void showControls(bool back) override {
    ++showControlsCalls;
    longTask = !back;
  }
  void requestClose() override { ++closeRequests; }
  void gamesTableReplaced(int rows, bool) override { lastGamesRows = rows; }
  void filesTableReplaced(int rows, bool) override { lastFilesRows = rows; }
};

// Installs a sink for the life of the object.
class ScopedSink {
 public:
  explicit ScopedSink(FeedbackSink* s) { setFeedbackSink(s); }
  ~ScopedSink() { setFeedbackSink(nullptr); }
};

// The names of an app folder's TEMP listing but the trust bundle that the
// program keeps there while it runs when an extra CA is set (kv-ca-*.pem):
// what a job left behind.
QStringList WithoutTrustBundle(QStringList names);

}  // namespace kv::test

namespace kv::test {
// A time limit of the tests' waits, stretched where the code runs several
// times slower: in the sanitizer build, and in the 32-bit build run through
// a user-mode emulator (tools/build32.sh sets KV_I386_EMULATED there). Every
// helper that gives up after a while takes its limit from here. A wait that
// ends as soon as what it waits for holds allows 20 s or more: the suite runs
// many tests at once, often beside other work, and a long limit costs
// nothing when all goes well. Only a check that something does not happen
// within a time keeps a short one.
int scaledTimeout(int ms);
// True when the tests run through a user-mode emulator (see above): the
// few tests that cannot run there skip with their reason.
bool runsEmulated();

// Processes events (so that workers' runOnMain calls are served) until pred
// holds or scaledTimeout(timeoutMs) passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 20000);
// The end of what the program left to the shared thread pool: waits until
// no job of it runs, then delivers the events its jobs posted (a finished
// load's answer, a result for the window); false if a job is still running
// after scaledTimeout(timeoutMs).
bool waitPoolIdle(int timeoutMs = 20000);
// The same for a pool of the program's own.
bool waitPoolIdle(QThreadPool& pool, int timeoutMs = 20000);
}  // namespace kv::test
