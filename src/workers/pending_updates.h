#pragma once
// PendingUpdates: writes the pending columns of game after game of a walk
// ("UPDATE games_7z SET ... WHERE id = ?"), each game's values bound. The
// statement for each set of the seven columns a fill writes (year,
// publisher, genre, players, irate, pos, mus) is prepared on its first use
// and kept, and no SQL text is built per game; any other list goes through
// SetFieldList::updateStatement. Owned by the job that walks (the scraper),
// used on its thread; destroy it before the Database.
#include <array>
#include <memory>

#include "core/database.h"
#include "core/prepared_statement.h"
#include "workers/title_match.h"

namespace kv {

class PendingUpdates final {
 public:
  explicit PendingUpdates(Database& db);
  ~PendingUpdates();
  PendingUpdates(const PendingUpdates&) = delete;
  PendingUpdates& operator=(const PendingUpdates&) = delete;

  // Writes fields to the games_7z row id; nothing when fields is empty.
  // Throws DatabaseError.
  void write(const SetFieldList& fields, qint64 id);
  // Statements prepared so far.
  int prepared() const;

 private:
  static constexpr int kColumns = 7;
  PreparedStatement& statementFor(unsigned mask);
  Database& m_db;
  std::array<std::unique_ptr<PreparedStatement>, (1u << kColumns)> m_byMask;
  StatementCache m_other;
  // The values of the game being written, in column order (kept between
  // games so that its storage is reused).
  std::array<const QVariant*, kColumns> m_values{};
  SqlParams m_params;
};

}  // namespace kv
