#pragma once
// Fixture generator: a catalogue of `games7z` games_7z rows and `files`
// games rows spread over the 37 platforms, with Latin and Cyrillic names and
// release dates in every stored form. Deterministic for a given seed.
#include <QString>
#include <functional>

namespace kv {
class Database;
}

namespace kv::bench {

struct CatalogSize {
  int games7z = 100000;
  int files = 250000;
  unsigned seed = 1;
};

// Fills the games and games_7z tables of an open GAMES.DB.
void GenerateCatalog(Database& db, const CatalogSize& size = {});
// Creates the DB folder of an app folder at dir with fresh databases from
// the schema in sourceDir/data/schema; fillGames, when given, fills the open
// GAMES.DB. Returns the AppDir (dir with a slash).
QString MakeSchemaAppDir(const QString& dir, const QString& sourceDir,
                         const std::function<void(Database&)>& fillGames = {});
// Creates a fresh app folder at dir with the three databases from the schema
// in sourceDir/data/schema and a generated catalogue; returns the AppDir.
QString MakeBenchAppDir(const QString& dir, const QString& sourceDir, const CatalogSize& size = {});
// Peak resident memory of this process in KiB (VmHWM).
long PeakRssKiB();
// A field of /proc/self/status in KiB ("RssAnon:", "RssFile:"); the file
// part counts the database's pages mapped by every connection, each time.
long StatusKiB(const char* field);

}  // namespace kv::bench
