#pragma once
// VideoPlaylistModel: the rows of table `youtube` for lvYouTubePlaylist, over
// one result table swapped whole: column 0 the title with its platform's
// icon (editable in place), column 1 the row's play button, drawn by
// PlayButtonDelegate. A row's offline flag is read when the table is set.
// Owned by the video object; main thread only.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <memory>
#include <vector>

namespace kv {

class ResultTable;

// One row's data (the list's playlist record).
struct TYouTubePLRec {
  qint64 id = 0;
  QString link;
  QString descr;
  bool Offline = false;
  int Pl = 0;
};

class VideoPlaylistModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit VideoPlaylistModel(QObject* parent = nullptr);
  // Columns descr, link, id, platform.
  void setRows(std::shared_ptr<const ResultTable> table);
  TYouTubePLRec record(int row) const;
  int findTitle(const QString& title, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
  // The row's play button shows the offline picture (a finished download).
  void markOffline(int row, bool offline);
  // The title drawn in bold (the entry that plays); empty for none.
  void setPlayingTitle(const QString& title);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 Q_SIGNALS:
  // An in-place edit ended with this text; the owner decides.
  void titleEdited(int row, const QString& text);

 private:
  std::shared_ptr<const ResultTable> m_table;
  std::vector<char> m_offline;
  QString m_playing;
  bool m_editable = false;

 public:
  // Rows accept in-place editing only while this is on (the edit menu item).
  void setEditable(bool on) { m_editable = on; }
  bool editable() const { return m_editable; }
};

// Draws column 1 as a centred play picture: offline or online.
class PlayButtonDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace kv
