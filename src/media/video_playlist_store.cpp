/*
 * Turns each playlist operation into one SQL statement with bound values on the youtube table, run
 * through a Database that the store is given but does not own. Reads return shared result tables,
 * and writes go through exec.
 */
#include "media/video_playlist_store.h"

#include "core/database.h"

namespace kv {

std::shared_ptr<const ResultTable> VideoPlaylistStore::rows(int platform) const {
  if (platform != 0)
    return m_db->query(QStringLiteral("SELECT descr,link,id,platform FROM youtube WHERE platform = ? ORDER BY descr"),
                       {platform});
  return m_db->query(QStringLiteral("SELECT descr,link,id,platform FROM youtube ORDER BY descr"));
}

std::shared_ptr<const ResultTable> VideoPlaylistStore::allForDownload() const {
  return m_db->query(QStringLiteral("SELECT descr,link,platform FROM youtube ORDER BY descr"));
}

// A row matches only when both link and platform match; an invalid QVariant from scalar means no
// row came back.
bool VideoPlaylistStore::exists(const QString& link, int platform) const {
  return m_db->scalar(QStringLiteral("SELECT 1 FROM youtube WHERE link = ? AND platform = ?"), {link, platform})
      .isValid();
}

// The new row's id is read from the connection straight after the insert.
qint64 VideoPlaylistStore::insert(const QString& link, const QString& descr, int platform) {
  m_db->exec(QStringLiteral("INSERT INTO youtube(link,descr,platform) VALUES(?,?,?)"), {link, descr, platform});
  return m_db->lastInsertRowId();
}

void VideoPlaylistStore::rename(qint64 id, const QString& descr) {
  m_db->exec(QStringLiteral("UPDATE youtube SET descr = ? WHERE id = ?"), {descr, id});
}

void VideoPlaylistStore::remove(qint64 id) {
  m_db->exec(QStringLiteral("DELETE FROM youtube WHERE id = ?"), {id});
}

}  // namespace kv
