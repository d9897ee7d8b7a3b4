#include "workers/archive_move_group.h"

#include <QDir>
#include <stdexcept>

#include "core/catalog_db.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/platforms.h"

namespace kv {

namespace {

QString key(const QString& path) { return QDir::cleanPath(path); }

void logFailure(const PendingMove& m, const QString& why) {
  AddLogInfo(QStringLiteral("MoveRom: [") + PlatformCode(m.journal.platform) + QStringLiteral("] ") + m.name +
                 QStringLiteral(": ") + why,
             false, true);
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
  // The commit point of every game of the group: once these rows are in,
  // the next start finishes their moves; before, it rolls them back.
  try {
    BeginTrans();
    try {
      for (const PendingMove& m : moves) {
        const ArchiveMoveJournal& j = m.journal;
        MainDB->exec(QStringLiteral("UPDATE games_7z SET [7z] = ?,size = ?") + m.extra +
                         QStringLiteral(" WHERE id = ? AND platform = ?"),
                     {j.packed, m.size, j.id, j.platform});
        MainDB->exec(QStringLiteral("UPDATE games SET [7z] = ? WHERE id_z7 = ? AND platform = ?"),
                     {j.packed, j.id, j.platform});
      }
      CommitTrans();
    } catch (...) {
      RollbackTrans();
      throw;
    }
  } catch (const std::exception& e) {
    for (const PendingMove& m : moves) {
      RollBackArchiveMove(m.journal);
      logFailure(m, QString::fromUtf8(e.what()));
    }
    m_failed += static_cast<int>(moves.size());
    return;
  }
  for (const PendingMove& m : moves) {
    QString error;
    if (FinishArchiveMove(m.journal, error)) {
      sMsg(m.name + QLatin1Char(' ') + LangStr(353, QStringLiteral("moved")) + QLatin1Char(' ') +
           SecondsToTime(ElapsedTicks / 10));
    } else {
      logFailure(m, error);
      ++m_failed;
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
