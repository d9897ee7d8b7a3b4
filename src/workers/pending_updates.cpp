/*
 * Turns each game's list of set columns into a bitmask over the seven known columns and runs the
 * UPDATE prepared for that mask, building and preparing its SQL only the first time that mask
 * appears. A list that names another column, or one column twice, goes whole to the shared
 * statement cache with the SQL the list builds itself. Values are bound in column order, then the
 * id.
 */
#include "workers/pending_updates.h"

namespace kv {
namespace {

constexpr std::array<QLatin1StringView, 7> kKnownColumns = {
    QLatin1StringView("year"),   QLatin1StringView("publisher"), QLatin1StringView("genre"),
    QLatin1StringView("players"), QLatin1StringView("irate"),     QLatin1StringView("pos"),
    QLatin1StringView("mus")};

int knownColumn(const QString& column) {
  for (size_t c = 0; c < kKnownColumns.size(); ++c)
    if (column == kKnownColumns[c]) return static_cast<int>(c);
  return -1;
}

}  // namespace

PendingUpdates::PendingUpdates(Database& db) : m_db(db), m_other(db) {}

PendingUpdates::~PendingUpdates() = default;

int PendingUpdates::prepared() const {
  int n = m_other.size();
  for (const auto& st : m_byMask)
    if (st) ++n;
  return n;
}

PreparedStatement& PendingUpdates::statementFor(unsigned mask) {
  auto& st = m_byMask[mask];
  if (!st) {
    QString sql = QStringLiteral("UPDATE games_7z SET ");
    bool first = true;
    for (int c = 0; c < kColumns; ++c) {
      if (!(mask & (1u << c))) continue;
      if (!first) sql += QLatin1Char(',');
      sql += kKnownColumns[static_cast<size_t>(c)];
      sql += QLatin1String(" = ?");
      first = false;
    }
    sql += QLatin1String(" WHERE id = ?");
    st = std::make_unique<PreparedStatement>(m_db, sql);
  }
  return *st;
}

void PendingUpdates::write(const SetFieldList& fields, qint64 id) {
  const int n = fields.count();
  if (n == 0) return;
  unsigned mask = 0;
  m_values.fill(nullptr);
  for (int i = 0; i < n; ++i) {
    const int c = knownColumn(fields.column(i));
    // Another column, or one named twice: the list's own statement.
    if (c < 0 || (mask & (1u << c))) {
      const BoundSql update = fields.updateStatement(id);
      m_other.exec(update.sql, update.params);
      return;
    }
    mask |= 1u << c;
    m_values[static_cast<size_t>(c)] = &fields.valueRef(i);
  }
  m_params.clear();
  // Walking m_values in column order binds the values in the order statementFor writes the SET
  // clauses: a list of genre then year gives mask 0b101 and the params (year, genre, id).
  for (const QVariant* v : m_values)
    if (v) m_params << *v;
  m_params << QVariant(id);
  statementFor(mask).exec(m_params);
}

}  // namespace kv
