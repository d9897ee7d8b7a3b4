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
// into memory, so each file costs hash lookups, not queries; names from the
// disk and the list reach SQL only as bound parameters.
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <memory>

#include "workers/sync.h"

namespace kv {

class PreparedStatement;

class MameSync final {
 public:
  explicit MameSync(SyncPlatformContext context);
  ~MameSync();
  // Rebuilds platform 23 and returns its counters (deleted is always 0).
  SyncCounts SyncMAME();

 private:
  struct MameRow {
    QString name, cloneof, description, year, manufacturer, genre;
    bool cloneofNull = false;
    int mus = 0, pos = 0;
  };
  void loadList();
  // The rows the set's step writes as games rows: the set itself and its
  // clones, in the order of their cloneof (the parent first).
  QVector<int> setAndClones(const QString& lowerName) const;
  void syncEntry(const QString& fileName, qint64 entrySize, const MameRow& row, SyncCounts& counts);

  SyncPlatformContext m_ctx;
  QVector<MameRow> m_rows;
  QHash<QString, QVector<int>> m_byName;     // lower-case name -> rows
  QHash<QString, QVector<int>> m_byCloneof;  // lower-case cloneof -> rows
  QHash<QString, qint64> m_files;            // lower-case file name -> size
  QSet<QString> m_musicFolders, m_imageFolders;  // the games' folders there are
  QString m_imageBase;                           // IMAGES/BASE/<code>/
  std::unique_ptr<PreparedStatement> m_gameInsert, m_fileInsert;
  qint64 iId = 0;
  QString sName;
  qint64 iSize = 0;
};

}  // namespace kv
