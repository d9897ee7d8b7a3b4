#pragma once
// VideoPlaylistStore: the user's video playlist in the catalogue's table
// `youtube` (id, link, descr, platform). Every value is bound. Used by the
// video object on the main thread and by the whole-playlist download on its
// worker thread (the connection locks each statement).
#include <QString>
#include <memory>

namespace kv {

class Database;
class ResultTable;

class VideoPlaylistStore final {
 public:
  explicit VideoPlaylistStore(Database* db) : m_db(db) {}
  // descr, link, id, platform ordered by descr; platform 0 means all.
  std::shared_ptr<const ResultTable> rows(int platform) const;
  // descr, link, platform of every row ordered by descr.
  std::shared_ptr<const ResultTable> allForDownload() const;
  bool exists(const QString& link, int platform) const;
  qint64 insert(const QString& link, const QString& descr, int platform);
  void rename(qint64 id, const QString& descr);
  void remove(qint64 id);

 private:
  Database* m_db;
};

}  // namespace kv
