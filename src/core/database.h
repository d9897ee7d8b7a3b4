#pragma once
// Database: one SQLite connection shared by the main thread and the workers.
// Every statement (prepare, steps, finalize, error text) runs under the
// connection's own recursive lock, so a caller sees its own error text and a
// batch can hold the lock across statements. Text values from outside the
// program are bound as parameters. LOWER and UPPER fold all of Unicode, so
// Cyrillic names compare as users expect.
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>
#include <mutex>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>
#include <vector>

struct sqlite3;

namespace kv {

class ResultTable;
using ResultTablePtr = std::shared_ptr<const ResultTable>;

class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const QString& msg) : std::runtime_error(msg.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};

using SqlParams = QVector<QVariant>;

class Database final {
 public:
  // Opens (or creates) the file; throws DatabaseError when it cannot.
  explicit Database(const QString& fileName);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one statement (or several separated by ";" when params is empty).
  // Throws DatabaseError with the engine's message.
  void exec(const QString& sql, const SqlParams& params = {});
  // Runs a query and loads all of its rows.
  ResultTablePtr query(const QString& sql, const SqlParams& params = {});
  // First column of the first row, or def when there is none.
  QVariant scalar(const QString& sql, const SqlParams& params = {}, const QVariant& def = {});

  qint64 lastInsertRowId();
  int changes();
  // A number that changes whenever the data may have changed: a write
  // through this connection or a commit by another one.
  qint64 dataVersion();
  bool inTransaction();

  // The shared batch bracket: begins only when no transaction is open,
  // commits only when one is open. The test and the BEGIN are one step
  // under the lock, so two threads never both begin.
  void BeginTrans();
  void CommitTrans();
  void Rollback();

  // ATTACH with the path bound as a parameter.
  void attach(const QString& fileName, const QString& schema);
  void detach(const QString& schema);

  std::recursive_mutex& mutex() { return m_mutex; }
  sqlite3* handle() { return m_db; }

 private:
  void registerFunctions();
  sqlite3* m_db = nullptr;
  std::recursive_mutex m_mutex;
};

// The result of a query, all rows in memory; immutable once built and shared
// between the list models and the code that reads it. Cells are kept compact
// (numbers inline, texts as UTF-8 in one buffer) so that a list of 100,000
// games loads quickly and costs little memory; a text becomes a QString only
// when it is read.
class ResultTable final {
 public:
  int rowCount() const { return m_rows; }
  int columnCount() const { return static_cast<int>(m_columns.size()); }
  const QStringList& columns() const { return m_columns; }
  // Column index by name (case-insensitive), -1 when absent.
  int columnIndex(const QString& name) const;

  QVariant value(int row, int col) const;
  QString text(int row, int col) const;
  QString text(int row, const QString& col) const { return text(row, columnIndex(col)); }
  qint64 integer(int row, int col) const;
  qint64 integer(int row, const QString& col) const { return integer(row, columnIndex(col)); }
  double real(int row, int col) const;
  bool isNull(int row, int col) const;
  bool isEmpty() const { return m_rows == 0; }
  // The stored UTF-8 bytes of a text cell, without a copy; a null view for
  // a null or numeric cell. Valid while the table lives.
  QByteArrayView utf8(int row, int col) const;
  // A table of the given rows of this one, in that order; the texts are
  // shared, not copied.
  std::shared_ptr<const ResultTable> rows(const std::vector<int>& order) const;
  // Stable order of the rows by a text column as SQLite's ORDER BY sorts it
  // (nulls first, numbers before texts, texts by their bytes); descending
  // reverses the order of the keys, equal keys keep their order.
  std::vector<int> orderByText(int col, bool descending) const;
  // Bytes held by the cells and texts.
  size_t memoryBytes() const { return m_cells.capacity() * sizeof(Cell) + static_cast<size_t>(m_text.capacity()); }

 private:
  friend class Database;
  enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob };
  struct Cell {
    Kind kind = Kind::Null;
    std::uint32_t length = 0;  // text and blob bytes
    union {
      qint64 i;
      double d;
      std::uint64_t offset;  // into m_text
    };
    Cell() : i(0) {}
  };
  static_assert(std::is_trivially_copyable_v<Cell>);
  // The cells, row after row, in one block that grows in place where it
  // can (realloc), so that loading a large result copies little.
  class CellStore {
   public:
    CellStore() = default;
    ~CellStore();
    CellStore(const CellStore&) = delete;
    CellStore& operator=(const CellStore&) = delete;
    void reserve(size_t n);
    void push_back(const Cell& c) {
      if (m_size == m_capacity) reserve(m_capacity ? m_capacity * 2 : 1024);
      m_data[m_size++] = c;
    }
    void append(const Cell* first, size_t n);
    void shrink_to_fit();
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    const Cell& operator[](size_t i) const { return m_data[i]; }
    const Cell* data() const { return m_data; }

   private:
    Cell* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
  };
  const Cell* cell(int row, int col) const;
  QByteArray bytes(const Cell& c) const { return QByteArray(m_text.constData() + c.offset, c.length); }

  QStringList m_columns;
  CellStore m_cells;
  QByteArray m_text;
  int m_rows = 0;
};

// The table's rows in the order of orderByText on a text column: the table
// itself when they are in that order already, else a reordered copy.
ResultTablePtr SortedByText(const ResultTablePtr& table, int col, bool descending);

}  // namespace kv
