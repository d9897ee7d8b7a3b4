#pragma once
// Games of a move batch whose new form is complete, checked and sealed
// under its temporary name, waiting to go in place. A few of them share one
// commit: each new form goes in place (its folder synced), the rows of those
// that went in are committed together, and only then, each new form checked
// where it stands, does each old form go. A game whose new form cannot go in
// place keeps its rows and loses only the copy made. Each game keeps its own
// journal, so a stop at any moment still leaves every game old or new (the
// next start finishes the games whose new form stands in place and rolls
// back the others). Waiting games are committed when there are kMaxGames of
// them, when their copies pass kMaxBytes, when the first has waited
// kMaxWaitMs, when a new game touches a path a waiting game will take or
// leave, and at the end of the batch.
#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QVector>

#include "workers/archive_move.h"

namespace kv {

struct PendingMove {
  ArchiveMoveJournal journal;
  QString name;   // the game's name, for the log and the status line
  qint64 size = 0;  // bytes of the copy, for the group's limit
};

class ArchiveMoveGroup {
 public:
  static constexpr int kMaxGames = 32;
  static constexpr qint64 kMaxBytes = 256LL << 20;
  static constexpr qint64 kMaxWaitMs = 1000;

  // Commits the waiting games first when one of them takes or leaves `path`.
  void clear(const QString& path);
  // Takes a prepared game; commits the group when it is full.
  void add(PendingMove move);
  // Puts every waiting game's new form in place, commits the rows of those
  // that went in and removes their old forms; a game that fails is rolled
  // back (or left to the next start) and logged.
  void flush();
  // Games of this group that failed in a commit so far.
  int failed() const { return m_failed; }
  // Rolls back every waiting game (used when the batch ends by an error).
  void discard();

 private:
  QVector<PendingMove> m_moves;
  QSet<QString> m_paths;
  qint64 m_bytes = 0;
  int m_failed = 0;
  QElapsedTimer m_since;
};

}  // namespace kv
