#pragma once
// StepSearchIndex: the rows of the game list under every filter but the
// search, with the names the search condition looks at (the game's name and
// each of its files' names), so that step search narrows the list in memory
// on every key instead of querying the catalogue again. Built and used by
// GameListController (made on the thread pool, searched on the main
// thread); a long list is made and searched on several threads at once.
#include <QByteArray>
#include <QString>
#include <vector>

#include "core/database.h"

namespace kv {

class StepSearchIndex final {
 public:
  // base: the list's rows (the archive or file view's columns) in their
  // order. names: in the archive view one row per file under the filters,
  // (game id, file name[, platform]); in the file view one row per game,
  // (game id, game name). Rows of names whose game is not in base (with the
  // same platform, when names give it) are ignored.
  // threads: the most threads a long list is indexed and searched on (0:
  // one per core, up to eight; 1: the calling thread alone).
  StepSearchIndex(ResultTablePtr base, bool archiveView, ResultTablePtr names, unsigned threads = 0);

  const ResultTablePtr& base() const { return m_base; }
  // The rows of base for which the search condition of text holds, in
  // base's order (all of them for a blank text). A text typed on from the
  // previous one is tested only on the rows the previous one kept.
  ResultTablePtr filter(const QString& text) const;

  // True when every row that text keeps was kept by previous, so only
  // those rows need testing: both a single alternative without exclusions,
  // previous's pattern a beginning of text's.
  static bool Narrows(const QString& previous, const QString& text);

 private:
  void lowerNames() const;

  ResultTablePtr m_base;
  ResultTablePtr m_names;
  bool m_archive = true;
  unsigned m_threads = 1;
  // Archive view: the files of base row r are m_files[m_fileStart[r] ..
  // m_fileStart[r + 1]), rows of m_names. File view: m_gameRow[r] is the row
  // of m_names holding the game's name, -1 without one.
  std::vector<int> m_fileStart;
  std::vector<int> m_files;
  std::vector<int> m_gameRow;
  // The names as the matcher reads them: column 0 of base, column 1 of names.
  std::vector<QByteArrayView> m_baseNames;
  std::vector<QByteArrayView> m_otherNames;
  // The last search and the rows it kept.
  mutable QString m_lastText;
  mutable std::vector<int> m_lastRows;
  mutable bool m_hasLast = false;
  // Lower-cased names with other than ASCII letters, made at the first
  // search that needs them: by base row (column 0) and by names row.
  mutable bool m_lowered = false;
  mutable std::vector<QByteArray> m_baseLower;
  mutable std::vector<QByteArray> m_namesLower;
};

}  // namespace kv
