// Downloads of TYouTube: the player's download button, the whole-playlist
// run and the yt-dlp update job, each tool run on a thread of its own.
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "core/process_utils.h"
#include "media/mpv_player.h"
#include "media/video_files.h"
#include "media/video_playlist_store.h"
#include "ui/control_kinds.h"
#include "ui/image_lists.h"
#include "ui/video/video_playlist_model.h"
#include "ui/video/you_tube.h"
#include "ui/window_services.h"
#include "workers/video_download.h"

namespace kv {

// Sets the download button's picture and its translated hint together; without the button nothing
// changes.
void TYouTube::setDownloadButton(int image, int hintText, const QString& hintDefault) {
  QWidget* b = ctrl("btnYouTubeDownload");
  if (!b) return;
  SetImageIndex(b, image, ImageList::Other);
  b->setToolTip(LangStr(hintText, hintDefault));
}

// Replaces any bar shown so far with a new one from 0 to 100 percent, hinted with the video's
// title, in the status bar. Only one bar exists at a time, so a later download takes the bar over
// from an earlier one still running.
void TYouTube::createProgressBar(const QString& hint) {
  delete m_bar;
  auto* bar = new QProgressBar;
  bar->setObjectName(QStringLiteral("prbStatusBar"));
  bar->setRange(0, 100);
  bar->setToolTip(hint);
  bar->setMaximumWidth(200);
  m_services->addStatusWidget(bar);
  bar->show();
  m_bar = bar;
}

void TYouTube::freeProgressBar(VideoDownloadJob* owner) {
  // A job frees only the bar it shows its own progress on.
  if (!m_bar || m_barOwner != owner) return;
  // Deleting the bar nulls the guarded m_bar, so downloadShown() turns false.
  delete m_bar;
  m_barOwner = nullptr;
}

// The job runs with all set, so downloadFinished treats it as neither the single download nor a
// step of the playlist run: it only frees its bar and emits downloadEnded.
void TYouTube::downloadPlaylistEntry(int pl, const QString& title, const QString& url) {
  startDownload(pl, title, url, true);
}

// Builds the tool's options (yt-dlp and ffmpeg paths, source address, and the local target from
// platform and title) and starts a VideoDownloadJob owned by this object. Callers keep the
// returned pointer to tell their job apart when it ends.
VideoDownloadJob* TYouTube::startDownload(int platform, const QString& title, const QString& url, bool all) {
  VideoDownloadOptions o;
  o.ytDlp = YtDlpPath();
  o.ffmpegLocation = FfmpegPath();
  o.url = url;
  o.target = VideoLocalPath(platform, title);
  o.title = title;
  o.platform = platform;
  o.all = all;
  // A proxy without credentials goes on the command line; one with credentials gets no argument
  // here.
  if (ProxyOn && !CurrentProxy().hasAuth()) o.proxyArgument = QStringLiteral("--proxy=") + ProxyUrlWithoutAuth();
  // Proxy credentials reach the tool through its environment only.
  o.environment = ProxyToolEnvironment(QProcessEnvironment::systemEnvironment());
  // The target's folder is created first, so the tool can write into it.
  QDir().mkpath(QFileInfo(o.target).path());
  auto* job = new VideoDownloadJob(o, this);
  // Where the target exists already, no bar is shown; the job still starts and ends through
  // downloadFinished, which then finds no bar of its own to free.
  if (!QFileInfo::exists(o.target)) {
    createProgressBar(title);
    m_barOwner = job;
    // The lambda holds a guarded copy of the bar, so once a later download replaces the bar or
    // this job frees it, progress values are dropped.
    const QPointer<QProgressBar> bar = m_bar;
    connect(job, &VideoDownloadJob::progress, this, [bar](int pct) {
      if (bar) bar->setValue(pct);
    });
  }
  // The job is a thread; its finished signal is handled by this object on the main thread.
  connect(job, &QThread::finished, this, [this, job] { downloadFinished(job); });
  job->start();
  return job;
}

// The button's picture tells its state and so what a click does. The stop picture set below stops
// the running single download, the picture set after a finished download deletes the local copy,
// and any other starts a download of YTI.
void TYouTube::Download() {
  try {
    QWidget* b = ctrl("btnYouTubeDownload");
    const int image = ImageIndex(b);
    // This only asks the job to end; the button and YTI change in downloadFinished once its thread
    // has ended.
    if (image == 6) {
      if (m_current) m_current->stop();
      return;
    }
    // Playback stops before the file is removed. The timer stops only while its Tag says it serves
    // the video, so the music player's tick goes on.
    if (image == 52) {
      m_mpv->SetCommand({QStringLiteral("stop")});
      if (Tag(tickTimer()) == 0) tickTimer()->stop();
      QFile::remove(YTI.Source);
      // The video is online again: its watch address is what plays and
      // downloads from now on.
      if (!YTI.Code.isEmpty()) YTI.Source = watchUrl(YTI.Code);
      YTI.NoPlay = false;
      YTI.Offline = false;
      // The playlist row with the same title, compared case-insensitively, loses its offline mark.
      if (YTI.isPlaylist) {
        const int row = m_model->findTitle(YTI.Title, Qt::CaseInsensitive);
        if (row >= 0) m_model->markOffline(row, false);
      }
      setDownloadButton(32, 210, QStringLiteral("Download video"));
      CtrlsStat(true);
      showIdleControls();
      sMsg(QString());
      // Videos like it from the site; the first of them plays.
      if (isOnline(true)) Q_EMIT searchRequested(QString());
      return;
    }
    // IsDownload is true while another download runs and the user keeps it, so no second single
    // download starts.
    if (IsDownload()) return;
    setDownloadButton(6, 213, QStringLiteral("Stop downloading"));
    // m_current marks this job for downloadFinished; no other job changes the button or YTI.
    m_current = startDownload(YTI.Pl, YTI.Title, YTI.Source, false);
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.Download: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

// Every job from startDownload ends here. On error the tool's arguments and output are logged, and
// the bar is freed if this job owns it. Then YTI and the button are updated for the single
// download, or the playlist run moves on. The job is deleted later because its finished signal is
// still being delivered.
void TYouTube::downloadFinished(VideoDownloadJob* job) {
  const VideoDownloadOptions& o = job->options();
  const VideoDownloadResult& r = job->result();
  if (r.error)
    AddLog(QStringLiteral("Arguments: ") + VideoDownloadArguments(o).join(QLatin1Char('|')) + QStringLiteral("\r\n") +
           r.output);
  freeProgressBar(job);
  bool done = false;
  // A single download that was neither stopped nor skipped and left a file makes the local copy
  // the current source. For example, a download of "Song" sets YTI.Source to
  // VideoLocalPath(YTI.Pl, "Song") and offers deletion. A running player plays the local file.
  if (!o.all && job == m_current) {
    if (!r.stopped && !r.skipped && r.fileExists) {
      YTI.Source = o.target;
      YTI.Offline = true;
      setDownloadButton(52, 212, QStringLiteral("Delete local video file"));
      if (auto* w = ctrl("btnYouTubeAddToPlaylist")) w->setEnabled(false);
      const int row = m_model->findTitle(o.title, Qt::CaseInsensitive);
      if (row >= 0) m_model->markOffline(row, true);
      if (m_mpv->hasHandle()) Play();
      done = true;
    }
    // Any other outcome puts the start picture back, so the user may try again.
    if (!done) setDownloadButton(32, 28, QStringLiteral("Download video"));
    m_current = nullptr;
  }
  // A stopped job stops the whole run. The next step is queued rather than called, so it runs
  // after this handler returns.
  if (m_run && job == m_run->job) {
    if (r.fileExists) {
      const int row = m_model->findTitle(o.title, Qt::CaseInsensitive);
      if (row >= 0) m_model->markOffline(row, true);
    }
    if (r.stopped) m_run->stop = true;
    QTimer::singleShot(0, this, &TYouTube::playlistDownloadNext);
  }
  job->deleteLater();
  Q_EMIT downloadEnded();
}

// Toggles like the single button: with the stop picture it asks the run to stop. Otherwise it
// needs the site online and no kept download, then reads every row to fetch and starts the first.
void TYouTube::DownloadPlayList() {
  try {
    QWidget* b = ctrl("btnYouTubeDownloadAll");
    if (ImageIndex(b) == 6) {
      stopPlaylistRun();
      return;
    }
    if (!isOnline(true) || IsDownload()) return;
    SetImageIndex(b, 6, ImageList::Other);
    b->setToolTip(LangStr(213, QStringLiteral("Stop downloading")));
    m_run = std::make_unique<PlaylistRun>();
    // The rows are read once, so entries added during the run are not fetched by it.
    m_run->rows = VideoPlaylistStore(MainDB).allForDownload();
    playlistDownloadNext();
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.DownloadPlayList: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

// The run ends in playlistDownloadNext once the stopped job's end is handled.
void TYouTube::stopPlaylistRun() {
  if (!m_run) return;
  m_run->stop = true;
  if (m_run->job) m_run->job->stop();
}

// Starts the download of the next row (descr, link, platform), or drops the run and resets the
// button when the rows run out or a stop was asked. With three rows, calls at next 0, 1 and 2
// start jobs and the call at next 3 ends the run; an empty table ends it at once.
void TYouTube::playlistDownloadNext() {
  if (!m_run) return;
  if (!m_run->stop && m_run->next < m_run->rows->rowCount()) {
    const int r = m_run->next++;
    const QString title = m_run->rows->text(r, 0);
    m_run->job = startDownload(static_cast<int>(m_run->rows->integer(r, 2)), title,
                               watchUrl(m_run->rows->text(r, 1)), true);
    return;
  }
  m_run.reset();
  if (QWidget* b = ctrl("btnYouTubeDownloadAll")) {
    SetImageIndex(b, 32, ImageList::Other);
    b->setToolTip(LangStr(602, QStringLiteral("Download plylist")));
  }
}

// Updates yt-dlp in place through its -U option, and only for the program's own copy. The info
// title shows and the controls stay hidden while it runs; its output goes to the log.
void TYouTube::UpdateTools() {
  // Debian's own yt-dlp cannot replace itself: its package manager does.
  if (!YtDlpIsOwnCopy()) {
    AddLogInfo(QStringLiteral("yt-dlp: ") + YtDlpPath() +
               QStringLiteral(" is the system's copy: the system's package manager updates it"));
    return;
  }
  InfoTitle(LangStr(595, QStringLiteral("Updating YT-DLP")), true);
  ShowControls(false);
  // The process is parented to this object and deletes itself after it has finished or failed to
  // start. Merged channels let one readAll log both output and errors.
  auto* proc = new QProcess(this);
  proc->setProcessChannelMode(QProcess::MergedChannels);
  proc->setProcessEnvironment(ProxyToolEnvironment(QProcessEnvironment::systemEnvironment()));
  QStringList args{QStringLiteral("-U")};
  if (ProxyOn && !CurrentProxy().hasAuth()) args << QStringLiteral("--proxy=") + ProxyUrlWithoutAuth();
  // Both end paths undo the ShowControls(false) above.
  connect(proc, &QProcess::finished, this, [proc] {
    AddLogInfo(QString::fromUtf8(proc->readAll()).trimmed());
    ShowControls(true);
    proc->deleteLater();
  });
  connect(proc, &QProcess::errorOccurred, this, [proc](QProcess::ProcessError e) {
    // Only a failed start is handled here, because the process then never emits finished; other
    // errors reach finished, which logs and cleans up.
    if (e != QProcess::FailedToStart) return;
    AddLogInfo(QStringLiteral("yt-dlp: ") + proc->errorString());
    ShowControls(true);
    proc->deleteLater();
  });
  // Started on the main thread, which lives as long as the program.
  StartToolInOwnGroup(*proc);
  proc->start(YtDlpPath(), args);
}

}  // namespace kv
