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
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;

namespace kv {

class ResultTable;
using ResultTablePtr = std::shared_ptr<const ResultTable>;

class DatabaseError : public std::runtime_error {
 public:
  // code: SQLite's primary result code when the engine gave the error (0:
  // the program's own, such as a closed catalogue).
  explicit DatabaseError(const QString& msg, int code = 0) : std::runtime_error(msg.toStdString()), m_code(code) {}
  // The connection's last error, its message and code.
  static DatabaseError Of(sqlite3* db);
  QString message() const { return QString::fromStdString(what()); }
  int code() const { return m_code; }

 private:
  int m_code = 0;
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
  // Runs a query over a large table in parallel: sql must begin its WHERE
  // with "<table>.rowid BETWEEN ? AND ?" (its first two parameters; params
  // are the rest). The table's rowids are split into ranges of at least
  // minRows, each read on its own read-only connection at the same time, and
  // the rows come back in table order, as query() would give them. A small
  // table, an open transaction (whose rows only this connection sees) or a
  // failing reader runs the whole range here.
  ResultTablePtr queryByRowidRanges(const QString& table, const QString& sql, const SqlParams& params = {},
                                    qint64 minRows = 16384);
  // Runs such a query once on a thread of its own: the read-only
  // connections are opened and have the file's pages in reach when
  // queryByRowidRanges runs (it waits for this to end), and the rows are
  // kept for the next queryByRowidRanges of the same table, text and values
  // when the data has not changed since (dropped otherwise). For a read the
  // program knows is coming while it has nothing else to do.
  void warmRowidRanges(const QString& table, const QString& sql, const SqlParams& params = {},
                       qint64 minRows = 16384);
  // Begins, on a thread of its own, the read that queryByRowidRanges of a
  // connection not opened yet is going to make, so that it runs while the
  // program does other work first: a read-only connection on the file, with
  // the given attached files and memory mapping, plans the ranges and reads
  // them on its readers. Hand the result to that connection with
  // adoptReadAhead. Nothing is read when the file cannot be opened. With a
  // text column (>= 0) the rows are also sorted by it there in advance (see
  // ResultTable::keepTextOrder), for a reader that shows them in that order.
  // It runs beside the work it is ahead of, so it reads on a quarter of the
  // cores (two at least) where a query of its own takes them all. prepare,
  // when given, runs there last with the rows the connection will take (as
  // SortedByText gives them in the text order, when one was given).
  static std::unique_ptr<Database> ReadAhead(const QString& fileName, const QVector<QPair<QString, QString>>& attached,
                                             qint64 mmapSize, const QString& table, const QString& sql,
                                             const SqlParams& params = {}, qint64 minRows = 16384,
                                             int textOrderColumn = -1, bool textOrderDescending = false,
                                             std::function<void(const ResultTablePtr&)> prepare = {});
  // Takes over a read begun by ReadAhead on this connection's file: a
  // warmRowidRanges of the same table, text and values keeps it instead of
  // reading again, and the next queryByRowidRanges of them takes its rows
  // when no connection has written to the file since they were read. Its
  // readers become this connection's when they have the same attached files
  // and memory mapping.
  void adoptReadAhead(std::unique_ptr<Database> ahead);
  // On a connection made by ReadAhead, before it is handed over: waits for
  // its read to end.
  void waitForReadAhead() { finishWarmUp(); }
  // First column of the first row, or def when there is none.
  QVariant scalar(const QString& sql, const SqlParams& params = {}, const QVariant& def = {});

  qint64 lastInsertRowId();
  int changes();
  // A number that changes whenever the data may have changed: a write
  // through this connection or a commit by another one.
  qint64 dataVersion();
  bool inTransaction();

  // The batch bracket. A batch belongs to the thread that began it; the
  // transaction stays shared, so single statements of other threads run in
  // it (and see its rows), but the batch's end is its owner's alone:
  // - BeginTrans begins when no transaction is open. On the thread that owns
  //   the open batch it does nothing. While another thread's batch is open,
  //   a worker thread waits for that batch to end and then begins its own;
  //   the main thread, which must not wait, joins the batch.
  // - CommitTrans and Rollback end the batch on its owner's thread; on a
  //   thread that joined it they do nothing (its writes commit with the
  //   batch).
  // - Writes (exec) that other threads make during a batch are kept: should
  //   the batch roll back, they are run again after the rollback, so a
  //   failed batch never loses what other threads reported as done.
  // Call BeginTrans without holding mutex(): a thread that waits must let
  // the owner finish.
  void BeginTrans();
  void CommitTrans();
  void Rollback();

  // ATTACH with the path bound as a parameter.
  void attach(const QString& fileName, const QString& schema);
  void detach(const QString& schema);

  std::recursive_mutex& mutex() { return m_mutex; }
  sqlite3* handle() { return m_db; }

 private:
  enum class Mode : std::uint8_t { ReadWrite, Reader };
  Database(const QString& fileName, Mode mode);
  void registerFunctions();
  // The read-only connections of queryByRowidRanges, opened on first use
  // with this one's attached files and memory mapping.
  Database& reader(size_t i, qint64 mmapSize);
  // How a table's rowids are split, in at most maxRanges ranges (0: one per
  // core, eight at most): ranges < 2 reads it here at once.
  // Taken on this connection, under its lock; sizes m_readers.
  struct RangePlan {
    qint64 first = 0;
    qint64 span = 0;
    qint64 ranges = 0;
    qint64 mmapSize = 0;
  };
  RangePlan planRanges(const QString& table, qint64 minRows, qint64 maxRanges = 0);
  // Reads every range on its reader, at once; false when one failed. Uses
  // the readers only, never this connection.
  bool runRanges(const RangePlan& plan, const QString& sql, const SqlParams& params,
                 std::vector<ResultTablePtr>& parts);
  void finishWarmUp();
  // Under m_mutex: the rows of the adopted read ahead when they were read
  // for this table, text and values and nothing was written since (else
  // null); takes its readers when they suit this connection.
  ResultTablePtr takeReadAhead(const QString& table, const QString& sql, const SqlParams& params);

  // Under m_mutex: whether a batch of another thread than the caller's is
  // open; clears the batch when its transaction has ended.
  bool foreignBatchOpen();
  void execNow(const QString& sql, const SqlParams& params);  // under m_mutex
  void endBatch();  // under m_mutex, after the transaction ended
  // Runs the recorded writes of other threads again after a rollback.
  void replayForeignWrites(std::vector<std::pair<QString, SqlParams>> writes);

  sqlite3* m_db = nullptr;
  std::recursive_mutex m_mutex;
  // The open batch (under m_mutex): its owner, and the writes other threads
  // made in it, in order.
  std::thread::id m_batchOwner;
  std::vector<std::pair<QString, SqlParams>> m_foreignWrites;
  // Woken when a batch ends, for threads that wait to begin theirs.
  std::mutex m_batchEndMutex;
  std::condition_variable m_batchEnded;
  QString m_fileName;
  QVector<QPair<QString, QString>> m_attached;  // file, schema
  std::vector<std::unique_ptr<Database>> m_readers;
  std::thread m_warmUp;
  // What the read ahead read, kept for the read it was made for: the same
  // table, text and values at the same data version (set by the read-ahead
  // thread, taken under m_mutex after finishWarmUp).
  struct WarmRead {
    QString table;
    QString sql;
    SqlParams params;
    qint64 version = -1;
    std::vector<ResultTablePtr> parts;
    // The parts as one table, when the read ahead joined them already.
    ResultTablePtr whole;
  };
  std::unique_ptr<WarmRead> m_warmRead;
  // A read ahead begun before this connection was opened (adoptReadAhead);
  // on that read's own connection, what it reads (table, sql, params) and
  // the memory mapping of its readers, set before its thread starts.
  std::unique_ptr<Database> m_ahead;
  WarmRead m_aheadFor;
  qint64 m_aheadMmapSize = 0;
};

// The result of a query, all rows in memory; immutable once built and shared
// between the list models and the code that reads it. Cells are kept compact
// (numbers inline, texts as UTF-8 in one buffer) so that a list of 100,000
// games loads quickly and costs little memory; a text becomes a QString only
// when it is read. A table reordered or joined from others shares their
// cells and keeps only its own index of rows.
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
  // A table of the given rows of this one, in that order; the cells are
  // shared, not copied.
  std::shared_ptr<const ResultTable> rows(const std::vector<int>& order) const;
  // The same with only the first `columns` columns (helper columns that a
  // query added for its order are left out).
  std::shared_ptr<const ResultTable> rows(const std::vector<int>& order, int columns) const;
  // The rows of the given tables one after another (all with the columns of
  // the first); the cells are shared, not copied.
  static std::shared_ptr<const ResultTable> concat(const std::vector<std::shared_ptr<const ResultTable>>& parts);
  // Stable order of the rows by a text column as SQLite's ORDER BY sorts it
  // (nulls first, numbers before texts, texts by their bytes); descending
  // reverses the order of the keys, equal keys keep their order.
  std::vector<int> orderByText(int col, bool descending) const;
  // Sorts the rows by a text column in advance, on the thread that built
  // the table and before it is shared: SortedByText of that column and
  // direction then takes this order instead of sorting again.
  void keepTextOrder(int col, bool descending);
  // Stable order of the rows by several columns, each compared as SQLite's
  // ORDER BY compares values (nulls first, then numbers by value, texts by
  // their bytes, blobs), each ascending or descending; rows whose keys are
  // all equal keep their order. Large tables are sorted on several threads.
  struct SortKey {
    int col = 0;
    bool descending = false;
  };
  std::vector<int> orderBy(const std::vector<SortKey>& keys) const;
  // Bytes held by the cells, texts and row index.
  size_t memoryBytes() const;

 private:
  friend class Database;
  enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob };
  struct Cell {
    Kind kind = Kind::Null;
    std::uint32_t length = 0;  // text and blob bytes
    union {
      qint64 i;
      double d;
      std::uint64_t offset;  // into the block's text while it is filled
      const char* bytes;     // the text once the block is complete
    };
    Cell() : i(0) {}
  };
  static_assert(std::is_trivially_copyable_v<Cell>);
  // Memory that a table fills once and then only reads: malloc while it is
  // small; from 1 MB on a mapping of its own that asks for 2 MB pages where
  // the system offers them (a 100,000-row list fills tens of megabytes, and
  // faulting them in 4 KB at a time costs more than reading the rows), grown
  // by the kernel without a copy.
  class Buffer {
   public:
    Buffer() = default;
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    void append(const void* p, size_t n) {
      if (m_size + n > m_capacity) grow(m_size + n);
      std::memcpy(m_data + m_size, p, n);
      m_size += n;
    }
    // Gives back what malloc holds beyond the size; may move the data.
    void shrink_to_fit();
    char* data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }

   private:
    void grow(size_t need);
    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    bool m_mapped = false;
  };
  // The rows one query loaded: its cells, row after row, and the texts they
  // point into. Never changed once complete; shared by every table that
  // shows its rows.
  struct Block {
    Buffer cells;
    Buffer text;
    Cell* cell(size_t i) const { return reinterpret_cast<Cell*>(cells.data()) + i; }
    size_t cellCount() const { return cells.size() / sizeof(Cell); }
  };
  // Turns the text offsets of a filled block into pointers and indexes its
  // rows; the block is not changed afterwards.
  void adopt(std::unique_ptr<Block> block);
  const Cell* cell(int row, int col) const;
  static QByteArray bytes(const Cell& c) { return QByteArray(c.bytes, c.length); }
  // SQLite's order of storage classes: 0 null, 1 numbers, 2 texts, 3 blobs.
  static std::uint8_t storageRank(Kind k);
  // SQLite's ORDER BY comparison of two values (binary texts): <0, 0, >0.
  static int compareCells(const Cell& x, const Cell& y);
  // What keepTextOrder made; sorted is null when the rows are in that
  // order already.
  struct TextOrder {
    int col = -1;
    bool descending = false;
    std::shared_ptr<const ResultTable> sorted;
  };
  std::optional<TextOrder> m_textOrder;
  friend std::shared_ptr<const ResultTable> SortedByText(const std::shared_ptr<const ResultTable>& table, int col,
                                                         bool descending);

  QStringList m_columns;
  std::vector<std::shared_ptr<const Block>> m_blocks;
  std::vector<const Cell*> m_rowCells;  // the first cell of each row
  int m_rows = 0;
};

// The table's rows in the order of orderByText on a text column: the table
// itself when they are in that order already, else a reordered copy.
ResultTablePtr SortedByText(const ResultTablePtr& table, int col, bool descending);
// The table's rows in the order of orderBy on the keys, keeping only the
// first `columns` columns.
ResultTablePtr SortedBy(const ResultTablePtr& table, const std::vector<ResultTable::SortKey>& keys, int columns);

}  // namespace kv
