/*
 * Brackets a maintenance command in one transaction under the catalogue job lock, and throttles
 * progress output to one update per 200 ms for the text and for the bar separately.
 */
#include "workers/maintenance_job.h"

#include <exception>

#include "core/catalog_db.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "workers/download_pool.h"

namespace kv {

namespace {
constexpr qint64 kIntervalMs = 200;
}

MaintenanceResult RunInBatch(const std::function<void(MaintenanceResult&)>& body) {
  MaintenanceResult result;
  // One catalogue job at a time: a running synchronisation ends first.
  CatalogJobLock jobLock;
  try {
    BeginTrans();
  } catch (const std::exception& e) {
    result.failed = true;
    result.error = QString::fromUtf8(e.what());
    return result;
  }
  try {
    body(result);
    // Read before the commit, so a stopped loop still keeps the rows it wrote.
    result.stopped = AbortFlag.load();
    CommitTrans();
  } catch (const std::exception& e) {
    result.failed = true;
    result.error = QString::fromUtf8(e.what());
    try {
      // A failing rollback is swallowed so the first error stays the reported one.
      RollbackTrans();
    } catch (const std::exception&) {
    }
  }
  return result;
}

void ProgressLine::show(const QString& text, bool force) {
  // Calls at 0, 50 and 210 ms: the first shows (timer not started), the second is dropped, the
  // third shows.
  if (!force && m_text.isValid() && m_text.elapsed() < kIntervalMs) return;
  const bool first = !m_text.isValid();
  m_text.start();
  AddLogInfo(text, !first);
}

void ProgressLine::bar(int position, bool force) {
  if (!force && m_bar.isValid() && m_bar.elapsed() < kIntervalMs) return;
  m_bar.start();
  Bar1Pos(position);
}

}  // namespace kv
