#include "core/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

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

void bindAll(sqlite3* db, sqlite3_stmt* st, const SqlParams& params) {
  for (int i = 0; i < params.size(); ++i) {
    const QVariant& v = params[i];
    int rc = SQLITE_OK;
    if (v.isNull() || !v.isValid()) {
      rc = sqlite3_bind_null(st, i + 1);
    } else {
      switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
          rc = sqlite3_bind_int64(st, i + 1, v.toLongLong());
          break;
        case QMetaType::Double:
        case QMetaType::Float:
          rc = sqlite3_bind_double(st, i + 1, v.toDouble());
          break;
        case QMetaType::QByteArray: {
          const QByteArray b = v.toByteArray();
          rc = sqlite3_bind_blob(st, i + 1, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
          break;
        }
        default: {
          const QByteArray b = v.toString().toUtf8();
          rc = sqlite3_bind_text(st, i + 1, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        }
      }
    }
    if (rc != SQLITE_OK) throw DatabaseError(errorText(db));
  }
}

struct Stmt {
  sqlite3_stmt* st = nullptr;
  ~Stmt() { sqlite3_finalize(st); }
};

}  // namespace

Database::Database(const QString& fileName) {
  const int rc = sqlite3_open_v2(fileName.toUtf8().constData(), &m_db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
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
  bindAll(m_db, s.st, params);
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
  bindAll(m_db, s.st, params);
  auto table = std::make_shared<ResultTable>();
  const int cols = sqlite3_column_count(s.st);
  for (int c = 0; c < cols; ++c) table->m_columns << QString::fromUtf8(sqlite3_column_name(s.st, c));
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    for (int c = 0; c < cols; ++c) {
      ResultTable::Cell cell;
      switch (sqlite3_column_type(s.st, c)) {
        case SQLITE_INTEGER:
          cell.kind = ResultTable::Kind::Integer;
          cell.i = sqlite3_column_int64(s.st, c);
          break;
        case SQLITE_FLOAT:
          cell.kind = ResultTable::Kind::Real;
          cell.d = sqlite3_column_double(s.st, c);
          break;
        case SQLITE_NULL:
          break;
        default: {
          const bool blob = sqlite3_column_type(s.st, c) == SQLITE_BLOB;
          const char* p = blob ? static_cast<const char*>(sqlite3_column_blob(s.st, c))
                               : reinterpret_cast<const char*>(sqlite3_column_text(s.st, c));
          const int n = sqlite3_column_bytes(s.st, c);
          cell.kind = blob ? ResultTable::Kind::Blob : ResultTable::Kind::Text;
          cell.offset = static_cast<std::uint64_t>(table->m_text.size());
          cell.length = static_cast<std::uint32_t>(n);
          if (n > 0) table->m_text.append(p, n);
        }
      }
      table->m_cells.push_back(cell);
    }
    ++table->m_rows;
  }
  if (rc != SQLITE_DONE) throw DatabaseError(errorText(m_db));
  table->m_cells.shrink_to_fit();
  table->m_text.squeeze();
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

void Database::BeginTrans() {
  std::lock_guard lock(m_mutex);
  if (sqlite3_get_autocommit(m_db)) exec(QStringLiteral("BEGIN TRANSACTION"));
}

void Database::CommitTrans() {
  std::lock_guard lock(m_mutex);
  if (!sqlite3_get_autocommit(m_db)) exec(QStringLiteral("COMMIT"));
}

void Database::Rollback() {
  std::lock_guard lock(m_mutex);
  if (!sqlite3_get_autocommit(m_db)) exec(QStringLiteral("ROLLBACK"));
}

void Database::attach(const QString& fileName, const QString& schema) {
  exec(QStringLiteral("ATTACH DATABASE ? AS ") + schema, {fileName});
}

void Database::detach(const QString& schema) { exec(QStringLiteral("DETACH ") + schema); }

ResultTable::CellStore::~CellStore() { std::free(m_data); }

void ResultTable::CellStore::reserve(size_t n) {
  if (n <= m_capacity) return;
  void* p = std::realloc(m_data, n * sizeof(Cell));
  if (!p) throw std::bad_alloc();
  m_data = static_cast<Cell*>(p);
  m_capacity = n;
}

void ResultTable::CellStore::append(const Cell* first, size_t n) {
  if (m_size + n > m_capacity) reserve(std::max(m_size + n, m_capacity * 2));
  if (n) std::memcpy(static_cast<void*>(m_data + m_size), first, n * sizeof(Cell));
  m_size += n;
}

void ResultTable::CellStore::shrink_to_fit() {
  if (m_size == m_capacity) return;
  if (m_size == 0) {
    std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    return;
  }
  if (void* p = std::realloc(m_data, m_size * sizeof(Cell))) {
    m_data = static_cast<Cell*>(p);
    m_capacity = m_size;
  }
}

int ResultTable::columnIndex(const QString& name) const {
  for (int i = 0; i < m_columns.size(); ++i)
    if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

const ResultTable::Cell* ResultTable::cell(int row, int col) const {
  if (row < 0 || row >= m_rows || col < 0 || col >= columnCount()) return nullptr;
  return &m_cells[static_cast<size_t>(row) * m_columns.size() + col];
}

QVariant ResultTable::value(int row, int col) const {
  const Cell* c = cell(row, col);
  if (!c) return {};
  switch (c->kind) {
    case Kind::Null: return {};
    case Kind::Integer: return QVariant(static_cast<qlonglong>(c->i));
    case Kind::Real: return QVariant(c->d);
    case Kind::Text: return QVariant(QString::fromUtf8(m_text.constData() + c->offset, c->length));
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
    case Kind::Blob: return QString::fromUtf8(m_text.constData() + c->offset, c->length);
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
  return c->length ? QByteArrayView(m_text.constData() + c->offset, c->length) : QByteArrayView(&kEmpty, 0);
}

std::shared_ptr<const ResultTable> ResultTable::rows(const std::vector<int>& order) const {
  auto t = std::make_shared<ResultTable>();
  t->m_columns = m_columns;
  t->m_text = m_text;  // shared, the offsets stay valid
  const size_t cols = m_columns.size();
  t->m_cells.reserve(order.size() * cols);
  for (int r : order) {
    if (r < 0 || r >= m_rows) continue;
    t->m_cells.append(m_cells.data() + static_cast<size_t>(r) * cols, cols);
    ++t->m_rows;
  }
  return t;
}

std::vector<int> ResultTable::orderByText(int col, bool descending) const {
  std::vector<int> order(static_cast<size_t>(m_rows));
  for (int i = 0; i < m_rows; ++i) order[static_cast<size_t>(i)] = i;
  if (col < 0 || col >= columnCount()) return order;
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
  // Each row's key as (storage class, first eight bytes of the text or the
  // number) compares in registers; the texts are read only on a tie.
  struct Key {
    int rank;
    quint64 prefix;
    double number;
    int row;
  };
  std::vector<Key> keys(static_cast<size_t>(m_rows));
  for (int r = 0; r < m_rows; ++r) {
    const Cell& c = *cell(r, col);
    Key k{rank(c.kind), 0, 0, r};
    if (k.rank == 1) {
      k.number = c.kind == Kind::Integer ? static_cast<double>(c.i) : c.d;
    } else if (k.rank >= 2) {
      const auto* p = reinterpret_cast<const unsigned char*>(m_text.constData() + c.offset);
      for (std::uint32_t i = 0; i < 8; ++i) k.prefix = (k.prefix << 8) | (i < c.length ? p[i] : 0u);
    }
    keys[static_cast<size_t>(r)] = k;
  }
  const auto less = [&](const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.rank == 0) return false;
    if (a.rank == 1) {
      const Cell& x = *cell(a.row, col);
      const Cell& y = *cell(b.row, col);
      if (x.kind == Kind::Integer && y.kind == Kind::Integer) return x.i < y.i;
      return a.number < b.number;
    }
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const Cell& x = *cell(a.row, col);
    const Cell& y = *cell(b.row, col);
    const int n = std::memcmp(m_text.constData() + x.offset, m_text.constData() + y.offset, std::min(x.length, y.length));
    return n != 0 ? n < 0 : x.length < y.length;
  };
  if (descending)
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return less(b, a); });
  else
    std::stable_sort(keys.begin(), keys.end(), less);
  for (int i = 0; i < m_rows; ++i) order[static_cast<size_t>(i)] = keys[static_cast<size_t>(i)].row;
  return order;
}

ResultTablePtr SortedByText(const ResultTablePtr& table, int col, bool descending) {
  if (!table) return table;
  const std::vector<int> order = table->orderByText(col, descending);
  // One platform comes in name order through its index already.
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] != static_cast<int>(i)) return table->rows(order);
  return table;
}

}  // namespace kv
