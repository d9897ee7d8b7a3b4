// ResultTable: the cells and texts of a result in memory (large ones in
// mappings kept for the next result), and reading them back.
#include "core/database.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace kv {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// The mappings of large results that were freed, kept for the next ones: a
// list read again (every refill of the game list) then writes into pages it
// has already, instead of the kernel finding and clearing fresh ones while
// the readers wait, and the old list goes without unmapping. Holds at most
// about one large list, which the kernel may reclaim; any thread.
class MappingPool final {
 public:
  static MappingPool& instance() {
    static auto* pool = new MappingPool;  // never destroyed: results may outlive statics
    return *pool;
  }
  // A kept mapping of at least `bytes`, the one with the most pages in
  // place (a buffer that starts a mapping grows on); null when none is
  // large enough.
  std::pair<char*, size_t> take(size_t bytes) {
    std::lock_guard lock(m_mutex);
    size_t best = m_kept.size();
    for (size_t i = 0; i < m_kept.size(); ++i)
      if (m_kept[i].capacity >= bytes && (best == m_kept.size() || m_kept[i].resident > m_kept[best].resident)) best = i;
    if (best == m_kept.size()) return {nullptr, 0};
    const Kept k = m_kept[best];
    m_kept.erase(m_kept.begin() + static_cast<std::ptrdiff_t>(best));
    m_resident -= k.resident;
    return {k.data, k.capacity};
  }
  // Keeps a mapping whose first `used` bytes were written, or unmaps it
  // when the pool is full. Pages beyond those bytes (left by an earlier
  // user) are given back either way.
  void give(char* data, size_t capacity, size_t used) {
    const size_t resident = std::min(capacity, (used + kHugePage - 1) & ~(kHugePage - 1));
    if (fits(resident)) {
      // Before another thread can take it. The pages kept are the kernel's
      // to take back when memory runs short: until then the next writer
      // finds them in place, afterwards it gets fresh ones.
      if (resident < capacity) madvise(data + resident, capacity - resident, MADV_DONTNEED);
      madvise(data, resident, MADV_FREE);
      std::lock_guard lock(m_mutex);
      if (m_kept.size() < kMaxMappings && m_resident + resident <= kMaxResident) {
        m_kept.push_back({data, capacity, resident});
        m_resident += resident;
        return;
      }
    }
    munmap(data, capacity);
  }

 private:
  static constexpr size_t kMaxMappings = 48;
  static constexpr size_t kMaxResident = size_t(160) << 20;
  struct Kept {
    char* data;
    size_t capacity;
    size_t resident;
  };
  bool fits(size_t resident) {
    std::lock_guard lock(m_mutex);
    return m_kept.size() < kMaxMappings && m_resident + resident <= kMaxResident;
  }

  std::mutex m_mutex;
  std::vector<Kept> m_kept;
  size_t m_resident = 0;
};

}  // namespace

ResultTable::Buffer::~Buffer() {
  if (m_mapped)
    MappingPool::instance().give(m_data, m_capacity, m_size);
  else
    std::free(m_data);
}

void ResultTable::Buffer::grow(size_t need) {
  constexpr size_t kMapFrom = size_t(1) << 20;
  size_t cap = std::max({need, m_capacity * 2, size_t(4096)});
  if (cap < kMapFrom) {
    void* p = std::realloc(m_data, cap);
    if (!p) throw std::bad_alloc();
    m_data = static_cast<char*>(p);
    m_capacity = cap;
    return;
  }
  // A mapping starts large: pages never written cost nothing, and a table
  // that stays within it is never moved.
  constexpr size_t kFirstMapping = size_t(32) << 20;
  if (!m_mapped) cap = std::max(cap, kFirstMapping);
  cap = (cap + kHugePage - 1) & ~(kHugePage - 1);
  if (!m_mapped) {
    if (const auto [kept, capacity] = MappingPool::instance().take(cap); kept) {
      if (m_size) std::memcpy(kept, m_data, m_size);
      std::free(m_data);
      m_data = kept;
      m_capacity = capacity;
      m_mapped = true;
      return;
    }
  }
  void* p = m_mapped ? mremap(m_data, m_capacity, cap, MREMAP_MAYMOVE)
                     : mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, cap, MADV_HUGEPAGE);  // a hint: without it the pages are 4 KB
  if (!m_mapped) {
    if (m_size) std::memcpy(p, m_data, m_size);
    std::free(m_data);
  }
  m_data = static_cast<char*>(p);
  m_capacity = cap;
  m_mapped = true;
}

void ResultTable::Buffer::shrink_to_fit() {
  // Pages of a mapping that were never written take no memory.
  if (m_mapped || m_size == m_capacity) return;
  if (m_size == 0) {
    std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    return;
  }
  if (void* p = std::realloc(m_data, m_size)) {
    m_data = static_cast<char*>(p);
    m_capacity = m_size;
  }
}

int ResultTable::columnIndex(const QString& name) const {
  for (int i = 0; i < m_columns.size(); ++i)
    if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void ResultTable::adopt(std::unique_ptr<Block> block) {
  block->cells.shrink_to_fit();
  block->text.shrink_to_fit();  // may move the text: the pointers are made after it
  const char* base = block->text.data();
  const size_t n = block->cellCount();
  for (size_t i = 0; i < n; ++i) {
    Cell& c = *block->cell(i);
    if (c.kind == Kind::Text || c.kind == Kind::Blob) c.bytes = base ? base + c.offset : "";
  }
  const size_t cols = m_columns.size();
  m_rowCells.resize(static_cast<size_t>(m_rows));
  for (size_t r = 0; r < m_rowCells.size(); ++r) m_rowCells[r] = block->cell(r * cols);
  m_blocks.push_back(std::move(block));
}

size_t ResultTable::memoryBytes() const {
  size_t bytes = m_rowCells.capacity() * sizeof(const Cell*);
  for (const auto& b : m_blocks) bytes += b->cells.capacity() + b->text.capacity();
  return bytes;
}

const ResultTable::Cell* ResultTable::cell(int row, int col) const {
  if (row < 0 || row >= m_rows || col < 0 || col >= columnCount()) return nullptr;
  return m_rowCells[static_cast<size_t>(row)] + col;
}

QVariant ResultTable::value(int row, int col) const {
  const Cell* c = cell(row, col);
  if (!c) return {};
  switch (c->kind) {
    case Kind::Null: return {};
    case Kind::Integer: return QVariant(static_cast<qlonglong>(c->i));
    case Kind::Real: return QVariant(c->d);
    case Kind::Text: return QVariant(QString::fromUtf8(c->bytes, c->length));
    case Kind::Blob: return QVariant(bytes(*c));
  }
  return {};
}

QString ResultTable::text(int row, int col) const {
  const Cell* c = cell(row, col);
  if (!c) return {};
  switch (c->kind) {
    case Kind::Null: return {};
    case Kind::Integer: return QString::number(c->i);
    case Kind::Real: return QString::number(c->d, 'g', 15);
    case Kind::Text:
    case Kind::Blob: return QString::fromUtf8(c->bytes, c->length);
  }
  return {};
}

qint64 ResultTable::integer(int row, int col) const {
  const Cell* c = cell(row, col);
  if (!c) return 0;
  switch (c->kind) {
    case Kind::Integer: return c->i;
    case Kind::Real: return static_cast<qint64>(c->d);
    case Kind::Text: return text(row, col).trimmed().toLongLong();
    default: return 0;
  }
}

double ResultTable::real(int row, int col) const {
  const Cell* c = cell(row, col);
  if (!c) return 0;
  switch (c->kind) {
    case Kind::Integer: return static_cast<double>(c->i);
    case Kind::Real: return c->d;
    case Kind::Text: {
      QString s = text(row, col).trimmed();
      s.replace(QLatin1Char(','), QLatin1Char('.'));
      return s.toDouble();
    }
    default: return 0;
  }
}

bool ResultTable::isNull(int row, int col) const {
  const Cell* c = cell(row, col);
  return !c || c->kind == Kind::Null;
}

QByteArrayView ResultTable::utf8(int row, int col) const {
  const Cell* c = cell(row, col);
  if (!c || (c->kind != Kind::Text && c->kind != Kind::Blob)) return {};
  // An empty text is not a null one.
  static const char kEmpty = 0;
  return c->length ? QByteArrayView(c->bytes, c->length) : QByteArrayView(&kEmpty, 0);
}

std::shared_ptr<const ResultTable> ResultTable::rows(const std::vector<int>& order) const {
  auto t = std::make_shared<ResultTable>();
  t->m_columns = m_columns;
  t->m_blocks = m_blocks;
  t->m_rowCells.reserve(order.size());
  for (int r : order)
    if (r >= 0 && r < m_rows) t->m_rowCells.push_back(m_rowCells[static_cast<size_t>(r)]);
  t->m_rows = static_cast<int>(t->m_rowCells.size());
  return t;
}

std::shared_ptr<const ResultTable> ResultTable::concat(const std::vector<std::shared_ptr<const ResultTable>>& parts) {
  auto t = std::make_shared<ResultTable>();
  size_t rows = 0;
  for (const auto& p : parts) {
    if (!p) continue;
    if (t->m_columns.isEmpty()) t->m_columns = p->m_columns;
    rows += p->m_rowCells.size();
  }
  t->m_rowCells.reserve(rows);
  for (const auto& p : parts) {
    if (!p || p->columnCount() != t->columnCount()) continue;
    t->m_blocks.insert(t->m_blocks.end(), p->m_blocks.begin(), p->m_blocks.end());
    t->m_rowCells.insert(t->m_rowCells.end(), p->m_rowCells.begin(), p->m_rowCells.end());
  }
  t->m_rows = static_cast<int>(t->m_rowCells.size());
  return t;
}

}  // namespace kv
