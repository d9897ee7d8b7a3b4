// TMusic's playback: play, pause, track selection, the time line, the
// volume, the once-a-second tick with its fade-out, and the buttons.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>

#include "core/feedback.h"
#include "core/lang.h"
#include "ui/control_kinds.h"
#include "ui/image_lists.h"
#include "ui/music/music_player.h"
#include "ui/widgets/image_label.h"

namespace kv {

namespace {

constexpr int kImagePlay = 20;
constexpr int kImagePause = 21;
// Tracks fade over their last eight seconds, and only tracks of at least kFadeFrom seconds fade at
// all.
constexpr int kFadeSeconds = 8;
constexpr int kFadeFrom = 21;

}  // namespace

// Re-reads the volume slider because a fade may have lowered the engine volume, then sets Tag 1 on
// the timer so playerTimerStep runs Tick.
void TMusic::BeforePlay() {
  SetVol(m_vol->value());
  setPauseImage(kImagePause);
  SetTag(m_tmr, 1);
  m_tmr->start();
  m_isMusPlaying = true;
}

// There are three paths. A one-file platform plays the stream already attached. A paused stream
// resumes. Otherwise the current row's file is opened from the track list or from the playlist.
void TMusic::Play() {
  BeforePlay();
  if (isOneFile()) {
    if (!m_engine->hasStream()) return;
    // Only a fresh start sets the NSFE track length; a resume keeps the time line as it was.
    if (m_curMusExt == QLatin1String("nsfe") && !m_isMusPaused) {
      // The length of the track this row stands for, whatever rows without
      // a label were left out above it.
      m_msTotal = nsfeEntry(nsfeEntryOfRow(m_curMusIndex)).length;
      m_timeLine->setMaximum(m_msTotal);
    }
    m_engine->play();
    m_isMusPaused = false;
    return;
  }
  if (m_isMusPaused && m_engine->hasStream()) {
    m_engine->play();
    m_isMusPaused = false;
    return;
  }
  QTreeWidgetItem* row = m_isPlayList ? m_playlist->topLevelItem(m_curMusIndex) : m_tracks->topLevelItem(m_curMusIndex);
  // Playlist rows hold the song in column 1, and track-list rows in column 0.
  m_playMusFile = m_playMusDir + (row ? row->text(m_isPlayList ? 1 : 0) : QString());
  // The old stream is freed before the checks, so returning here leaves nothing loaded.
  m_engine->free();
  if (!row || !QFileInfo(m_playMusFile).isFile()) return;
  QString error;
  if (m_engine->open(m_playMusFile, &error)) {
    // The time line counts whole seconds, so the length is rounded to the nearest second.
    m_msTotal = static_cast<int>(std::lround(m_engine->lengthSeconds()));
    m_timeLine->setMaximum(m_msTotal);
    m_engine->play();
  } else {
    playFailed(QStringLiteral("Play"), error);
  }
}

void TMusic::playFailed(const QString& routine, const QString& error) {
  // The timer is stopped only while it serves the music (Tag 1), which leaves it alone while the
  // video object uses it.
  if (Tag(m_tmr) == 1) m_tmr->stop();
  setPauseImage(kImagePlay);
  m_pause->setToolTip(LangStr(630, QStringLiteral("Play")));
  m_isMusPlaying = false;
  m_isMusPaused = false;
  m_msCurrent = 0;
  m_timeLine->setValue(0);
  m_info->setText(LangStr(568, QStringLiteral("Stop")));
  // An empty error stops the player without a log entry.
  if (!error.isEmpty())
    AddLog(QStringLiteral("TMusic.") + routine + QStringLiteral(": ") + error + QStringLiteral("\r\n") + m_playMusFile);
}

// Pause does not set m_isMusPaused; PlayPause sets it after calling Pause.
void TMusic::Pause() {
  if (!m_engine->hasStream()) return;
  setPauseImage(kImagePlay);
  m_engine->pause();
  m_tmr->stop();
  m_info->setText(LangStr(629, QStringLiteral("Pause")));
}

void TMusic::seekTo(int seconds) { m_engine->seek(seconds); }

void TMusic::SelTrack() {
  if (m_isPlayList) {
    m_isPlayList = false;
    // ShowSong does nothing while m_isMusPlaying is set, so the flag is cleared first to let it
    // reload the selected game's tracks.
    m_isMusPlaying = false;
    ShowSong();
    // The nested loop waits only if ShowSong really started a load; when it returned early, Tag
    // stays 1 and there is nothing to wait for.
    if (isLoading()) {
      QEventLoop wait;
      connect(this, &TMusic::songLoaded, &wait, &QEventLoop::quit);
      wait.exec();
    }
  }
  if (isOneFile() && m_engine->hasStream()) {
    // For NSFE the start is the sum of the earlier entries' times, so with times 90, 120 and 60
    // the row of entry 2 starts at 210. For NSF each track is kDefaultTrackSeconds long, so row 3
    // starts at 3 × kDefaultTrackSeconds.
    if (m_curMusExt == QLatin1String("nsfe"))
      m_trackStart = nsfeEntry(nsfeEntryOfRow(m_curMusIndex)).start;
    else
      m_trackStart = m_curMusIndex * kDefaultTrackSeconds;
    seekTo(m_trackStart);
  }
  m_msCurrent = 0;
  m_timeLine->setValue(0);
  repaintLists();
  Play();
}

void TMusic::Rewind() {
  if (!m_engine->hasStream()) return;
  // The slider gives seconds within the track; with a track start of 210 and the slider at 15, the
  // seek goes to 225.
  m_msCurrent = m_timeLine->sliderPosition();
  // Into the track being played: its start in the NES stream was kept when
  // it started.
  seekTo(m_msCurrent + (isOneFile() ? m_trackStart : 0));
}

void TMusic::SetVol(int i) {
  // The engine volume is the slider value times 100, so a slider at 50 gives 5000.
  m_curMusVol = i * 100;
  m_engine->setVolume(m_curMusVol);
}

void TMusic::Tick() {
  if (!m_engine->hasStream()) return;
  if (isOneFile()) {
    // The one stream holds all tracks, so its position cannot time a single track. Time is counted
    // one per tick instead, and NSF has no per-track length.
    if (m_curMusExt == QLatin1String("nsf")) m_msTotal = kDefaultTrackSeconds;
    ++m_msCurrent;
  } else {
    m_msCurrent = static_cast<int>(std::lround(m_engine->positionSeconds()));
  }
  m_timeLine->setValue(m_msCurrent);
  if (m_msCurrent >= m_msTotal) {
    m_msCurrent = 0;
    const int n = rowsInMode();
    // The next row wraps to 0 after the last one; with an empty list (n = 0) the index stays where
    // it is.
    if (m_curMusIndex < n) m_curMusIndex = m_curMusIndex + 1 < n ? m_curMusIndex + 1 : 0;
    if (m_isPlayList) {
      // Playlist rows carry their platform in UserRole + 1, which PlayListPlay needs for the next
      // row.
      if (auto* row = m_playlist->topLevelItem(m_curMusIndex)) m_curMusPl = row->data(0, Qt::UserRole + 1).toInt();
      PlayListPlay();
    } else {
      SelTrack();
    }
    return;
  }
  // No fade happens before total − 8 or for tracks under kFadeFrom seconds; for a 120-second track
  // it starts at second 112. Outside the fade, the engine volume is re-synced whenever the slider
  // differs from it.
  if (m_msCurrent < m_msTotal - kFadeSeconds || m_msTotal < kFadeFrom) {
    if (m_vol->value() * 100 != m_curMusVol) {
      SetVol(m_vol->value());
      sMsg(QStringLiteral("Correct"));
    }
  } else {
    // The last eight seconds of a long track: an eighth of the volume less
    // each second, back with the next track.
    m_curMusVol -= (m_vol->value() * 100) / kFadeSeconds;
    m_engine->setVolume(m_curMusVol);
  }
  m_info->setText(SecondsToTime(m_msCurrent) + QStringLiteral(" / ") + SecondsToTime(m_msTotal));
}

void TMusic::playerTimerStep() {
  // Tag 0 means the timer currently serves something other than the music.
  if (Tag(m_tmr) != 0) Tick();
}

void TMusic::trackBarMoved(QObject* sender) {
  if (!sender) return;
  const QString name = sender->objectName();
  if (name == QLatin1String("tbMusicVol"))
    SetVol(static_cast<QSlider*>(sender)->sliderPosition());
  else if (name == QLatin1String("tbMusicTimeLine"))
    Rewind();
}

void TMusic::PlayPause(QObject* sender) {
  const QString name = sender ? sender->objectName() : QString();
  const int n = rowsInMode();
  if (name == QLatin1String("imgMusicPause")) {
    // While the play picture shows, the button starts or resumes. A paused playlist resumes,
    // otherwise the playlist row starts. In the track list a playing track resumes through Play,
    // otherwise SelTrack starts the current row.
    if (ImageIndex(m_pause) != kImagePause) {
      if (m_isPlayList) {
        if (m_isMusPaused)
          Play();
        else
          PlayListPlay();
      } else if (m_isMusPlaying) {
        Play();
      } else {
        SelTrack();
      }
      m_pause->setToolTip(LangStr(629, QStringLiteral("Pause")));
    } else {
      Pause();
      m_pause->setToolTip(LangStr(630, QStringLiteral("Play")));
      m_isMusPaused = true;
    }
  } else if (name == QLatin1String("imgMusicPrev")) {
    // Previous and next work only while playing and never move past the first or last row.
    if (m_curMusIndex > 0 && m_isMusPlaying) {
      --m_curMusIndex;
      if (m_isPlayList) PlayListPlay(); else SelTrack();
    }
  } else if (name == QLatin1String("imgMusicNext")) {
    if (m_curMusIndex < n - 1 && m_isMusPlaying) {
      ++m_curMusIndex;
      if (m_isPlayList) PlayListPlay(); else SelTrack();
    }
  } else if (name == QLatin1String("imgMusicStop")) {
    // Stop returns to the first row and leaves playlist mode. With m_isMusPlaying cleared, the
    // ShowSong below can reload the selected game.
    m_curMusIndex = 0;
    m_tmr->stop();
    setPauseImage(kImagePlay);
    m_msCurrent = 0;
    m_timeLine->setValue(0);
    m_isMusPlaying = false;
    m_isPlayList = false;
    m_isMusPaused = false;
    m_info->setText(LangStr(568, QStringLiteral("Stop")));
    m_engine->stop();
    m_engine->seek(0);
    ShowSong();
  } else if (name == QLatin1String("imgMusicAddPlaylist")) {
    PlayListAdd();
    // PlayListAdd repaints the lists itself.
    return;
  }
  repaintLists();
}

void TMusic::trackListDblClick(int row) {
  m_curMusIndex = row;
  SelTrack();
}

void TMusic::playListDblClick(int row) {
  m_curMusIndex = row;
  PlayListPlay();
}

}  // namespace kv
