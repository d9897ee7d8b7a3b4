#include "ui/game_list/step_search_index.h"

#include <QHash>

#include <algorithm>
#include <thread>

#include "core/filter_sql.h"
#include "core/parallel_chunks.h"

namespace kv {

namespace {
// Positions in the list's result: the row's name (the game's in the archive
// view, the file's in the file view) and the game id.
constexpr int kNameColumn = 0;
constexpr int kPlatformColumn = 1;
constexpr int kIdColumn = 3;
}  // namespace

namespace {

// Lists this long are indexed and searched on several threads.
constexpr qsizetype kParallelFrom = 16384;

unsigned ThreadsFor(qsizetype n, unsigned most) {
  return n >= kParallelFrom ? std::max(most, 1u) : 1u;
}

// Parts of [0, n) as ForEachPart hands them out: about four per thread.
qsizetype PartSize(qsizetype n, unsigned threads) {
  return threads > 1 ? std::max<qsizetype>(1024, n / (qsizetype(threads) * 4)) : std::max<qsizetype>(n, 1);
}

// ForEachChunk over [0, n) in parts of PartSize.
template <class Work>
void ForEachPart(qsizetype n, unsigned threads, Work work) {
  if (n <= 0) return;
  ForEachChunk(n, PartSize(n, threads), threads, [&](qsizetype begin, qsizetype end) {
    work(begin, end);
    return true;
  });
}

// Game ids to positions: a plain array when the ids lie close together (as
// the catalogue's keys do), else a hash. The last position given an id
// holds.
class IdMap final {
 public:
  IdMap(const ResultTable& t, int col) {
    const int n = t.rowCount();
    if (n == 0) return;
    qint64 lo = t.integer(0, col), hi = lo;
    for (int r = 1; r < n; ++r) {
      const qint64 id = t.integer(r, col);
      lo = std::min(lo, id);
      hi = std::max(hi, id);
    }
    if (hi - lo < qint64(n) * 4 + 1024) {
      m_first = lo;
      m_rows.assign(static_cast<size_t>(hi - lo + 1), -1);
      for (int r = 0; r < n; ++r) m_rows[static_cast<size_t>(t.integer(r, col) - lo)] = r;
      m_dense = true;
      return;
    }
    m_hash.reserve(n);
    for (int r = 0; r < n; ++r) m_hash.insert(t.integer(r, col), r);
  }
  int value(qint64 id) const {
    if (!m_dense) return m_hash.value(id, -1);
    if (id < m_first || id - m_first >= static_cast<qint64>(m_rows.size())) return -1;
    return m_rows[static_cast<size_t>(id - m_first)];
  }

 private:
  bool m_dense = false;
  qint64 m_first = 0;
  std::vector<int> m_rows;
  QHash<qint64, int> m_hash;
};

}  // namespace

StepSearchIndex::StepSearchIndex(ResultTablePtr base, bool archiveView, ResultTablePtr names, unsigned threads)
    : m_base(base ? std::move(base) : std::make_shared<ResultTable>()),
      m_names(names ? std::move(names) : std::make_shared<ResultTable>()),
      m_archive(archiveView),
      m_threads(threads ? threads : std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) {
  const int rows = m_base->rowCount();
  const int nameRows = m_names->rowCount();
  m_baseNames.resize(static_cast<size_t>(rows));
  m_otherNames.resize(static_cast<size_t>(nameRows));
  ForEachPart(rows, ThreadsFor(rows, m_threads), [&](qsizetype begin, qsizetype end) {
    for (qsizetype r = begin; r < end; ++r) m_baseNames[static_cast<size_t>(r)] = m_base->utf8(int(r), kNameColumn);
  });
  ForEachPart(nameRows, ThreadsFor(nameRows, m_threads), [&](qsizetype begin, qsizetype end) {
    for (qsizetype i = begin; i < end; ++i) m_otherNames[static_cast<size_t>(i)] = m_names->utf8(int(i), 1);
  });
  if (m_archive) {
    const IdMap rowOf(*m_base, kIdColumn);
    const bool platformChecked = m_names->columnCount() > 2;
    // The row each file belongs to (-1: none), then two passes: count the
    // files of each row, then place them in the order they were read.
    std::vector<int> owner(static_cast<size_t>(nameRows));
    ForEachPart(nameRows, ThreadsFor(nameRows, m_threads), [&](qsizetype begin, qsizetype end) {
      for (qsizetype i = begin; i < end; ++i) {
        int r = rowOf.value(m_names->integer(int(i), 0));
        // A file belongs to its game on the same platform only.
        if (r >= 0 && platformChecked &&
            (m_names->isNull(int(i), 2) || m_base->isNull(r, kPlatformColumn) ||
             m_names->integer(int(i), 2) != m_base->integer(r, kPlatformColumn)))
          r = -1;
        owner[static_cast<size_t>(i)] = r;
      }
    });
    m_fileStart.assign(static_cast<size_t>(rows) + 1, 0);
    for (int i = 0; i < nameRows; ++i)
      if (const int r = owner[static_cast<size_t>(i)]; r >= 0) ++m_fileStart[static_cast<size_t>(r) + 1];
    for (int r = 0; r < rows; ++r) m_fileStart[static_cast<size_t>(r) + 1] += m_fileStart[static_cast<size_t>(r)];
    m_files.resize(static_cast<size_t>(m_fileStart.back()));
    std::vector<int> next(m_fileStart.begin(), m_fileStart.end() - 1);
    for (int i = 0; i < nameRows; ++i)
      if (const int r = owner[static_cast<size_t>(i)]; r >= 0) m_files[static_cast<size_t>(next[static_cast<size_t>(r)]++)] = i;
  } else {
    const IdMap gameOf(*m_names, 0);
    m_gameRow.resize(static_cast<size_t>(rows));
    ForEachPart(rows, ThreadsFor(rows, m_threads), [&](qsizetype begin, qsizetype end) {
      for (qsizetype r = begin; r < end; ++r)
        m_gameRow[static_cast<size_t>(r)] = gameOf.value(m_base->integer(int(r), kIdColumn));
    });
  }
}

void StepSearchIndex::lowerNames() const {
  if (m_lowered) return;
  const int rows = m_base->rowCount();
  const int nameRows = m_names->rowCount();
  m_baseLower.resize(static_cast<size_t>(rows));
  m_namesLower.resize(static_cast<size_t>(nameRows));
  ForEachPart(rows, ThreadsFor(rows, m_threads), [&](qsizetype begin, qsizetype end) {
    for (qsizetype r = begin; r < end; ++r)
      m_baseLower[static_cast<size_t>(r)] = SearchMatcher::LowerName(m_baseNames[static_cast<size_t>(r)]);
  });
  ForEachPart(nameRows, ThreadsFor(nameRows, m_threads), [&](qsizetype begin, qsizetype end) {
    for (qsizetype i = begin; i < end; ++i)
      m_namesLower[static_cast<size_t>(i)] = SearchMatcher::LowerName(m_otherNames[static_cast<size_t>(i)]);
  });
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
  // files: the caller's room for one row's file names.
  const auto keeps = [&](int r, std::vector<SearchMatcher::Name>& files) {
    if (!m_archive) return matcher.matches(otherName(m_gameRow[static_cast<size_t>(r)]), baseName(r));
    // A game is listed when one of its files meets the condition.
    files.clear();
    for (int k = m_fileStart[static_cast<size_t>(r)]; k < m_fileStart[static_cast<size_t>(r) + 1]; ++k)
      files.push_back(otherName(m_files[static_cast<size_t>(k)]));
    return matcher.matchesAny(baseName(r), files.data(), static_cast<int>(files.size()));
  };
  // The rows to test: those the previous text kept, or all.
  const bool narrow = m_hasLast && Narrows(m_lastText, text);
  const qsizetype count = narrow ? static_cast<qsizetype>(m_lastRows.size()) : m_base->rowCount();
  const auto rowAt = [&](qsizetype i) { return narrow ? m_lastRows[static_cast<size_t>(i)] : static_cast<int>(i); };
  // Each part keeps its rows in order; the parts follow one another.
  const unsigned threads = ThreadsFor(count, m_threads);
  const qsizetype chunk = PartSize(count, threads);
  std::vector<std::vector<int>> parts(static_cast<size_t>((count + chunk - 1) / chunk));
  ForEachPart(count, threads, [&](qsizetype begin, qsizetype end) {
    std::vector<SearchMatcher::Name> files;
    std::vector<int>& part = parts[static_cast<size_t>(begin / chunk)];
    part.reserve(static_cast<size_t>(end - begin));
    for (qsizetype i = begin; i < end; ++i)
      if (const int r = rowAt(i); keeps(r, files)) part.push_back(r);
  });
  std::vector<int> keep;
  if (parts.size() == 1) {
    keep = std::move(parts.front());
  } else {
    size_t kept = 0;
    for (const auto& part : parts) kept += part.size();
    keep.reserve(kept);
    for (const auto& part : parts) keep.insert(keep.end(), part.begin(), part.end());
  }
  ResultTablePtr out = m_base->rows(keep);
  m_lastText = text;
  m_lastRows = std::move(keep);
  m_hasLast = true;
  return out;
}

}  // namespace kv
