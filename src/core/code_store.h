#pragma once
// The cheat codes and game secrets in the catalogue: the reads behind the
// codes tab's tree and page (the shipped rows of the attached secrets
// database and the user's own rows, always together) and every write of the
// code editor, which touches the user's tables only. Every value is bound;
// every write runs in one transaction that is committed or rolled back
// before the call returns. Names are compared through FoldName on this side
// and the connection's Unicode-aware LOWER on the SQL side. Any thread (the
// database serialises); the program calls it from the main thread.
#include <QString>
#include <optional>

#include "core/code_texts.h"
#include "core/database.h"

namespace kv {

// What a node of the tree stands for: a row id, whether the row is shipped,
// and for a code whether it is a user code on a shipped game (fdb = 0).
struct CodeRef {
  qint64 id = 0;
  bool shipped = false;
  bool userOnShipped = false;
};

// The secrets of a platform, shipped and user rows in name order (both kept):
// name, id, src (0 shipped, 1 user). search: the search field's text, letter
// case ignored (Cyrillic too), "*" and blanks as wildcards.
ResultTablePtr SecretTitles(Database& db, int platform, const QString& search);
// The games and regions of a platform in one query: name, region, id, src,
// one row per row of either table, ordered by name, region, src and id. A
// title whose region a table holds twice comes twice, its higher id last:
// the tree keeps the last row of equal texts, as it would the greatest id.
ResultTablePtr CodeGamesAndRegions(Database& db, int platform, const QString& search);
// The code formats of one game's region: format, id, src, ordered by format,
// src; a user code on a shipped game makes its format show too.
ResultTablePtr CodeFormats(Database& db, int platform, const QString& title, const QString& region);
// The codes of one format: name, id, src, fdb.
ResultTablePtr CodesOfFormat(Database& db, int platform, const QString& title, const QString& region,
                             const QString& format);
// The page data of a code, nothing when the row is gone.
std::optional<CodePageData> ReadCode(Database& db, int platform, const CodeRef& code);
// The text of a secret, empty when there is no row.
QString GetSecretText(Database& db, const CodeRef& secret, int platform);

// ---- The editor's writes ---------------------------------------------------

struct CodeFields {
  QString name, region, serial, crc;         // the game
  QString purpose, format, code, info;       // the code
};

// No game of that name (letter case and outer blanks aside) in either table.
bool GameNameIsNew(Database& db, int platform, const QString& name);
// No secret of that name in either table.
bool SecretNameIsNew(Database& db, int platform, const QString& name);

// A new user game row and its first code (fdb 1). Returns the code's id.
qint64 InsertGameAndCode(Database& db, int platform, const CodeFields& f);
// Adds a code to the game with that name, region, CRC and serial (a shipped
// game gets a user code with fdb 0, a user game one with fdb 1), or to a new
// user game when none matches. Returns the code's id.
qint64 AddCode(Database& db, int platform, const CodeFields& f);
// Renames every user row of a game.
void RenameGame(Database& db, int platform, const QString& oldName, const QString& newName);
// Renames one region of a user game.
void ChangeRegion(Database& db, int platform, const QString& title, const QString& oldRegion,
                  const QString& newRegion);

// A user code as the editor loads it.
struct EditedCode {
  QString code, info, serial, crc;
  qint64 gameId = 0;
  bool onShippedGame = false;  // fdb 0: the game's serial and CRC are not the user's to change
};
std::optional<EditedCode> LoadCode(Database& db, int platform, qint64 codeId);
// Saves a user code; the serial and CRC go to its game only when the game
// is the user's own (fdb 1), found through the code's own row.
void UpdateCode(Database& db, int platform, qint64 codeId, const CodeFields& f);
// The serial and CRC of the game a code belongs to.
std::pair<QString, QString> GameSerialCrcOfCode(Database& db, int platform, const CodeRef& code);

// Deletes a user game (region empty) or one region of it, with the user's
// codes of those rows (fdb 1 only).
void DeleteGameOrRegion(Database& db, int platform, const QString& title, const QString& region);
// Deletes the user codes of one format of a game's region and the user games
// left without codes. Returns whether shipped codes of that format remain.
bool DeleteFormat(Database& db, int platform, const QString& title, const QString& region, const QString& format);
// Deletes a user code, and its user game when that has no code left.
void DeleteCode(Database& db, int platform, qint64 codeId);

struct EditedSecret {
  QString name, text;
};
std::optional<EditedSecret> LoadSecret(Database& db, qint64 id);
void AddSecret(Database& db, int platform, const QString& name, const QString& text);
void UpdateSecret(Database& db, qint64 id, const QString& name, const QString& text);
void DeleteSecret(Database& db, int platform, qint64 id);

}  // namespace kv
