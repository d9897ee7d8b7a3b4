#pragma once
// JobStatement: one statement prepared once on the catalogue's
// connection and run many times with new values, for the maintenance jobs
// that write tens of thousands of rows. The owner holds the database's lock
// while it binds and runs; values are always bound, never put in the text.
// Used on the thread of the job that owns it.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <mutex>
#include <sqlite3.h>

#include "core/database.h"

namespace kv {

class JobStatement final {
 public:
  JobStatement(Database& db, const char* sql) : m_db(db.handle()) {
    if (sqlite3_prepare_v2(m_db, sql, -1, &m_st, nullptr) != SQLITE_OK) {
      m_st = nullptr;
      throw DatabaseError::Of(m_db);
    }
  }
  ~JobStatement() {
    if (m_st) sqlite3_finalize(m_st);
  }
  JobStatement(const JobStatement&) = delete;
  JobStatement& operator=(const JobStatement&) = delete;

  // A text value (1-based index); a null QString binds NULL.
  void bindText(int i, const QString& s) {
    if (s.isNull()) {
      sqlite3_bind_null(m_st, i);
      return;
    }
    const QByteArray b = s.toUtf8();
    sqlite3_bind_text(m_st, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
  }
  // The empty text binds NULL, as the program's quoting of optional values does.
  void bindOptional(int i, const QString& s) { bindText(i, s.isEmpty() ? QString() : s); }
  // UTF-8 text that stays in place until the statement has run; the empty
  // or null text binds NULL, as bindOptional does.
  void bindUtf8(int i, QByteArrayView s) {
    if (s.isEmpty()) {
      sqlite3_bind_null(m_st, i);
      return;
    }
    sqlite3_bind_text(m_st, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  }
  void bindInt(int i, qint64 v) { sqlite3_bind_int64(m_st, i, v); }
  // Runs the statement once and makes it ready for the next values.
  void run() {
    const int rc = sqlite3_step(m_st);
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw DatabaseError::Of(m_db);
  }

 private:
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_st = nullptr;
};

// Finalises a job's statement under the database's lock when the scope
// that holds this ends, however it ends; the statement may be prepared
// later in that scope, or never.
class DropStatementUnderLock final {
 public:
  DropStatementUnderLock(Database& db, std::unique_ptr<JobStatement>& statement)
      : m_db(db), m_statement(statement) {}
  ~DropStatementUnderLock() {
    std::lock_guard lock(m_db.mutex());
    m_statement.reset();
  }
  DropStatementUnderLock(const DropStatementUnderLock&) = delete;
  DropStatementUnderLock& operator=(const DropStatementUnderLock&) = delete;

 private:
  Database& m_db;
  std::unique_ptr<JobStatement>& m_statement;
};

}  // namespace kv
