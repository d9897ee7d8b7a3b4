// GameListController's step search: the rows of the list without the search
// condition, kept with the catalogue's version they were read at, and the
// names index over them, built on the thread pool after a refill or at the
// first key, that narrows the list in memory as the user types.
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/lang.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/game_list/game_list_helpers.h"
#include "ui/game_list/step_search_index.h"

namespace kv {

qint64 GameListController::versionBeforeRead() {
  // Rows read inside an open transaction may be taken back by its rollback,
  // which changes no version: such a read is never kept.
  if (!MainDB || MainDB->inTransaction()) return -1;
  return MainDB->dataVersion();
}

qint64 GameListController::versionAfterRead(qint64 before) {
  // A transaction that began during the read may hold rows the read saw.
  return before < 0 || !MainDB || MainDB->inTransaction() ? -1 : before;
}

void GameListController::keepStepBase(const QString& baseSql, const ResultTablePtr& table, qint64 version,
                                      bool archive, int platform, const SqlCondition& others) {
  // The same rows again: the names index over them still holds.
  if (version >= 0 && m_stepIndex && baseSql == m_stepBaseSql && version == m_stepVersion) return;
  m_stepBaseSql = baseSql;
  m_stepVersion = version;
  m_stepBase = table;
  m_stepArchive = archive;
  m_stepPlatform = platform;
  m_stepOthers = others;
  m_stepIndex.reset();
}

void GameListController::startStepIndex() {
  if (m_stepIndex || m_stepVersion < 0 || !m_stepBase || !MainDB) return;
  // Rows read before a later change have no index worth making.
  if (MainDB->dataVersion() != m_stepVersion) return;
  // Already made or being made for these rows.
  if (m_stepBuild.isValid() && m_stepBuildSql == m_stepBaseSql && m_stepBuildVersion == m_stepVersion) return;
  // The first key then finds the index ready instead of reading every name.
  m_stepBuildsReplaced.removeIf([](const auto& build) { return build.isFinished(); });
  if (m_stepBuild.isValid() && !m_stepBuild.isFinished()) m_stepBuildsReplaced.append(m_stepBuild);
  m_stepBuildSql = m_stepBaseSql;
  m_stepBuildVersion = m_stepVersion;
  m_stepBuild = QtConcurrent::run([base = m_stepBase, archive = m_stepArchive, platform = m_stepPlatform,
                                   others = m_stepOthers, version = m_stepVersion] {
    bool current = false;
    std::shared_ptr<StepSearchIndex> index = buildStepIndex(base, archive, platform, others, version, &current);
    return current ? index : nullptr;
  });
}

std::shared_ptr<StepSearchIndex> GameListController::buildStepIndex(const ResultTablePtr& base, bool archive,
                                                                    int platform, const SqlCondition& others,
                                                                    qint64 version, bool* current) {
  *current = false;
  try {
    if (!MainDB) return nullptr;
    const qint64 before = versionBeforeRead();
    // All Systems reads every file name: in ranges at once.
    const bool ranged = platform <= 0;
    const SqlCondition namesQuery = GameListModel::SearchNamesSQL(archive, platform, others, ranged);
    const ResultTablePtr names =
        ranged ? MainDB->queryByRowidRanges(archive ? QStringLiteral("games") : QStringLiteral("games_7z"),
                                            namesQuery.sql, namesQuery.params)
               : MainDB->query(namesQuery.sql, namesQuery.params);
    auto index = std::make_shared<StepSearchIndex>(base, archive, names);
    // Names read at another version than the rows, or inside a transaction,
    // do not belong to them.
    *current = version >= 0 && versionAfterRead(before) == version;
    return index;
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("StepSearch"), e, LangStr(1521, QStringLiteral("The game list could not be shown")));
  }
  return nullptr;
}

ResultTablePtr GameListController::stepSearchTable(const QString& baseSql, bool archive, int platform,
                                                   const SqlCondition& others, const QString& text) {
  // The list under the same filters without the search, from the last
  // refill when nothing changed since, with the names the search reads.
  if (m_stepVersion < 0 || baseSql != m_stepBaseSql || MainDB->dataVersion() != m_stepVersion || !m_stepBase) {
    const qint64 before = versionBeforeRead();
    const ResultTablePtr table = queryList(archive, platform, others);
    keepStepBase(baseSql, table, versionAfterRead(before), archive, platform, others);
  }
  if (text.trimmed().isEmpty()) return m_stepBase;
  if (!m_stepIndex && m_stepBuild.isValid() && m_stepBuildSql == baseSql && m_stepBuildVersion == m_stepVersion) {
    // Built since the refill (or nearly so): wait for it rather than start over.
    std::shared_ptr<StepSearchIndex> built = m_stepBuild.result();
    m_stepBuild = {};
    if (built && MainDB->dataVersion() == m_stepVersion) m_stepIndex = std::move(built);
  }
  if (!m_stepIndex) {
    bool current = false;
    std::shared_ptr<StepSearchIndex> index = buildStepIndex(m_stepBase, archive, platform, others, m_stepVersion, &current);
    if (!index) return nullptr;
    // Names read at another version than the rows, or inside a transaction,
    // serve this key only.
    if (!current) return index->filter(text);
    m_stepIndex = std::move(index);
  }
  return m_stepIndex->filter(text);
}

}  // namespace kv
