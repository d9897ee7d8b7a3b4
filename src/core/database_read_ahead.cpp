// Database: the read ahead begun before the connection it serves is opened,
// and its hand-over to that connection.
#include <sqlite3.h>

#include <algorithm>
#include <thread>

#include "core/database.h"

namespace kv {

std::unique_ptr<Database> Database::ReadAhead(const QString& fileName, const QVector<QPair<QString, QString>>& attached,
                                              qint64 mmapSize, const QString& table, const QString& sql,
                                              const SqlParams& params, qint64 minRows, int textOrderColumn,
                                              bool textOrderDescending,
                                              std::function<void(const ResultTablePtr&)> prepare) {
  std::unique_ptr<Database> ahead;
  try {
    ahead.reset(new Database(fileName, Mode::Reader));
  } catch (const DatabaseError&) {
    return nullptr;
  }
  ahead->m_aheadFor.table = table;
  ahead->m_aheadFor.sql = sql;
  ahead->m_aheadFor.params = params;
  ahead->m_aheadMmapSize = mmapSize;
  // Only this thread uses the connection until adoptReadAhead waits for it.
  Database* self = ahead.get();
  self->m_warmUp = std::thread([self, attached, mmapSize, minRows, textOrderColumn, textOrderDescending,
                                prepare = std::move(prepare)] {
    try {
      // attach() would wait for this very thread.
      for (const auto& [file, schema] : attached) {
        self->exec(QStringLiteral("ATTACH DATABASE ? AS ") + schema, {file});
        self->m_attached.append({file, schema});
      }
      self->exec(QStringLiteral("PRAGMA mmap_size=") + QString::number(mmapSize));
      const qint64 cores = std::max<qint64>(std::thread::hardware_concurrency(), 1);
      const RangePlan plan = self->planRanges(self->m_aheadFor.table, minRows, std::max<qint64>(2, cores / 4));
      if (plan.ranges < 2) return;
      auto warm = std::make_unique<WarmRead>(self->m_aheadFor);
      warm->version = self->dataVersion();
      if (!self->runRanges(plan, warm->sql, warm->params, warm->parts)) return;
      if (textOrderColumn >= 0) {
        auto whole = std::const_pointer_cast<ResultTable>(ResultTable::concat(warm->parts));
        whole->keepTextOrder(textOrderColumn, textOrderDescending);
        warm->whole = std::move(whole);
      }
      if (prepare) {
        if (!warm->whole) warm->whole = ResultTable::concat(warm->parts);
        // The rows as they will be shown: in the order made above.
        prepare(textOrderColumn >= 0 ? SortedByText(warm->whole, textOrderColumn, textOrderDescending) : warm->whole);
      }
      self->m_warmRead = std::move(warm);
    } catch (const std::exception&) {
      // Only a head start: the first real read does it all.
    }
  });
  return ahead;
}

void Database::adoptReadAhead(std::unique_ptr<Database> ahead) {
  std::lock_guard lock(m_mutex);
  m_ahead = std::move(ahead);
}

ResultTablePtr Database::takeReadAhead(const QString& table, const QString& sql, const SqlParams& params) {
  std::unique_ptr<Database> ahead = std::move(m_ahead);
  if (!ahead) return nullptr;
  ahead->finishWarmUp();
  std::unique_ptr<WarmRead> warm = std::move(ahead->m_warmRead);
  bool fresh = false;
  if (warm && warm->table == table && warm->sql == sql && warm->params == params) {
    try {
      // A read on the read ahead's own connection brings its data version up
      // to date: a commit by any other connection since the rows were read,
      // this one's included, shows as a change.
      ahead->scalar(QStringLiteral("PRAGMA data_version"));
      fresh = warm->version == ahead->dataVersion();
    } catch (const std::exception&) {
    }
  }
  // Readers that see the same files, mapped the same way, serve this
  // connection from now on.
  bool fit = ahead->m_attached == m_attached;
  if (fit) {
    try {
      fit = scalar(QStringLiteral("PRAGMA mmap_size"), {}, 0).toLongLong() == ahead->m_aheadMmapSize;
    } catch (const std::exception&) {
      fit = false;
    }
  }
  if (fit) {
    if (m_readers.size() < ahead->m_readers.size()) m_readers.resize(ahead->m_readers.size());
    for (size_t i = 0; i < ahead->m_readers.size(); ++i)
      if (!m_readers[i]) m_readers[i] = std::move(ahead->m_readers[i]);
  }
  if (!fresh) return nullptr;
  return warm->whole ? warm->whole : ResultTable::concat(warm->parts);
}

}  // namespace kv
