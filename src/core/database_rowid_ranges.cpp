// Database: a large read split into ranges of rowids, each read on a reader
// connection of its own at once, and the warm-up that reads one ahead.
#include "core/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>

namespace kv {

namespace {
constexpr qint64 kAllRows[2] = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
}  // namespace

Database::RangePlan Database::planRanges(const QString& table, qint64 minRows, qint64 maxRanges) {
  // An open transaction's rows, and a database in memory, only this
  // connection can see.
  const char* file = sqlite3_db_filename(m_db, "main");
  if (!sqlite3_get_autocommit(m_db) || !file || !*file) return {};
  // Each bound in a query of its own: the engine reads a lone MIN or MAX of
  // the rowid from one end of the table, but both in one SELECT scan it all.
  const ResultTablePtr bounds = query(QStringLiteral("SELECT (SELECT MIN(rowid) FROM %1),(SELECT MAX(rowid) FROM %1)").arg(table));
  if (bounds->isNull(0, 0)) return {};
  RangePlan plan;
  plan.first = bounds->integer(0, 0);
  const qint64 last = bounds->integer(0, 1);
  // Rowids far apart (set by hand) are read at once rather than split.
  constexpr qint64 kMaxSpan = qint64(1) << 40;
  if (plan.first < 0 || last - plan.first >= kMaxSpan) return {};
  plan.span = last - plan.first + 1;
  qint64 threads = std::clamp<qint64>(std::thread::hardware_concurrency(), 1, 8);
  if (maxRanges > 0) threads = std::min(threads, maxRanges);
  plan.ranges = std::min(threads, plan.span / std::max<qint64>(minRows, 1));
  if (plan.ranges < 2) return {};
  plan.mmapSize = scalar(QStringLiteral("PRAGMA mmap_size"), {}, 0).toLongLong();
  if (m_readers.size() < static_cast<size_t>(plan.ranges)) m_readers.resize(static_cast<size_t>(plan.ranges));
  return plan;
}

bool Database::runRanges(const RangePlan& plan, const QString& sql, const SqlParams& params,
                         std::vector<ResultTablePtr>& parts) {
  try {
    for (size_t i = 0; i < static_cast<size_t>(plan.ranges); ++i) reader(i, plan.mmapSize);
  } catch (const DatabaseError&) {
    m_readers.clear();
    return false;
  }
  parts.assign(static_cast<size_t>(plan.ranges), nullptr);
  std::vector<char> failed(static_cast<size_t>(plan.ranges), 0);
  const auto run = [&](qint64 i) {
    // The first and last ranges are open-ended: rows added beyond the
    // bounds read before are not lost.
    const qint64 lo = i == 0 ? kAllRows[0] : plan.first + plan.span * i / plan.ranges;
    const qint64 hi = i == plan.ranges - 1 ? kAllRows[1] : plan.first + plan.span * (i + 1) / plan.ranges - 1;
    try {
      SqlParams p{lo, hi};
      p += params;
      parts[static_cast<size_t>(i)] = m_readers[static_cast<size_t>(i)]->query(sql, p);
    } catch (const std::exception&) {
      failed[static_cast<size_t>(i)] = 1;
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(plan.ranges - 1));
  for (qint64 i = 1; i < plan.ranges; ++i) pool.emplace_back(run, i);
  run(0);
  for (std::thread& t : pool) t.join();
  bool ok = true;
  for (size_t i = 0; i < failed.size(); ++i) {
    if (!failed[i]) continue;
    m_readers[i].reset();  // opened again next time
    ok = false;
  }
  return ok;
}

void Database::finishWarmUp() {
  if (m_warmUp.joinable()) m_warmUp.join();
}

ResultTablePtr Database::queryByRowidRanges(const QString& table, const QString& sql, const SqlParams& params,
                                            qint64 minRows) {
  std::lock_guard lock(m_mutex);
  finishWarmUp();
  const auto whole = [&] {
    SqlParams p{kAllRows[0], kAllRows[1]};
    p += params;
    return query(sql, p);
  };
  const RangePlan plan = planRanges(table, minRows);
  // Rows read before this connection was opened, under the same terms.
  if (ResultTablePtr ahead = takeReadAhead(table, sql, params); ahead && plan.ranges >= 2) {
    m_warmRead.reset();
    return ahead;
  }
  // The read ahead's rows serve when nothing changed since they were read:
  // planning ran a read here, so the data version includes every commit.
  if (std::unique_ptr<WarmRead> warm = std::move(m_warmRead);
      warm && plan.ranges >= 2 && warm->table == table && warm->sql == sql && warm->params == params &&
      warm->version == dataVersion())
    return ResultTable::concat(warm->parts);
  if (plan.ranges < 2) return whole();
  std::vector<ResultTablePtr> parts;
  // A reader that could not read (a lock held elsewhere, a changed file)
  // leaves the whole query to this connection, which reports its own error.
  if (!runRanges(plan, sql, params, parts)) return whole();
  return ResultTable::concat(parts);
}

void Database::warmRowidRanges(const QString& table, const QString& sql, const SqlParams& params, qint64 minRows) {
  std::lock_guard lock(m_mutex);
  finishWarmUp();
  if (m_ahead) {
    // The adopted read ahead reads this already; for any other read it is
    // of no use.
    const WarmRead& f = m_ahead->m_aheadFor;
    if (f.table == table && f.sql == sql && f.params == params) return;
    m_ahead.reset();
  }
  try {
    m_warmRead.reset();
    const RangePlan plan = planRanges(table, minRows);
    if (plan.ranges < 2) return;
    auto warm = std::make_unique<WarmRead>();
    warm->table = table;
    warm->sql = sql;
    warm->params = params;
    warm->version = dataVersion();
    // The thread never takes this connection's lock: whoever waits for it
    // below holds that lock. It hands its rows over only when every range
    // was read.
    m_warmUp = std::thread([this, plan, warm = std::move(warm)]() mutable {
      if (runRanges(plan, warm->sql, warm->params, warm->parts)) m_warmRead = std::move(warm);
    });
  } catch (const std::exception&) {
    // Only a head start: the first real read opens what it needs.
  }
}

}  // namespace kv
