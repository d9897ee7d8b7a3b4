/*
 * Finds the download tools and runs one yt-dlp download on the job's own thread. toolPath looks
 * first in the app folder's UTILS/<arch>, then on PATH, and otherwise hands back the bare name.
 * run() returns at once when the target already exists. Otherwise it starts the tool with the
 * arguments VideoDownloadArguments builds and reads the merged output in a loop until the tool
 * exits or m_stop is raised. Each line goes to VideoDownloadProgress and into m_result, and once
 * the tool has ended the error and fileExists flags are set from the output and the disk.
 */
#include "workers/video_download.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "core/globals.h"
#include "core/process_utils.h"

namespace kv {

namespace {

// Returns the bare name when neither place has the tool, so a missing tool shows up as a start
// failure in run() rather than as an empty program path.
QString toolPath(const QString& name) {
  const QString own = AppDir() + QStringLiteral("UTILS/") + QLatin1String(KV_ARCH_WORD) + QLatin1Char('/') + name;
  // isExecutable is false both for a missing file and for one without execute permission, so a
  // local copy that cannot run is passed over.
  if (QFileInfo(own).isExecutable()) return own;
  const QString found = QStandardPaths::findExecutable(name);
  return found.isEmpty() ? name : found;
}

}  // namespace

// The "--" before the URL makes a URL that begins with "-" reach the tool as a URL, not as an
// option. The format string tries an mp4 video with m4a audio first and otherwise any best pair,
// and the pair is merged into mkv.
QStringList VideoDownloadArguments(const VideoDownloadOptions& o) {
  QStringList a{QStringLiteral("--ffmpeg-location"), o.ffmpegLocation};
  if (!o.proxyArgument.isEmpty()) a << o.proxyArgument;
  a << QStringLiteral("--merge-output-format") << QStringLiteral("mkv") << QStringLiteral("-o") << o.target
    << QStringLiteral("-f") << QStringLiteral("bestvideo[ext=mp4]+bestaudio[ext=m4a]/bestvideo+bestaudio")
    << QStringLiteral("--") << o.url;
  return a;
}

int VideoDownloadProgress(const QString& line) {
  // Compiled once per process. The match takes the shortest text between "]" followed by two
  // spaces and the first "%": "[download]  42.0% of 10MiB" captures "42.0".
  static const QRegularExpression re(QStringLiteral("\\]  (.*?)%"));
  const auto m = re.match(line);
  if (!m.hasMatch()) return -1;
  bool ok = false;
  const double v = m.captured(1).trimmed().toDouble(&ok);
  // The cast truncates and qBound keeps the result in 0..100, so 99.9 gives 99. A capture that is
  // not a number, such as "abc", gives -1 like a line that does not match.
  return ok ? qBound(0, static_cast<int>(v), 100) : -1;
}

QString YtDlpPath() { return toolPath(QStringLiteral("yt-dlp")); }
QString FfmpegPath() { return toolPath(QStringLiteral("ffmpeg")); }

// True only when the path found lies under AppDir(); a copy from PATH or the bare-name fallback
// gives false.
bool YtDlpIsOwnCopy() { return YtDlpPath().startsWith(AppDir()); }

VideoDownloadJob::VideoDownloadJob(VideoDownloadOptions options, QObject* parent)
    : QThread(parent), m_options(std::move(options)) {}

// Raising the stop flag makes run()'s loop end the tool. wait() then keeps the members alive until
// the thread has left run().
VideoDownloadJob::~VideoDownloadJob() {
  m_stop = true;
  wait();
}

void VideoDownloadJob::run() {
  const VideoDownloadOptions& o = m_options;
  // An existing target is never overwritten: the job reports skipped and fileExists without
  // starting anything.
  if (QFileInfo::exists(o.target)) {
    m_result.skipped = true;
    m_result.fileExists = true;
    return;
  }
  QProcess p;
  StartToolInOwnGroup(p);
  p.setProcessChannelMode(QProcess::MergedChannels);
  // A default-constructed environment is empty, and in that case the tool gets the program's own
  // environment.
  p.setProcessEnvironment(o.environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : o.environment);
  p.start(o.ytDlp, VideoDownloadArguments(o));
  // The start error goes into the output with the same "ERROR: " prefix the tool's own errors
  // carry, so callers read both the same way.
  if (!p.waitForStarted(10000)) {
    m_result.output = QStringLiteral("ERROR: ") + p.errorString() + QStringLiteral("\r\n");
    m_result.error = true;
    return;
  }
  QString last;
  // The splitter calls this once for each line. Progress is emitted for every line, but a line
  // equal to the one before is stored only once, which keeps repeated lines out of the output.
  OutputLineSplitter splitter([&](const QString& line) {
    const int pct = VideoDownloadProgress(line);
    if (pct >= 0) Q_EMIT progress(pct);
    if (line != last) m_result.output += line + QStringLiteral("\r\n");
    last = line;
  });
  // The stop flag is checked before each read, so a stop takes effect within about one 100 ms
  // wait. Output is drained with continue before the state is checked, so lines written just
  // before the tool exits are still read.
  for (;;) {
    if (m_stop) {
      TerminateTool(p);
      m_result.stopped = true;
      break;
    }
    const QByteArray chunk = p.readAll();
    if (!chunk.isEmpty()) {
      splitter.feed(chunk);
      continue;
    }
    if (p.state() == QProcess::NotRunning) break;
    p.waitForReadyRead(100);
  }
  splitter.finish();
  p.waitForFinished(-1);
  // error comes only from the text "ERROR:" in the output, not from the exit code; a stopped run
  // without such a line has error false.
  m_result.error = m_result.output.contains(QStringLiteral("ERROR:"));
  // Checked on the disk after the tool has ended, independently of error.
  m_result.fileExists = QFileInfo::exists(o.target);
}

}  // namespace kv
