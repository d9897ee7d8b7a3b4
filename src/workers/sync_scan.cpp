// The synchroniser's scan of one platform's ROM folder: each top-level
// entry becomes a game (new or known) and its files are recorded, with the
// NES headers read ahead by a few threads.
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <sqlite3.h>
#include <thread>

#include "core/archive.h"
#include "core/error_text.h"
#include "core/platforms.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/lang.h"
#include "core/shown_name.h"
#include "workers/title_match.h"
#include "workers/rom_info.h"
#include "workers/sync.h"
#include "workers/sync_internal.h"
#include "workers/sync_statements.h"

namespace kv {
using namespace sync_detail;
namespace {

const QSet<QString>& dosExtensions() {
  static const QSet<QString> exts = [] {
    QSet<QString> s;
    for (const QString& e : QStringLiteral("exe.com.bat.cmd.nfo.txt.ini.cfg.cue.iso.mdf.mds.img.bin.nrg")
                                .split(QLatin1Char('.')))
      s.insert(QLatin1Char('.') + e);
    return s;
  }();
  return exts;
}

QString extensionOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot);
}
}  // namespace

void TSync::readHead(const QString& path, DirEntry& e) {
  try {
    e.head = RomHeaderInfoOfFile(path, &e.size);
    e.headState = 1;
  } catch (const std::exception& err) {
    e.head = QString::fromUtf8(err.what());
    e.headState = 2;
  }
}

// The headers of the loose NES files and the listings of the archives,
// read by a few threads while the scan records the folder: opening and
// reading 100,000 small files or unpacking 10,000 archives one after
// another is most of a first run. A loose file whose lower-case name the
// catalogue already holds is left out (the scan reads it itself should it
// turn out new after all). Each entry is taken once, by a reader or by the
// scan: the scan waits only for an entry a reader is at, and takes any
// entry no reader has come to yet as its own (and reads it itself).
struct TSync::ReadAhead {
  ReadAhead(const TSync& sync, QVector<DirEntry>& entries) : m_entries(entries.data()), m_n(entries.size()) {
    // NES headers over a large folder; archives when there are more than a
    // few (which the scan lists itself).
    constexpr qsizetype kMinHeads = 256, kMinArchives = 16;
    m_heads = sync.iPlId == 1 && m_n >= kMinHeads;
    qsizetype archives = 0;
    for (const DirEntry& e : std::as_const(entries))
      if (!e.dir && has7zExtension(e.name)) ++archives;
    m_archives = archives >= kMinArchives;
    if (!m_heads && !m_archives) return;
    m_state = std::make_unique<std::atomic<unsigned char>[]>(static_cast<size_t>(m_n));
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u) - 1;
    for (unsigned t = 0; t < threads; ++t) m_threads.emplace_back([this, &sync] { work(sync); });
  }
  ~ReadAhead() {
    m_stop = true;
    for (std::thread& t : m_threads) t.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Returns once entry i may be looked at by the scan.
  void waitFor(qsizetype i) {
    if (m_threads.empty()) return;
    std::atomic<unsigned char>& state = m_state[static_cast<size_t>(i)];
    unsigned char free = kFree;
    if (state.compare_exchange_strong(free, kDone, std::memory_order_acquire)) return;  // the scan's own
    // A reader is at it: a header takes a moment, an archive longer, and
    // a busy machine may not run the reader at once; after a few turns the
    // scan sleeps until the reader is done.
    unsigned char now;
    for (int turns = 0; (now = state.load(std::memory_order_acquire)) != kDone; ++turns) {
      if (turns < 64)
        std::this_thread::yield();
      else
        state.wait(now, std::memory_order_acquire);
    }
  }

 private:
  // Entries a reader takes at a time: a few archives, more headers.
  qsizetype chunk() const { return m_archives ? 16 : 64; }
  static constexpr unsigned char kFree = 0, kTaken = 1, kDone = 2;
  void work(const TSync& sync) {
    const qsizetype step = chunk();
    for (;;) {
      const qsizetype begin = m_next.fetch_add(step);
      if (begin >= m_n) return;
      const qsizetype end = std::min(m_n, begin + step);
      for (qsizetype i = begin; i < end; ++i) {
        if (m_stop || AbortFlag) return;
        std::atomic<unsigned char>& state = m_state[static_cast<size_t>(i)];
        unsigned char free = kFree;
        if (!state.compare_exchange_strong(free, kTaken, std::memory_order_acquire)) continue;  // the scan's
        DirEntry& e = m_entries[i];
        if (!e.dir && e.regular) {
          if (has7zExtension(e.name)) {
            if (m_archives) sync.listAhead(e);
          } else if (m_heads && !sync.knownLooseFileAtLoad(e.name)) {
            readHead(sync.sRomsPath + e.name, e);
          }
        }
        state.store(kDone, std::memory_order_release);
        state.notify_one();
      }
    }
  }
  DirEntry* m_entries;
  qsizetype m_n;
  bool m_heads = false;
  bool m_archives = false;
  // Per entry: kFree, kTaken (a reader is at it) or kDone.
  std::unique_ptr<std::atomic<unsigned char>[]> m_state;
  std::vector<std::thread> m_threads;
  std::atomic<qsizetype> m_next{0};
  std::atomic<bool> m_stop{false};
};

SyncCounts TSync::SyncRoms() {
  SyncCounts counts;
  try {
    // The listing read for the run's file count, or a fresh one when the
    // platform comes round a second time.
    FolderListing listing = m_listings.take(sRomsPath);
    if (!listing.read) listing = readRomFolder(sRomsPath);
    if (!listing.error.isEmpty()) {
      // An unmounted drive or a folder without permission: the platform's
      // rows stay as they are, and the user learns why nothing changed.
      ++counts.errors;
      AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.SyncRoms][main]: ") + listing.error, false,
                 false, true, QStringLiteral("sync"));
      return counts;
    }
    iCountFiles = listing.files;
    // The games' data columns are read up front only when the scan will
    // use them (online, or the names of platform 12); otherwise a game
    // reads them should the scan need them after all.
    useKnown(loadKnownRows(iPlId, m_asciiLower, listing.entries.size(), HeartBeat.Online || iPlId == 12));
    // The scan adds about one game and one file per new entry of the folder.
    const auto newEntries = static_cast<size_t>(std::max<qsizetype>(listing.entries.size() - m_known.size(), 0));
    m_addedGames.reserve(newEntries);
    m_addedFiles.reserve(newEntries);
    CatalogPlatform p;
    p.id = iPlId;
    p.code = sPl;
    p.sUrlImg = sUrlImg;
    p.sUrlMus = sUrlMus;
    p.sFldMus = sFldMus;
    p.bEmpty = bEmpty;
    m_fill->beginPlatform(p);
    if (iCountFiles > 0) {
      m_crcUseful = iPlId == 1 && romInfoRows(iPlId);
      FixEndPoint(listing.entries);
      {
        // The spellings of the platform's games and loose files, made only
        // when two entries differ in letter case alone.
        QSet<QString> spelled;
        bool made = false;
        markCaseTwins(
            listing.entries,
            [&](const QString& name) {
              if (!made) {
                made = true;
                for (const GameRow& g : std::as_const(m_gameRows))
                  spelled.insert(g.archived == 1 ? g.name + QStringLiteral(".7z") : g.name);
                for (const FileRow& f : std::as_const(m_fileRows))
                  if (f.archived == 0) spelled.insert(f.name);
              }
              return spelled.contains(name);
            });
      }
      ReadAhead ahead(*this, listing.entries);
      Bar2Max(static_cast<int>(std::min<qint64>(iCountFiles, INT_MAX)));
      resetProgress();
      int n = 0;
      for (DirEntry& e : listing.entries) {
        if (AbortFlag) break;
        try {
          progress(n);
          ahead.waitFor(n);
          ++n;
          if (e.caseTwin) continue;
          entryStep(e, counts);
        } catch (const std::exception& ex) {
          stepFailed(QStringLiteral("SyncRoms][1"), ex, counts);
        }
      }
      progress(n, true);
    }
    m_run->m_lookups = m_fill->lookups();
    if (!AbortFlag && !bEmpty) removalPass(counts, listing.entries);
  } catch (const std::exception& e) {
    if (breaksPlatform(e)) {
      clearKnown();
      throw;
    }
    AddLogInfo(QStringLiteral("ERROR[TSync.SyncRoms][main]: ") + what(e), false, false, true,
               QStringLiteral("sync"));
  }
  clearKnown();
  return counts;
}

void TSync::refuseDisguisedName(const QString& name) {
  const QString fault = DisguisedNameFault(name);
  if (fault.isEmpty()) return;
  // The line quotes the name with what it hides written out.
  sName = ShownName(name);
  throw std::runtime_error(
      (LangStr(1291, QStringLiteral("unsafe file name refused")) + QStringLiteral(" (") + fault + QLatin1Char(')')).toStdString());
}

void TSync::entryStep(DirEntry& e, SyncCounts& counts) {
  // A named pipe, a socket, a device or a broken link is no game file, and
  // opening one may block: reported, counted, never opened.
  if (!e.dir && !e.regular) {
    sName = e.name;
    throw std::runtime_error(LangStr(996, QStringLiteral("not a regular file")).toStdString());
  }
  // A name that disguises itself would show as another in the catalogue:
  // the file, folder or archive is reported and counted, never recorded.
  refuseDisguisedName(e.name);
  // The volumes of a split archive are not a game, neither one each nor
  // one set: every way the program goes on with an archive game (start,
  // rename, move, the removal pass) is a single "<name>.7z", and 7zz
  // changes no split archive. The set is reported once, by the first of
  // its volumes the scan meets.
  if (!e.dir && isSevenZipVolume(e.name)) {
    const QString set = UserLower(e.name.left(e.name.lastIndexOf(QLatin1Char('.'))));
    if (m_volumeSets.contains(set)) return;
    m_volumeSets.insert(set);
    ++counts.errors;
    AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[SyncRoms][1]: ") +
                   LangStr(982, QStringLiteral("Archive \"%S%\" is split into volumes, which is not supported: join them "
                                               "into one archive"))
                       .replace(QLatin1String("%S%"), e.name),
               false, false, true, QStringLiteral("sync"));
    return;
  }
  // ".7z" in any letter case makes an archive game.
  archived = !e.dir && has7zExtension(e.name) ? 1 : 0;
  // The game's name: a folder's own, a file's without its extension.
  qsizetype baseLength = e.name.size();
  if (!e.dir) {
    const qsizetype dot = e.name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) baseLength = dot;
  }
  const QStringView base = QStringView(e.name).left(baseLength);
  QString keyHolder;
  const QStringView lower = keyOf(base, keyHolder);
  KnownGame* known = findGame(lower, archived);

  // A known loose file that the catalogue holds already: nothing to do but
  // the fill's look at the game, which wants nothing while offline.
  if (known && !e.dir && archived == 0 && !HeartBeat.Online) {
    QString fileHolder;
    if (knownTopFile(known->id, keyOf(e.name, fileHolder), e.name)) {
      iId = known->id;
      m_newGameStep = false;
      sName = e.name;
      m_fill->fill().PendingSetList.clear();
      return;
    }
  }

  const QString path = sRomsPath + e.name;
  const QString gameName = baseLength == e.name.size() ? e.name : e.name.left(baseLength);
  // A file that is not an archive is a single game file, with or without an
  // extension; a PS3 disc folder is a single game as well.
  const bool single =
      (!e.dir && archived == 0) ||
      (iPlId == 35 && e.dir && QFileInfo(PathNoCase(path + QLatin1Char('/'), QStringLiteral("PS3_DISC.SFB"))).isFile());
  sName = gameName;

  // What the game's files are read from, read before a new game is
  // recorded: a game whose folder, archive or file cannot be read is
  // reported and counted, and gets no row (a known one keeps its rows).
  QVector<DirEntry> folderEntries;
  if (e.dir && !single) {
    try {
      folderEntries = listFolder(path);
    } catch (const std::exception&) {
      m_unreadable.insert(e.name);
      throw;
    }
  } else if (archived == 1) {
    if (!listGameArchive(path, e, known ? known->id : -1, counts)) return;
  } else if (!e.dir && !known && iPlId == 1) {
    // A new NES file: its header and size from one open.
    if (e.headState == 0) readHead(path, e);
    if (e.headState == 2) {
      sName = e.name;
      throw RomReadError(e.head);
    }
  }

  // Known game, or a new one.
  m_newGameStep = !known;
  game = CatalogGame{};
  game.sName = gameName;
  GameFill& fill = m_fill->fill();
  if (known) {
    KnownGame* it = known;
    iId = it->id;
    if (!it->hasData && (HeartBeat.Online || iPlId == 12)) gameData(*it);
    if (it->data >= 0) {
      const GameData& data = m_gameData[static_cast<size_t>(it->data)];
      game.sYear = data.year;
      game.sPublisher = data.publisher;
      game.sGenre = data.genre;
      game.sPlayers = data.players;
      game.dRate = data.irate;
    }
    fill.GamePos = it->pos;
    fill.GameMus = it->mus;
    m_fill->LookupCatalogData(game);
    // Flags the row already has are not written again.
    const SetFieldList& pending = fill.PendingSetList;
    QStringList sets;
    SqlParams params;
    for (int i = 0; i < pending.count(); ++i) {
      const QString col = pending.column(i);
      if ((col == QLatin1String("pos") && it->pos == 1) || (col == QLatin1String("mus") && it->mus == 1)) continue;
      sets << col + QStringLiteral(" = ?");
      params << pending.value(i);
    }
    if (!sets.isEmpty()) {
      params << QVariant(iId);
      db().exec(QStringLiteral("UPDATE games_7z SET ") + sets.join(QLatin1Char(',')) + QStringLiteral(" WHERE id = ?"),
                params);
    }
    if (it->hasData) {
      setGameData(m_gameData, *it, GameData{game.sYear, game.sPublisher, game.sGenre, game.sPlayers, game.dRate});
      it->pos = fill.GamePos;
      it->mus = fill.GameMus;
    }
  } else {
    fill.GamePos = 0;
    fill.GameMus = 0;
    if (e.dir) {
      iSize = DirSize(path, 1);
    } else {
      iSize = entrySize(path, e);
    }
    iId = ++iLastId;
    m_fill->LookupCatalogData(game);
    {
      Database& d = db();
      std::lock_guard lock(d.mutex());
      // A game the fill found nothing for (every game while offline) goes
      // in by the statement with the empty values written in.
      const bool plain = game.sYear.isEmpty() && game.sPublisher.isEmpty() && game.sGenre.isEmpty() &&
                         game.sPlayers.isEmpty() && game.dRate == 0.0 && fill.GamePos == 0 && fill.GameMus == 0;
      Stmt& q = plain ? m_sql->insertPlainGame : m_sql->insertGame;
      sqlite3_stmt* st = q.get(d.handle());
      q.bindInt(1, iId);
      q.bindText(2, gameName);
      q.bindInt(3, iPlId);
      q.bindInt(4, iSize);
      q.bindInt(5, archived);
      q.bindInt(6, single ? 1 : 0);
      if (!plain) {
        q.bindText(7, game.sYear);
        q.bindText(8, game.sPublisher);
        q.bindText(9, game.sGenre);
        q.bindText(10, game.sPlayers);
        // The rating as written with two decimals.
        sqlite3_bind_double(st, 11, game.dRate == 0.0 ? 0.0 : QString::number(game.dRate, 'f', 2).toDouble());
        q.bindInt(12, fill.GamePos);
        q.bindInt(13, fill.GameMus);
      }
      q.run(d.handle());
    }
    ++counts.added;
    if (!bEmpty) m_gameRows.append(GameRow{iId, gameName, archived, static_cast<signed char>(single ? 1 : 0)});
    KnownGame g;
    g.id = iId;
    g.hasData = true;
    setGameData(m_gameData, g, GameData{game.sYear, game.sPublisher, game.sGenre, game.sPlayers, game.dRate});
    g.pos = fill.GamePos;
    g.mus = fill.GameMus;
    NameKey key = keyHolder.isNull() ? NameKey{gameName} : NameKey{keyHolder};
    const size_t hash = gameHash(key.s, archived);
    m_addedGames.insert(hash, GameEntry{std::move(key), archived, std::move(g)});
  }

  // The game's files.
  if (e.dir)
    folderFiles(path, single, folderEntries, counts);
  else if (archived == 1)
    archiveFiles(e, counts);
  else
    singleFile(e);
}

bool TSync::IsNewRomFile() {
  QString holder;
  return !knownFile(iId, archived, keyOf(sName, holder));
}

void TSync::AddRomFile() {
  const QString info = sInfo.trimmed();
  {
    Database& d = db();
    std::lock_guard lock(d.mutex());
    Stmt& q = m_sql->insertFile;
    sqlite3_stmt* st = q.get(d.handle());
    q.bindInt(1, iId);
    q.bindText(2, sName);
    q.bindInt(3, iPlId);
    q.bindInt(4, iSize);
    if (info.isEmpty())
      sqlite3_bind_null(st, 5);
    else
      q.bindText(5, info);
    q.bindInt(6, archived);
    q.run(d.handle());
  }
  NameKey lower = lowerName(sName);
  const size_t hash = fileHash(iId, archived, lower.s);
  m_addedFiles.insert(hash, FileEntry{iId, archived, std::move(lower)});
  if (!bEmpty) {
    m_fileRows.append(FileRow{iId, archived, sName});
    AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ") + arrLangStr[0] + QStringLiteral(": ") + sName);
  }
}

void TSync::folderFiles(const QString& path, bool single, QVector<DirEntry>& entries, SyncCounts& counts) {
  sName2 = game.sName;
  if (single && iPlId == 35) {
    sInfo = QStringLiteral("0");
    sName = sName2;
    iSize = DirSize(path, 1);
    if (IsNewRomFile()) AddRomFile();
    return;
  }
  // The removal pass checks the game's files against this listing.
  QSet<NameKey>& members = m_members[sName2];
  members.clear();
  for (const DirEntry& f : std::as_const(entries)) members.insert(lowerName(f.name));
  if (members.size() < entries.size())
    markCaseTwins(entries, [&](const QString& name) {
      const qint32 row = loadedFileRow(iId, 0, name);
      return row >= 0 && m_fileRows.at(row).name == name;
    });
  for (DirEntry& f : entries) {
    if (AbortFlag) break;
    if (f.caseTwin) continue;
    if (iPlId == 24 && !dosExtensions().contains(extensionOf(f.name).toLower())) continue;
    sName = f.name;
    if (!IsNewRomFile()) {
      respellFile(iId, 0, f.name);
      continue;
    }
    // A file that cannot be read fails alone: the files beside it are
    // still recorded.
    try {
      if (!f.dir && !f.regular) throw std::runtime_error(LangStr(996, QStringLiteral("not a regular file")).toStdString());
      refuseDisguisedName(f.name);
      sInfo = QStringLiteral("0");
      const QString filePath = sRomsPath + sName2 + QLatin1Char('/') + f.name;
      iSize = f.dir ? DirSize(filePath, 1) : entrySize(filePath, f);
      if (!f.dir) {
        if (iPlId == 1)
          sInfo = RomHeaderInfoOfFile(filePath);
        else if (iPlId == 21 && UserLower(f.name) == QLatin1String("version.nfo"))
          runBound(ReadC64Info(ReadRomFile(filePath), iId));
      }
      AddRomFile();
    } catch (const DatabaseError&) {
      throw;
    } catch (const std::exception& ex) {
      stepFailed(QStringLiteral("SyncRoms][1"), ex, counts);
    }
  }
}

void TSync::singleFile(DirEntry& e) {
  // The file's own name, as it is on disk.
  sName = e.name;
  // A game this step recorded has no file yet, unless the catalogue held
  // rows under its new id already.
  if (!(m_newGameStep && m_knownFiles.empty())) {
    QString holder;
    if (knownTopFile(iId, keyOf(sName, holder), sName)) return;
  }
  sInfo = QStringLiteral("0");
  const QString path = sRomsPath + e.name;
  if (iPlId == 1) {
    if (e.headState == 0) readHead(path, e);
    iSize = entrySize(path, e);
    if (e.headState == 2) throw RomReadError(e.head);
    sInfo = e.head;
  } else {
    iSize = entrySize(path, e);
  }
  AddRomFile();
}

}  // namespace kv
