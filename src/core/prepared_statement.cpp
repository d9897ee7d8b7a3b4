/*
 * Prepares SQL text once on a Database and runs it repeatedly with freshly bound values. Every
 * prepare, run and finalize holds the connection's mutex. A run binds the parameters, steps
 * through to the end and is always reset afterwards. StatementCache keys prepared statements by
 * their exact SQL text, so later requests for the same text reuse the first one.
 */
#include "core/prepared_statement.h"

#include <sqlite3.h>

namespace kv {

namespace detail {

void BindParams(sqlite3* db, sqlite3_stmt* st, const SqlParams& params) {
  // SQLite numbers its parameters from 1, so params[0] binds ?1 and params[1] binds ?2.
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
          // SQLITE_TRANSIENT makes SQLite copy the bytes, since b is destroyed at the end of this
          // case.
          rc = sqlite3_bind_blob(st, i + 1, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
          break;
        }
        default: {
          const QByteArray b = v.toString().toUtf8();
          rc = sqlite3_bind_text(st, i + 1, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        }
      }
    }
    if (rc != SQLITE_OK) throw DatabaseError::Of(db);
  }
}

}  // namespace detail

PreparedStatement::PreparedStatement(Database& db, const QString& sql) : m_db(db), m_sql(sql) {
  const QByteArray text = sql.toUtf8();
  std::lock_guard lock(m_db.mutex());
  sqlite3* h = m_db.handle();
  if (sqlite3_prepare_v2(h, text.constData(), static_cast<int>(text.size()), &m_st, nullptr) != SQLITE_OK) {
    // The message is read before finalize, while the connection still reports this error.
    const QString msg = QString::fromUtf8(sqlite3_errmsg(h));
    sqlite3_finalize(m_st);
    m_st = nullptr;
    throw DatabaseError(msg);
  }
  // Text that holds only whitespace or comments prepares successfully but yields no statement.
  if (!m_st) throw DatabaseError(QStringLiteral("no statement in: ") + sql);
}

PreparedStatement::~PreparedStatement() {
  std::lock_guard lock(m_db.mutex());
  sqlite3_finalize(m_st);
}

void PreparedStatement::exec(const SqlParams& params) {
  std::lock_guard lock(m_db.mutex());
  sqlite3* h = m_db.handle();
  // The statement is left reset whatever happens, so that it holds no read
  // or write of the connection between runs.
  struct Reset {
    sqlite3_stmt* st;
    ~Reset() { sqlite3_reset(st); }
  } reset{m_st};
  // Without clearing, parameters beyond params would keep the previous run's values instead of
  // becoming null.
  if (params.size() < sqlite3_bind_parameter_count(m_st)) sqlite3_clear_bindings(m_st);
  detail::BindParams(h, m_st, params);
  int rc;
  while ((rc = sqlite3_step(m_st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throw DatabaseError::Of(h);
  // Read before the lock is released, so another thread's write cannot change the count.
  m_changes = sqlite3_changes(h);
}

PreparedStatement& StatementCache::get(const QString& sql) {
  const auto it = m_statements.constFind(sql);
  if (it != m_statements.constEnd()) return **it;
  // Held by pointer, so the returned reference stays valid when the hash rehashes.
  auto st = std::make_shared<PreparedStatement>(m_db, sql);
  PreparedStatement& ref = *st;
  m_statements.insert(sql, std::move(st));
  return ref;
}

}  // namespace kv
