#pragma once
// Replaces the reference catalogue DB/LOCAL.DB (attached as "local") by the
// LOCAL.DB of a downloaded archive. The archive is listed and tested, its
// LOCAL.DB is extracted through the member-path check into a work folder and
// checked (quick_check, the expected tables) while the old file stays
// attached; only then is "local" detached, the new file renamed over the old
// one and attached again. Should the rename or the attach fail, the old file
// is attached again. Runs on the calling thread (a worker) over the shared
// connection.
#include <QString>
#include <QStringList>

namespace kv {

class Database;

// The tables a LOCAL.DB must hold.
const QStringList& LocalDbTables();

// True when file opens, passes "PRAGMA quick_check" and holds every table of
// LocalDbTables(); why receives the reason otherwise.
bool CheckLocalDbFile(const QString& file, QString* why = nullptr);

enum class LocalDbSwap : int { Replaced, NotReplaced };

// Swaps appDir + "DB/LOCAL.DB" for the LOCAL.DB inside archive (work folder:
// appDir + "TEMP/"). On NotReplaced, why holds the reason and the old file
// is attached as "local".
LocalDbSwap SwapLocalDb(Database& db, const QString& appDir, const QString& archive, QString* why = nullptr);

}  // namespace kv
