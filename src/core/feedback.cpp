/*
 * Routes every report to the installed FeedbackSink and to the log files under AppDir()'s LOG
 * folder. Each routine wraps its work in runOnMain, so the sink is only touched on the main
 * thread; the lambdas capture by reference, and ShowMsg reads back the answer set inside its
 * lambda. The two bars' positions and maxima live in file-level globals that the Bar routines and
 * ShowControls keep in step with the sink and the taskbar. AddErr serialises file appends with a
 * mutex, and ExitManager is the only routine that hands its work to postToMain instead.
 */
#include "core/feedback.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QStringEncoder>
#include <atomic>
#include <mutex>

#include "core/globals.h"
#include "core/lang.h"
#include "core/run_on_main.h"
#include "core/taskbar_progress.h"

namespace kv {
namespace {
// Atomic, so any thread may swap or read the pointer; calls through it happen inside runOnMain.
std::atomic<FeedbackSink*> g_sink{nullptr};
// The bars' state as the routines set it; read on the main thread.
int g_bar1Max = 100, g_bar1Pos = 0, g_bar2Max = 100, g_bar2Pos = 0;
// Stands in for sink->longTaskRunning() when no sink is installed. ShowControls still updates it
// when a sink exists.
bool g_taskRunning = false;  // used when no sink is installed
std::mutex g_logMutex;
}  // namespace

void setFeedbackSink(FeedbackSink* sink) { g_sink.store(sink); }
FeedbackSink* feedbackSink() { return g_sink.load(); }

// Walks the format once, toggling the quoted state at each apostrophe, so a 't' inside a quoted
// literal survives. For example "HH:mm:ss t" becomes "HH:mm:ss ", and simplified() then drops the
// trailing space.
QString LogTimeText(const QTime& time) {
  // The locale's long time format, less its time-zone fields ("t", "tttt"):
  // a log line carries the user's wall-clock time, as the clock shows it.
  const QString format = QLocale().timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) continue;
    out += c;
  }
  return QLocale().toString(time, out.simplified());
}

QString LogFileLine(const QString& text) {
  const QDateTime now = QDateTime::currentDateTime();
  return QStringLiteral("[%1:%2] %3")
      .arg(QLocale().toString(now.date(), QLocale::ShortFormat), LogTimeText(now.time()), text);
}

// Appends to AppDir()+"LOG/"+sec+".log", for example LOG/error.log for sec "error". It returns
// false with no app folder, on an open failure, or on a short write. The mutex keeps lines from
// different threads from interleaving.
bool AddErr(const QString& str, const QString& sec) {
  // The reporter of last resort: nothing here may throw.
  try {
    const QString dir = AppDir();
    if (dir.isEmpty()) return false;
    std::lock_guard lock(g_logMutex);
    QFile f(dir + QStringLiteral("LOG/") + sec + QStringLiteral(".log"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return false;
    const QByteArray line = (LogFileLine(str) + QLatin1Char('\n')).toUtf8();
    return f.write(line) == line.size();
  } catch (...) {
    return false;
  }
}

// With upd set, the top line is replaced, or added when the list is empty. With keepAll set, the
// line is only prepended. Otherwise the list is cut to 9 lines before the prepend, so 12 old lines
// end as 10.
QStringList PushLogLine(const QStringList& lines, const QString& line, bool upd, bool keepAll) {
  QStringList out = lines;
  if (upd) {
    if (out.isEmpty())
      out << line;
    else
      out[0] = line;
    return out;
  }
  if (keepAll) {
    out.prepend(line);
    return out;
  }
  while (out.size() > 9) out.removeLast();
  out.prepend(line);
  return out;
}

// Whitespace-only text is dropped before anything happens, even the file write. With err set, the
// file gets the line even when no sink is installed.
void AddLogInfo(const QString& s, bool upd, bool tit, bool err, const QString& errn) {
  if (s.trimmed().isEmpty()) return;
  runOnMain([&] {
    if (err) AddErr(s, errn);
    auto* sink = feedbackSink();
    if (!sink) return;
    if (tit) sink->setInfoTitle(s);
    const QString line = QStringLiteral("[%1] %2").arg(LogTimeText(QTime::currentTime()), s);
    sink->addLogLine(line, upd);
  });
}

// During a long task the text goes to the panel, and AddLogInfo's err flag writes the file.
// Otherwise the error window is shown and then the file is written, so either way the line is
// logged once.
void AddLog(const QString& s) {
  runOnMain([&] {
    auto* sink = feedbackSink();
    if (sink && sink->longTaskRunning()) {
      AddLogInfo(s, false, false, true, QStringLiteral("error"));
      return;
    }
    if (sink) sink->showErrorWindow(s);
    AddErr(s, QStringLiteral("error"));
  });
}

void AddLogFailure(const QString& said, const QString& detail) {
  ReportFailureLine(said, detail.isEmpty() ? said : said + QStringLiteral(" (") + detail + QLatin1Char(')'));
}

// The file always gets logged, with or without a sink. The screen path uses AddLogInfo without
// err, so nothing is logged twice.
void ReportFailureLine(const QString& screen, const QString& logged) {
  runOnMain([&] {
    auto* sink = feedbackSink();
    if (sink && sink->longTaskRunning())
      AddLogInfo(screen);
    else if (sink)
      sink->showErrorWindow(screen);
    AddErr(logged, QStringLiteral("error"));
  });
}

// Without a sink the answer is IDCANCEL, so callers that test for IDYES or IDOK take the refusing
// branch.
int ShowMsg(const QString& s, const QString& t, int c, bool b) {
  int answer = IDCANCEL;
  runOnMain([&] {
    auto* sink = feedbackSink();
    answer = sink ? sink->messageBox(s, t, c, b) : IDCANCEL;
  });
  return answer;
}

void sMsg(const QString& msg) {
  runOnMain([&] {
    if (auto* sink = feedbackSink()) sink->setStatusText(msg);
  });
}

void InfoTitle(const QString& s, bool b) {
  runOnMain([&] {
    if (auto* sink = feedbackSink()) {
      sink->setInfoTitle(s);
      if (b) sink->setStatusText(s);
    }
  });
}

void ScrapDBVer(const QString& s) {
  runOnMain([&] {
    if (auto* sink = feedbackSink())
      sink->setDbVersionCaption(LangStr(266, QStringLiteral("Database")) + QStringLiteral(" v.") + s);
  });
}

// A new maximum resets the position to 0, both in the globals and on the taskbar.
void Bar1Max(int i) {
  runOnMain([&] {
    g_bar1Max = i;
    g_bar1Pos = 0;
    if (TaskBarProgress) {
      TaskBarProgress->setProgress(0);
      TaskBarProgress->setMax(i);
    }
    if (auto* sink = feedbackSink()) sink->setBar(1, 0, i);
  });
}

// A position above the current maximum is ignored, leaving bar and taskbar as they were.
void Bar1Pos(int i) {
  runOnMain([&] {
    if (i > g_bar1Max) return;
    g_bar1Pos = i;
    if (TaskBarProgress) TaskBarProgress->setProgress(i);
    if (auto* sink = feedbackSink()) sink->setBar(1, i, g_bar1Max);
  });
}

void Bar2Max(int i) {
  runOnMain([&] {
    g_bar2Max = i;
    g_bar2Pos = 0;
    ArchivePercent = 0;
    if (auto* sink = feedbackSink()) sink->setBar(2, 0, i);
  });
}

// A 0 resets ArchivePercent before the range check, even when the maximum is negative.
void Bar2Pos(int i) {
  runOnMain([&] {
    if (i == 0) ArchivePercent = 0;
    if (i > g_bar2Max) return;
    g_bar2Pos = i;
    if (auto* sink = feedbackSink()) sink->setBar(2, i, g_bar2Max);
  });
}

int Bar1Maximum() { return g_bar1Max; }
int Bar2Maximum() { return g_bar2Max; }

// b false asks to start, b true asks to end. The block runs only when running equals b, that is a
// start while idle or an end while busy. It resets positions and ElapsedTicks and records !b as
// the running state.
void ShowControls(bool b) {
  runOnMain([&] {
    auto* sink = feedbackSink();
    const bool running = sink ? sink->longTaskRunning() : g_taskRunning;
    // A start while a task runs, or an end while none runs, is ignored.
    if (running == b) {
      if (TaskBarProgress) TaskBarProgress->setProgress(0);
      g_bar1Pos = g_bar2Pos = 0;
      ElapsedTicks = 0;
      g_taskRunning = !b;
      if (sink) sink->showControls(b);
    }
  });
}

// ExitFlag is set at once on the calling thread. The close request goes through postToMain rather
// than runOnMain.
void ExitManager() {
  ExitFlag = true;
  postToMain([] {
    if (auto* sink = feedbackSink()) sink->requestClose();
  });
}

// Negative input counts as 0, and whole days are dropped. For example 90061 % 86400 = 3661 gives
// "01:01:01".
QString SecondsToTime(qint64 n) {
  if (n < 0) n = 0;
  const qint64 inDay = n % 86400;
  return QStringLiteral("%1:%2:%3")
      .arg(inDay / 3600, 2, 10, QLatin1Char('0'))
      .arg((inDay / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(inDay % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace kv
