#pragma once
// The replay of an update's database script (TEMP/update.sql): every line
// one statement, in one transaction with a savepoint per line, so that a
// failing line is undone alone and skipped. The script runs once: the lines
// it has run are counted in the table update_sql_done inside the same
// transaction as the lines themselves, so a replay that a kill stopped
// after its commit (before the file was removed) runs none of them again.
// Free functions over a Database; called at start-up on the main thread and
// by the update check on its thread.
#include <QString>
#include <functional>

namespace kv {

class Database;

// Runs fileName line by line (the file's own BEGIN and COMMIT lines are left
// out) and deletes it after the last line; a script already run is only
// deleted. report receives each failure's "SQL Error: " line; without one it
// goes to the "error" log. Returns the number of failed lines, -1 when there
// was no file.
int ReplayUpdateSql(Database& db, const QString& fileName,
                    const std::function<void(const QString&)>& report = {});

// Called after each commit and each removal the replay makes (1: the lines
// committed, 2: the file removed); lets a test end the process there.
// Unset in the program.
void SetUpdateSqlStepHook(std::function<void(int)> hook);

}  // namespace kv
