#pragma once
// MameSync: the arcade platform's synchronisation. Instead of the usual scan
// it rebuilds the platform's rows from the imported MAME list (table mame):
// each set file of the ROM folder whose name is a known set becomes one
// games_7z row named by the set's description, and the set with its clones
// become that game's games rows (split sets: only those whose own zip is
// there; merged sets: all of them, the clones with size 0). Covers and music
// the list marks as available are queued on the run's download job.
//
// Created and owned by the running synchroniser (TSync) for the platform's
// step, used on its thread inside its transaction. The list is read once
// into memory, so each file costs hash lookups, not queries; the folder is
// the listing the run read already, and only the sizes the rows need are
// read. Names from the disk and the list reach SQL only as bound parameters.
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <memory>
#include <utility>
#include <vector>

#include "core/database.h"

#include "workers/sync.h"

namespace kv {

class JobStatement;

class MameSync final {
 public:
  explicit MameSync(SyncPlatformContext context);
  ~MameSync();
  // Rebuilds platform 23 and returns its counters (deleted is always 0).
  SyncCounts SyncMAME();

 private:
  // A row of the list: views of its UTF-8 texts in m_list (a null view for
  // NULL), so that reading the list copies no text.
  struct MameRow {
    QByteArrayView name, cloneof, description, year, manufacturer, genre;
    int mus = 0, pos = 0;
  };
  // A lower-case name and the row it leads to.
  struct NameRef {
    QByteArrayView key;
    int row = 0;
  };
  void loadList();
  // The rows the set's step writes as games rows: the set itself and its
  // clones, in the order of their cloneof (the parent first).
  QVector<int> setAndClones(QByteArrayView lowerName) const;
  // The rows of refs (sorted by key, then row) whose key is lowerName.
  static std::pair<const NameRef*, const NameRef*> rowsOf(const std::vector<NameRef>& refs, QByteArrayView lowerName);
  // The lower-case form of a name of the list: the name itself when it has
  // no upper-case letter, otherwise a copy kept in m_keys.
  QByteArrayView lowerKey(QByteArrayView name);
  void syncEntry(qint64 size, QByteArrayView key, const MameRow& row, SyncCounts& counts);
  // The size of an entry of the folder (a folder or an entry that cannot be
  // read has 0), read at its first use.
  qint64 entrySize(SyncFolderEntry& e) const;

  SyncPlatformContext m_ctx;
  ResultTablePtr m_list;                    // table mame, read once
  std::vector<MameRow> m_rows;
  std::vector<NameRef> m_byName;     // lower-case name -> rows
  std::vector<NameRef> m_byCloneof;  // lower-case cloneof -> rows
  std::vector<QByteArray> m_keys;    // lower-case copies of names that had capitals
  QHash<QString, int> m_files;               // lower-case file name -> entry of m_ctx.entries
  int m_dirFd = -1;                          // the folder, for the sizes read relative to it
  QSet<QString> m_musicFolders, m_imageFolders;  // the games' folders there are
  QString m_imageBase;                           // IMAGES/BASE/<code>/
  std::unique_ptr<JobStatement> m_gameInsert, m_fileInsert;
  qint64 iId = 0;
  QString sName;
  qint64 iSize = 0;
};

}  // namespace kv
