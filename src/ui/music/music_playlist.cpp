// TMusic's playlist: the table "music" listed in lvMusicPlayList, adding the
// current track (once), deleting a row, and playing from a row.
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QTreeWidget>
#include <cmath>

#include "core/catalog_write_error.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/path_no_case.h"
#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/image_lists.h"
#include "ui/music/music_player.h"
#include "ui/widgets/image_label.h"

namespace kv {

namespace {

// The track number of an NSF playlist row: the number after "Track ".
int trackNumberOf(const QString& song) {
  // "Track 3" gives 3; a text without "Track ", or without a number after it, gives 0.
  const qsizetype at = song.indexOf(QLatin1String("Track "));
  return at < 0 ? 0 : song.mid(at + 6).trimmed().toInt();
}

}  // namespace

void TMusic::PlayListAdd() {
  QTreeWidgetItem* row = m_tracks->currentItem();
  // A track must be current and selected, and the database open.
  if (!row || !row->isSelected() || !MainDB) return;
  // The platform comes from the poster Tag set by ShowSong, and the game from the group box title.
  const int platform = Tag(m_poster);
  const QString game = m_group->title();
  const QString song = row->text(0);
  // A track counts as already listed when platform, game and song name all match.
  const QVariant found = MainDB->scalar(
      QStringLiteral("SELECT id FROM music WHERE platform = ? AND game_name = ? AND song_name = ?"),
      {platform, game, song});
  if (found.isValid()) {
    ShowMsg(LangStr(638, QStringLiteral("This track is already on the list")),
            LangStr(582, QStringLiteral("Add to playlist")), MB_ICONINFORMATION);
    return;
  }
  const int rowIndex = m_tracks->indexOfTopLevelItem(row);
  // An NSFE row stores its entry's id, and any other row its position in the track list.
  const int songPos = m_curMusExt == QLatin1String("nsfe") && row->data(0, Qt::UserRole).isValid()
                          ? m_nsfeList.at(static_cast<std::size_t>(row->data(0, Qt::UserRole).toInt())).id
                          : rowIndex;
  MainDB->exec(QStringLiteral("INSERT INTO music(platform,game_name,song_name,song_pos)VALUES(?,?,?,?)"),
               {platform, game, song, songPos});
  // The playlist is rebuilt so that the added row appears selected.
  ShowPlayList(m_curMusName, song);
  repaintLists();
}

void TMusic::ShowPlayList(const QString& s1, const QString& s2) {
  try {
    m_playlist->clear();
    if (!MainDB) return;
    // Each row keeps song_pos in UserRole and the platform in UserRole + 1, which PlayListPlay and
    // PlayListMenu read back.
    const auto t = MainDB->query(QStringLiteral("SELECT platform,game_name,song_name,song_pos FROM music ORDER BY game_name"));
    for (int r = 0; r < t->rowCount(); ++r) {
      const int platform = t->value(r, 0).toInt();
      auto* item = new QTreeWidgetItem(m_playlist, QStringList{t->text(r, 1), t->text(r, 2)});
      item->setIcon(0, PlatformIcon(platform));
      item->setData(0, Qt::UserRole, t->value(r, 3).toInt());
      item->setData(0, Qt::UserRole + 1, platform);
      // The row whose game and song equal s1 and s2 becomes current and selected.
      if (item->text(0) == s1 && item->text(1) == s2) {
        m_playlist->setCurrentItem(item);
        item->setSelected(true);
      }
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("TMusic.ShowPlayList"), e, LangStr(1546, QStringLiteral("The playlist could not be shown")));
  }
}

void TMusic::PlayListMenu(QObject* sender) {
  if (!sender || sender->objectName() != QLatin1String("mnuMusicPlayListDel")) return;
  QTreeWidgetItem* row = m_playlist->currentItem();
  if (!row || !row->isSelected() || !MainDB) return;
  // The delete uses the same key as the duplicate check; the row is then removed from the view
  // without a reload.
  MainDB->exec(QStringLiteral("DELETE FROM music WHERE platform = ? AND game_name = ? AND song_name = ?"),
               {row->data(0, Qt::UserRole + 1).toInt(), row->text(0), row->text(1)});
  delete row;
}

void TMusic::playListSelected() {
  QTreeWidgetItem* row = m_playlist->currentItem();
  if (row && row->isSelected()) ShowInfo(row->data(0, Qt::UserRole + 1).toInt(), row->text(0), true);
}

void TMusic::PlayListPlay() {
  try {
    // m_curMusIndex counts playlist rows here; without such a row nothing happens.
    QTreeWidgetItem* row = m_playlist->topLevelItem(m_curMusIndex);
    if (!row) return;
    // A load still under way would replace this stream: it no longer counts.
    cancelLoad();
    m_isPlayList = true;
    m_curMusPl = row->data(0, Qt::UserRole + 1).toInt();
    m_curMusName = row->text(0);
    m_curMusSong = row->text(1);
    // BeforePlay starts the timer before anything opens; playFailed stops it again when the open
    // fails.
    BeforePlay();
    m_msCurrent = 0;
    m_timeLine->setValue(0);
    m_engine->free();
    m_isMusPaused = false;
    if (isOneFile()) {
      QString ext;
      // CheckExt looks for the game's file with an nsfe or nsf extension; ext stays empty when it
      // finds none.
      CheckExt(AppDir(), m_curMusPl, m_curMusName, QStringLiteral("nsfe|nsf"), &m_playMusFile, &ext);
      if (!ext.isEmpty()) m_curMusExt = ext;
      QString error;
      if (!ext.isEmpty() && !m_engine->open(m_playMusFile, &error)) {
        // A file that is gone stops the player quietly; one that is there
        // but cannot be read is reported.
        playFailed(QStringLiteral("PlayListPlay"), QFileInfo(m_playMusFile).isFile() ? error : QString());
        return;
      }
      if (!ext.isEmpty()) {
        int start = 0;
        // The start is the sum of the times of the entries before the one whose id matches. With
        // times 90 and 120 before it, the start is 210. When no id matches, the start is the sum
        // of all times and m_msTotal keeps its earlier value.
        if (ext == QLatin1String("nsfe")) {
          const NsfeHeader h = GetMusData(m_playMusFile);
          if (!h.ok) AddLog(QStringLiteral("TMusic.GetMusData: ") + h.error);
          m_nsfeList = h.list;
          const int songPos = row->data(0, Qt::UserRole).toInt();
          for (const TMusItem& item : m_nsfeList) {
            if (item.id == songPos) {
              m_msTotal = item.time;
              break;
            }
            start += item.time;
          }
        } else {
          m_msTotal = kDefaultTrackSeconds;
          // "Track 3" starts at 2 × kDefaultTrackSeconds. A row without a number gives a negative
          // start, which becomes 0 and causes no seek.
          start = (trackNumberOf(m_curMusSong) - 1) * kDefaultTrackSeconds;
        }
        m_trackStart = std::max(0, start);
        if (start > 0) seekTo(start);
      }
    } else {
      m_songInfo->setText(m_curMusName);
      // The folder is MUSIC/<platform code>/<game>/, and both it and the file are resolved
      // ignoring case.
      m_playMusDir = ResolvePathNoCase(AppDir() + QStringLiteral("MUSIC/") + PlatformCode(m_curMusPl) +
                                       QLatin1Char('/') + m_curMusName + QLatin1Char('/'));
      m_playMusFile = ResolvePathNoCase(m_playMusDir + m_curMusSong);
      QString error;
      if (m_engine->open(m_playMusFile, &error)) {
        m_msTotal = static_cast<int>(std::lround(m_engine->lengthSeconds()));
      } else {
        playFailed(QStringLiteral("PlayListPlay"), QFileInfo(m_playMusFile).isFile() ? error : QString());
        return;
      }
      m_trackStart = 0;
    }
    // The time line spans only the chosen track, whose length was set on whichever path was taken.
    m_timeLine->setMaximum(m_msTotal);
    m_engine->play();
    repaintLists();
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("TMusic.PlayListPlay"), e, LangStr(1547, QStringLiteral("The playlist could not be played")));
  }
}

}  // namespace kv
