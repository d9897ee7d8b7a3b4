// The video playlist of TYouTube: table `youtube` in lvYouTubePlaylist.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTreeView>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "core/text_utils.h"
#include "media/mpv_player.h"
#include "media/video_files.h"
#include "media/video_playlist_store.h"
#include "ui/video/video_playlist_model.h"
#include "ui/video/you_tube.h"

namespace kv {

namespace {

// The platform is the combo's current item data; a missing combo, a widget of another kind or no
// current item gives 0.
int chosenPlatform(QWidget* combo) {
  auto* c = qobject_cast<QComboBox*>(combo);
  return c && c->currentIndex() >= 0 ? c->currentData().toInt() : 0;
}

}  // namespace

// The current row counts only while its first column is also selected; otherwise, or without a
// list or selection model, the result is -1.
int TYouTube::selectedRow() const {
  if (!m_list || !m_list->selectionModel()) return -1;
  const QModelIndex i = m_list->currentIndex();
  return i.isValid() && m_list->selectionModel()->isSelected(i.siblingAtColumn(0)) ? i.row() : -1;
}

// Finds the list view once and keeps it. Then it reloads every row of the chosen platform into the
// model, read-only, and selects the row titled nme, or none when nme is empty or not found.
void TYouTube::ShowPlayList(const QString& nme) {
  try {
    if (!m_list) {
      m_list = qobject_cast<QTreeView*>(ctrl("lvYouTubePlaylist"));
      if (!m_list) return;
    }
    if (!MainDB) return;
    VideoPlaylistStore store(MainDB);
    m_model->setEditable(false);
    m_model->setRows(store.rows(chosenPlatform(ctrl("cbbYouTubePlaylist"))));
    const int row = nme.isEmpty() ? -1 : m_model->findTitle(nme);
    if (row >= 0)
      m_list->setCurrentIndex(m_model->index(row, 0));
    else
      m_list->clearSelection();
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("PlaylistYouTube: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

// The code taken from murl is stored with the cleaned title under the chosen platform. A code
// already listed for that platform warns and returns false; on success the list reloads with the
// new row selected.
bool TYouTube::PlayListAdd(const QString& murl, const QString& tit) {
  try {
    const QString code = GetCode(murl);
    const QString title = CleanFileName(tit);
    const int p = chosenPlatform(ctrl("cbbYouTubePlaylist"));
    VideoPlaylistStore store(MainDB);
    if (store.exists(code, p)) {
      const QString t = LangStr(588, QStringLiteral("This video already exists"));
      ShowMsg(t, t, MB_OK | MB_ICONWARNING);
      return false;
    }
    store.insert(code, title, p);
    ShowPlayList(title);
    return true;
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.PlayListAdd: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
    return false;
  }
}

// An entry not marked offline and without a local copy also needs the site online. YTI then takes
// the row's watch address, code, title and platform, with NoPlay and the playlist flag set, before
// PreparePlay.
void TYouTube::PlayListPlay(int row) {
  try {
    if (IsDownload()) return;
    if (row < 0 || row >= m_model->rowCount()) return;
    const TYouTubePLRec rec = m_model->record(row);
    if (!rec.Offline && !QFileInfo::exists(VideoLocalPath(rec.Pl, rec.descr)) && !isOnline(true)) return;
    YTI.Source = watchUrl(rec.link);
    YTI.Code = rec.link;
    YTI.Title = rec.descr;
    YTI.NoPlay = true;
    YTI.Pl = rec.Pl;
    YTI.isPlaylist = true;
    PreparePlay();
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.PlayListPlay: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

// A row is playing only when the current video is a local copy, the player is running, and
// SameFile finds that row's file in YTI.Source.
bool TYouTube::isRowPlaying(const TYouTubePLRec& rec) const {
  return YTI.Offline && m_mpv->hasHandle() && SameFile(YTI.Source, VideoLocalPath(rec.Pl, rec.descr));
}

// The record is read before the try so the catch can still return the old title. An empty or
// unchanged cleaned name ends editing and keeps the title.
QString TYouTube::PlaylistEdited(int row, const QString& edited) {
  const TYouTubePLRec rec = m_model->record(row);
  try {
    const QString S = CleanFileName(edited);
    if (S.isEmpty() || S == rec.descr) {
      m_model->setEditable(false);
      return rec.descr;
    }
    if (isRowPlaying(rec)) {
      ShowMsg(LangStr(597, QStringLiteral("You cannot rename a local file that is being played")),
              LangStr(85, QStringLiteral("Rename")), MB_OK | MB_ICONWARNING);
      return rec.descr;
    }
    const QString from = VideoLocalPath(rec.Pl, rec.descr);
    const QString to = VideoLocalPath(rec.Pl, S);
    // A local copy moves with its entry: renaming "A" to "B" moves VideoLocalPath(pl, "A") to
    // VideoLocalPath(pl, "B"). Without a copy only the table changes, and when both names give one
    // file nothing moves.
    if (QFileInfo::exists(from) && !SameFile(from, to)) {
      // Two entries never share one file: a rename onto another entry's
      // copy would let deleting either delete both videos.
      if (QFileInfo::exists(to) || !QFile::rename(from, to)) {
        ShowMsg(QStringLiteral("A local video file of that name exists already:\r\n") + to,
                LangStr(85, QStringLiteral("Rename")), MB_OK | MB_ICONWARNING);
        return rec.descr;
      }
    }
    // The table row changes only after any file move has succeeded, so the entry and the file keep
    // matching names.
    VideoPlaylistStore(MainDB).rename(rec.id, S);
    m_model->setEditable(false);
    ShowPlayList(S);
    return S;
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.PlaylistEdited: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
    return rec.descr;
  }
}

// Each action works on the selected row; with no row selected nothing happens.
void TYouTube::PlayListMenu(const QString& name) {
  try {
    const int row = selectedRow();
    if (row < 0 || !m_list) return;
    const TYouTubePLRec rec = m_model->record(row);
    if (name == QLatin1String("mnuYouTubePLDelete")) {
      const QString del = LangStr(88, QStringLiteral("Delete"));
      // A playing file is refused; otherwise, after confirmation, the table row and any local copy
      // are removed and the list reloads with no selection.
      if (isRowPlaying(rec)) {
        ShowMsg(LangStr(603, QStringLiteral("You cannot delete a local file that is being played")), del,
                MB_OK | MB_ICONWARNING);
        return;
      }
      if (ShowMsg(del + QStringLiteral(" \"") + rec.descr + QStringLiteral("\" ?"), del + QStringLiteral(" ?"),
                  MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
      VideoPlaylistStore(MainDB).remove(rec.id);
      const QString local = VideoLocalPath(rec.Pl, rec.descr);
      if (QFileInfo::exists(local)) QFile::remove(local);
      ShowPlayList(QString());
    } else if (name == QLatin1String("mnuYouTubeLink")) {
      const QString clip = QApplication::clipboard()->text().trimmed();
      if (!clip.contains(QStringLiteral("watch?v="))) return;
      HttpClient client(SharedClientOptions());
      HttpRequest req;
      req.url = clip;
      const HttpReply reply = client.perform(req);
      if (!reply.ok()) return;
      QString title = DecodeHtmlEntities(TextBetween(QString::fromUtf8(reply.body), QStringLiteral("<title>"),
                                                     QStringLiteral("</title>")));
      title.remove(QStringLiteral(" - YouTube"));
      title = CleanFileName(title);
      const QString code = GetCode(clip);
      if (title.isEmpty() || code.isEmpty() || rec.Pl <= 0) return;
      VideoPlaylistStore(MainDB).insert(code, title, rec.Pl);
      ShowPlayList(title);
    } else if (name == QLatin1String("mnuYouTubeSimilar")) {
      YTI.NoPlay = true;
      Q_EMIT searchRequested(rec.descr);
    } else if (name == QLatin1String("mnuYouTubePLEdit")) {
      m_model->setEditable(true);
      m_list->edit(m_model->index(row, 0));
    }
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.PlayListMenu: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

}  // namespace kv
