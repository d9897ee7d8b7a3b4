/*
 * Builds throwaway catalogue databases for benchmarks. GenerateCatalog inserts pseudo-random
 * games_7z rows and then games rows in one transaction. Every value comes from one mt19937 seeded
 * with size.seed, drawn in a fixed order, so a given seed gives the same rows. MakeSchemaAppDir
 * creates the three databases from their schema SQL and passes the open GAMES.DB to a callback;
 * MakeBenchAppDir supplies GenerateCatalog as that callback. StatusKiB and PeakRssKiB read memory
 * figures from /proc/self/status.
 */
#include "catalog_fixture.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <QStringList>
#include <random>

#include "core/database.h"

namespace kv::bench {
namespace {

// "Dragon" appears twice, so it is drawn twice as often as any other word.
const char* kLatin[] = {"Super", "Mario", "Contra", "Zelda", "Castle", "Dragon", "Quest", "Ninja",
                        "Turtles", "Street", "Fighter", "Mega", "Man", "Tetris", "Battle", "City",
                        "Double", "Dragon", "Final", "Fantasy", "Sonic", "Hedgehog", "Metal", "Gear"};
const char* kCyrillic[] = {"Танчики", "Контра", "Дюна", "Черепашки", "Ниндзя", "Приключения",
                           "Жаба", "Битва", "Гонки", "Ёжик"};
const char* kPublishers[] = {"Nintendo", "Konami", "Capcom", "Sega", "Square", "Namco", "Hudson", "Денди"};
const char* kGenres[] = {"Action", "Platform", "RPG", "Shooter", "Racing", "Puzzle", "Fighting"};
const char* kExt[] = {".nes", ".smc", ".md", ".gba", ".iso", ".zip", ".bin"};

// The year runs from 1980 to 2009, in one of six forms of equal chance: the year alone, MM.YYYY,
// DD.MM.YYYY with days only up to 28, one of two fixed words, or empty; month 3 of 1995 gives
// "03.1995".
QString makeDate(std::mt19937& rng) {
  const int year = 1980 + static_cast<int>(rng() % 30);
  switch (rng() % 6) {
    case 0: return QString::number(year);
    case 1: return QStringLiteral("%1.%2").arg(1 + rng() % 12, 2, 10, QLatin1Char('0')).arg(year);
    case 2:
      return QStringLiteral("%1.%2.%3")
          .arg(1 + rng() % 28, 2, 10, QLatin1Char('0'))
          .arg(1 + rng() % 12, 2, 10, QLatin1Char('0'))
          .arg(year);
    case 3: return QStringLiteral("ОТМЕНЁН");
    case 4: return QStringLiteral("ОЖИДАЕТСЯ");
    default: return QString();
  }
}

// About one name in five is Cyrillic, with one to four words all from the same table, followed by
// n and a region tag that is empty one time in six, as in "Contra Ninja 42 (J)".
QString makeName(std::mt19937& rng, int n) {
  QStringList words;
  const bool cyr = rng() % 5 == 0;
  const int count = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < count; ++i)
    words << (cyr ? QString::fromUtf8(kCyrillic[rng() % std::size(kCyrillic)])
                  : QString::fromUtf8(kLatin[rng() % std::size(kLatin)]));
  static const char* kRegions[] = {" (U)", " (E)", " (J)", " (R) [!]", " (USA, Europe)", ""};
  return words.join(QLatin1Char(' ')) + QStringLiteral(" %1").arg(n) + QString::fromUtf8(kRegions[rng() % std::size(kRegions)]);
}

}  // namespace

void GenerateCatalog(Database& db, const CatalogSize& size) {
  std::mt19937 rng(size.seed);
  db.BeginTrans();
  for (int id = 1; id <= size.games7z; ++id) {
    // Spreads games over platforms 1 to 37: id 36 gets 37, and id 37 wraps to 1.
    const int platform = 1 + (id % 37);
    db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z],one,year,publisher,genre,players,irate,pos,mus,rate) "
                           "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
            {id, makeName(rng, id), platform, static_cast<qlonglong>(rng() % 50000000), static_cast<int>(rng() % 2),
             static_cast<int>(rng() % 2), makeDate(rng), QString::fromUtf8(kPublishers[rng() % std::size(kPublishers)]),
             QString::fromUtf8(kGenres[rng() % std::size(kGenres)]), QString::number(1 + rng() % 4),
             (rng() % 100) / 10.0, static_cast<int>(rng() % 2), static_cast<int>(rng() % 2), static_cast<int>(rng() % 11)});
  }
  // Every game has at least one file; the rest are spread at random.
  for (int f = 1; f <= size.files; ++f) {
    // The first games7z files go one to each game and the rest to random games; the defaults give
    // 150000 randomly placed files.
    const int game = f <= size.games7z ? f : 1 + static_cast<int>(rng() % size.games7z);
    const int platform = 1 + (game % 37);
    QString info;
    // Only files on platform 1 get info: three numbers joined by '|', namely 0 to 255, then 16,
    // 32, 64 or 128, then 8, 16, 32 or 64.
    if (platform == 1)
      info = QStringLiteral("%1|%2|%3").arg(rng() % 256).arg(16 << (rng() % 4)).arg(8 << (rng() % 4));
    db.exec(QStringLiteral("INSERT INTO games(id_z7,name,platform,info,size,[7z],fav,rate,runs) VALUES(?,?,?,?,?,?,?,?,?)"),
            {game, makeName(rng, f) + QString::fromUtf8(kExt[rng() % std::size(kExt)]), platform, info,
             static_cast<qlonglong>(rng() % 8000000), static_cast<int>(rng() % 2), static_cast<int>(rng() % 10 == 0),
             static_cast<int>(rng() % 11), static_cast<int>(rng() % 5)});
  }
  db.CommitTrans();
}

QString MakeSchemaAppDir(const QString& dir, const QString& sourceDir, const std::function<void(Database&)>& fillGames) {
  QDir().mkpath(dir + QStringLiteral("/DB"));
  const struct {
    const char* schema;
    const char* file;
  } dbs[] = {{"games", "GAMES.DB"}, {"secrets", "SECRETS.DB"}, {"local", "LOCAL.DB"}};
  for (const auto& d : dbs) {
    const QString file = dir + QStringLiteral("/DB/") + QLatin1String(d.file);
    // Removed first, so the schema runs on a new database.
    QFile::remove(file);
    QFile schema(sourceDir + QStringLiteral("/data/schema/") + QLatin1String(d.schema) + QStringLiteral(".sql"));
    schema.open(QIODevice::ReadOnly);
    Database db(file);
    db.exec(QString::fromUtf8(schema.readAll()));
    // Called while db is still open; the connection closes at the end of this pass.
    if (fillGames && QLatin1String(d.file) == QLatin1String("GAMES.DB")) fillGames(db);
  }
  return dir + QLatin1Char('/');
}

QString MakeBenchAppDir(const QString& dir, const QString& sourceDir, const CatalogSize& size) {
  return MakeSchemaAppDir(dir, sourceDir, [&](Database& db) { GenerateCatalog(db, size); });
}

// Takes the first token after the field name, so "VmHWM:\t 123456 kB" gives 123456; returns 0 when
// the file cannot be read or the field is missing.
long StatusKiB(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
  return 0;
}

long PeakRssKiB() { return StatusKiB("VmHWM:"); }

}  // namespace kv::bench
