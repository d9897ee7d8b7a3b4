#pragma once
// TYouTube: the program's one video object (YouTubeObj). It owns the current
// video, the embedded player (a libmpv instance drawing into the panel Disp
// over the library panel's list area, driven by the player controls under
// it), its once-a-second tick on the shared player timer, the wait
// animation, the full-screen window, the video playlist of table `youtube`
// shown in lvYouTubePlaylist on the video page, and the downloads through
// yt-dlp with their progress bar. The main window creates it with the parts
// it works with and wires its controls in connectVideo(); it lives and works
// on the main thread, and each download runs as a VideoDownloadJob of its
// own. The site's search and thumbnails are VideoSearch's, which plays
// through this object.
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <memory>

#include "workers/video_download.h"

class QComboBox;
class QTimer;
class QTreeView;
class QWidget;

namespace kv {

class GameListController;
class MpvPlayer;
class ResultTable;
class VideoOptions;
class VideoPlaylistModel;
class WindowServices;
struct TYouTubePLRec;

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
  // playerArea: the library panel, whose list area (MainPanel) the player
  // covers and whose player controls and close button drive it; page: the
  // video page; tick: the player timer, shared with the music player (its
  // Tag 0 while it serves the video).
  TYouTube(WindowServices* services, QWidget* playerArea, QWidget* page, QTimer* tick, GameListController* list,
           const VideoOptions* options);
  ~TYouTube() override;

  TYouTubeInfo YTI;
  double PlaybackTime = 0;
  double Duration = 0;
  QString DurationTime, StaticInfo, DinamicInfo;
  bool isSeekingByUser = false;

  // ---- player
  // Opens the panel and plays YTI; where no player can start, the panel
  // stays closed and the status line says why.
  void PreparePlay();
  void Play();
  // One step of the player's once-a-second tick.
  void MPVTick();
  // A timeout of the shared player timer: the tick's step while its Tag
  // says the timer serves the video (0).
  void playerTimerStep();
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
  // True while a download shows its progress bar.
  bool downloadShown() const { return m_bar; }
  // The watch page of the video with that id.
  QString watchUrl(const QString& code) const;

  // ---- playlist
  void ShowPlayList(const QString& nme);
  bool PlayListAdd(const QString& murl, const QString& tit);
  void PlayListPlay(int row);
  // An in-place rename ended with S; returns the title the row keeps.
  QString PlaylistEdited(int row, const QString& S);
  void PlayListMenu(const QString& name);

  // ---- downloads and tools
  void Download();
  void DownloadPlayList();
  // Downloads url as the playlist entry title of platform pl (the entry is
  // the caller's, added just before).
  void downloadPlaylistEntry(int pl, const QString& title, const QString& url);
  // The yt-dlp update job of the options group.
  void UpdateTools();

  // Read by tests and the status bar.
  MpvPlayer* player() const { return m_mpv.get(); }
  QWidget* Disp() const { return m_disp; }
  QWidget* WaitPanel() const { return m_wait; }
  QWidget* fullScreenWindow() const { return m_fullScreen; }
  QProgressBar* prbStatusBar() const { return m_bar; }
  QTimer* tickTimer() const { return m_tick; }
  VideoPlaylistModel* playlistModel() const { return m_model; }

 Q_SIGNALS:
  // A download job ended (its result is handled).
  void downloadEnded();
  // The player panel opened over the list area, or closed again.
  void playerOpened();
  void playerClosed();
  // A screenshot of the video was added to the selected game's pictures.
  void screenshotAdded();
  // The site is to be searched for text (empty: the current video's search
  // template), as the thumbnail box shows it.
  void searchRequested(const QString& text);
  // A video started from the search's thumbnails reached its end.
  void thumbnailVideoEnded();

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  QWidget* mainPanel() const;
  // A control of the player (under the library panel) or of the video page.
  QWidget* ctrl(const char* name) const;
  void openPanel();
  // Back to the closed state: panel, player and timer gone, the list and
  // the filter bar as before; downloads go on.
  void closePanel();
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
  // The slider and the pause picture as they are while no video plays.
  void showIdleControls();

  WindowServices* m_services;
  QWidget* m_playerArea;
  QWidget* m_page;
  QTimer* m_tick;
  GameListController* m_gameList;
  const VideoOptions* m_options;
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
