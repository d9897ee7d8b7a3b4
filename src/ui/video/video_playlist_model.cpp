/*
 * A two-column table model over a shared, read-only result table. setRows resets the model and
 * checks the disk once per row for a local file, keeping the answers in m_offline, which runs
 * parallel to the table's rows; markOffline later changes one answer. Column 0 gives the title,
 * the platform icon and a bold font for the playing title. Column 1 gives the online or offline
 * picture, a tooltip and the image index, which PlayButtonDelegate paints centred. Edits are never
 * applied here: setData only emits titleEdited.
 */
#include "ui/video/video_playlist_model.h"

#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QPainter>

#include "core/database.h"
#include "core/lang.h"
#include "media/video_files.h"
#include "ui/image_lists.h"

namespace kv {

namespace {
// These index the result table's columns, not the model's. The model shows kDescr in column 0.
enum Col { kDescr = 0, kLink = 1, kId = 2, kPlatform = 3 };
constexpr int kOnlineImage = 63;
constexpr int kOfflineImage = 70;
}  // namespace

VideoPlaylistModel::VideoPlaylistModel(QObject* parent) : QAbstractTableModel(parent) {}

void VideoPlaylistModel::setRows(std::shared_ptr<const ResultTable> table) {
  // The swap sits between begin and end reset so views drop their indexes before m_table changes.
  beginResetModel();
  m_table = std::move(table);
  // Every later read of m_offline assumes its size equals the table's row count. A null table
  // leaves it empty.
  m_offline.assign(m_table ? m_table->rowCount() : 0, 0);
  for (int r = 0; m_table && r < m_table->rowCount(); ++r)
    m_offline[r] = QFileInfo::exists(VideoLocalPath(static_cast<int>(m_table->integer(r, kPlatform)),
                                                    m_table->text(r, kDescr)));
  endResetModel();
}

TYouTubePLRec VideoPlaylistModel::record(int row) const {
  TYouTubePLRec rec;
  // A null table or an out-of-range row gives the default record: id 0 and empty strings.
  if (!m_table || row < 0 || row >= m_table->rowCount()) return rec;
  rec.id = m_table->integer(row, kId);
  rec.link = m_table->text(row, kLink);
  rec.descr = m_table->text(row, kDescr);
  rec.Pl = static_cast<int>(m_table->integer(row, kPlatform));
  rec.Offline = m_offline[row] != 0;
  return rec;
}

// A linear scan that returns the first match, so with duplicate titles the earlier row wins. It
// returns -1 when nothing matches.
int VideoPlaylistModel::findTitle(const QString& title, Qt::CaseSensitivity cs) const {
  for (int r = 0; m_table && r < m_table->rowCount(); ++r)
    if (m_table->text(r, kDescr).compare(title, cs) == 0) return r;
  return -1;
}

void VideoPlaylistModel::markOffline(int row, bool offline) {
  // The check is against m_offline's size, which matches the table's row count.
  if (row < 0 || row >= static_cast<int>(m_offline.size())) return;
  m_offline[row] = offline;
  Q_EMIT dataChanged(index(row, 1), index(row, 1));
}

void VideoPlaylistModel::setPlayingTitle(const QString& title) {
  // Setting the same title again emits nothing.
  if (m_playing == title) return;
  m_playing = title;
  // The whole column is signalled because both the old and the new bold row may change. The row
  // check avoids building an invalid index range when the model is empty.
  if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::FontRole});
}

int VideoPlaylistModel::rowCount(const QModelIndex& parent) const {
  // The model is a flat table, so any valid parent has no rows.
  return parent.isValid() || !m_table ? 0 : m_table->rowCount();
}

// Always two columns, even with no table; a missing table shows only through rowCount returning 0.
int VideoPlaylistModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant VideoPlaylistModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !m_table) return {};
  const int r = index.row();
  if (index.column() == 0) {
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole: return m_table->text(r, kDescr);
      case Qt::DecorationRole: return PlatformIcon(static_cast<int>(m_table->integer(r, kPlatform)));
      case Qt::FontRole:
        // An empty m_playing makes no row bold, not even a row whose title is empty.
        if (!m_playing.isEmpty() && m_table->text(r, kDescr) == m_playing) {
          QFont f;
          f.setBold(true);
          return f;
        }
        return {};
      default: return {};
    }
  }
  // Every column other than 0 is treated as the play-button column.
  const bool off = m_offline[r] != 0;
  switch (role) {
    case Qt::DecorationRole: return ListIcon(ImageList::Other, off ? kOfflineImage : kOnlineImage);
    case Qt::ToolTipRole:
      return LangStr(206, QStringLiteral("Play")) + QStringLiteral(" (") +
             (off ? QStringLiteral("Offline") : QStringLiteral("Online")) + QLatin1Char(')');
    // Gives the picture's index, so code can read a row's offline state without comparing icons.
    case Qt::UserRole: return off ? kOfflineImage : kOnlineImage;
    default: return {};
  }
}

Qt::ItemFlags VideoPlaylistModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Only column 0, and only while m_editable is on.
  if (index.column() == 0 && m_editable) f |= Qt::ItemIsEditable;
  return f;
}

bool VideoPlaylistModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // It reports success without changing the table. The view keeps the old text until the owner
  // calls setRows again.
  if (role != Qt::EditRole || index.column() != 0) return false;
  Q_EMIT titleEdited(index.row(), value.toString());
  return true;
}

void PlayButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.column() != 1) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
  // The picture is at most 24 × 24 and is clamped to the cell. A 40 × 20 cell, for example, gets a
  // 24 × 20 rectangle centred in it.
  const QSize s(qMin(24, option.rect.width()), qMin(24, option.rect.height()));
  QRect r(QPoint(0, 0), s);
  r.moveCenter(option.rect.center());
  icon.paint(painter, r);
}

}  // namespace kv
