#pragma once
// Games of a move batch whose new form is complete and checked under its
// temporary name, waiting for their rows. A few of them share one commit:
// the rows of every waiting game go in together, and only then does each
// new form go in place. Each game keeps its own journal, so a stop at any
// moment still leaves every game old or new (the next start finishes the
// committed ones and rolls back the others). Waiting games are committed
// when there are kMaxGames of them, when their copies pass kMaxBytes, when
// the first has waited kMaxWaitMs, when a new game touches a path a waiting
// game will take or leave, and at the end of the batch.
#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QVector>

#include "workers/archive_move.h"

namespace kv {

struct PendingMove {
  ArchiveMoveJournal journal;
  QString name;   // the game's name, for the log and the status line
  QString extra;  // more columns of games_7z to set (",one = 0")
  qint64 size = 0;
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
  // Commits the rows of every waiting game and puts their new forms in
  // place; a game that fails is rolled back (or left to the next start)
  // and logged.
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
