#pragma once
// The synchroniser's prepared statements: Stmt wraps one statement prepared
// once per run on the catalogue's connection, and TSync::Statements holds
// those the scan runs once per game or file. Used on the synchroniser's
// thread with the database's lock held.
#include <QByteArray>
#include <QString>
#include <array>
#include <sqlite3.h>
#include <utility>

#include "core/database.h"
#include "workers/sync.h"

namespace kv {
namespace sync_detail {

// A statement prepared once per run on the catalogue's connection.
class Stmt {
 public:
  explicit Stmt(const char* sql) : m_sql(sql) {}
  ~Stmt() {
    if (m_st) sqlite3_finalize(m_st);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  // The statement, reset and ready for its parameters; the caller holds the
  // database's lock.
  sqlite3_stmt* get(sqlite3* db) {
    if (!m_st) {
      if (sqlite3_prepare_v2(db, m_sql, -1, &m_st, nullptr) != SQLITE_OK) {
        m_st = nullptr;
        throw DatabaseError::Of(db);
      }
    } else if (m_stepped) {
      sqlite3_reset(m_st);
    }
    m_stepped = true;  // until run() says otherwise: the caller may step it
    return m_st;
  }
  // Steps a statement that returns no rows and resets it.
  void run(sqlite3* db) {
    const int rc = sqlite3_step(m_st);
    sqlite3_reset(m_st);
    m_stepped = false;
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw DatabaseError::Of(db);
  }
  // Binds an integer parameter; the same value as the last one stays
  // bound (a reset keeps the parameters).
  void bindInt(int i, qint64 v) {
    auto& last = m_ints.at(static_cast<size_t>(i));
    if (last.first && last.second == v) return;
    sqlite3_bind_int64(m_st, i, v);
    last = {true, v};
  }
  // Binds a text parameter from a buffer the statement keeps until it is
  // bound again, so that a row costs no copy of its texts.
  void bindText(int i, const QString& s) {
    QByteArray& b = m_text.at(static_cast<size_t>(i));
    const qsizetype n = s.size();
    const auto* u = s.utf16();
    qsizetype k = 0;
    b.resize(n);
    char* out = b.data();
    while (k < n && u[k] < 0x80) {
      out[k] = static_cast<char>(u[k]);
      ++k;
    }
    if (k < n) b = s.toUtf8();
    sqlite3_bind_text(m_st, i, b.constData(), static_cast<int>(b.size()), SQLITE_STATIC);
  }

 private:
  const char* m_sql;
  sqlite3_stmt* m_st = nullptr;
  std::array<QByteArray, 16> m_text;
  std::array<std::pair<bool, qint64>, 16> m_ints{};
  bool m_stepped = false;
};

inline void bindText(sqlite3_stmt* st, int i, const QString& s) {
  const QByteArray b = s.toUtf8();
  sqlite3_bind_text(st, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

inline QString columnText(sqlite3_stmt* st, int c) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
  if (!p) return {};
  return QString::fromUtf8(p, sqlite3_column_bytes(st, c));
}

}  // namespace sync_detail

// The statements the scan runs once per game or file, prepared once per run
// and finalised before the run ends.
struct TSync::Statements {
  sync_detail::Stmt insertGame{"INSERT INTO games_7z(id,name,platform,size,[7z],one,year,publisher,genre,players,irate,pos,mus)"
                  "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"};
  sync_detail::Stmt insertPlainGame{"INSERT INTO games_7z(id,name,platform,size,[7z],one,year,publisher,genre,players,irate,pos,mus)"
                       "VALUES(?,?,?,?,?,?,'','','','',0.0,0,0)"};
  sync_detail::Stmt insertFile{"INSERT INTO games(id_z7,name,platform,size,info,[7z])VALUES(?,?,?,?,?,?)"};
  sync_detail::Stmt romInfo{"SELECT info FROM rominfo WHERE platform = ? AND crc = ?"};
  sync_detail::Stmt gameData{"SELECT year,publisher,genre,players,irate,pos,mus FROM games_7z WHERE id = ?"};
};

}  // namespace kv
