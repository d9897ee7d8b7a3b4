#include "workers/sync_mame.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/error_text.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/path_no_case.h"
#include "core/platforms.h"
#include "workers/catalog_fill.h"
#include "workers/download_pool.h"
#include "workers/job_statement.h"
#include "workers/single_component.h"
#include "workers/sync_internal.h"

namespace kv {
using namespace sync_detail;

namespace {

// Names of the list compare in lower case, as the catalogue's LOWER does.
QString lowerText(const QString& s) { return s.toLower(); }

bool lessRef(QByteArrayView a, int ra, QByteArrayView b, int rb) {
  const int c = a.compare(b);
  return c < 0 || (c == 0 && ra < rb);
}

QString textOf(QByteArrayView v) { return v.isNull() ? QString() : QString::fromUtf8(v); }

}  // namespace

MameSync::MameSync(SyncPlatformContext context) : m_ctx(std::move(context)) {}

MameSync::~MameSync() = default;

QByteArrayView MameSync::lowerKey(QByteArrayView name) {
  bool ascii = true, lower = true;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (c >= 'A' && c <= 'Z') lower = false;
  }
  if (ascii && lower) return name;
  m_keys.push_back(ascii ? name.toByteArray().toLower() : QString::fromUtf8(name).toLower().toUtf8());
  return m_keys.back();
}

void MameSync::loadList() {
  m_list = db().query(QStringLiteral(
      "SELECT name,cloneof,description,year,manufacturer,genre,mus,pos FROM mame ORDER BY rowid"));
  const ResultTable& t = *m_list;
  const int n = t.rowCount();
  m_rows.reserve(static_cast<size_t>(n));
  m_byName.reserve(static_cast<size_t>(n));
  m_byCloneof.reserve(static_cast<size_t>(n));
  // m_keys may grow: each copy keeps its bytes where they are.
  // A number stored in a text column has no UTF-8 view: its text is kept.
  const auto view = [&](int r, int c) -> QByteArrayView {
    const QByteArrayView v = t.utf8(r, c);
    if (!v.isNull() || t.isNull(r, c)) return v;
    m_keys.push_back(t.text(r, c).toUtf8());
    return m_keys.back();
  };
  for (int r = 0; r < n; ++r) {
    MameRow row;
    row.name = view(r, 0);
    row.cloneof = view(r, 1);
    row.description = view(r, 2);
    row.year = view(r, 3);
    row.manufacturer = view(r, 4);
    row.genre = view(r, 5);
    row.mus = static_cast<int>(t.integer(r, 6));
    row.pos = static_cast<int>(t.integer(r, 7));
    m_byName.push_back({lowerKey(row.name), r});
    if (!row.cloneof.isEmpty()) m_byCloneof.push_back({lowerKey(row.cloneof), r});
    m_rows.push_back(row);
  }
  const auto byKey = [](const NameRef& a, const NameRef& b) { return lessRef(a.key, a.row, b.key, b.row); };
  std::sort(m_byName.begin(), m_byName.end(), byKey);
  std::sort(m_byCloneof.begin(), m_byCloneof.end(), byKey);
}

std::pair<const MameSync::NameRef*, const MameSync::NameRef*> MameSync::rowsOf(const std::vector<NameRef>& refs,
                                                                               QByteArrayView lowerName) {
  const NameRef* first = refs.data();
  const NameRef* last = first + refs.size();
  const NameRef* lo =
      std::lower_bound(first, last, lowerName, [](const NameRef& a, QByteArrayView k) { return a.key.compare(k) < 0; });
  const NameRef* hi =
      std::upper_bound(lo, last, lowerName, [](QByteArrayView k, const NameRef& a) { return k.compare(a.key) < 0; });
  return {lo, hi};
}

QVector<int> MameSync::setAndClones(QByteArrayView lowerName) const {
  QVector<int> out;
  const auto [n0, n1] = rowsOf(m_byName, lowerName);
  for (const NameRef* p = n0; p != n1; ++p) out.append(p->row);
  const auto [c0, c1] = rowsOf(m_byCloneof, lowerName);
  for (const NameRef* p = c0; p != c1; ++p)
    if (!out.contains(p->row)) out.append(p->row);
  std::sort(out.begin(), out.end());  // list order among equal cloneof values
  // ORDER BY cloneof: NULL first, then the texts by their bytes.
  std::stable_sort(out.begin(), out.end(), [this](int a, int b) {
    const MameRow& x = m_rows[static_cast<size_t>(a)];
    const MameRow& y = m_rows[static_cast<size_t>(b)];
    if (x.cloneof.isNull() != y.cloneof.isNull()) return x.cloneof.isNull();
    return x.cloneof.compare(y.cloneof) < 0;
  });
  return out;
}

SyncCounts MameSync::SyncMAME() {
  SyncCounts counts;
  if (AbortFlag) return counts;
  // A folder that could not be read (an unmounted drive, no permission) is
  // no empty folder: the platform's rows stay as they are.
  if (!m_ctx.listError.isEmpty()) {
    ++counts.errors;
    AddLogInfo(QStringLiteral("ERROR[TSync.SyncMAME] ") + m_ctx.listError, false, false, true,
               QStringLiteral("sync"));
    return counts;
  }
  Bar2Max(static_cast<int>(m_ctx.countFiles));
  int n = 0;
  {
    std::lock_guard lock(db().mutex());
    db().exec(QStringLiteral("DELETE FROM games WHERE platform = 23"));
    db().exec(QStringLiteral("DELETE FROM games_7z WHERE platform = 23"));
  }
  loadList();
  iId = m_ctx.iLastId;
  // The statements end with the step, under the database's lock.
  const auto dropStatements = qScopeGuard([this] {
    std::lock_guard lock(db().mutex());
    m_gameInsert.reset();
    m_fileInsert.reset();
  });

  QElapsedTimer barClock;
  // The art and music folders there are, read once.
  for (const QString& d : QDir(m_ctx.sFldMus).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
    m_musicFolders.insert(d);
  m_imageBase = AppDir() + QStringLiteral("IMAGES/BASE/") + m_ctx.sPl + QLatin1Char('/');
  for (const QString& d : QDir(m_imageBase).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
    m_imageFolders.insert(d);
  QVector<SyncFolderEntry>& entries = m_ctx.entries;
  // Split sets are found by name without regard to its letter case.
  m_files.reserve(entries.size());
  for (int i = 0; i < entries.size(); ++i)
    if (entries.at(i).regular) m_files.insert(entries.at(i).name.toLower(), i);
  m_dirFd = ::open(QFile::encodeName(m_ctx.sRomsPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto closeDir = qScopeGuard([this] {
    if (m_dirFd >= 0) ::close(m_dirFd);
    m_dirFd = -1;
  });
  for (SyncFolderEntry& entry : entries) {
    if (AbortFlag) break;
    ++iId;  // the id of a file that is not in the list is used up
    try {
      // The bar moves a few times a second: each move waits for the screen.
      if (!barClock.isValid() || barClock.elapsed() >= 100) {
        barClock.start();
        Bar2Pos(n);
      }
      // The name without its last extension, as the set is named.
      const qsizetype dot = entry.name.lastIndexOf(QLatin1Char('.'));
      sName = lowerText(dot < 0 ? entry.name : entry.name.left(dot));
      const QByteArray key = sName.toUtf8();
      const auto hit = rowsOf(m_byName, key);
      if (hit.first == hit.second) {
        ++n;
        continue;
      }
      syncEntry(entrySize(entry), key, m_rows[static_cast<size_t>(hit.first->row)], counts);
      ++n;
    } catch (const std::exception& e) {
      if (breaksPlatform(e)) throw;
      ++counts.errors;
      AddLogInfo(QStringLiteral("ERROR[TSync.SyncMAME] ") + sName + QStringLiteral(": ") + what(e), false, false,
                 true, QStringLiteral("sync"));
    }
  }
  Bar2Pos(n);
  return counts;
}

qint64 MameSync::entrySize(SyncFolderEntry& e) const {
  if (e.size < 0) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(e.name);
    e.size = !e.dir && m_dirFd >= 0 && ::fstatat(m_dirFd, name.constData(), &st, 0) == 0 && !S_ISDIR(st.st_mode)
                 ? static_cast<qint64>(st.st_size)
                 : 0;
  }
  return e.dir ? 0 : e.size;
}

void MameSync::syncEntry(qint64 size, QByteArrayView key, const MameRow& row, SyncCounts& counts) {
  iSize = size;
  const QString folder = CleanFileName(textOf(row.description));
  // A description that cleans to nothing (or to "." / "..") names no folder
  // of its own: such a game gets neither art nor music.
  const bool folderOk = IsSingleComponent(folder);

  int GameMus = 0;
  if (folderOk && m_musicFolders.contains(folder)) {
    GameMus = 1;
  } else if (folderOk && row.mus == 1 && m_ctx.options.bMus && m_ctx.job) {
    GetFileThread(UrlWithSegment(m_ctx.sUrlMus, sName + QStringLiteral(".7z")),
                  AppDir() + QStringLiteral("TEMP/") + sName + QStringLiteral(".7z"), folder, kDownloadMusic, kMame,
                  m_ctx.job);
    GameMus = 1;
  }

  int GamePos = 0;
  const QString sFldImg = m_imageBase + folder + QLatin1Char('/');
  if (folderOk && m_imageFolders.contains(folder) &&
      !FindEntryNoCase(sFldImg, QStringLiteral("POS.jpg")).isEmpty()) {
    GamePos = 1;
  } else if (folderOk && row.pos == 1 && m_ctx.options.bPos && m_ctx.job) {
    QDir().mkpath(sFldImg);
    GetFileThread(UrlWithSegment(m_ctx.sUrlImg, sName + QStringLiteral(".jpg")), sFldImg + QStringLiteral("POS.jpg"),
                  sName, kDownloadCover, kMame, m_ctx.job);
    GamePos = 1;
  }

  Database& d = db();
  std::lock_guard lock(d.mutex());
  if (!m_gameInsert) {
    m_gameInsert = std::make_unique<JobStatement>(
        d, "INSERT INTO games_7z(id,name,platform,year,publisher,size,genre,pos,mus)VALUES(?,?,23,?,?,?,?,?,?)");
    m_fileInsert =
        std::make_unique<JobStatement>(d, "INSERT INTO games(id_z7,name,platform,info,size)VALUES(?,?,23,?,?)");
  }
  JobStatement& game = *m_gameInsert;
  JobStatement& file = *m_fileInsert;
  game.bindInt(1, iId);
  game.bindUtf8(2, row.description);
  game.bindUtf8(3, row.year);
  game.bindUtf8(4, row.manufacturer);
  game.bindInt(5, iSize);
  game.bindUtf8(6, row.genre);
  game.bindInt(7, GamePos);
  game.bindInt(8, GameMus);
  game.run();

  for (int i : setAndClones(key)) {
    if (AbortFlag) break;
    const MameRow& r = m_rows[static_cast<size_t>(i)];
    if (m_ctx.bMameSet) {
      // Split sets: a set is a file of its own; one that is missing is passed over.
      const auto zip = m_files.constFind(lowerText(QString::fromUtf8(r.name)) + QStringLiteral(".zip"));
      if (zip == m_files.constEnd()) continue;
      iSize = entrySize(m_ctx.entries[*zip]);
    } else if (!r.cloneof.isEmpty()) {
      iSize = 0;  // the clone lives inside its parent's file
    }
    file.bindInt(1, iId);
    file.bindUtf8(2, r.description);
    file.bindUtf8(3, r.name);
    file.bindInt(4, iSize);
    file.run();
    ++counts.added;
  }
}

}  // namespace kv
