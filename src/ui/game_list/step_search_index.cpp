#include "ui/game_list/step_search_index.h"

#include <QHash>

#include "core/filter_sql.h"

namespace kv {

namespace {
// Positions in the list's result: the row's name (the game's in the archive
// view, the file's in the file view) and the game id.
constexpr int kNameColumn = 0;
constexpr int kIdColumn = 3;
}  // namespace

StepSearchIndex::StepSearchIndex(ResultTablePtr base, bool archiveView, ResultTablePtr names)
    : m_base(base ? std::move(base) : std::make_shared<ResultTable>()),
      m_names(names ? std::move(names) : std::make_shared<ResultTable>()),
      m_archive(archiveView) {
  const int rows = m_base->rowCount();
  const int nameRows = m_names->rowCount();
  m_baseNames.resize(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) m_baseNames[static_cast<size_t>(r)] = m_base->utf8(r, kNameColumn);
  m_otherNames.resize(static_cast<size_t>(nameRows));
  for (int i = 0; i < nameRows; ++i) m_otherNames[static_cast<size_t>(i)] = m_names->utf8(i, 1);
  if (m_archive) {
    QHash<qint64, int> rowOf;
    rowOf.reserve(rows);
    for (int r = 0; r < rows; ++r) rowOf.insert(m_base->integer(r, kIdColumn), r);
    // Two passes: count the files of each row, then place them.
    std::vector<int> owner(static_cast<size_t>(nameRows), -1);
    m_fileStart.assign(static_cast<size_t>(rows) + 1, 0);
    for (int i = 0; i < nameRows; ++i) {
      const auto it = rowOf.constFind(m_names->integer(i, 0));
      if (it == rowOf.constEnd()) continue;
      owner[static_cast<size_t>(i)] = *it;
      ++m_fileStart[static_cast<size_t>(*it) + 1];
    }
    for (int r = 0; r < rows; ++r) m_fileStart[static_cast<size_t>(r) + 1] += m_fileStart[static_cast<size_t>(r)];
    m_files.resize(static_cast<size_t>(m_fileStart.back()));
    std::vector<int> next(m_fileStart.begin(), m_fileStart.end() - 1);
    for (int i = 0; i < nameRows; ++i)
      if (const int r = owner[static_cast<size_t>(i)]; r >= 0) m_files[static_cast<size_t>(next[static_cast<size_t>(r)]++)] = i;
  } else {
    QHash<qint64, int> gameOf;
    gameOf.reserve(nameRows);
    for (int i = 0; i < nameRows; ++i) gameOf.insert(m_names->integer(i, 0), i);
    m_gameRow.resize(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) m_gameRow[static_cast<size_t>(r)] = gameOf.value(m_base->integer(r, kIdColumn), -1);
  }
}

void StepSearchIndex::lowerNames() const {
  if (m_lowered) return;
  m_baseLower.resize(static_cast<size_t>(m_base->rowCount()));
  for (int r = 0; r < m_base->rowCount(); ++r)
    m_baseLower[static_cast<size_t>(r)] = SearchMatcher::LowerName(m_base->utf8(r, kNameColumn));
  m_namesLower.resize(static_cast<size_t>(m_names->rowCount()));
  for (int i = 0; i < m_names->rowCount(); ++i)
    m_namesLower[static_cast<size_t>(i)] = SearchMatcher::LowerName(m_names->utf8(i, 1));
  m_lowered = true;
}

bool StepSearchIndex::Narrows(const QString& previous, const QString& text) {
  const QVector<SearchAlternative> a = ParseSearch(previous);
  const QVector<SearchAlternative> b = ParseSearch(text);
  if (a.size() != 1 || b.size() != 1 || !a[0].exclusions.isEmpty() || !b[0].exclusions.isEmpty()) return false;
  // Both patterns are "%...%": whatever matches "%ab%c%" matches "%ab%".
  QString p = a[0].inclusion;
  const QString q = b[0].inclusion;
  while (p.endsWith(QLatin1Char('%'))) p.chop(1);
  // A pattern with other than ASCII letters reads the lower-cased names, an
  // ASCII one the names as stored: only the same kind narrows.
  const auto ascii = [](const QString& s) {
    for (const QChar c : s)
      if (c.unicode() >= 0x80) return false;
    return true;
  };
  if (ascii(p) != ascii(q)) return false;
  return !p.isEmpty() && p.startsWith(QLatin1Char('%')) && q.startsWith(p) && q.endsWith(QLatin1Char('%'));
}

ResultTablePtr StepSearchIndex::filter(const QString& text) const {
  const SearchMatcher matcher(text);
  if (matcher.isEmpty()) {
    m_hasLast = false;
    return m_base;
  }
  const bool lower = matcher.needsLower();
  if (lower) lowerNames();
  const auto baseName = [&](int r) {
    return SearchMatcher::Name{m_baseNames[static_cast<size_t>(r)],
                               lower ? QByteArrayView(m_baseLower[static_cast<size_t>(r)]) : QByteArrayView()};
  };
  const auto otherName = [&](int i) {
    if (i < 0) return SearchMatcher::Name{};
    return SearchMatcher::Name{m_otherNames[static_cast<size_t>(i)],
                               lower ? QByteArrayView(m_namesLower[static_cast<size_t>(i)]) : QByteArrayView()};
  };
  std::vector<SearchMatcher::Name> files;
  const auto keeps = [&](int r) {
    if (!m_archive) return matcher.matches(otherName(m_gameRow[static_cast<size_t>(r)]), baseName(r));
    // A game is listed when one of its files meets the condition.
    files.clear();
    for (int k = m_fileStart[static_cast<size_t>(r)]; k < m_fileStart[static_cast<size_t>(r) + 1]; ++k)
      files.push_back(otherName(m_files[static_cast<size_t>(k)]));
    return matcher.matchesAny(baseName(r), files.data(), static_cast<int>(files.size()));
  };
  std::vector<int> keep;
  if (m_hasLast && Narrows(m_lastText, text)) {
    keep.reserve(m_lastRows.size());
    for (int r : m_lastRows)
      if (keeps(r)) keep.push_back(r);
  } else {
    const int rows = m_base->rowCount();
    keep.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
      if (keeps(r)) keep.push_back(r);
  }
  ResultTablePtr out = m_base->rows(keep);
  m_lastText = text;
  m_lastRows = std::move(keep);
  m_hasLast = true;
  return out;
}

}  // namespace kv
