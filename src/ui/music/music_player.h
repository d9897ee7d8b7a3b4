#pragma once
// TMusic: the game-music player of the music tab. It loads the selected
// game's tracks (on a loader thread, handed back to the main thread), plays
// them through MusicEngine (NES and Famicom Disk System music as one stream
// whose tracks start by seeking, one file per track otherwise), drives the
// tab's controls, counts time and fades out long tracks on the player timer
// tmrMPV (Tag 1 while it serves the music), and keeps the user's playlist
// in the table "music". One instance, MusicObj, created by the start-up with
// the music page and the player timer and freed at the close; the window
// connects the page's controls to it. Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "media/music_engine.h"
#include "media/music_loader.h"
#include "media/nsfe_header.h"

class QGroupBox;
class QLabel;
class QSlider;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
template <typename T>
class QFutureWatcher;

namespace kv {

class ImageLabel;
class WindowServices;

class TMusic final : public QObject {
  Q_OBJECT
 public:
  // The game whose music is shown: platform id and name.
  struct Game {
    int platform = 0;
    QString name;
  };
  using GameSource = std::function<std::optional<Game>()>;

  // page: the music page, whose controls the player drives; timer: the
  // player timer, shared with the video object.
  TMusic(WindowServices* services, QWidget* page, QTimer* timer);
  ~TMusic() override;

  // Where ShowSong takes the selected game from.
  void setGameSource(GameSource source) { m_gameSource = std::move(source); }

  void ShowSong();
  void ShowInfo(int p, const QString& nme, bool plstShow);
  void Play();
  void Pause();
  void SelTrack();
  void Rewind();
  void SetVol(int i);
  void Tick();
  void PlayPause(QObject* sender);
  // A track bar of the page moved by the user: the volume (tbMusicVol) or
  // the position in the track (tbMusicTimeLine).
  void trackBarMoved(QObject* sender);
  // A timeout of the shared player timer: the tick's step while its Tag
  // says the timer serves the music (not 0).
  void playerTimerStep();
  void PlayListPlay();
  void PlayListMenu(QObject* sender);
  void ShowPlayList(const QString& s1, const QString& s2);
  // The lists' double-clicks and the playlist's selection.
  void trackListDblClick(int row);
  void playListDblClick(int row);
  void playListSelected();

  // State, for the window's handlers and the tests.
  bool isMusPlaying() const { return m_isMusPlaying; }
  bool isMusPaused() const { return m_isMusPaused; }
  bool isPlayList() const { return m_isPlayList; }
  int curMusIndex() const { return m_curMusIndex; }
  int curMusVol() const { return m_curMusVol; }
  int msTotal() const { return m_msTotal; }
  int msCurrent() const { return m_msCurrent; }
  bool isLoading() const;
  MusicEngine& engine() { return *m_engine; }

 Q_SIGNALS:
  // A game's tracks were listed (the loader's last step).
  void songLoaded();

 private:
  struct TrackStart {
    int start = 0;  // seconds into the stream
    int length = 0;
  };
  void BeforePlay();
  // A track that could not be opened: the player goes back to stopped (no
  // timer, the play picture) and says once why, so the next choice works.
  void playFailed(const QString& routine, const QString& error);
  void PlayListAdd();
  void applyLoad(MusicLoadResult r);
  void finishLoad();
  // Start and length of NSFE entry idx of nsfeList (the stream's order).
  TrackStart nsfeEntry(int idx) const;
  int nsfeEntryOfRow(int row) const;
  void seekTo(int seconds);
  void setPauseImage(int index);
  void repaintLists();
  int rowsInMode() const;
  bool isOneFile() const { return IsOneFileMusicPlatform(m_curMusPl); }
  void cancelLoad();

  WindowServices* m_services;
  std::unique_ptr<MusicEngine> m_engine;
  GameSource m_gameSource;
  QTreeWidget* m_tracks;
  QTreeWidget* m_playlist;
  QSlider* m_timeLine;
  QSlider* m_vol;
  QLabel* m_songInfo;
  QLabel* m_info;
  QLabel* m_auth;
  QGroupBox* m_group;
  ImageLabel* m_poster;
  ImageLabel* m_pause;
  ImageLabel* m_add;
  QTimer* m_tmr;

  QString m_playMusFile;
  QString m_playMusDir;
  QString m_curMusName;
  QString m_curMusSong;
  QString m_curMusExt;
  QString m_curMusAuth;
  int m_msTotal = 0;
  int m_msCurrent = 0;
  int m_curMusPl = 0;
  int m_curMusVol = 10000;
  int m_curMusIndex = 0;
  int m_trackStart = 0;  // seconds into the NES stream where the current track starts
  bool m_isMusPlaying = false;
  bool m_isMusPaused = false;
  bool m_isPlayList = false;
  std::vector<TMusItem> m_nsfeList;
  quint64 m_loadGen = 0;
  std::vector<QFutureWatcher<MusicLoadResult>*> m_loads;
};

// The one music player (null before the start-up and after the close).
extern TMusic* MusicObj;
// Frees MusicObj, the global set to none first (main thread).
void FreeMusicObj();

class GameListController;
// The game the player shows: the selected row of the game list in the list
// views (the catalogue tree adds its own selection).
TMusic::GameSource MusicGameSource(GameListController* list);

}  // namespace kv
