#pragma once
// TYouTube: the program's one video object (YouTubeObj). It owns the current
// video, the embedded player (a libmpv instance drawing into the panel Disp
// over the main window's list area), its once-a-second tick, the wait
// animation, the full-screen window, the video playlist of table `youtube`
// shown in lvYouTubePlaylist, and the downloads through yt-dlp with their
// progress bar. The main window creates it and wires its controls in
// connectVideo(); it lives and works on the main thread; the site's result
// and playlist pages and the thumbnail pictures are read by tasks on a
// thread pool of its own (siteTasks), and each download runs as a
// VideoDownloadJob of its own.
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QThreadPool>
#include <atomic>
#include <memory>

#include "workers/video_download.h"

class QComboBox;
class QImage;
class QTimer;
class QTreeView;
class QWidget;

namespace kv {

class ImageLabel;
class MpvPlayer;
class ResultTable;
class TMainForm;
class VideoPlaylistModel;
struct TYouTubePLRec;
struct VideoHit;

// The current video.
struct TYouTubeInfo {
  QString Source;  // the watch address, or the local copy's full path
  QString Title;
  QString Code;
  bool Offline = false;
  bool NoPlay = false;
  bool isSearch = false;
  bool isWork = false;
  bool isPlaylist = false;
  bool endReach = false;
  int Num = 0;
  int Pl = 0;
};

class TYouTube final : public QObject {
  Q_OBJECT
 public:
  explicit TYouTube(TMainForm* form);
  ~TYouTube() override;

  TYouTubeInfo YTI;
  double PlaybackTime = 0;
  double Duration = 0;
  QString DurationTime, StaticInfo, DinamicInfo;
  bool isSeekingByUser = false;

  // ---- player
  void PreparePlay();
  void Play();
  // One step of the player's once-a-second tick.
  void MPVTick();
  void MPVEndReach();
  void ClosePlayer();
  void MPVDblClick();
  void MPVPlayPause();
  void MPVVolumeChange();
  void MPVAspectRatio();
  void MPVSnapShot(int pl, const QString& n, const QString& t);
  void CtrlsStat(bool b);
  void ShowWait();
  void ShowTime();
  static QString SecToTime(double sec);
  // The position slider was released: seek there.
  void seekToSlider();
  // Opens the current video's watch page at the current position.
  void openInBrowser();
  // True when the video site answers on the online-check port.
  bool isOnline(bool showAlert);
  // False when no download runs or the user stopped it; true: leave it.
  bool IsDownload();

  // ---- playlist
  void ShowPlayList(const QString& nme);
  bool PlayListAdd(const QString& murl, const QString& tit);
  void PlayListPlay(int row);
  // An in-place rename ended with S; returns the title the row keeps.
  QString PlaylistEdited(int row, const QString& S);
  void PlayListMenu(const QString& name);

  // ---- search and thumbnails
  QStringList YouTubeCodes;  // id %S% title %S% platform %S% index, one per thumbnail
  int ytt_x = 0, ytt_y = -1;
  // Searches the site for game n of platform pl, without playing.
  void Search(int pl, const QString& n);
  // Thumbnails of the site's results for the free text nme, or, with an
  // empty text, for the search template of the current video. The page is
  // read on the thread pool; the thumbnails follow when it arrives.
  void ShowPlayListSearch(const QString& nme);
  // Thumbnails of the playlist page at lnk, read the same way.
  void ShowPlayListChannel(const QString& lnk);
  void ThumbsClean();
  void ThumbAdd(QWidget* twc, int idx, const QString& Url, const QString& nme);
  void ThumbPlay(QObject* sender);
  void ShowMenu(QObject* sender);
  void ClickMenu(QObject* sender);
  void ThumbMouseScroll(Qt::KeyboardModifiers shift, int delta, bool& handled);
  // The video page is shown: without a result set in the box (and no
  // search on its way) the default playlist at playlistUrl is loaded.
  void PageShown(const QString& playlistUrl);
  // The result set's number: thumbnails of an older set are dropped.
  quint64 searchGeneration() const { return m_searchGen; }
  // Thumbnail pictures set so far for the current result set.
  int thumbsShown() const { return m_thumbsShown; }
  // The tasks that wait on the video site: its pages and the thumbnail
  // pictures. They keep off the global pool, where Qt's painting and image
  // code runs the pieces of a large fill or conversion while the main
  // thread waits for them: a piece queued behind tasks that wait on the
  // network would hold up the window.
  QThreadPool* siteTasks() { return &m_siteTasks; }
  // Ends the site tasks for good (the window is closing): queued ones never
  // run, running transfers stop at their next progress tick, and none is
  // left running when this returns. Later searches start no task.
  void stopSiteTasks();
  // True while the page of the latest search or playlist load is on its way
  // or its panels are still being made.
  bool pageLoading() const { return m_pageLoading; }

  // ---- downloads and tools
  void Download();
  void DownloadPlayList();
  // The yt-dlp update job of the options group.
  void UpdateTools();

  // Read by tests and the status bar.
  MpvPlayer* player() const { return m_mpv.get(); }
  QWidget* Disp() const { return m_disp; }
  QWidget* WaitPanel() const { return m_wait; }
  QWidget* fullScreenWindow() const { return m_fullScreen; }
  QProgressBar* prbStatusBar() const { return m_bar; }
  QTimer* tickTimer() const;
  VideoPlaylistModel* playlistModel() const { return m_model; }

 Q_SIGNALS:
  // A download job ended (its result is handled).
  void downloadEnded();

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  QWidget* mainPanel() const;
  QWidget* ctrl(const char* name) const;
  void openPanel();
  // Shows the list area with the player on top of it.
  void showPlayerArea();
  void listRebuilt(int count);
  // The panel's native window is replaced: the player ends before the old
  // window goes and starts again, where it was, in the new one.
  void leaveWindow();
  void followNewWindow();
  void setupOptions();
  void setDownloadButton(int image, int hintText, const QString& hintDefault);
  VideoDownloadJob* startDownload(int platform, const QString& title, const QString& url, bool all);
  void downloadFinished(VideoDownloadJob* job);
  void createProgressBar(const QString& hint);
  void freeProgressBar(VideoDownloadJob* owner);
  void playlistDownloadNext();
  void stopPlaylistRun();
  int selectedRow() const;
  bool isRowPlaying(const TYouTubePLRec& rec) const;
  QString watchUrl(const QString& code) const;
  QWidget* thumbBox() const;
  // The thumbnails' pictures, in the order of their index.
  QList<ImageLabel*> thumbImages() const;
  // The slider and the pause picture as they are while no video plays.
  void showIdleControls();
  // The filter that hands the thumbnails' mouse-enter events to ShowMenu.
  QObject* thumbEvents();
  void fetchThumb(int idx, const QString& url);
  void thumbArrived(quint64 gen, int idx, const QImage& img);
  // A new result set from the page numbered page: its YouTubeCodes lines at
  // once, its panels a row at a time (addThumbRow).
  void addHits(const QList<VideoHit>& hits, int pl, bool playFirst, quint64 page);
  void addThumbRow(quint64 gen, quint64 page, const QList<VideoHit>& hits, int first, bool playFirst);
  // A results or playlist page: what the pool task needs to read it, and
  // what the main thread needs when it comes back.
  struct PageRequest {
    quint64 number = 0;  // the request's number: only the latest one fills the box
    bool playlist = false;
    QString url;
    QString imagesBase;  // the image server, for a playlist's pictures
    int limit = 12;      // results kept from a results page
    int platform = 0;    // of the YouTubeCodes lines
    bool noPlay = true;  // YTI.NoPlay when the search began
  };
  struct PageResult;
  void requestPage(PageRequest request);
  static void readPage(const PageRequest& request, const std::atomic<quint64>& latest, PageResult& out);
  void pageArrived(const PageRequest& request, const PageResult& page);

  TMainForm* m_form;
  std::unique_ptr<MpvPlayer> m_mpv;
  mutable QPointer<QWidget> m_host;  // MainPanel, where the player and the wait panel lie
  QPointer<QWidget> m_disp;
  double m_resumeAt = -1;  // where the player starts again in a new window; -1: no restart due
  bool m_resumePaused = false;
  bool m_listEmpty = false;  // the game list had no rows: its area is hidden again at close
  QPointer<QWidget> m_wait;
  QPointer<QWidget> m_fullScreen;
  QPointer<QProgressBar> m_bar;
  QPointer<VideoDownloadJob> m_barOwner;   // the job whose progress the bar shows
  QPointer<VideoDownloadJob> m_current;    // the running single download
  quint64 m_searchGen = 0;
  // The number of the latest page request, shared with the pool tasks so a
  // superseded request ends its transfer early.
  std::shared_ptr<std::atomic<quint64>> m_latestPage = std::make_shared<std::atomic<quint64>>(0);
  bool m_pageLoading = false;
  // Set by stopSiteTasks; the thumbnail tasks' transfers end when it is.
  std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
  QThreadPool m_siteTasks;
  QObject* m_thumbEvents = nullptr;
  int m_thumbsShown = 0;
  VideoPlaylistModel* m_model;
  QTreeView* m_list = nullptr;
  // The whole-playlist run: rows still to fetch and the running job.
  struct PlaylistRun {
    std::shared_ptr<const ResultTable> rows;  // descr, link, platform
    int next = 0;
    bool stop = false;
    QPointer<VideoDownloadJob> job;
  };
  std::unique_ptr<PlaylistRun> m_run;
};

}  // namespace kv
