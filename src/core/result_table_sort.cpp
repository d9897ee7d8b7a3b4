// ResultTable: row orders by one text column or by several keys, sorted
// stably on several threads for a large table.
#include "core/database.h"

#include "core/parallel_chunks.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace kv {

namespace {

// An array of n trivially copyable elements left uninitialised: whoever
// fills it writes every element, so its fresh pages are first touched by the
// threads that fill them (at once) instead of by a zeroing pass here.
template <typename T>
std::unique_ptr<T[]> UninitialisedArray(size_t n) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);
  return std::unique_ptr<T[]>(new T[n]);
}

// How many elements of a go into the first `diagonal` elements of the
// stable merge of a and b (a's element first on a tie): the split that lets
// one merge be cut into independent pieces.
template <typename T, typename Less>
size_t MergeSplit(const T* a, size_t na, const T* b, size_t nb, size_t diagonal, const Less& less) {
  size_t lo = diagonal > nb ? diagonal - nb : 0;
  size_t hi = std::min(diagonal, na);
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (!less(b[diagonal - 1 - mid], a[mid]))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Sorts v[0, n) stably on up to `threads` threads: runs in order, each
// sorted stably; merging two neighbours takes the left one's element on a
// tie, so equal elements keep their order throughout. Every round of merges
// is cut into pieces of about equal size, so the last merges (two runs,
// then one) keep every thread busy too. The result ends in v or in spare
// (which needs room for n elements when there are two runs or more); the
// one that holds it is returned.
template <typename T, typename Less>
T* ParallelStableSort(T* v, T* spare, size_t n, unsigned threads, const Less& less) {
  const size_t run = std::max<size_t>((n + threads - 1) / std::max(threads, 1u), 1);
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t begin = 0; begin < n; begin += run) runs.emplace_back(begin, std::min(n, begin + run));
  ForEachChunk(static_cast<qsizetype>(runs.size()), 1, threads, [&](qsizetype i, qsizetype) {
    std::stable_sort(v + runs[static_cast<size_t>(i)].first, v + runs[static_cast<size_t>(i)].second, less);
    return true;
  });
  struct Piece {
    size_t a0, a1, b0, b1, out;
  };
  while (runs.size() > 1) {
    std::vector<std::pair<size_t, size_t>> merged;
    std::vector<Piece> pieces;
    for (size_t i = 0; i < runs.size(); i += 2) {
      const auto [a0, a1] = runs[i];
      if (i + 1 == runs.size()) {
        merged.emplace_back(a0, a1);
        pieces.push_back({a0, a1, a1, a1, a0});
        continue;
      }
      const auto [b0, b1] = runs[i + 1];
      merged.emplace_back(a0, b1);
      // This merge's share of the threads, each cutting off its piece.
      const size_t total = b1 - a0;
      const size_t parts = std::max<size_t>(1, (static_cast<size_t>(threads) * total + n - 1) / std::max<size_t>(n, 1));
      size_t prevA = 0;
      size_t prevDiagonal = 0;
      for (size_t p = 1; p <= parts; ++p) {
        const size_t diagonal = p == parts ? total : total * p / parts;
        const size_t inA = p == parts ? a1 - a0 : MergeSplit(v + a0, a1 - a0, v + b0, b1 - b0, diagonal, less);
        pieces.push_back({a0 + prevA, a0 + inA, b0 + (prevDiagonal - prevA), b0 + (diagonal - inA), a0 + prevDiagonal});
        prevA = inA;
        prevDiagonal = diagonal;
      }
    }
    ForEachChunk(static_cast<qsizetype>(pieces.size()), 1, threads, [&](qsizetype i, qsizetype) {
      const Piece& p = pieces[static_cast<size_t>(i)];
      std::merge(v + p.a0, v + p.a1, v + p.b0, v + p.b1, spare + p.out, less);
      return true;
    });
    std::swap(v, spare);
    runs.swap(merged);
  }
  return v;
}

unsigned SortThreads(size_t rows) {
  return rows >= 32768 ? std::clamp(std::thread::hardware_concurrency(), 1u, 8u) : 1u;
}

}  // namespace

std::uint8_t ResultTable::storageRank(Kind k) {
  switch (k) {
    case Kind::Null: return 0;
    case Kind::Integer:
    case Kind::Real: return 1;
    case Kind::Text: return 2;
    case Kind::Blob: return 3;
  }
  return 0;
}

std::vector<int> ResultTable::orderByText(int col, bool descending) const {
  std::vector<int> order(static_cast<size_t>(m_rows));
  for (int i = 0; i < m_rows; ++i) order[static_cast<size_t>(i)] = i;
  if (col < 0 || col >= columnCount()) return order;
  // Each row's key as (storage class, first 24 bytes of the text)
  // compares in registers; names share long beginnings ("Super Mario
  // Bros. 3 (U)"), and the texts themselves are read only on a tie.
  struct Key {
    quint64 hi;
    quint64 mid;
    quint64 lo;
    std::int32_t row;
    std::uint8_t rank;
  };
  const auto bigEndian = [](const unsigned char* p, std::uint32_t from, std::uint32_t length) {
    quint64 v = 0;
    for (std::uint32_t i = from; i < from + 8; ++i) v = (v << 8) | (i < length ? p[i] : 0u);
    return v;
  };
  const size_t n = static_cast<size_t>(m_rows);
  const std::unique_ptr<Key[]> keys = UninitialisedArray<Key>(n);
  // Large tables are keyed, sorted in runs and merged on several threads.
  const unsigned threads = SortThreads(n);
  const qsizetype run = static_cast<qsizetype>((n + threads - 1) / threads);
  ForEachChunk(static_cast<qsizetype>(n), std::max<qsizetype>(run, 1), threads, [&](qsizetype begin, qsizetype end) {
    for (qsizetype r = begin; r < end; ++r) {
      const Cell& c = *cell(static_cast<int>(r), col);
      Key k{0, 0, 0, static_cast<std::int32_t>(r), storageRank(c.kind)};
      if (k.rank >= 2) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.bytes);
        k.hi = bigEndian(p, 0, c.length);
        k.mid = bigEndian(p, 8, c.length);
        k.lo = bigEndian(p, 16, c.length);
      }
      keys[static_cast<size_t>(r)] = k;
    }
    return true;
  });
  const auto ascending = [&](const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.rank == 0) return false;
    if (a.rank == 1) {
      const Cell& x = *cell(a.row, col);
      const Cell& y = *cell(b.row, col);
      if (x.kind == Kind::Integer && y.kind == Kind::Integer) return x.i < y.i;
      const double dx = x.kind == Kind::Integer ? static_cast<double>(x.i) : x.d;
      const double dy = y.kind == Kind::Integer ? static_cast<double>(y.i) : y.d;
      return dx < dy;
    }
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.mid != b.mid) return a.mid < b.mid;
    if (a.lo != b.lo) return a.lo < b.lo;
    const Cell& x = *cell(a.row, col);
    const Cell& y = *cell(b.row, col);
    // Equal keys: the bytes both texts have of the first 24 are equal.
    const std::uint32_t common = std::min(x.length, y.length);
    const std::uint32_t known = std::min<std::uint32_t>(common, 24);
    const int m = std::memcmp(x.bytes + known, y.bytes + known, common - known);
    return m != 0 ? m < 0 : x.length < y.length;
  };
  const auto less = [&](const Key& a, const Key& b) { return descending ? ascending(b, a) : ascending(a, b); };
  const std::unique_ptr<Key[]> spare = UninitialisedArray<Key>(threads > 1 ? n : 0);
  const Key* sorted = ParallelStableSort(keys.get(), spare.get(), n, threads, less);
  for (size_t i = 0; i < n; ++i) order[i] = sorted[i].row;
  return order;
}

int ResultTable::compareCells(const Cell& x, const Cell& y) {
  const int rx = storageRank(x.kind), ry = storageRank(y.kind);
  if (rx != ry) return rx < ry ? -1 : 1;
  if (rx == 0) return 0;
  if (rx == 1) {
    if (x.kind == Kind::Integer && y.kind == Kind::Integer) return x.i < y.i ? -1 : (y.i < x.i ? 1 : 0);
    const double dx = x.kind == Kind::Integer ? static_cast<double>(x.i) : x.d;
    const double dy = y.kind == Kind::Integer ? static_cast<double>(y.i) : y.d;
    return dx < dy ? -1 : (dy < dx ? 1 : 0);
  }
  const int m = std::memcmp(x.bytes, y.bytes, std::min(x.length, y.length));
  if (m != 0) return m < 0 ? -1 : 1;
  return x.length < y.length ? -1 : (y.length < x.length ? 1 : 0);
}

std::vector<int> ResultTable::orderBy(const std::vector<SortKey>& keys) const {
  std::vector<int> order(static_cast<size_t>(m_rows));
  for (int i = 0; i < m_rows; ++i) order[static_cast<size_t>(i)] = i;
  std::vector<SortKey> valid;
  for (const SortKey& k : keys)
    if (k.col >= 0 && k.col < columnCount()) valid.push_back(k);
  if (valid.empty()) return order;
  const auto less = [&](int a, int b) {
    const Cell* ra = m_rowCells[static_cast<size_t>(a)];
    const Cell* rb = m_rowCells[static_cast<size_t>(b)];
    for (const SortKey& k : valid) {
      const int c = compareCells(ra[k.col], rb[k.col]);
      if (c != 0) return k.descending ? c > 0 : c < 0;
    }
    return false;
  };
  const unsigned threads = SortThreads(order.size());
  std::vector<int> spare(threads > 1 ? order.size() : 0);
  if (ParallelStableSort(order.data(), spare.data(), order.size(), threads, less) != order.data()) order.swap(spare);
  return order;
}

std::shared_ptr<const ResultTable> ResultTable::rows(const std::vector<int>& order, int columns) const {
  auto t = std::const_pointer_cast<ResultTable>(rows(order));
  if (columns >= 0 && columns < t->m_columns.size()) t->m_columns = t->m_columns.mid(0, columns);
  return t;
}

ResultTablePtr SortedBy(const ResultTablePtr& table, const std::vector<ResultTable::SortKey>& keys, int columns) {
  if (!table) return table;
  return table->rows(table->orderBy(keys), columns);
}

namespace {
bool InOrder(const std::vector<int>& order) {
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] != static_cast<int>(i)) return false;
  return true;
}
}  // namespace

void ResultTable::keepTextOrder(int col, bool descending) {
  const std::vector<int> order = orderByText(col, descending);
  m_textOrder = TextOrder{col, descending, InOrder(order) ? nullptr : rows(order)};
}

ResultTablePtr SortedByText(const ResultTablePtr& table, int col, bool descending) {
  if (!table) return table;
  if (const auto& kept = table->m_textOrder; kept && kept->col == col && kept->descending == descending)
    return kept->sorted ? kept->sorted : table;
  const std::vector<int> order = table->orderByText(col, descending);
  // One platform comes in name order through its index already.
  return InOrder(order) ? table : table->rows(order);
}

}  // namespace kv
