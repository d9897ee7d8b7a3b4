/*
 * Creates, loads and shows the music player's game data. The constructor looks up the page's
 * controls by object name. ShowSong frees the stream and starts LoadGameMusic on a worker thread,
 * stamped with a new generation. applyLoad, on the main thread, keeps only the newest generation,
 * fills the track list for NSFE, NSF, folder or no music, and calls finishLoad. The track list's
 * Tag is 0 while a load runs and 1 otherwise; finishLoad and cancelLoad set it back and emit
 * songLoaded, which ends SelTrack's wait. ShowInfo, the NSFE offset helpers and the bolding of the
 * playing row serve both the playback and the playlist code.
 */
#include "ui/music/music_player.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "core/catalog_write_error.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/path_no_case.h"
#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/image_lists.h"
#include "ui/widgets/image_label.h"
#include "ui/window_services.h"

namespace kv {

TMusic* MusicObj = nullptr;

void FreeMusicObj() {
  // The global is cleared before the delete, so code that runs during destruction finds no player.
  TMusic* music = MusicObj;
  MusicObj = nullptr;
  delete music;
}

TMusic::TMusic(WindowServices* services, QWidget* page, QTimer* timer)
    : QObject(services->windowWidget()),
      m_services(services),
      m_engine(std::make_unique<MusicEngine>()),
      m_tracks(FindNamedAs<QTreeWidget>(page, QStringLiteral("lvMusicTrackList"))),
      m_playlist(FindNamedAs<QTreeWidget>(page, QStringLiteral("lvMusicPlayList"))),
      m_timeLine(FindNamedAs<QSlider>(page, QStringLiteral("tbMusicTimeLine"))),
      m_vol(FindNamedAs<QSlider>(page, QStringLiteral("tbMusicVol"))),
      m_songInfo(FindNamedAs<QLabel>(page, QStringLiteral("lblMusicSongInfo"))),
      m_info(FindNamedAs<QLabel>(page, QStringLiteral("lblMusicInfo"))),
      m_auth(FindNamedAs<QLabel>(page, QStringLiteral("lblMusicAuth"))),
      m_group(FindNamedAs<QGroupBox>(page, QStringLiteral("grpMusicControl"))),
      m_poster(FindNamedAs<ImageLabel>(page, QStringLiteral("imgMusicPoster"))),
      m_pause(FindNamedAs<ImageLabel>(page, QStringLiteral("imgMusicPause"))),
      m_add(FindNamedAs<ImageLabel>(page, QStringLiteral("imgMusicAddPlaylist"))),
      m_tmr(timer) {
  // Tag 1 on the track list means no load is running.
  SetTag(m_tracks, 1);
  m_engine->setVolume(m_curMusVol);
}

TMusic::~TMusic() {
  // A load still running finishes into nothing; its stream is freed with it.
  ++m_loadGen;
  for (auto* w : m_loads) w->waitForFinished();
  // The shared timer is stopped and handed back (Tag 0) only if the music held it.
  if (Tag(m_tmr) == 1) {
    m_tmr->stop();
    SetTag(m_tmr, 0);
  }
  m_engine.reset();
}

TMusic::GameSource MusicGameSource(GameListController* list) {
  // The lambda holds the list pointer and yields nothing while the list has no selection.
  return [list]() -> std::optional<TMusic::Game> {
    const auto sel = list->artSelection();
    if (!sel) return std::nullopt;
    return TMusic::Game{sel->platform, sel->name};
  };
}

bool TMusic::isLoading() const { return Tag(m_tracks) == 0; }

void TMusic::cancelLoad() {
  // With no load running this does nothing. Otherwise the pending result is made stale, and
  // songLoaded releases anyone waiting on it.
  if (Tag(m_tracks) != 0) return;
  ++m_loadGen;
  SetTag(m_tracks, 1);
  Q_EMIT songLoaded();
}

void TMusic::ShowSong() {
  try {
    // Outside the music page, or while music plays, the shown tracks stay as they are.
    if (m_services->currentPageName() != QLatin1String("tsMusic") || m_isMusPlaying) return;
    const std::optional<Game> game = m_gameSource ? m_gameSource() : std::nullopt;
    if (!game) return;
    m_curMusName = game->name;
    m_curMusPl = game->platform;
    m_curMusExt.clear();
    m_curMusAuth.clear();
    m_poster->setImage({});
    // The poster's Tag keeps the platform; PlayListAdd reads it from there.
    SetTag(m_poster, m_curMusPl);
    m_tracks->clear();
    m_songInfo->clear();
    m_auth->clear();
    SetTag(m_tracks, 0);
    m_group->setTitle(m_curMusName);
    // The stream is freed here, on the main thread; the loader opens the
    // new one on its own and hands it over. Only the newest load counts, so
    // a quick change of game ends with the last game's music.
    m_engine->free();
    MusicLoadOptions opts;
    // The generation is incremented before use, so the first load carries 1 and applyLoad can
    // compare it with m_loadGen.
    opts.generation = ++m_loadGen;
    opts.appDir = AppDir();
    opts.platform = m_curMusPl;
    opts.game = m_curMusName;
    auto* watcher = new QFutureWatcher<MusicLoadResult>(this);
    m_loads.push_back(watcher);
    connect(watcher, &QFutureWatcher<MusicLoadResult>::finished, this, [this, watcher] {
      // The watcher is deleted later, so its result can still be read in this handler.
      std::erase(m_loads, watcher);
      watcher->deleteLater();
      applyLoad(watcher->result());
    });
    // The options are copied into the task, and the worker does not touch any widget.
    watcher->setFuture(QtConcurrent::run([opts] { return LoadGameMusic(opts); }));
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("TMusic.ShowSong"), e, LangStr(1545, QStringLiteral("The song could not be shown")));
  }
}

void TMusic::applyLoad(MusicLoadResult r) {
  if (r.generation != m_loadGen) return;  // a newer load or a playlist start replaced it
  try {
    m_playMusFile = r.file;
    if (!r.ext.isEmpty()) m_curMusExt = r.ext;
    // The stream is attached only when the loader opened one; otherwise the engine stays free.
    if (r.stream) m_engine->attach(std::move(r.stream));
    switch (r.kind) {
      case MusicLoadResult::Kind::Nsfe:
        m_nsfeList = r.header.list;
        m_curMusAuth = r.header.authors;
        m_songInfo->setText(r.header.title);
        // Only named entries get rows, and UserRole keeps each row's entry index in the stream.
        // With entries 0 and 2 named, rows 0 and 1 hold 0 and 2.
        for (std::size_t i = 0; i < m_nsfeList.size(); ++i) {
          if (m_nsfeList[i].name.isEmpty()) continue;
          auto* item = new QTreeWidgetItem(m_tracks, QStringList{m_nsfeList[i].name});
          item->setData(0, Qt::UserRole, static_cast<int>(i));
        }
        break;
      case MusicLoadResult::Kind::Nsf: {
        m_nsfeList.clear();
        m_msTotal = r.totalSeconds;
        m_timeLine->setMaximum(kDefaultTrackSeconds);
        // The number of NSF rows is the total divided by kDefaultTrackSeconds, rounded. The time
        // line spans one track.
        const int n = static_cast<int>(std::lround(static_cast<double>(m_msTotal) / kDefaultTrackSeconds));
        for (int t = 1; t <= n; ++t) new QTreeWidgetItem(m_tracks, QStringList{QStringLiteral("Track %1").arg(t)});
        break;
      }
      case MusicLoadResult::Kind::Folder:
        m_nsfeList.clear();
        m_playMusDir = r.dir;
        for (const QString& e : r.entries) new QTreeWidgetItem(m_tracks, QStringList{e});
        // The extension comes from the file of the current row, if that row exists.
        if (auto* row = m_tracks->topLevelItem(m_curMusIndex)) m_curMusExt = QFileInfo(row->text(0)).suffix();
        break;
      case MusicLoadResult::Kind::None:
        m_nsfeList.clear();
        break;
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("TMusic.ShowSong"), e, LangStr(1545, QStringLiteral("The song could not be shown")));
  }
  // finishLoad also runs after an exception, so the Tag goes back to 1 and waiters are released.
  finishLoad();
  // Reported once the lists show the game without tracks: the error window
  // is modal, and the player behind it is already usable.
  if (!r.error.isEmpty())
    AddLog(QStringLiteral("TMusic.") + r.errorFrom + QStringLiteral(": ") + r.error + QStringLiteral("\r\n") + r.file);
}

void TMusic::finishLoad() {
  const int n = m_tracks->topLevelItemCount();
  m_add->setEnabled(n > 0);
  // A game without tracks switches to playlist mode and row 0.
  m_isPlayList = n == 0;
  if (n == 0) m_curMusIndex = 0;
  repaintLists();
  m_msCurrent = 0;
  ShowInfo(m_curMusPl, m_curMusName, false);
  SetTag(m_tracks, 1);
  Q_EMIT songLoaded();
}

void TMusic::ShowInfo(int p, const QString& nme, bool plstShow) {
  m_poster->setImage({});
  // An empty track list shows "Not found" unless the call comes from the playlist, whose row is
  // shown anyway.
  if (m_tracks->topLevelItemCount() == 0 && !plstShow) {
    m_auth->clear();
    m_songInfo->setText(LangStr(176, QStringLiteral("Not found")));
    return;
  }
  // The poster path is found ignoring case; when there is no file, the poster stays empty.
  const QString pos = FindPathNoCase(AppDir() + QStringLiteral("IMAGES/BASE/") + PlatformCode(p) + QLatin1Char('/') +
                                     nme + QStringLiteral("/POS.jpg"));
  if (!pos.isEmpty()) m_poster->setImage(QPixmap(pos, "JPG"));
  // For NSFE, applyLoad already showed the file's own title, which is kept unless a playlist row
  // is shown.
  if (m_curMusExt != QLatin1String("nsfe") || plstShow) m_songInfo->setText(nme);
  m_auth->setText(QStringLiteral("Tracks: %1\r\nType: %2\r\n%3")
                      .arg(m_tracks->topLevelItemCount())
                      .arg(m_curMusExt, m_curMusAuth));
}

TMusic::TrackStart TMusic::nsfeEntry(int idx) const {
  TrackStart t;
  // An out-of-range idx gives length 0; -1, as nsfeEntryOfRow returns for a missing row, gives
  // start 0 as well.
  for (int i = 0; i < idx && i < static_cast<int>(m_nsfeList.size()); ++i) t.start += m_nsfeList[i].time;
  if (idx >= 0 && idx < static_cast<int>(m_nsfeList.size())) t.length = m_nsfeList[idx].time;
  return t;
}

int TMusic::nsfeEntryOfRow(int row) const {
  const QTreeWidgetItem* item = m_tracks->topLevelItem(row);
  return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

void TMusic::setPauseImage(int index) { SetImageIndex(m_pause, index); }

void TMusic::repaintLists() {
  // The row being played is bold: in the playlist in playlist mode, in the
  // track list otherwise.
  auto mark = [this](QTreeWidget* list, bool active) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      for (int c = 0; c < list->columnCount(); ++c) {
        QFont f = item->font(c);
        // In the active list only m_curMusIndex is bold, and every row of the other list is plain.
        f.setBold(active && i == m_curMusIndex);
        item->setFont(c, f);
      }
    }
  };
  mark(m_playlist, m_isPlayList);
  mark(m_tracks, !m_isPlayList);
}

int TMusic::rowsInMode() const {
  return m_isPlayList ? m_playlist->topLevelItemCount() : m_tracks->topLevelItemCount();
}

}  // namespace kv
