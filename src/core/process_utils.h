#pragma once
// Running tools: a tool with its merged output read line by line (progress
// and collected text), a program or document started the desktop's way with
// an optional wait, and the small helpers of command texts. Tools are always
// started with an argument list, never through a shell. Callable from any
// thread; the waits block their caller.
#include <QString>
#include <functional>

#include "core/shared_text.h"

class QProcess;

namespace kv {

// The distinct output lines of the last RunProcessWithOutput with collection
// on, each followed by CR LF.
extern SharedText ProcessOutput;

// Runs executable hidden with the "|"-separated parameters as its argument
// list (an empty text gives none) in the executable's folder, and reads its
// standard output and error as one stream of lines (CR, LF, CR LF and LF CR
// each end a line). With showProgress, a line that expression matches moves
// the bar to its first group read as a number; the bar function runs on the
// main thread. With collect, every line that differs from the one before it
// is added to ProcessOutput. The tool gets the program's proxy through its
// environment (ProxyToolEnvironment), so callers put no proxy credentials
// among the parameters. AbortFlag ends the tool. Failures are reported
// with AddLog("RunProcessWithOutput: " + message).
void RunProcessWithOutput(const QString& executable, const QString& expression, const QString& parameters,
                          bool showProgress, bool collect, const std::function<void(int)>& bar = {});

// The splitter of RunProcessWithOutput's output, exposed for reuse: feed it
// bytes as they come; it calls the line function for each complete line.
class OutputLineSplitter final {
 public:
  explicit OutputLineSplitter(std::function<void(const QString&)> onLine) : m_onLine(std::move(onLine)) {}
  void feed(const QByteArray& bytes);
  // The text after the last break, as a last line (when not empty).
  void finish();

 private:
  std::function<void(const QString&)> m_onLine;
  QByteArray m_pending;
  char m_lastBreak = 0;
};

// Reads a started tool's output into splitter line by line until the tool
// ends (the last partial line included) or AbortFlag is set, which ends the
// tool and its group; waits for its end. False when stopped.
bool ReadToolLines(QProcess& process, OutputLineSplitter& splitter);

// Makes the process, once started, lead its own process group, so that
// TerminateTool reaches the helpers it starts too, and end with the program
// however the program ends (a kill included): the kernel kills it when the
// starting thread ends. So the thread that starts it must outlive it: start
// tools only from a thread that waits for them (or from the main thread).
void StartToolInOwnGroup(QProcess& process);
// Ends a running tool and its process group: a polite request first, then a
// kill when it has not gone within a few seconds; returns after it ended.
void TerminateTool(QProcess& process);

// The show commands of ShellExecute_AndWait (the window state a started
// program is asked for; informative on Linux).
enum ShowCommand : int { SW_HIDE = 0, SW_SHOWNORMAL = 1 };

// Starts file: an executable (path, possibly in double quotes, or a name on
// PATH) with parameters split like a command line, in folder (its own folder
// when empty); anything else (a document, a folder, a web link) is opened by
// the desktop. Returns -1 when nothing started, 0 when started without wait,
// else the program's exit code (-1 when it crashed), waiting in steps of
// 100 ms and serving events between them on the main thread.
int ShellExecute_AndWait(const QString& verb, const QString& file, const QString& parameters, const QString& folder,
                         int show, bool wait);

// The text between two double quotes; nothing inside is escaped.
QString DoubleQuote(const QString& text);
// True when the text is not empty and holds only the digits 0-9.
bool AllDigits(const QString& text);

}  // namespace kv
