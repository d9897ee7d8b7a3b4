#pragma once
// PreparedStatement: one statement of a Database prepared once and run many
// times with new values, for loops that write row after row (preparing a
// small UPDATE costs more than running it). StatementCache keeps such
// statements by their text, for a loop whose statement takes one of a few
// forms depending on the row. Both belong to the code that runs the loop and
// are used on its thread; each run holds the connection's lock, as
// Database::exec does, and every value is bound. Meant for the thread that
// owns the open batch (or with no batch open): a write that another thread
// slips into a batch goes through Database::exec, which keeps it should the
// batch roll back. Destroy them before the Database they run on.
#include <QHash>
#include <QString>
#include <memory>

#include "core/database.h"

struct sqlite3_stmt;

namespace kv {

class PreparedStatement final {
 public:
  // Prepares sql (one statement) on db; throws DatabaseError with the
  // engine's message.
  PreparedStatement(Database& db, const QString& sql);
  ~PreparedStatement();
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  // Binds params in order (parameters not given are null), runs the
  // statement to its end and resets it. Throws DatabaseError.
  void exec(const SqlParams& params);
  // Rows changed by the last exec.
  int changes() const { return m_changes; }
  const QString& sql() const { return m_sql; }

 private:
  Database& m_db;
  QString m_sql;
  sqlite3_stmt* m_st = nullptr;
  int m_changes = 0;
};

class StatementCache final {
 public:
  explicit StatementCache(Database& db) : m_db(db) {}
  // The statement for sql, prepared on its first use.
  PreparedStatement& get(const QString& sql);
  // Runs sql with params through its statement.
  void exec(const QString& sql, const SqlParams& params) { get(sql).exec(params); }
  int size() const { return static_cast<int>(m_statements.size()); }

 private:
  Database& m_db;
  QHash<QString, std::shared_ptr<PreparedStatement>> m_statements;
};

namespace detail {
// Binds params to st in order: numbers as numbers, byte arrays as blobs,
// null or invalid values as null, everything else as UTF-8 text. Throws
// DatabaseError with db's message.
void BindParams(sqlite3* db, sqlite3_stmt* st, const SqlParams& params);
}  // namespace detail

}  // namespace kv
