#pragma once
// Downloads through the external download program aria2c: its argument
// lists (one file, or a system pack over HTTPS or BitTorrent), the run that
// reads its output line by line, and the parsing of its progress lines.
// aria2c is always started with an argument list, the link after "--", and
// the proxy credentials only in its environment. The runs block their
// caller; they are made for worker threads and report through the feedback
// routines.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

namespace kv {

// The line aria2c prints when a download has completed.
inline const QString kAria2DoneMarker = QStringLiteral("(OK):download completed.");
// Settings defaults of edtAria2HttpCmd ("Aria2Http") and edtAria2TorrentCmd
// ("Aria2Torrent").
inline const QString kAria2HttpDefault = QStringLiteral("-j 16 -s 16 -x 16 -k 1M");
inline const QString kAria2TorrentDefault = QStringLiteral("--seed-time=0 --file-allocation=none");

// The program: AppDir/UTILS/<arch>/aria2/aria2c when present, else aria2c on
// PATH; the first path when neither exists.
QString Aria2ToolPath();
// The folder of the tool's own files (DHT table): AppDir/UTILS/<arch>/aria2.
QString Aria2HomeDir();
// A link aria2c may be given: an http or https URL, a magnet link, or a
// .torrent file or URL. Nothing with control characters or a leading "-".
bool IsAria2Link(const QString& link);

// One planned run of aria2c.
struct Aria2Invocation {
  QString program;
  QStringList arguments;
  QProcessEnvironment environment;
  QString workingDir;
};
// One file: url into folder/fileName, with the user's HTTP options.
Aria2Invocation Aria2FileInvocation(const QString& url, const QString& folder, const QString& fileName);
// A system pack into AppDir/DOWNLOADS: an "https:" link with the HTTP
// options, any other (torrent, magnet) with the torrent options and the DHT
// file; run in the tool's own folder.
Aria2Invocation Aria2PackInvocation(const QString& link);

struct Aria2Result {
  bool started = false;
  bool aborted = false;     // AbortFlag ended it
  bool markerSeen = false;  // kAria2DoneMarker appeared on a line
  bool noSpace = false;     // the disk was full (exit code 9, or a write that failed with ENOSPC)
  int exitCode = -1;
  // Completed: the tool ended by itself with exit code 0 and the marker.
  bool completed() const { return started && !aborted && exitCode == 0 && markerSeen; }
};
// Runs an invocation, handing every output line (colour off, CR and LF both
// end lines) to onLine; AbortFlag terminates the tool. An invocation that does
// not end in "--" and a link IsAria2Link accepts is not started.
Aria2Result RunAria2(const Aria2Invocation& invocation, const std::function<void(const QString&)>& onLine);

// Why a run that did not complete failed, in the user's language: a full
// disk as NoSpaceText, else the tool's exit code in the program's words.
QString Aria2FailureText(const Aria2Result& run);

// Downloads url into folder/fileName (an existing file is deleted first).
// True when aria2c completed it and the file stands whole (no control file
// of an unfinished download beside it); otherwise no file is left, and why
// (when given) receives the reason in the user's language. With showProgress the first progress bar
// follows the percentages and reaches 100 at the completion marker. A
// missing tool goes to the "error" log (text 225); a refused link or a
// failure to run is reported with AddLog("GetHttpFileAria2: " ...). Clears
// AbortFlag at its start.
bool GetHttpFileAria2(const QString& url, const QString& folder, const QString& fileName, bool showProgress,
                      QString* why = nullptr);

// The system-pack download's progress display for one status line
// ([#gid done/total(n%) CN:c SD:s DL:speed ETA:t]): the info title and, when
// the percentage is all digits, the first progress bar.
void ParseAria2Progress(const QString& line, int platform);

}  // namespace kv
