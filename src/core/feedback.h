#pragma once
// Feedback routines: the one way every subsystem reports to the user and to
// the log files. Safe from any thread: from a worker each routine runs itself
// on the main thread and waits (ShowMsg returns the button the user pressed).
// The screen side is a FeedbackSink that the main window implements and
// tests replace; without a sink only the log files are written.
#include <QString>
#include <QTime>
#include <QStringList>

namespace kv {

// Message-box flags and answers (the Windows codes the program compares).
enum MsgFlags : int {
  MB_OK = 0,
  MB_OKCANCEL = 1,
  MB_YESNO = 4,
  MB_ICONERROR = 16,
  MB_ICONQUESTION = 32,
  MB_ICONWARNING = 48,
  MB_ICONINFORMATION = 64,
};
enum MsgAnswer : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// What the main window does for the feedback routines. Called on the main
// thread only.
class FeedbackSink {
 public:
  virtual ~FeedbackSink() = default;
  // tmrETA enabled: a long task runs.
  virtual bool longTaskRunning() const = 0;
  // The modal "ERROR" window; plays the error sound first when allowed.
  virtual void showErrorWindow(const QString& text) = 0;
  // One on-screen log line already formatted "[time] text".
  virtual void addLogLine(const QString& line, bool replaceTop) = 0;
  virtual void setInfoTitle(const QString& s) = 0;
  virtual int messageBox(const QString& s, const QString& title, int flags, bool disableMain) = 0;
  virtual void setStatusText(const QString& s) = 0;
  virtual void setDbVersionCaption(const QString& caption) = 0;
  virtual void setBar(int bar, int position, int maximum) = 0;  // bar 1 or 2
  // Long task starts (false) or ends (true); called only on a real change.
  virtual void showControls(bool back) = 0;
  virtual void requestClose() = 0;
  // The result table behind the game list or the file list was replaced.
  virtual void gamesTableReplaced(int rows, bool repaint) {}
  virtual void filesTableReplaced(int rows, bool repaint) {}
};

void setFeedbackSink(FeedbackSink* sink);
FeedbackSink* feedbackSink();

void AddLog(const QString& s);
// AddLog of a failure: the user reads said, the program's own sentence (the
// error window, or the panel during a long task); LOG/error.log gets said
// with detail (the routine's name, a library's or the system's words) after
// it in brackets.
void AddLogFailure(const QString& said, const QString& detail);
// The same with the log's line given whole: the user reads screen, and
// LOG/error.log gets logged.
void ReportFailureLine(const QString& screen, const QString& logged);
// Appends "[date:time] str" to LOG/<sec>.log. Never throws; returns false when
// the line could not be written.
bool AddErr(const QString& str, const QString& sec);
void AddLogInfo(const QString& s, bool upd = false, bool tit = false, bool err = false,
                const QString& errn = QStringLiteral("error"));
int ShowMsg(const QString& s, const QString& t, int c, bool b = false);
void sMsg(const QString& msg);
void InfoTitle(const QString& s, bool b);
void ScrapDBVer(const QString& s);
void Bar1Max(int i);
void Bar1Pos(int i);
void Bar2Max(int i);
void Bar2Pos(int i);
void ShowControls(bool b);
void ExitManager();
QString SecondsToTime(qint64 n);

// The log line of AddErr: "[date:time] text".
QString LogFileLine(const QString& text);
// The time of a log line in the user's long time format, without a time zone.
QString LogTimeText(const QTime& time);
// The on-screen log after one more line (newest first): upd replaces the top
// line; keepAll keeps every line; otherwise at most 10 lines remain.
QStringList PushLogLine(const QStringList& lines, const QString& line, bool upd, bool keepAll);

// Positions and maxima of the two bars as the routines last set them.
int Bar1Maximum();
int Bar2Maximum();

}  // namespace kv
