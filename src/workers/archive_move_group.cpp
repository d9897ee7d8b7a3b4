#include "workers/archive_move_group.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "core/catalog_db.h"
#include "core/durable_files.h"
#include "core/feedback.h"
#include "core/game_log.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/platforms.h"

namespace kv {

namespace {

QString key(const QString& path) { return QDir::cleanPath(path); }

// The panel's line, and the game's one line in the error log.
void logFailure(const PendingMove& m, const QString& why) {
  AddLogInfo(QStringLiteral("MoveRom: [") + PlatformCode(m.journal.platform) + QStringLiteral("] ") + m.name +
                 QStringLiteral(": ") + why,
             false, true);
  LogGameFailure(GameJob::Move, m.journal.platform, m.name, why);
}

}  // namespace

void ArchiveMoveGroup::clear(const QString& path) {
  if (m_paths.contains(key(path))) flush();
}

void ArchiveMoveGroup::add(PendingMove move) {
  if (m_moves.isEmpty()) m_since.start();
  m_bytes += move.size;
  m_paths.insert(key(move.journal.target));
  m_paths.insert(key(move.journal.source));
  m_moves.append(std::move(move));
  if (m_moves.size() >= kMaxGames || m_bytes >= kMaxBytes || m_since.elapsed() >= kMaxWaitMs) flush();
}

void ArchiveMoveGroup::flush() {
  if (m_moves.isEmpty()) return;
  const QVector<PendingMove> moves = std::exchange(m_moves, {});
  m_paths.clear();
  m_bytes = 0;
  const auto fail = [&](const PendingMove& m, const QString& why) {
    logFailure(m, why);
    ++m_failed;
  };
  // The sealed journals are on the disk before any new form takes a name.
  if (!SyncArchiveMoveJournals()) {
    for (const PendingMove& m : moves) {
      RollBackArchiveMove(m.journal);
      fail(m, QStringLiteral("cannot sync the journal folder"));
    }
    return;
  }
  // Each new form goes in place before its rows change: a game whose name
  // cannot be taken keeps its rows as they are, and its copy goes.
  QVector<PendingMove> placed;
  QSet<QString> folders;
  for (const PendingMove& m : moves) {
    QString error;
    if (PlaceArchiveMove(m.journal, error)) {
      placed.append(m);
      folders.insert(QFileInfo(m.journal.target).absolutePath());
    } else {
      RollBackArchiveMove(m.journal);
      fail(m, error);
    }
  }
  if (placed.isEmpty()) return;
  // The renames reach the disk (one sync per folder) before the rows and
  // before any old form goes.
  for (const QString& folder : std::as_const(folders)) SyncFolder(folder);
  try {
    BeginTrans();
    try {
      for (const PendingMove& m : placed) {
        const ArchiveMoveJournal& j = m.journal;
        MainDB->exec(QStringLiteral("UPDATE games_7z SET [7z] = ?,size = ?,one = ? WHERE id = ? AND platform = ?"),
                     {j.packed, j.size, j.one, j.id, j.platform});
        MainDB->exec(QStringLiteral("UPDATE games SET [7z] = ? WHERE id_z7 = ? AND platform = ?"),
                     {j.packed, j.id, j.platform});
      }
      CommitTrans();
    } catch (...) {
      RollbackTrans();
      throw;
    }
  } catch (const std::exception& e) {
    // The rows stayed old: the new forms in place go again, the old ones
    // stay.
    for (const PendingMove& m : placed) {
      RollBackArchiveMove(m.journal);
      fail(m, QString::fromUtf8(e.what()));
    }
    return;
  }
  for (const PendingMove& m : placed) {
    QString error;
    if (FinishArchiveMove(m.journal, error)) {
      sMsg(m.name + QLatin1Char(' ') + LangStr(353, QStringLiteral("moved")) + QLatin1Char(' ') +
           SecondsToTime(ElapsedTicks / 10));
    } else {
      // Not what was made: the rows go back and the copy goes, by what
      // stands at the target (a journal that cannot be decided now stays
      // for the next start).
      ResolveArchiveMove(m.journal);
      fail(m, error);
    }
  }
}

void ArchiveMoveGroup::discard() {
  for (const PendingMove& m : std::as_const(m_moves)) RollBackArchiveMove(m.journal);
  m_moves.clear();
  m_paths.clear();
  m_bytes = 0;
}

}  // namespace kv
