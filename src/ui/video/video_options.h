#pragma once
// VideoOptions: the video group of the options page (grpOptionsYouTube) as
// the video object and the video search use it: the player's and yt-dlp's
// options, the search template and its address options, the number of
// results shown, the default playlist, and the group's two buttons that put
// the defaults back into their edits (whose change handlers store them).
// The window creates it over the group; main thread only.
#include <QObject>
#include <QString>

class QWidget;

namespace kv {

class VideoOptions final : public QObject {
  Q_OBJECT
 public:
  explicit VideoOptions(QWidget* group);

  // The user's player options (edtYouTubeMPVOptions) as typed.
  QString playerOptions() const;
  // yt-dlp's format choice, trimmed (empty: yt-dlp's own).
  QString downloadFormat() const;
  // The search field's template and the address options added to a search.
  QString searchTemplate() const;
  QString urlOptions() const;
  // The number of results a search shows (0 when the choice is missing).
  int resultCount() const;
  // The playlist page of the playlist id in the group.
  QString defaultPlaylistUrl() const;
  // A default button of the group (btnYTDLPDef, btnMPVDef) puts its
  // default into its edit.
  void setDefault(QObject* sender);

 private:
  QString text(const char* edit) const;

  QWidget* m_group;
};

}  // namespace kv
