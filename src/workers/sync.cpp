#include "workers/sync.h"

#include "core/app_events.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <archive.h>
#include <dirent.h>
#include <numeric>
#include <span>
#include <thread>
#include <sqlite3.h>
#include <sys/stat.h>
#include <zlib.h>
#include <archive_entry.h>
#include <locale.h>
#include <stdexcept>

#include "core/roms_path.h"
#include "core/utf8_locale.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/run_on_main.h"
#include "core/server_urls.h"
#include "core/taskbar_progress.h"
#include "workers/download_pool.h"
#include "core/parallel_chunks.h"
#include "workers/rom_info.h"

namespace kv {
namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Content kept per archive entry whose information is read: enough for any
// ROM header or nfo text, bounded for a stray huge member.
constexpr qint64 kMaxEntryData = 64LL * 1024 * 1024;
// Bar updates reach the screen a few times per second.
constexpr qint64 kBarIntervalMs = 100;

std::mutex g_hookMutex;
SyncMameHandler g_mameHandler;

QString msgOf(const std::exception& e) { return QString::fromUtf8(e.what()); }

// ---- CRC-32 of archive entries ----------------------------------------------------

// zlib's CRC-32 works a word at a time; a byte-wise table loop was most of
// the time spent on new archive entries.
quint32 crcUpdate(quint32 crc, const char* data, size_t n) {
  return static_cast<quint32>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), n));
}

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

QString archiveError(archive* a) {
  const char* s = archive_error_string(a);
  return s ? QString::fromLocal8Bit(s) : QStringLiteral("archive error");
}

QString entryName(archive_entry* e) {
  if (const char* u = archive_entry_pathname_utf8(e)) return QString::fromUtf8(u);
  if (const char* m = archive_entry_pathname(e)) return QString::fromLocal8Bit(m);
  return {};
}

// ---- Statements run once per file -------------------------------------------------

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
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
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
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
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

void bindText(sqlite3_stmt* st, int i, const QString& s) {
  const QByteArray b = s.toUtf8();
  sqlite3_bind_text(st, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* st, int c) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
  if (!p) return {};
  return QString::fromUtf8(p, sqlite3_column_bytes(st, c));
}

// Names in the order of SQLite's BINARY collation (code points), for the
// removal pass to meet the games in the order the platform's index gives.
bool codePointLess(const QString& a, const QString& b) {
  const auto key = [](char16_t u) -> unsigned {
    if (u < 0xD800) return u;
    return u >= 0xE000 ? u - 0x800u : u + 0x2000u;
  };
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
    if (x != y) return key(x) < key(y);
  }
  return a.size() < b.size();
}

// ---- Folder reading ---------------------------------------------------------------

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

bool isDotName(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// Files of a folder tree, folders not followed through links (as
// CountFilesInDir counts them).
qint64 countTree(const QByteArray& folder) {
  std::unique_ptr<DIR, DirCloser> d(opendir(folder.constData()));
  if (!d) return 0;
  qint64 n = 0;
  while (dirent* de = readdir(d.get())) {
    if (AbortFlag) break;
    if (isDotName(de->d_name)) continue;
    bool dir = de->d_type == DT_DIR;
    if (de->d_type == DT_UNKNOWN) {
      struct stat st {};
      const QByteArray path = folder + '/' + de->d_name;
      dir = lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    n += dir ? countTree(folder + '/' + de->d_name) : 1;
  }
  return n;
}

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

// A signed 8-bit count from an edit box; out of range or not a number: 0.
int shortCount(const QVariant& v) {
  bool ok = false;
  const int n = v.toString().trimmed().toInt(&ok);
  return ok && n >= 0 && n <= 127 ? n : 0;
}

void runBound(const BoundSql& b) {
  if (!b.isEmpty()) MainDB->exec(b.sql, b.params);
}

Database& db() {
  if (!MainDB) throw DatabaseError(QStringLiteral("the catalogue database is not open"));
  return *MainDB;
}

}  // namespace

// The statements the scan runs once per game or file, prepared once per run
// and finalised before the run ends.
struct TSync::Statements {
  Stmt insertGame{"INSERT INTO games_7z(id,name,platform,size,[7z],one,year,publisher,genre,players,irate,pos,mus)"
                  "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"};
  Stmt insertPlainGame{"INSERT INTO games_7z(id,name,platform,size,[7z],one,year,publisher,genre,players,irate,pos,mus)"
                       "VALUES(?,?,?,?,?,?,'','','','',0.0,0,0)"};
  Stmt insertFile{"INSERT INTO games(id_z7,name,platform,size,info,[7z])VALUES(?,?,?,?,?,?)"};
  Stmt romInfo{"SELECT info FROM rominfo WHERE platform = ? AND crc = ?"};
  Stmt gameData{"SELECT year,publisher,genre,players,irate,pos,mus FROM games_7z WHERE id = ?"};
};

// ---- Options and hooks ------------------------------------------------------------

SyncOptions ReadSyncOptions(const QVariantHash& c, bool onlineMode) {
  SyncOptions o;
  const QVariant mame = c.value(QStringLiteral("cbbMAMESet"));
  if (mame.typeId() == QMetaType::QString)
    o.bMameSet = mame.toString() == QLatin1String("Split");
  else
    o.bMameSet = !mame.isValid() || mame.toInt() == 0;
  const auto flag = [&](const char* name) { return c.value(QLatin1String(name)).toBool(); };
  o.fill.bBrIgnore = flag("chkIgnoreBrackets");
  o.fill.bGenre = flag("chkShortGenre");
  o.fill.iGenreNum = shortCount(c.value(QStringLiteral("edtShortGenre")));
  o.fill.bScrLimit = flag("chkLimitScr");
  o.fill.iScrNum = shortCount(c.value(QStringLiteral("edtLimitScr")));
  o.fill.bPos = flag("chkPoster") && onlineMode;
  o.fill.bPosBack = flag("chkPosterBack") && onlineMode;
  o.fill.bScr = flag("chkScreen") && onlineMode;
  o.fill.bMus = flag("chkMusic") && onlineMode;
  return o;
}

void SetSyncMameHandler(SyncMameHandler handler) {
  std::lock_guard lock(g_hookMutex);
  g_mameHandler = std::move(handler);
}

QVector<SyncPlatformReport> SyncRun::platforms() const {
  std::lock_guard lock(m_mutex);
  return m_platforms;
}

QStringList SyncRun::reportLines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

// ---- TSync --------------------------------------------------------------------------

TSync::TSync(SyncOptions options, std::shared_ptr<SyncRun> run)
    : m_options(std::move(options)),
      m_run(run ? std::move(run) : std::make_shared<SyncRun>()),
      m_job(std::make_shared<DownloadJob>()) {
  setAutoDelete(true);
}

TSync::~TSync() = default;

void TSync::run() {
  {
    CatalogJobLock lock;
    Execute();
    // The job's downloads end before the next catalogue job may begin.
    m_job->waitForAll();
  }
  m_run->m_done = true;
}

QVector<TSync::DirEntry> TSync::listFolder(const QString& folder) { return readLevel(folder, nullptr); }

TSync::FolderListing TSync::readRomFolder(const QString& folder) {
  FolderListing l;
  l.entries = readLevel(folder, &l.files);
  l.read = true;
  return l;
}

QVector<TSync::DirEntry> TSync::readLevel(const QString& folder, qint64* countFiles) {
  // What readdir gives, kept small so that the sort moves little: the
  // names' bytes in one buffer. The entries are made once, in name order,
  // at the end, so that their names lie in memory in the order the scan
  // meets them.
  struct Found {
    size_t offset;  // of the name in names, which ends with a NUL
    qint64 size;
    bool dir;
  };
  std::vector<Found> found;
  std::string names;
  bool ascii = true;
  QByteArray native = QFile::encodeName(folder);
  while (native.size() > 1 && native.endsWith('/')) native.chop(1);
  std::unique_ptr<DIR, DirCloser> d(opendir(native.constData()));
  if (!d) return {};
  while (dirent* de = readdir(d.get())) {
    if (isDotName(de->d_name)) continue;
    Found e{names.size(), -1, false};
    for (const char* c = de->d_name; *c; ++c) {
      if (static_cast<unsigned char>(*c) >= 0x80) ascii = false;
      names.push_back(*c);
    }
    names.push_back('\0');
    unsigned char type = de->d_type;
    // The entry's path, made only for the entries that need one.
    const auto pathOf = [&] { return native + '/' + de->d_name; };
    if (type == DT_UNKNOWN) {
      const QByteArray path = pathOf();
      struct stat st {};
      if (lstat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) type = DT_DIR;
        else if (S_ISLNK(st.st_mode)) type = DT_LNK;
        else if (S_ISREG(st.st_mode)) {
          type = DT_REG;
          e.size = static_cast<qint64>(st.st_size);
        }
      }
    }
    if (type == DT_DIR) {
      e.dir = true;
      e.size = 0;
      if (countFiles) *countFiles += countTree(pathOf());
    } else {
      if (countFiles) ++*countFiles;
      if (type == DT_LNK) {
        struct stat st {};
        if (stat(pathOf().constData(), &st) == 0) {
          e.dir = S_ISDIR(st.st_mode);
          e.size = e.dir ? 0 : static_cast<qint64>(st.st_size);
        } else {
          e.size = 0;  // a broken link
        }
      }
    }
    found.push_back(e);
  }
  const auto bytesOf = [&](const Found& f) { return names.data() + f.offset; };
  QVector<TSync::DirEntry> out(static_cast<qsizetype>(found.size()));
  if (ascii) {
    // Bytes of ASCII names sort as their characters do.
    std::sort(found.begin(), found.end(),
              [&](const Found& a, const Found& b) { return std::strcmp(bytesOf(a), bytesOf(b)) < 0; });
    for (size_t i = 0; i < found.size(); ++i) {
      TSync::DirEntry& e = out[static_cast<qsizetype>(i)];
      e.name = QString::fromLatin1(bytesOf(found[i]));
      e.dir = found[i].dir;
      e.size = found[i].size;
    }
    return out;
  }
  // Other names sort as the program compares them, by UTF-16 code units.
  std::vector<std::pair<QString, size_t>> decoded;
  decoded.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) decoded.emplace_back(QFile::decodeName(bytesOf(found[i])), i);
  std::sort(decoded.begin(), decoded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < decoded.size(); ++i) {
    TSync::DirEntry& e = out[static_cast<qsizetype>(i)];
    const Found& f = found[decoded[i].second];
    e.name = std::move(decoded[i].first);
    e.dir = f.dir;
    e.size = f.size;
  }
  return out;
}

qint64 TSync::entrySize(const QString& path, DirEntry& e) {
  if (e.size < 0) {
    struct stat st {};
    e.size = stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode)
                 ? static_cast<qint64>(st.st_size)
                 : 0;
  }
  return e.size;
}

namespace {
// ".7z" in any letter case.
bool has7zExtension(const QString& name) {
  const qsizetype n = name.size();
  if (n < 3) return false;
  const char16_t* u = reinterpret_cast<const char16_t*>(name.utf16()) + n - 3;
  return u[0] == u'.' && u[1] == u'7' && (u[2] == u'z' || u[2] == u'Z');
}

bool isAscii(QStringView s) {
  for (QChar c : s)
    if (c.unicode() >= 0x80) return false;
  return true;
}
}  // namespace

TSync::NameKey TSync::lowerName(const QString& s, bool asciiLower) {
  if (asciiLower && isAscii(s)) return {s};
  return {UserLower(s)};
}

QStringView TSync::keyOf(QStringView s, QString& holder) const {
  if (m_asciiLower && isAscii(s)) return s;
  holder = UserLower(s.toString());
  return holder;
}

const TSync::KnownGame* TSync::findLoadedGame(QStringView lower, int archived) const {
  const GameEntry* e = m_known.find(gameHash(lower, archived), [&](const GameEntry& x) {
    return x.archived == archived && foldedNameEqual(x.lower.s, lower);
  });
  return e ? &e->game : nullptr;
}

TSync::KnownGame* TSync::findGame(QStringView lower, int archived) {
  const size_t h = gameHash(lower, archived);
  const auto eq = [&](const GameEntry& x) { return x.archived == archived && foldedNameEqual(x.lower.s, lower); };
  GameEntry* e = m_known.find(h, eq);
  if (!e) e = m_addedGames.find(h, eq);
  return e ? &e->game : nullptr;
}

bool TSync::knownFile(qint64 id, int archived, QStringView lower) const {
  const size_t h = fileHash(id, archived, lower);
  const auto eq = [&](const FileEntry& x) {
    return x.id == id && x.archived == archived && foldedNameEqual(x.lower.s, lower);
  };
  return m_knownFiles.find(h, eq) || m_addedFiles.find(h, eq);
}

bool TSync::knownLooseFileAtLoad(const QString& name) const {
  if (m_knownFiles.empty()) return false;
  QString gameHolder, fileHolder;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QStringView base = dot < 0 ? QStringView(name) : QStringView(name).left(dot);
  const KnownGame* g = findLoadedGame(keyOf(base, gameHolder), 0);
  if (!g) return false;
  const QStringView lower = keyOf(name, fileHolder);
  const qint64 id = g->id;
  return m_knownFiles.find(fileHash(id, 0, lower), [&](const FileEntry& x) {
    return x.id == id && x.archived == 0 && foldedNameEqual(x.lower.s, lower);
  }) != nullptr;
}

void TSync::progress(int n, bool force) {
  if (!force && m_barClock.isValid() && m_barClock.elapsed() < kBarIntervalMs) return;
  m_barClock.start();
  Bar2Pos(n);
}

void TSync::endTransaction() {
  try {
    CommitTrans();
  } catch (const std::exception& e) {
    AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.Execute]: ") + msgOf(e), false, false, true,
               QStringLiteral("sync"));
    try {
      RollbackTrans();
    } catch (const std::exception&) {
    }
  }
}

QString TSync::platformLine(const SyncCounts& c) const {
  QString s = LangStr(310, QStringLiteral("[%PL%] Added: [%A%] Deleted: [%D%] Errors: [%E%]"));
  s.replace(QLatin1String("%PL%"), sPl);
  s.replace(QLatin1String("%A%"), QString::number(c.added));
  s.replace(QLatin1String("%D%"), QString::number(c.deleted));
  s.replace(QLatin1String("%E%"), QString::number(c.errors));
  return s;
}

QString TSync::scrapLine() const {
  QString s = LangStr(308, QStringLiteral("Information: [%I%] Covers: [%C%] Back covers: [%BC%] Screenshots: [%S%] "
                                          "Music: [%M%] Errors: [%E%]"));
  s.replace(QLatin1String("%PL%"), sPl);
  s.replace(QLatin1String("%I%"), QString::number(m_job->counter(kCountInfo)));
  s.replace(QLatin1String("%BC%"), QString::number(m_job->counter(kDownloadBackCover)));
  s.replace(QLatin1String("%C%"), QString::number(m_job->counter(kDownloadCover)));
  s.replace(QLatin1String("%S%"), QString::number(m_job->counter(kDownloadScreenshot)));
  s.replace(QLatin1String("%M%"), QString::number(m_job->counter(kDownloadMusic)));
  s.replace(QLatin1String("%E%"), QString::number(m_job->counter(kCountErrors)));
  return s;
}

void TSync::Execute() {
  AbortFlag = false;
  if (m_options.heartbeatFirst) OneBeat(false);
  arrLangStr = {LangStr(141, QStringLiteral("Added")), LangStr(149, QStringLiteral("Deleted")),
                LangStr(309, QStringLiteral("Renamed"))};
  m_fill = std::make_unique<CatalogFill>(m_options.fill, m_job);
  m_asciiLower = UserLower(QStringLiteral("I")) == QLatin1String("i");
  m_sql = std::make_unique<Statements>();
  // The statements end with the run, under the database's lock.
  struct DropStatements {
    std::unique_ptr<Statements>& s;
    ~DropStatements() {
      if (MainDB) {
        std::lock_guard lock(MainDB->mutex());
        s.reset();
      } else {
        s.reset();
      }
    }
  } dropStatements{m_sql};
  iCountFiles = 0;
  bool transaction = false;

  try {
    // The platforms: the creator's list, or the ticked boxes.
    if (!m_options.fromDownload) ShowControls(false);
    bFromXMPP = !m_options.sysarr.isEmpty();
    InfoTitle(LangStr(311, QStringLiteral("Synchronization")) + QStringLiteral(": ") +
                  LangStr(312, QStringLiteral("getting data")),
              false);
    sysarr.clear();
    if (bFromXMPP) {
      sysarr = m_options.sysarr;
    } else {
      for (int id : m_options.checkedPlatforms)
        if (id > 0) sysarr.append(id);
    }
    // Each folder is read once: the count here, the scan later.
    for (int id : sysarr) {
      if (id <= 0) continue;
      const QString path = GetRomsPath(id);
      auto it = m_listings.find(path);
      if (it == m_listings.end()) it = m_listings.insert(path, readRomFolder(path));
      iCountFiles += it->files;
    }

    if (iCountFiles == 0) {
      AddLogInfo(LangStr(314, QStringLiteral("Games folder is empty !!!")), false, true, false,
                 QStringLiteral("error"));
      ShowControls(true);
      return;
    }

    ClearTemp();
    AddLogInfo(LangStr(313, QStringLiteral("Found data")) + QStringLiteral(": ") + QString::number(iCountFiles),
               false, true);
    Bar1Max(static_cast<int>(sysarr.size()));
    BeginTrans();
    transaction = true;

    for (int i = 0; i < sysarr.size(); ++i) {
      m_job->zeroCounters();
      SyncCounts counts;
      m_fill->sQuery.clear();
      m_fill->sScrapLog.clear();
      if (AbortFlag) break;
      iPlId = sysarr.at(i);
      if (iPlId <= 0) continue;
      Bar1Pos(i);
      InfoTitle(LangStr(311, QStringLiteral("Synchronization")) + QStringLiteral(": ") + PlatformName(iPlId), true);

      sPl = PlatformCode(iPlId);
      sRomsPath = GetRomsPath(iPlId);
      const QString maker = MakerServerUrl();
      sUrlImg = maker + QStringLiteral("/img/base/") + sPl + QLatin1Char('/');
      sUrlMus = maker + QStringLiteral("/music/") + sPl + QLatin1Char('/');
      sFldMus = AppDir() + QStringLiteral("MUSIC/") + sPl + QLatin1Char('/');
      iLastId = db().scalar(QStringLiteral("SELECT MAX(id) FROM games_7z")).toLongLong();

      counts = iPlId == 23 ? SyncMAME() : SyncRoms();

      // The platform's report waits for the downloads it queued.
      m_job->waitForAll();
      TSLog << platformLine(counts) << scrapLine();

      SyncPlatformReport report;
      report.platform = iPlId;
      report.counts = counts;
      for (int k = 0; k < DownloadJob::kCounterCount; ++k) report.scrap[static_cast<size_t>(k)] = m_job->counter(k);
      std::lock_guard lock(m_run->m_mutex);
      m_run->m_platforms.append(report);
      m_run->m_lines = TSLog;
    }

    endTransaction();
    transaction = false;
    m_run->m_lookups = m_fill->lookups();
    m_run->m_aborted = AbortFlag.load();
    reportStep(true);
  } catch (const std::exception& e) {
    if (transaction) endTransaction();
    m_job->waitForAll();
    ShowControls(true);
    AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.Execute]: ") + msgOf(e), false, false, true,
               QStringLiteral("sync"));
  }
}

void TSync::reportStep(bool foundFiles) {
  const QString elapsed = SecondsToTime(ElapsedTicks / 10);
  const bool aborted = AbortFlag;
  const bool nes = sysarr.contains(1);
  QString outcome = aborted ? LangStr(316, QStringLiteral("aborded by user")) : LangStr(315, QStringLiteral("completed"));
  if (bFromXMPP)
    outcome = QStringLiteral(" ") + LangStr(317, QStringLiteral("and file transfer")) + QStringLiteral(" ") + outcome;
  const QString log = TSLog.join(kCrLf).trimmed();
  runOnMain([&] {
    if (TaskBarProgress) TaskBarProgress->setProgress(0);
    ShowControls(true);
    AddLogInfo(QString(64, QLatin1Char('-')), false, true);
    AddLogInfo(log, false, true);
    AddLogInfo(LangStr(311, QStringLiteral("Synchronization")) + QStringLiteral(" ") + outcome + QStringLiteral(" [") +
                   elapsed + QStringLiteral("]"),
               false, true);
    if (foundFiles) Q_EMIT appEvents().catalogChanged(nes);
  });
}

SyncCounts TSync::SyncMAME() {
  SyncMameHandler handler;
  {
    std::lock_guard lock(g_hookMutex);
    handler = g_mameHandler;
  }
  if (!handler) return {};
  SyncPlatformContext ctx;
  ctx.iPlId = iPlId;
  ctx.sPl = sPl;
  ctx.sRomsPath = sRomsPath;
  ctx.sUrlImg = sUrlImg;
  ctx.sUrlMus = sUrlMus;
  ctx.sFldMus = sFldMus;
  ctx.iLastId = iLastId;
  ctx.bMameSet = m_options.bMameSet;
  ctx.options = m_options.fill;
  ctx.job = m_job;
  return handler(ctx);
}

// ---- Folder scan ----------------------------------------------------------------------

namespace {

// The one column as the removal pass reads it: 1, 0, or -1 for any other
// value (NULL, text, other numbers).
signed char oneFlag(sqlite3_stmt* st, int c) {
  switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER: {
      const sqlite3_int64 v = sqlite3_column_int64(st, c);
      return v == 0 || v == 1 ? static_cast<signed char>(v) : -1;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      if (sqlite3_column_bytes(st, c) == 1 && (p[0] == '0' || p[0] == '1')) return static_cast<signed char>(p[0] - '0');
      return -1;
    }
    default:
      return -1;
  }
}

qint64 countRows(sqlite3* h, const char* sql, int platform) {
  Stmt q(sql);
  sqlite3_stmt* st = q.get(h);
  sqlite3_bind_int64(st, 1, platform);
  const int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(h)));
  return sqlite3_column_int64(st, 0);
}

}  // namespace

TSync::KnownRows TSync::loadKnownRows(int platform, bool asciiLower, qsizetype expected, bool withData) {
  KnownRows k;
  Database& d = db();
  std::lock_guard lock(d.mutex());
  sqlite3* h = d.handle();
  k.empty = countRows(h, "SELECT EXISTS(SELECT 1 FROM games WHERE platform = ?)", platform) == 0;
  if (k.empty) return k;
  // Room for about one game and one file per entry of the folder; a
  // catalogue that holds more grows.
  const auto room = static_cast<size_t>(std::max<qsizetype>(expected, 16));
  k.games.reserve(room);
  k.gameRows.reserve(static_cast<qsizetype>(room));
  k.files.reserve(room);
  k.fileRows.reserve(static_cast<qsizetype>(room));
  {
    // In the order of the platform's name index, which the removal pass
    // walks; of rows with the same name in other letters the lowest id is
    // the known game. The game's data columns are read only when the scan
    // may use them (see gameData).
    Stmt q(withData ? "SELECT id,name,[7z],one,year,publisher,genre,players,irate,pos,mus FROM games_7z "
                      "WHERE platform = ? ORDER BY name, id"
                    : "SELECT id,name,[7z],one FROM games_7z WHERE platform = ? ORDER BY name, id");
    sqlite3_stmt* st = q.get(h);
    sqlite3_bind_int64(st, 1, platform);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      GameRow row;
      row.id = sqlite3_column_int64(st, 0);
      row.name = columnText(st, 1);
      row.archived = sqlite3_column_int(st, 2);
      row.one = oneFlag(st, 3);
      NameKey lower = lowerName(row.name, asciiLower);
      const size_t hash = gameHash(lower.s, row.archived);
      GameEntry* known = k.games.find(hash, [&](const GameEntry& x) {
        return x.archived == row.archived && foldedNameEqual(x.lower.s, lower.s);
      });
      if (!known || known->game.id > row.id) {
        KnownGame g;
        g.id = row.id;
        if (withData) {
          g.hasData = true;
          setGameData(k.gameData, g,
                      GameData{columnText(st, 4), columnText(st, 5), columnText(st, 6), columnText(st, 7),
                               sqlite3_column_double(st, 8)});
          g.pos = sqlite3_column_int(st, 9);
          g.mus = sqlite3_column_int(st, 10);
        }
        if (known)
          known->game = std::move(g);
        else
          k.games.insert(hash, GameEntry{std::move(lower), row.archived, std::move(g)});
      }
      k.gameRows.append(std::move(row));
    }
    if (rc != SQLITE_DONE) throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(h)));
  }
  // The files come in the platform index's order (no sort in the database);
  // they are put in game order here, each game's files by row id, which is
  // the order they were recorded in.
  Stmt q("SELECT id,id_z7,[7z],name FROM games WHERE platform = ?");
  sqlite3_stmt* st = q.get(h);
  sqlite3_bind_int64(st, 1, platform);
  std::vector<qint64> rowIds;
  rowIds.reserve(room);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    rowIds.push_back(sqlite3_column_int64(st, 0));
    FileRow f;
    f.id = sqlite3_column_int64(st, 1);
    f.archived = sqlite3_column_int(st, 2);
    f.name = columnText(st, 3);
    NameKey lower = lowerName(f.name, asciiLower);
    const size_t hash = fileHash(f.id, f.archived, lower.s);
    // A repeated row adds a second equal entry, which no lookup meets.
    k.files.insert(hash, FileEntry{f.id, f.archived, std::move(lower)});
    k.fileRows.append(std::move(f));
  }
  if (rc != SQLITE_DONE) throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(h)));
  const auto less = [&](qsizetype a, qsizetype b) {
    const FileRow& x = k.fileRows.at(a);
    const FileRow& y = k.fileRows.at(b);
    if (x.id != y.id) return x.id < y.id;
    if (x.archived != y.archived) return x.archived < y.archived;
    return rowIds[static_cast<size_t>(a)] < rowIds[static_cast<size_t>(b)];
  };
  std::vector<qsizetype> order(rowIds.size());
  std::iota(order.begin(), order.end(), qsizetype{0});
  if (!std::is_sorted(order.begin(), order.end(), less)) {
    std::sort(order.begin(), order.end(), less);
    QVector<FileRow> sorted;
    sorted.reserve(k.fileRows.size());
    for (qsizetype i : order) sorted.append(std::move(k.fileRows[i]));
    k.fileRows = std::move(sorted);
  }
  return k;
}

void TSync::gameData(KnownGame& g) {
  if (g.hasData) return;
  Database& d = db();
  std::lock_guard lock(d.mutex());
  sqlite3_stmt* st = m_sql->gameData.get(d.handle());
  sqlite3_bind_int64(st, 1, g.id);
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    setGameData(m_gameData, g,
                GameData{columnText(st, 0), columnText(st, 1), columnText(st, 2), columnText(st, 3),
                         sqlite3_column_double(st, 4)});
    g.pos = sqlite3_column_int(st, 5);
    g.mus = sqlite3_column_int(st, 6);
  } else if (rc != SQLITE_DONE) {
    sqlite3_reset(st);
    throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(d.handle())));
  }
  sqlite3_reset(st);
  g.hasData = true;
}

void TSync::setGameData(std::vector<GameData>& store, KnownGame& g, GameData d) {
  if (g.data >= 0) {
    store[static_cast<size_t>(g.data)] = std::move(d);
  } else if (!d.isEmpty()) {
    store.push_back(std::move(d));
    g.data = static_cast<qint32>(store.size() - 1);
  }
}

void TSync::useKnown(KnownRows rows) {
  m_gameData = std::move(rows.gameData);
  bEmpty = rows.empty;
  m_known = std::move(rows.games);
  m_knownFiles = std::move(rows.files);
  m_addedGames.clear();
  m_addedFiles.clear();
  m_gameRows = std::move(rows.gameRows);
  m_loadedGameRows = m_gameRows.size();
  m_fileRows = std::move(rows.fileRows);
  m_members.clear();
}

void TSync::clearKnown() {
  std::vector<GameData>().swap(m_gameData);
  m_known.clear();
  m_knownFiles.clear();
  m_addedGames.clear();
  m_addedFiles.clear();
  m_gameRows.clear();
  m_fileRows.clear();
  m_members.clear();
  m_loadedGameRows = 0;
}

void TSync::readHead(const QString& path, DirEntry& e) {
  try {
    e.head = RomHeaderInfoOfFile(path, &e.size);
    e.headState = 1;
  } catch (const std::exception& err) {
    e.head = QString::fromUtf8(err.what());
    e.headState = 2;
  }
}

// The listings of a folder's archives, read by a few threads before the
// scan: unpacking 10,000 archives one after another is most of a run. Only
// reads: the scan still decides, in folder order, which files are new and
// what to record.
void TSync::readArchivesAhead(QVector<DirEntry>& entries) {
  const int platform = iPlId;
  qsizetype archives = 0;
  for (const DirEntry& e : std::as_const(entries))
    if (!e.dir && has7zExtension(e.name)) ++archives;
  // A few archives are read by the scan itself.
  constexpr qsizetype kChunk = 16;
  if (archives < kChunk) return;
  DirEntry* data = entries.data();
  const qsizetype n = entries.size();
  ForEachChunk(n, kChunk, 8u, [&](qsizetype begin, qsizetype end) {
    for (qsizetype i = begin; i < end; ++i) {
      if (AbortFlag) return false;
      DirEntry& e = data[i];
      if (e.dir || !has7zExtension(e.name)) continue;
      // The listing with the content of the entries the catalogue does not
      // know (a superset of what the scan asks for).
      QString holder;
      const KnownGame* game = findLoadedGame(keyOf(ChangeExt(e.name, QString()), holder), 1);
      const qint64 id = game ? game->id : -1;
      const auto needData = [&](const QString& name) {
        const NameKey lower = lowerName(name);
        if (id >= 0 && knownFile(id, 1, lower.s)) return false;
        return platform == 1 || (platform == 21 && lower == NameKey{QStringLiteral("version.nfo")});
      };
      auto listing = std::make_shared<ArchiveAhead>();
      listing->ok = listArchive(sRomsPath + e.name, platform, needData, listing->entries, listing->error);
      if (!AbortFlag) e.archive = std::move(listing);
    }
    return true;
  });
}

// The headers of the loose NES files, read by a few threads while the scan
// records the folder: opening and reading 100,000 small files one after
// another is most of a first run. A file whose lower-case name the
// catalogue already holds is left out (the scan reads it itself should it
// turn out new after all). The scan waits for an entry before it looks at
// it; an entry the readers did not get to is read by the scan.
struct TSync::HeadsAhead {
  HeadsAhead(const TSync& sync, QVector<DirEntry>& entries) : m_entries(entries.data()), m_n(entries.size()) {
    constexpr qsizetype kMin = 256;
    if (sync.iPlId != 1 || m_n < kMin) return;
    m_ready = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(m_n));
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u) - 1;
    for (unsigned t = 0; t < threads; ++t)
      m_threads.emplace_back([this, &sync] {
        work(sync);
        m_finished.fetch_add(1);
      });
  }
  ~HeadsAhead() {
    m_stop = true;
    for (std::thread& t : m_threads) t.join();
  }
  HeadsAhead(const HeadsAhead&) = delete;
  HeadsAhead& operator=(const HeadsAhead&) = delete;

  // Returns once entry i may be looked at by the scan.
  void waitFor(qsizetype i) const {
    if (m_threads.empty()) return;
    while (!m_ready[static_cast<size_t>(i)].load(std::memory_order_acquire)) {
      if (m_finished.load() == static_cast<int>(m_threads.size())) {
        // Stopped before this entry; an acquire so that a late write is seen.
        (void)m_ready[static_cast<size_t>(i)].load(std::memory_order_acquire);
        return;
      }
      std::this_thread::yield();
    }
  }

 private:
  static constexpr qsizetype kChunk = 64;
  void work(const TSync& sync) {
    for (;;) {
      const qsizetype begin = m_next.fetch_add(kChunk);
      if (begin >= m_n) return;
      const qsizetype end = std::min(m_n, begin + kChunk);
      for (qsizetype i = begin; i < end; ++i) {
        if (m_stop || AbortFlag) return;
        DirEntry& e = m_entries[i];
        if (!e.dir && !has7zExtension(e.name) &&
            !sync.knownLooseFileAtLoad(e.name))
          readHead(sync.sRomsPath + e.name, e);
        m_ready[static_cast<size_t>(i)].store(true, std::memory_order_release);
      }
    }
  }
  DirEntry* m_entries;
  qsizetype m_n;
  std::unique_ptr<std::atomic<bool>[]> m_ready;
  std::vector<std::thread> m_threads;
  std::atomic<qsizetype> m_next{0};
  std::atomic<int> m_finished{0};
  std::atomic<bool> m_stop{false};
};

SyncCounts TSync::SyncRoms() {
  SyncCounts counts;
  try {
    // The listing read for the run's file count, or a fresh one when the
    // platform comes round a second time.
    FolderListing listing = m_listings.take(sRomsPath);
    if (!listing.read) listing = readRomFolder(sRomsPath);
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
      FixEndPoint(listing.entries);
      readArchivesAhead(listing.entries);
      const HeadsAhead heads(*this, listing.entries);
      Bar2Max(static_cast<int>(std::min<qint64>(iCountFiles, INT_MAX)));
      m_barClock.invalidate();
      int n = 0;
      for (DirEntry& e : listing.entries) {
        if (AbortFlag) break;
        try {
          progress(n);
          heads.waitFor(n);
          ++n;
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
    AddLogInfo(QStringLiteral("ERROR[TSync.SyncRoms][main]: ") + msgOf(e), false, false, true,
               QStringLiteral("sync"));
  }
  clearKnown();
  return counts;
}

void TSync::entryStep(DirEntry& e, SyncCounts& counts) {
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
    if (knownFile(known->id, 0, keyOf(e.name, fileHolder))) {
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
    } else if (archived == 0 && iPlId == 1) {
      // A new NES file: its header and size from one open; a failed read
      // fails the file's step below, after the game's row, as any read.
      if (e.headState == 0) readHead(path, e);
      iSize = entrySize(path, e);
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
    folderFiles(path, single);
  else if (archived == 1)
    archiveFiles(path, e);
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

void TSync::folderFiles(const QString& path, bool single) {
  sName2 = game.sName;
  if (single && iPlId == 35) {
    sInfo = QStringLiteral("0");
    sName = sName2;
    iSize = DirSize(path, 1);
    if (IsNewRomFile()) AddRomFile();
    return;
  }
  QVector<DirEntry> entries = listFolder(path);
  // The removal pass checks the game's files against this listing.
  QSet<NameKey>& members = m_members[sName2];
  members.clear();
  for (const DirEntry& f : std::as_const(entries)) members.insert(lowerName(f.name));
  for (DirEntry& f : entries) {
    if (AbortFlag) break;
    if (iPlId == 24 && !dosExtensions().contains(extensionOf(f.name).toLower())) continue;
    sName = f.name;
    if (!IsNewRomFile()) continue;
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
  }
}

void TSync::singleFile(DirEntry& e) {
  // The file's own name, as it is on disk.
  sName = e.name;
  // A game this step recorded has no file yet, unless the catalogue held
  // rows under its new id already.
  if (!(m_newGameStep && m_knownFiles.empty()) && !IsNewRomFile()) return;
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

void TSync::archiveFiles(const QString& path, DirEntry& e) {
  const QString& diskName = e.name;
  bool listed;
  if (e.archive) {
    // Listed ahead of the scan (with the content of every entry this step
    // may need).
    listed = e.archive->ok;
    arrRomInfo = std::move(e.archive->entries);
    if (!listed) logArchiveError(e.archive->error);
    e.archive.reset();
  } else {
    const auto needData = [&](const QString& name) {
      const NameKey lower = lowerName(name);
      if (knownFile(iId, archived, lower.s)) return false;
      return iPlId == 1 || (iPlId == 21 && lower == NameKey{QStringLiteral("version.nfo")});
    };
    listed = PrepareArch(path, needData);
  }
  if (listed && !AbortFlag) {
    // The removal pass checks the game's files against this listing.
    QSet<NameKey>& members = m_members[diskName];
    members.clear();
    for (const TRomInfo& r : std::as_const(arrRomInfo)) members.insert(lowerName(r.sName));
  }
  if (!AbortFlag) {
    QStringList names;
    for (const TRomInfo& r : arrRomInfo) names << r.sName;
    for (const TRomInfo& r : std::as_const(arrRomInfo)) {
      if (AbortFlag) break;
      sInfo = QStringLiteral("0");
      sName = r.sName;
      iSize = r.iSize;
      if (!IsNewRomFile()) continue;
      if (iPlId == 21 && UserLower(sName) == QLatin1String("version.nfo")) runBound(ReadC64Info(r.data, iId));
      if (iPlId == 12) runBound(NameYearPublisher(sName, names, game.sYear, game.sPublisher, iId));
      if (iPlId == 1) {
        Database& d = db();
        std::lock_guard lock(d.mutex());
        sqlite3_stmt* st = m_sql->romInfo.get(d.handle());
        sqlite3_bind_int64(st, 1, iPlId);
        bindText(st, 2, r.sRomCRC);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
          sInfo = columnText(st, 0);
        else if (rc == SQLITE_DONE)
          sInfo = r.sHeaderInfo;
        else
          throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(d.handle())));
        sqlite3_reset(st);
      }
      AddRomFile();
    }
  }
  arrRomInfo.clear();
}

bool TSync::listArchive(const QString& archivePath, int platform, const std::function<bool(const QString&)>& needData,
                        QVector<TRomInfo>& arrRomInfo, QString& error) {
  arrRomInfo.clear();
  const bool disc = IsDiscPlatform(platform);
  const Utf8LocaleScope utf8;
  try {
    std::unique_ptr<archive, ReaderFree> a(archive_read_new());
    archive_read_support_filter_all(a.get());
    archive_read_support_format_all(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
      throw std::runtime_error(archiveError(a.get()).toStdString());
    archive_entry* e = nullptr;
    int index = -1;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
      if (AbortFlag) break;
      const int r = archive_read_next_header(a.get(), &e);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) throw std::runtime_error(archiveError(a.get()).toStdString());
      ++index;
      const QString name = entryName(e);
      const qint64 size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
      if (name.isEmpty() || archive_entry_filetype(e) == AE_IFDIR) continue;
      if (disc) {
        const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash >= 0 ? name.left(slash) : name;
        auto found = std::find_if(arrRomInfo.begin(), arrRomInfo.end(),
                                  [&](const TRomInfo& x) { return x.sName == folder; });
        if (found != arrRomInfo.end()) {
          found->iSize += size;
        } else {
          TRomInfo info;
          info.iId = index;
          info.sName = folder;
          info.iSize = size;
          arrRomInfo.append(info);
        }
        continue;
      }
      TRomInfo info;
      info.iId = index;
      info.sName = name;
      info.iSize = size;
      if (needData && needData(name)) {
        // The CRC and the content come from the same pass that lists.
        quint32 crc = 0;
        QByteArray data;
        for (;;) {
          const la_ssize_t got = archive_read_data(a.get(), chunk.data(), static_cast<size_t>(chunk.size()));
          if (got < 0) throw std::runtime_error(archiveError(a.get()).toStdString());
          if (got == 0) break;
          crc = crcUpdate(crc, chunk.constData(), static_cast<size_t>(got));
          if (data.size() < kMaxEntryData) data.append(chunk.constData(), static_cast<qsizetype>(got));
        }
        info.sRomCRC = QString::number(crc, 16).toUpper();
        if (platform == 1)
          info.sHeaderInfo = RomHeaderInfo(data);
        else
          info.data = std::move(data);
      }
      arrRomInfo.append(std::move(info));
    }
    return true;
  } catch (const std::exception& ex) {
    error = msgOf(ex);
    return false;
  }
}

bool TSync::PrepareArch(const QString& archivePath, const std::function<bool(const QString&)>& needData) {
  QString error;
  if (listArchive(archivePath, iPlId, needData, arrRomInfo, error)) return true;
  logArchiveError(error);
  return false;
}

// One game's step failed: counted and logged with where it failed; the
// run goes on with the next game.
void TSync::stepFailed(const QString& where, const std::exception& e, SyncCounts& counts) {
  arrRomInfo.clear();
  ++counts.errors;
  AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[") + where + QStringLiteral("]: ") + sName +
                 QStringLiteral(": ") + msgOf(e),
             false, false, true, QStringLiteral("sync"));
}

void TSync::logArchiveError(const QString& error) {
  AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.PrepareArch]: (") + sName +
                 QStringLiteral(") ") + error,
             false, false, true, QStringLiteral("sync"));
}

// ---- Removal pass ---------------------------------------------------------------------

void TSync::removalPass(SyncCounts& counts, const QVector<DirEntry>& onDiskEntries) {
  // The platform's rows as loaded before the scan plus those it added: the
  // games in the order of the platform's name index, each game's files in
  // the order they were recorded.
  const auto gameLess = [](const GameRow& x, const GameRow& y) {
    if (x.name != y.name) return codePointLess(x.name, y.name);
    return x.id < y.id;
  };
  // The rows loaded come in index order; the scan's new ones join them.
  std::sort(m_gameRows.begin() + m_loadedGameRows, m_gameRows.end(), gameLess);
  std::inplace_merge(m_gameRows.begin(), m_gameRows.begin() + m_loadedGameRows, m_gameRows.end(), gameLess);
  const auto fileLess = [](const FileRow& a, const FileRow& b) {
    return a.id != b.id ? a.id < b.id : a.archived < b.archived;
  };
  if (!std::is_sorted(m_fileRows.cbegin(), m_fileRows.cend(), fileLess))
    std::stable_sort(m_fileRows.begin(), m_fileRows.end(), fileLess);
  // Each game's file rows, found by its id and [7z].
  struct Range {
    qint64 id;
    int archived;
    qsizetype begin, count;
  };
  SyncIndex<Range> ranges;
  ranges.reserve(static_cast<size_t>(m_gameRows.size()));
  for (qsizetype i = 0; i < m_fileRows.size();) {
    const FileRow& f = m_fileRows.at(i);
    qsizetype j = i + 1;
    while (j < m_fileRows.size() && m_fileRows.at(j).id == f.id && m_fileRows.at(j).archived == f.archived) ++j;
    ranges.insert(mixHash(static_cast<size_t>(f.id), static_cast<quint64>(f.archived)),
                  Range{f.id, f.archived, i, j - i});
    i = j;
  }
  // The folder's entries by lower-case name: a user's "Game.7Z" or
  // "КОНТРА" is the game the catalogue knows in other letters.
  struct OnDisk {
    QStringView key;
    const DirEntry* entry;
  };
  std::vector<QString> lowered;  // the keys of names that are not kept as they are
  SyncIndex<OnDisk> onDisk;
  onDisk.reserve(static_cast<size_t>(onDiskEntries.size()));
  for (const DirEntry& e : onDiskEntries) {
    QString holder;
    QStringView key = keyOf(e.name, holder);
    const size_t hash = foldedNameHash(key);
    if (onDisk.find(hash, [&](const OnDisk& x) { return foldedNameEqual(x.key, key); })) continue;
    if (!holder.isNull()) {
      lowered.push_back(std::move(holder));
      key = lowered.back();
    }
    onDisk.insert(hash, OnDisk{key, &e});
  }
  const auto findOnDisk = [&](const QString& name) -> const DirEntry* {
    QString holder;
    const QStringView key = keyOf(name, holder);
    const OnDisk* d = onDisk.find(foldedNameHash(key), [&](const OnDisk& x) { return foldedNameEqual(x.key, key); });
    return d ? d->entry : nullptr;
  };

  const int rowCount = static_cast<int>(m_gameRows.size());
  Bar2Max(rowCount);
  m_barClock.invalidate();
  const QString deletedPrefix = QStringLiteral("[") + sPl + QStringLiteral("] ") + arrLangStr[1] + QStringLiteral(": ");
  for (int r = 0; r < rowCount; ++r) {
    if (AbortFlag) break;
    try {
      const GameRow& row = m_gameRows.at(r);
      sName = row.name;
      iId = row.id;
      archived = row.archived;
      const signed char single = row.one;
      // The clock is read every few hundred rows.
      if ((r & 255) == 0) progress(r);
      // The game's file rows.
      const Range* range = ranges.find(mixHash(static_cast<size_t>(iId), static_cast<quint64>(archived)),
                                       [&](const Range& x) { return x.id == iId && x.archived == archived; });
      const std::span<const FileRow> names =
          range ? std::span<const FileRow>(m_fileRows.constData() + range->begin, static_cast<size_t>(range->count))
                : std::span<const FileRow>();

      bool present = false;
      QString onDiskName;
      if (single != 1) {
        const DirEntry* it = findOnDisk(archived == 0 ? sName : sName + QStringLiteral(".7z"));
        present = it && (archived == 0 ? it->dir : !it->dir);
        if (present) onDiskName = it->name;
      } else {
        // No file row names nothing to look for: the game stays.
        present = names.empty() || findOnDisk(names.front().name);
      }

      if (!present) {
        for (const FileRow& f : names) AddLogInfo(deletedPrefix + f.name);
        if (!AbortFlag) {
          db().exec(QStringLiteral("DELETE FROM games_7z WHERE id = ? AND platform = ? AND [7z] = ?"),
                    {QVariant(iId), QVariant(iPlId), QVariant(archived)});
          db().exec(QStringLiteral("DELETE FROM games WHERE id_z7 = ? AND platform = ? AND [7z] = ?"),
                    {QVariant(iId), QVariant(iPlId), QVariant(archived)});
          counts.deleted += static_cast<int>(names.size());
        }
        continue;
      }
      if (single != 0) continue;

      // What the scan listed of this folder or archive, or a fresh listing.
      QSet<NameKey> have;
      const auto listedByScan = m_members.constFind(onDiskName);
      if (listedByScan != m_members.constEnd()) {
        have = *listedByScan;
      } else if (archived == 0) {
        for (const DirEntry& f : listFolder(sRomsPath + onDiskName)) have.insert(lowerName(f.name));
      } else {
        // An archive that cannot be listed to the end says nothing about
        // which of its files are gone: its rows stay.
        const bool listed = PrepareArch(sRomsPath + onDiskName, {});
        for (const TRomInfo& x : std::as_const(arrRomInfo)) have.insert(lowerName(x.sName));
        arrRomInfo.clear();
        if (!listed || AbortFlag) continue;
      }
      for (const FileRow& fr : names) {
        const QString& f = fr.name;
        if (have.contains(lowerName(f))) continue;
        db().exec(QStringLiteral("DELETE FROM games WHERE name = ? AND platform = ? AND id_z7 = ? AND [7z] = ?"),
                  {QVariant(f), QVariant(iPlId), QVariant(iId), QVariant(archived)});
        ++counts.deleted;
        AddLogInfo(deletedPrefix + f);
      }
    } catch (const std::exception& e) {
      stepFailed(QStringLiteral("TSync.SyncRoms][2"), e, counts);
    }
  }
  progress(rowCount, true);
}

// ---- Name repair ------------------------------------------------------------------------

void TSync::FixEndPoint(QVector<DirEntry>& entries) {
  bool renamed = false;
  try {
    for (DirEntry& e : entries) {
      // Only archives: a folder or another file is never turned into one.
      if (e.dir || !has7zExtension(e.name)) continue;
      QString base = e.name;
      base.remove(QLatin1String(".7z"), Qt::CaseInsensitive);
      if (!base.endsWith(QLatin1Char('.'))) continue;
      while (base.endsWith(QLatin1Char('.'))) base.chop(1);
      base = base.trimmed();
      if (base.isEmpty()) continue;
      const QString target = sRomsPath + base + QStringLiteral(".7z");
      if (QFileInfo::exists(target)) continue;
      if (QFile::rename(sRomsPath + e.name, target)) {
        AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ") + arrLangStr[2] + QStringLiteral(": \"") + e.name +
                   QStringLiteral("\" в \"") + base + QStringLiteral(".7z\""));
        e.name = base + QStringLiteral(".7z");
        renamed = true;
      }
    }
  } catch (const std::exception& e) {
    AddLogInfo(QStringLiteral("TSync.FixEndPoint: ") + msgOf(e), false, true, true, QStringLiteral("sync"));
  }
  // The scan meets the moved archives under their new names.
  if (renamed)
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
}

// ---- Starters ---------------------------------------------------------------------------

std::shared_ptr<SyncRun> StartSync(SyncOptions options) {
  auto run = std::make_shared<SyncRun>();
  auto* pool = QThreadPool::globalInstance();
  // A reserved thread starts at once, whatever the downloads hold.
  pool->reserveThread();
  pool->startOnReservedThread(new TSync(std::move(options), run));
  return run;
}

std::shared_ptr<SyncRun> StartSyncForPlatforms(const QVector<int>& ticked, SyncOptions options) {
  options.sysarr.clear();
  options.checkedPlatforms = ticked;
  options.heartbeatFirst = true;
  return StartSync(std::move(options));
}

std::shared_ptr<SyncRun> StartSyncForTransfer(const QVector<int>& platforms, SyncOptions options) {
  options.sysarr = platforms;
  return StartSync(std::move(options));
}

}  // namespace kv
