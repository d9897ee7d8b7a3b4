#pragma once
// The catalogue database as the program uses it: MainDB with its two
// attachments, the batch bracket, literal quoting, the two result tables
// behind the game and file lists, and the small shared queries (platform
// description, search history, release dates).
#include <QString>
#include <QStringList>
#include <functional>

#include "core/database.h"
#include "core/update_sql.h"

namespace kv {

extern Database* MainDB;
// MainDB itself; throws DatabaseError while the catalogue is not open.
Database& OpenedMainDB();

// Opens DB/GAMES.DB with DB/SECRETS.DB as secrets and DB/LOCAL.DB as local,
// sets the four pragmas and upgrades older files to the program's schema
// version (UpgradeSchema). Throws DatabaseError.
Database* OpenMainDB(const QString& appDir);
// What OpenMainDB opens besides the file itself, for connections that must
// see the same: the attached files (file, schema) in order and the size of
// the file mapping.
QVector<QPair<QString, QString>> MainDBAttachments(const QString& appDir);
constexpr qint64 kMainDBMmapSize = 268435456;
// Begins reading the list query sql over table of DB/GAMES.DB on a thread of
// its own before MainDB is opened (Database::ReadAhead); OpenMainDB's caller
// hands it to MainDB with adoptReadAhead. A text column (>= 0) is the
// order the rows are to be shown in, sorted there as well; prepare runs
// there last with the rows MainDB will take.
std::unique_ptr<Database> ReadAheadMainDB(const QString& appDir, const QString& table, const QString& sql,
                                         int textOrderColumn = -1, bool textOrderDescending = false,
                                         std::function<void(const ResultTablePtr&)> prepare = {});
void BeginTrans();
void CommitTrans();
// Ends a failed batch: the shared transaction is rolled back.
void RollbackTrans();
QString SqlStr(const QString& text);

// Query texts of the two lists; set and read on the main thread.
extern QString GamesSQL, GamesOrderBy, FilesSQL, FilesOrderBy, FilesFilterSQL;
// The result tables behind the lists; replaced on the main thread only.
ResultTablePtr GamesTable();
ResultTablePtr FilesTable();
// Puts a table built outside RefreshList (a filtered or reordered copy of
// a result) behind the game list; swapped on the main thread.
void SetGamesTable(ResultTablePtr table);
void FreeResultTables();

// Refill from any thread: the query runs on the calling thread, the table is
// swapped on the main thread. Returns the row count, 0 on an error (the
// previous table then stays).
int RefreshList(bool r);
int RefreshListFiles(bool r);

void CleanDB();
QString SysInfo(int platform);

// Search history: the texts of type 0, in the order the search box lists them.
QStringList SearchHistory(bool separateByPlatform, int platform);
// Stores text unless an equal text (letter case aside) is there; returns
// true when it was stored.
bool LogSearchText(const QString& text, int type, int platform, bool separateByPlatform);

// Release date as entered in the editor's lists.
QString GetEditDate(int yearIndex, const QString& yearText, int monthIndex, int dayIndex,
                    const QString& dayText);
QString ReleaseDateText(const QString& stored);
// Undoes text that was stored as UTF-8 bytes read in the ANSI code page.
QString CodePageRepair(const QString& s);

inline const QString kCancelledMarker = QStringLiteral("ОТМЕНЁН");
inline const QString kExpectedMarker = QStringLiteral("ОЖИДАЕТСЯ");
// Text number of the announced-release word (its own number, not 197's).
inline constexpr int kExpectedTextNumber = 643;

}  // namespace kv
