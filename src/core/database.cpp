#include "core/database.h"

#include "core/feedback.h"
#include "core/parallel_chunks.h"
#include "core/prepared_statement.h"
#include "core/run_on_main.h"

#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

namespace kv {
namespace {

QString errorText(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

void caseFold(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool upper) {
  if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int n = sqlite3_value_bytes(argv[0]);
  // Plain ASCII needs no conversion through QString.
  bool ascii = true;
  for (int i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
  // A short one (a file name in a list query's condition) is folded on the
  // stack: no allocation for each row.
  constexpr int kShort = 256;
  if (ascii && n <= kShort) {
    char folded[kShort];
    for (int i = 0; i < n; ++i) {
      const char c = bytes[i];
      folded[i] = upper ? (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c)
                        : (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
    sqlite3_result_text(ctx, folded, n, SQLITE_TRANSIENT);
    return;
  }
  QByteArray out;
  if (ascii) {
    out = QByteArray(bytes, n);
    out = upper ? out.toUpper() : out.toLower();
  } else {
    const QString s = QString::fromUtf8(bytes, n);
    out = (upper ? s.toUpper() : s.toLower()).toUtf8();
  }
  sqlite3_result_text(ctx, out.constData(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void lowerFn(sqlite3_context* c, int n, sqlite3_value** v) { caseFold(c, n, v, false); }
void upperFn(sqlite3_context* c, int n, sqlite3_value** v) { caseFold(c, n, v, true); }

struct Stmt {
  sqlite3_stmt* st = nullptr;
  ~Stmt() { sqlite3_finalize(st); }
};

}  // namespace

Database::Database(const QString& fileName) : Database(fileName, Mode::ReadWrite) {}

Database::Database(const QString& fileName, Mode mode) : m_fileName(fileName) {
  // A reader is used by one thread at a time, under the lock of the
  // connection that owns it.
  const int flags = mode == Mode::Reader ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX
                                         : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  const int rc = sqlite3_open_v2(fileName.toUtf8().constData(), &m_db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const QString msg = m_db ? errorText(m_db) : QStringLiteral("out of memory");
    sqlite3_close(m_db);
    m_db = nullptr;
    throw DatabaseError(msg);
  }
  sqlite3_busy_timeout(m_db, 5000);
  registerFunctions();
}

Database::~Database() {
  finishWarmUp();
  if (m_db) {
    std::lock_guard lock(m_mutex);
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_db);
  }
}

void Database::registerFunctions() {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_function_v2(m_db, "lower", 1, flags, nullptr, lowerFn, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(m_db, "upper", 1, flags, nullptr, upperFn, nullptr, nullptr, nullptr);
}

void Database::exec(const QString& sql, const SqlParams& params) {
  std::lock_guard lock(m_mutex);
  // A write of another thread into an open batch is recorded once it ran, to
  // be run again should the batch roll back.
  const bool foreign = foreignBatchOpen();
  execNow(sql, params);
  if (foreign && !sqlite3_get_autocommit(m_db)) m_foreignWrites.emplace_back(sql, params);
}

void Database::execNow(const QString& sql, const SqlParams& params) {
  const QByteArray text = sql.toUtf8();
  if (params.isEmpty()) {
    char* err = nullptr;
    if (sqlite3_exec(m_db, text.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
      const QString msg = err ? QString::fromUtf8(err) : errorText(m_db);
      sqlite3_free(err);
      throw DatabaseError(msg);
    }
    return;
  }
  Stmt s;
  if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &s.st, nullptr) != SQLITE_OK)
    throw DatabaseError(errorText(m_db));
  detail::BindParams(m_db, s.st, params);
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throw DatabaseError(errorText(m_db));
}

ResultTablePtr Database::query(const QString& sql, const SqlParams& params) {
  std::lock_guard lock(m_mutex);
  const QByteArray text = sql.toUtf8();
  Stmt s;
  if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &s.st, nullptr) != SQLITE_OK)
    throw DatabaseError(errorText(m_db));
  detail::BindParams(m_db, s.st, params);
  auto table = std::make_shared<ResultTable>();
  auto block = std::make_unique<ResultTable::Block>();
  const int cols = sqlite3_column_count(s.st);
  for (int c = 0; c < cols; ++c) table->m_columns << QString::fromUtf8(sqlite3_column_name(s.st, c));
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    for (int c = 0; c < cols; ++c) {
      // One call per cell that takes the connection's own lock; the value is
      // read while this thread holds the statement (under m_mutex).
      sqlite3_value* v = sqlite3_column_value(s.st, c);
      ResultTable::Cell cell;
      switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
          cell.kind = ResultTable::Kind::Integer;
          cell.i = sqlite3_value_int64(v);
          break;
        case SQLITE_FLOAT:
          cell.kind = ResultTable::Kind::Real;
          cell.d = sqlite3_value_double(v);
          break;
        case SQLITE_NULL:
          break;
        default: {
          // The bytes are asked for before their length, as SQLite wants.
          const bool blob = sqlite3_value_type(v) == SQLITE_BLOB;
          const char* p = blob ? static_cast<const char*>(sqlite3_value_blob(v))
                               : reinterpret_cast<const char*>(sqlite3_value_text(v));
          const int n = sqlite3_value_bytes(v);
          cell.kind = blob ? ResultTable::Kind::Blob : ResultTable::Kind::Text;
          cell.offset = static_cast<std::uint64_t>(block->text.size());
          cell.length = static_cast<std::uint32_t>(n);
          if (n > 0) block->text.append(p, static_cast<size_t>(n));
        }
      }
      block->cells.append(&cell, sizeof cell);
    }
    ++table->m_rows;
  }
  if (rc != SQLITE_DONE) throw DatabaseError(errorText(m_db));
  table->adopt(std::move(block));
  return table;
}

QVariant Database::scalar(const QString& sql, const SqlParams& params, const QVariant& def) {
  const auto t = query(sql, params);
  if (t->rowCount() == 0 || t->columnCount() == 0 || t->isNull(0, 0)) return def;
  return t->value(0, 0);
}

qint64 Database::lastInsertRowId() {
  std::lock_guard lock(m_mutex);
  return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() {
  std::lock_guard lock(m_mutex);
  return sqlite3_changes(m_db);
}

qint64 Database::dataVersion() {
  std::lock_guard lock(m_mutex);
  unsigned int fileVersion = 0;
  sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &fileVersion);
  // Both only grow: the sum changes when either does.
  return static_cast<qint64>(sqlite3_total_changes64(m_db)) + fileVersion;
}

bool Database::inTransaction() {
  std::lock_guard lock(m_mutex);
  return !sqlite3_get_autocommit(m_db);
}

bool Database::foreignBatchOpen() {
  if (m_batchOwner == std::thread::id()) return false;
  if (sqlite3_get_autocommit(m_db)) {
    // The batch's transaction ended without its bracket (a COMMIT run as a
    // statement, or SQLite's own rollback after an error).
    endBatch();
    return false;
  }
  return m_batchOwner != std::this_thread::get_id();
}

void Database::endBatch() {
  m_batchOwner = std::thread::id();
  m_foreignWrites.clear();
  std::lock_guard wake(m_batchEndMutex);
  m_batchEnded.notify_all();
}

void Database::BeginTrans() {
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      if (sqlite3_get_autocommit(m_db)) {
        exec(QStringLiteral("BEGIN TRANSACTION"));
        m_batchOwner = std::this_thread::get_id();
        m_foreignWrites.clear();
        return;
      }
      // Our own batch, a transaction begun as a plain statement, or the main
      // thread, which joins rather than waits.
      if (!foreignBatchOpen() || isMainThread()) return;
    }
    // A worker waits for the other thread's batch to end. The time-out only
    // re-checks: a batch can also end without its bracket.
    std::unique_lock wait(m_batchEndMutex);
    m_batchEnded.wait_for(wait, std::chrono::milliseconds(50));
  }
}

void Database::CommitTrans() {
  std::lock_guard lock(m_mutex);
  if (sqlite3_get_autocommit(m_db)) {
    if (m_batchOwner != std::thread::id()) endBatch();
    return;
  }
  // A thread that joined another's batch does not end it.
  if (foreignBatchOpen()) return;
  exec(QStringLiteral("COMMIT"));
  endBatch();
}

void Database::Rollback() {
  std::lock_guard lock(m_mutex);
  if (foreignBatchOpen()) return;
  auto writes = std::move(m_foreignWrites);
  m_foreignWrites.clear();
  if (!sqlite3_get_autocommit(m_db)) {
    try {
      exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
      m_foreignWrites = std::move(writes);
      throw;
    }
  }
  endBatch();
  replayForeignWrites(std::move(writes));
}

void Database::replayForeignWrites(std::vector<std::pair<QString, SqlParams>> writes) {
  if (writes.empty()) return;
  // One transaction for speed; each write in its own savepoint, so one that
  // no longer fits (its row went with the batch) does not undo the others.
  exec(QStringLiteral("BEGIN TRANSACTION"));
  for (const auto& [sql, params] : writes) {
    try {
      exec(QStringLiteral("SAVEPOINT kv_replay"));
      exec(sql, params);
      exec(QStringLiteral("RELEASE kv_replay"));
    } catch (const DatabaseError& e) {
      AddErr(QStringLiteral("SQL Error: ") + e.message() + QStringLiteral(" (") + sql + QLatin1Char(')'),
             QStringLiteral("error"));
      try {
        exec(QStringLiteral("ROLLBACK TO kv_replay"));
        exec(QStringLiteral("RELEASE kv_replay"));
      } catch (...) {
      }
    }
  }
  exec(QStringLiteral("COMMIT"));
}

void Database::attach(const QString& fileName, const QString& schema) {
  std::lock_guard lock(m_mutex);
  finishWarmUp();
  exec(QStringLiteral("ATTACH DATABASE ? AS ") + schema, {fileName});
  m_warmRead.reset();
  m_attached.append({fileName, schema});
  m_readers.clear();
}

void Database::detach(const QString& schema) {
  std::lock_guard lock(m_mutex);
  finishWarmUp();
  exec(QStringLiteral("DETACH ") + schema);
  m_warmRead.reset();
  m_attached.removeIf([&](const QPair<QString, QString>& a) { return a.second == schema; });
  m_readers.clear();
}

Database& Database::reader(size_t i, qint64 mmapSize) {
  if (!m_readers[i]) {
    std::unique_ptr<Database> r(new Database(m_fileName, Mode::Reader));
    for (const auto& [file, schema] : m_attached) r->attach(file, schema);
    r->exec(QStringLiteral("PRAGMA mmap_size=") + QString::number(mmapSize));
    m_readers[i] = std::move(r);
  }
  return *m_readers[i];
}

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

std::vector<int> ResultTable::orderByText(int col, bool descending) const {
  std::vector<int> order(static_cast<size_t>(m_rows));
  for (int i = 0; i < m_rows; ++i) order[static_cast<size_t>(i)] = i;
  if (col < 0 || col >= columnCount()) return order;
  // SQLite's order of storage classes: null, numbers, texts, blobs.
  const auto rank = [](Kind k) -> std::uint8_t {
    switch (k) {
      case Kind::Null: return 0;
      case Kind::Integer:
      case Kind::Real: return 1;
      case Kind::Text: return 2;
      case Kind::Blob: return 3;
    }
    return 0;
  };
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
      Key k{0, 0, 0, static_cast<std::int32_t>(r), rank(c.kind)};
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
  // SQLite's order of storage classes: null, numbers, texts, blobs.
  const auto rank = [](Kind k) {
    switch (k) {
      case Kind::Null: return 0;
      case Kind::Integer:
      case Kind::Real: return 1;
      case Kind::Text: return 2;
      case Kind::Blob: return 3;
    }
    return 0;
  };
  const int rx = rank(x.kind), ry = rank(y.kind);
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
