/*
 * Tests for the feedback layer: clock text from seconds, the capped on-screen log list, log files
 * under LOG/, message boxes and log lines asked for from worker threads, progress bars mirrored to
 * the taskbar, toggling controls, exit requests and batched log lines. Each test installs a
 * recording sink through ScopedSink, so what would reach a window lands in the sink's fields.
 * TempAppDir supplies the folder that log files are written into. Globals such as TaskBarProgress,
 * ExitFlag, ArchivePercent and the default locale are set inside a test and put back before it
 * ends.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>
#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "core/feedback.h"
#include "core/log_line_batch.h"
#include "core/globals.h"
#include "core/taskbar_progress.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

TEST(Feedback, SecondsToTimeCountsWithinOneDay) {
  EXPECT_EQ(SecondsToTime(3725), QStringLiteral("01:02:05"));
  EXPECT_EQ(SecondsToTime(0), QStringLiteral("00:00:00"));
  // 90000 seconds is 25 hours, yet the text is "01:00:00": the hour wraps at one day rather than
  // reaching 25.
  EXPECT_EQ(SecondsToTime(90000), QStringLiteral("01:00:00"));
}

TEST(Feedback, OnScreenLogKeepsTenLinesNewestFirstUnlessKeepAll) {
  QStringList cropped, all;
  // Twenty-five pushes: the cropped list keeps only the newest ten, 25 down to 16, while the
  // keep-all list holds all 25.
  for (int i = 1; i <= 25; ++i) {
    cropped = PushLogLine(cropped, QString::number(i), false, false);
    all = PushLogLine(all, QString::number(i), false, true);
  }
  EXPECT_EQ(cropped.size(), 10);
  EXPECT_EQ(cropped.first(), QStringLiteral("25"));
  EXPECT_EQ(cropped.last(), QStringLiteral("16"));
  EXPECT_EQ(all.size(), 25);
  // With the third argument true the new line still goes first and a full list stays at ten lines.
  EXPECT_EQ(PushLogLine(cropped, QStringLiteral("x"), true, false).first(), QStringLiteral("x"));
  EXPECT_EQ(PushLogLine(cropped, QStringLiteral("x"), true, false).size(), 10);
}

TEST(Feedback, AddLogInfoIgnoresBlankTextAndLogsErrors) {
  TempAppDir app;
  RecordingSink sink;
  ScopedSink scoped(&sink);
  // Text of spaces only yields no screen line and does not even create error.log.
  AddLogInfo(QStringLiteral("   "), false, false, true, QStringLiteral("error"));
  EXPECT_TRUE(sink.logLines.isEmpty());
  EXPECT_FALSE(QFile::exists(app.path() + QStringLiteral("LOG/error.log")));
  // The last argument names the file under LOG/. The screen line and the file line carry a
  // bracketed stamp, while the info title gets the bare text.
  AddLogInfo(QStringLiteral("copied 3 files"), false, true, true, QStringLiteral("sync"));
  ASSERT_EQ(sink.logLines.size(), 1);
  EXPECT_TRUE(sink.logLines[0].startsWith(QLatin1Char('[')));
  EXPECT_TRUE(sink.logLines[0].endsWith(QStringLiteral("] copied 3 files")));
  EXPECT_EQ(sink.infoTitles, QStringList{"copied 3 files"});
  const QString log = QString::fromUtf8(app.readFile(QStringLiteral("LOG/sync.log")));
  EXPECT_TRUE(log.startsWith(QLatin1Char('[')));
  EXPECT_TRUE(log.endsWith(QStringLiteral("] copied 3 files\n")));
}

TEST(Feedback, AddLogShowsAWindowOutsideATaskAndALogLineDuringOne) {
  TempAppDir app;
  RecordingSink sink;
  ScopedSink scoped(&sink);
  // The sink reports no long task here, so the error goes to a window and not to the log list.
  AddLog(QStringLiteral("Main: boom"));
  EXPECT_EQ(sink.errorWindows, QStringList{"Main: boom"});
  EXPECT_TRUE(sink.logLines.isEmpty());

  // With a long task reported, the error must become a log line. waitUntil fails the test instead
  // of hanging if AddLog blocks the worker.
  sink.longTask = true;
  // From a worker during a long task: a log line, no window, and no hang.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    AddLog(QStringLiteral("sync: failed item"));
    done = true;
  });
  EXPECT_TRUE(waitUntil([&] { return done.load(); }));
  worker.join();
  // The window count is still one, from the first call only.
  EXPECT_EQ(sink.errorWindows.size(), 1);
  ASSERT_EQ(sink.logLines.size(), 1);
  EXPECT_TRUE(sink.logLines[0].endsWith(QStringLiteral("sync: failed item")));
  const QString log = QString::fromUtf8(app.readFile(QStringLiteral("LOG/error.log")));
  // Both AddLog calls reached error.log, one newline-terminated line each.
  EXPECT_EQ(log.count(QLatin1Char('\n')), 2);
}

TEST(Feedback, AddErrNeverThrowsWhenTheLogCannotBeWritten) {
  TempAppDir app;
  // The LOG folder is replaced by a plain file of that name.
  QDir(app.path()).rmdir(QStringLiteral("LOG"));
  // A file where the folder should be: nothing can be created under it.
  app.writeFile(QStringLiteral("LOG"), "not a folder");
  // AddErr reports the failed write by returning false rather than throwing.
  EXPECT_NO_THROW(EXPECT_FALSE(AddErr(QStringLiteral("x"), QStringLiteral("error"))));
  RecordingSink sink;
  ScopedSink scoped(&sink);
  EXPECT_NO_THROW(AddLog(QStringLiteral("still reported")));
  EXPECT_EQ(sink.errorWindows.size(), 1);
}

TEST(Feedback, ShowMsgFromAWorkerReturnsTheAnswerOfTheMainThread) {
  RecordingSink sink;
  ScopedSink scoped(&sink);
  // The answer starts at 0 so the wait can tell when ShowMsg has returned.
  sink.answer = IDNO;
  std::atomic<int> answer{0};
  std::thread worker([&] { answer = ShowMsg(QStringLiteral("Replace?"), QStringLiteral("Q"), MB_YESNO | MB_ICONQUESTION); });
  EXPECT_TRUE(waitUntil([&] { return answer.load() != 0; }));
  worker.join();
  EXPECT_EQ(answer.load(), IDNO);
  // The sink records "title|text|flags"; 36 is MB_YESNO (4) plus MB_ICONQUESTION (32).
  EXPECT_EQ(sink.messages, QStringList{"Q|Replace?|36"});
}

namespace {
// Records each backend call as text into a list owned by the test; the handle argument is ignored.
class FakeBackend final : public TaskbarBackend {
 public:
  explicit FakeBackend(QStringList* log) : m_log(log) {}
  void setState(std::uint32_t, int flag) override { *m_log << QStringLiteral("state %1").arg(flag); }
  void setValue(std::uint32_t, std::uint64_t v, std::uint64_t max) override {
    *m_log << QStringLiteral("value %1/%2").arg(v).arg(max);
  }

 private:
  QStringList* m_log;
};
}  // namespace

TEST(Feedback, BarsIgnorePositionsAboveTheirMaximumAndMirrorTheTaskbar) {
  RecordingSink sink;
  ScopedSink scoped(&sink);
  QStringList sent;
  TWin7TaskProgressBar bar(7, std::make_unique<FakeBackend>(&sent));
  // TaskBarProgress is cleared at the end, before bar goes out of scope, so the global never keeps
  // pointing at it.
  TaskBarProgress = &bar;
  Bar1Max(100);
  Bar1Pos(40);
  sent.clear();
  // 120 is above the maximum of 100, so the position stays 40 on the sink and the taskbar, and
  // nothing is sent.
  Bar1Pos(120);
  EXPECT_EQ(sink.bar[1][0], 40);
  EXPECT_EQ(bar.Progress(), 40);
  EXPECT_TRUE(sent.isEmpty());
  // sink.bar[n][0] holds bar n's position and [1] its maximum.
  Bar2Max(10);
  ArchivePercent = 55;
  // Setting bar 2 to 0 also resets ArchivePercent.
  Bar2Pos(0);
  EXPECT_EQ(ArchivePercent.load(), 0);
  // 11 is above the maximum of 10 and is ignored.
  Bar2Pos(11);
  EXPECT_EQ(sink.bar[2][0], 0);
  TaskBarProgress = nullptr;
}

TEST(Feedback, ShowControlsActsOnlyOnARealChange) {
  RecordingSink sink;
  ScopedSink scoped(&sink);
  ShowControls(false);
  // Hiding twice calls the sink once; showing twice adds only one more call.
  ShowControls(false);  // ignored: a task already runs
  EXPECT_EQ(sink.showControlsCalls, 1);
  ShowControls(true);
  ShowControls(true);
  EXPECT_EQ(sink.showControlsCalls, 2);
}

TEST(Feedback, ExitManagerSetsTheFlagAndAsksTheWindowToClose) {
  RecordingSink sink;
  ScopedSink scoped(&sink);
  ExitFlag = false;
  // ExitManager runs on a worker. The flag is checked right after join, but the close request
  // arrives later, so it is waited for.
  std::thread worker([] { ExitManager(); });
  worker.join();
  EXPECT_TRUE(ExitFlag.load());
  EXPECT_TRUE(waitUntil([&] { return sink.closeRequests == 1; }));
  // Reset so later tests do not see an exit in progress.
  ExitFlag = false;
}

TEST(TaskbarProgress, StateLogic) {
  QStringList sent;
  {
    // With handle 0 the setters only store their values; the backend is never called.
    TWin7TaskProgressBar none(0, std::make_unique<FakeBackend>(&sent));
    none.setMax(50);
    none.setProgress(30);
    none.setStyle(TTaskBarProgressStyle::tbpsError);
    EXPECT_EQ(none.Max(), 50);
    EXPECT_EQ(none.Style(), TTaskBarProgressStyle::tbpsError);
  }
  EXPECT_TRUE(sent.isEmpty());  // handle 0: fields only

  // A non-zero handle sends three state changes at construction; style starts as none and the
  // maximum as 100.
  TWin7TaskProgressBar bar(42, std::make_unique<FakeBackend>(&sent));
  EXPECT_EQ(sent, (QStringList{"state 0", "state 2", "state 0"}));
  EXPECT_EQ(bar.Style(), TTaskBarProgressStyle::tbpsNone);
  EXPECT_EQ(bar.Max(), 100);
  sent.clear();
  // Each value update is sent with the current maximum, so changing the maximum resends the stored
  // progress.
  bar.setProgress(30);
  bar.setMax(50);
  EXPECT_EQ(sent, (QStringList{"value 30/100", "value 30/50"}));
  sent.clear();
  // While marquee is on, a progress change is stored but not sent.
  bar.setVisible(true);
  bar.setMarquee(true);
  bar.setProgress(12);  // stored, not sent
  EXPECT_EQ(bar.Progress(), 12);
  EXPECT_EQ(sent, (QStringList{"state 2", "state 1"}));
  sent.clear();
  // Leaving marquee resends the state, the stored 12/50, and then the visible state.
  bar.setMarquee(false);
  EXPECT_EQ(sent, (QStringList{"state 0", "value 12/50", "state 2"}));
}

TEST(Feedback, LogTimeStampsCarryNoTimeZone) {
  const QLocale saved;
  // Each locale must give "h:03:05" with an optional AM/PM, and the stamp in a log file line must
  // name no time zone.
  for (const char* name : {"C", "en_US", "ru_RU", "de_DE", "en_GB"}) {
    QLocale::setDefault(QLocale(QLatin1String(name)));
    const QString time = LogTimeText(QTime(14, 3, 5));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{1,2}:03:05( [AP]M)?$)")).match(time).hasMatch())
        << name << ": " << time.toStdString();
    const QString line = LogFileLine(QStringLiteral("hello"));
    EXPECT_FALSE(line.contains(QLatin1String("UTC")) || line.contains(QLatin1String("GMT"))) << line.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\[[^\]]+:\d{1,2}:\d\d:\d\d( [AP]M)?\] hello$)")).match(line).hasMatch())
        << name << ": " << line.toStdString();
  }
  // Restores the locale so later tests format times as before.
  QLocale::setDefault(saved);
}

namespace {

// Records the lines it is given and whether any came on another thread.
class ThreadCheckingSink final : public FeedbackSink {
 public:
  QStringList lines;  // oldest first
  bool onMainOnly = true;
  // Always reporting a long task makes AddLogInfo route every line to addLogLine.
  bool longTaskRunning() const override { return true; }
  void showErrorWindow(const QString&) override {}
  void addLogLine(const QString& line, bool) override {
    // Any line arriving on a thread other than the application's main thread clears onMainOnly.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) onMainOnly = false;
    lines << line;
  }
  void setInfoTitle(const QString&) override {}
  int messageBox(const QString&, const QString&, int, bool) override { return IDOK; }
  void setStatusText(const QString&) override {}
  void setDbVersionCaption(const QString&) override {}
  void setBar(int, int, int) override {}
  void showControls(bool) override {}
  void requestClose() override {}
};

// Waits for flag without serving the main thread's events.
bool waitWithoutEvents(const std::atomic<bool>& flag, int timeoutMs) {
  // Sleeps in 5 ms steps without serving events, so work queued to the main thread cannot run
  // meanwhile. scaledTimeout sets the limit.
  for (int waited = 0; !flag.load() && waited < scaledTimeout(timeoutMs); waited += 5) QThread::msleep(5);
  return flag.load();
}

}  // namespace

// A worker's thousands of log lines cost it no wait for the main thread:
// it finishes while the main thread serves nothing. The lines then reach the
// screen on the main thread, in order, each stamped as AddLogInfo stamps
// one, blank ones left out; a line logged after a flush comes after them.
TEST(Feedback, LogLineBatchHandsWorkerLinesOverInOrderWithoutWaiting) {
  ThreadCheckingSink sink;
  ScopedSink scoped(&sink);
  constexpr int kLines = 5000;
  std::atomic<bool> batched{false}, done{false};
  std::thread worker([&] {
    // An interval of 0 hands every line over at once instead of holding it.
    LogLineBatch batch(0);  // every line handed over at once
    for (int i = 0; i < kLines; ++i) batch.add(i == 7 ? QStringLiteral("  ") : QStringLiteral("game %1").arg(i));
    batch.add(QStringLiteral("last of the batch"));
    batched = true;
    // Unlike the batch, this call waits for the main thread, which is served only from the
    // waitUntil call below.
    AddLogInfo(QStringLiteral("after the batch"));  // waits for the main thread
    done = true;
  });
  // batched can only become true while events are not served if no batch.add waited for the main
  // thread.
  const bool unblocked = waitWithoutEvents(batched, 30000);
  EXPECT_TRUE(waitUntil([&] { return done.load(); }, 30000));
  worker.join();
  EXPECT_TRUE(unblocked) << "the worker waited for the main thread";
  EXPECT_TRUE(sink.onMainOnly);
  // 5000 lines minus the blank one, plus "last of the batch" and "after the batch", gives 5001.
  ASSERT_EQ(sink.lines.size(), kLines + 1);
  const QRegularExpression stamped(QStringLiteral("^\\[[^\\]]+\\] (.*)$"));
  QStringList texts;
  for (const QString& line : sink.lines) {
    const auto m = stamped.match(line);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(line);
    texts << m.captured(1);
  }
  EXPECT_EQ(texts[0], QStringLiteral("game 0"));
  EXPECT_EQ(texts[7], QStringLiteral("game 8"));  // the blank line is left out
  // Index 4998 is "game 4999", the last numbered line.
  EXPECT_EQ(texts[kLines - 2], QStringLiteral("game %1").arg(kLines - 1));
  EXPECT_EQ(texts[kLines - 1], QStringLiteral("last of the batch"));
  EXPECT_EQ(texts[kLines], QStringLiteral("after the batch"));
  // mid(5) skips "game " to reach the number; numbers must strictly increase across all numbered
  // lines.
  for (int i = 1; i < kLines - 1; ++i)
    ASSERT_LT(texts[i - 1].mid(5).toInt(), texts[i].mid(5).toInt()) << "out of order at " << i;
}

// The batch keeps its lines until its interval has passed, and hands what
// it holds over when it goes.
TEST(Feedback, LogLineBatchHandsOverAfterItsIntervalAndAtItsEnd) {
  ThreadCheckingSink sink;
  ScopedSink scoped(&sink);
  {
    // A 500 ms interval: lines are held until an add comes after it has passed.
    LogLineBatch batch(500);
    batch.add(QStringLiteral("one"));
    EXPECT_EQ(batch.pending(), 1);
    EXPECT_TRUE(sink.lines.isEmpty());
    // After 600 ms the next add hands over both held lines; on the main thread they are shown at
    // once.
    QThread::msleep(600);
    batch.add(QStringLiteral("two"));
    EXPECT_EQ(batch.pending(), 0);
    ASSERT_EQ(sink.lines.size(), 2);  // on the main thread: shown at once
    // "three" stays held until the batch is destroyed at the end of this block.
    batch.add(QStringLiteral("three"));
    EXPECT_EQ(sink.lines.size(), 2);
  }
  ASSERT_EQ(sink.lines.size(), 3);
  EXPECT_TRUE(sink.lines[2].endsWith(QStringLiteral("] three")));
}
