#pragma once
// VideoDownloadJob: one video saved for offline viewing by yt-dlp, on a
// thread of its own. It gets everything in a plain options struct before it
// starts, reads the tool's output line by line (progress from lines like
// "[download]  42.0% of ..."), and hands back the collected output. Each job
// has its own stop flag, so stopping one download never stops or frees
// another. Created and owned by the video object on the main thread; the
// body runs on the job's thread and touches no widget.
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>
#include <atomic>

namespace kv {

struct VideoDownloadOptions {
  QString ytDlp;           // the tool to run
  QString ffmpegLocation;  // where yt-dlp finds ffmpeg
  QString url;             // the watch page
  QString target;          // the .mkv file to write
  QString proxyArgument;   // "--proxy=URL" without credentials, or empty
  QProcessEnvironment environment;  // carries proxy credentials, never the command line
  QString title;           // names the job (the progress bar's hint)
  int platform = 0;
  bool all = false;        // part of a whole-playlist run: no playback at the end
};

struct VideoDownloadResult {
  QString output;      // every line of the tool, CR LF after each
  bool error = false;  // "ERROR:" in the output
  bool stopped = false;
  bool skipped = false;  // the target existed already: nothing ran
  bool fileExists = false;
};

// The tool's arguments for these options (without the program).
QStringList VideoDownloadArguments(const VideoDownloadOptions& o);
// The percentage a progress line carries, or -1.
int VideoDownloadProgress(const QString& line);
// yt-dlp: the copy in AppDir/UTILS/<arch> when present, else the one on PATH.
QString YtDlpPath();
// ffmpeg likewise.
QString FfmpegPath();
// True when YtDlpPath() is the program's own copy, which can update itself.
bool YtDlpIsOwnCopy();

class VideoDownloadJob final : public QThread {
  Q_OBJECT
 public:
  explicit VideoDownloadJob(VideoDownloadOptions options, QObject* parent = nullptr);
  ~VideoDownloadJob() override;
  const VideoDownloadOptions& options() const { return m_options; }
  // Asks this job (and its tool) to end.
  void stop() { m_stop = true; }
  bool stopRequested() const { return m_stop; }
  // Valid after finished().
  const VideoDownloadResult& result() const { return m_result; }

 Q_SIGNALS:
  void progress(int percent);

 protected:
  void run() override;

 private:
  VideoDownloadOptions m_options;
  VideoDownloadResult m_result;
  std::atomic<bool> m_stop{false};
};

}  // namespace kv
