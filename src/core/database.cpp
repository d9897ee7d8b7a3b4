// Database: the connection, its statements and result tables, its
// transactions shared between threads, and its attached files and readers.
#include "core/database.h"

#include "core/feedback.h"
#include "core/prepared_statement.h"
#include "core/run_on_main.h"

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace kv {
namespace {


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

DatabaseError DatabaseError::Of(sqlite3* db) {
  return DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_errcode(db) & 0xff);
}

Database::Database(const QString& fileName) : Database(fileName, Mode::ReadWrite) {}

Database::Database(const QString& fileName, Mode mode) : m_fileName(fileName) {
  // A reader is used by one thread at a time, under the lock of the
  // connection that owns it.
  const int flags = mode == Mode::Reader ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX
                                         : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  const int rc = sqlite3_open_v2(fileName.toUtf8().constData(), &m_db, flags, nullptr);
  if (rc != SQLITE_OK) {
    DatabaseError error = m_db ? DatabaseError::Of(m_db) : DatabaseError(QStringLiteral("out of memory"), SQLITE_NOMEM);
    sqlite3_close(m_db);
    m_db = nullptr;
    throw error;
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
    if (const int rc = sqlite3_exec(m_db, text.constData(), nullptr, nullptr, &err); rc != SQLITE_OK) {
      const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(m_db));
      sqlite3_free(err);
      throw DatabaseError(msg, rc & 0xff);
    }
    return;
  }
  Stmt s;
  if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &s.st, nullptr) != SQLITE_OK)
    throw DatabaseError::Of(m_db);
  detail::BindParams(m_db, s.st, params);
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throw DatabaseError::Of(m_db);
}

ResultTablePtr Database::query(const QString& sql, const SqlParams& params) {
  std::lock_guard lock(m_mutex);
  const QByteArray text = sql.toUtf8();
  Stmt s;
  if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &s.st, nullptr) != SQLITE_OK)
    throw DatabaseError::Of(m_db);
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
  if (rc != SQLITE_DONE) throw DatabaseError::Of(m_db);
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

}  // namespace kv
