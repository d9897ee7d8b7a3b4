#include "workers/sync_mame.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <exception>

#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "workers/catalog_fill.h"
#include "workers/download_pool.h"
#include "workers/prepared_statement.h"
#include "workers/single_component.h"
#include "workers/sync_internal.h"

namespace kv {
using namespace sync_detail;

namespace {

constexpr int kMame = 23;

// Names of the list compare in lower case, as the catalogue's LOWER does.
QString lowerKey(const QString& s) { return s.toLower(); }

}  // namespace

MameSync::MameSync(SyncPlatformContext context) : m_ctx(std::move(context)) {}

MameSync::~MameSync() = default;

void MameSync::loadList() {
  const auto t = db().query(QStringLiteral(
      "SELECT name,cloneof,description,year,manufacturer,genre,mus,pos FROM mame ORDER BY rowid"));
  m_rows.reserve(t->rowCount());
  for (int r = 0; r < t->rowCount(); ++r) {
    MameRow row;
    row.name = t->text(r, 0);
    row.cloneof = t->text(r, 1);
    row.cloneofNull = t->isNull(r, 1);
    row.description = t->text(r, 2);
    row.year = t->text(r, 3);
    row.manufacturer = t->text(r, 4);
    row.genre = t->text(r, 5);
    row.mus = static_cast<int>(t->integer(r, 6));
    row.pos = static_cast<int>(t->integer(r, 7));
    const int i = static_cast<int>(m_rows.size());
    m_byName[lowerKey(row.name)].append(i);
    if (!row.cloneof.isEmpty()) m_byCloneof[lowerKey(row.cloneof)].append(i);
    m_rows.append(std::move(row));
  }
}

QVector<int> MameSync::setAndClones(const QString& lowerName) const {
  QVector<int> out = m_byName.value(lowerName);
  for (int i : m_byCloneof.value(lowerName))
    if (!out.contains(i)) out.append(i);
  std::sort(out.begin(), out.end());  // list order among equal cloneof values
  // ORDER BY cloneof: NULL first, then the texts by their bytes.
  std::stable_sort(out.begin(), out.end(), [this](int a, int b) {
    const MameRow& x = m_rows.at(a);
    const MameRow& y = m_rows.at(b);
    if (x.cloneofNull != y.cloneofNull) return x.cloneofNull;
    return x.cloneof < y.cloneof;
  });
  return out;
}

SyncCounts MameSync::SyncMAME() {
  SyncCounts counts;
  if (AbortFlag) return counts;
  const qint64 iCountFiles = CountFilesInDir(m_ctx.sRomsPath, QStringLiteral("*.*"));
  Bar2Max(static_cast<int>(iCountFiles));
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

  const QFileInfoList entries =
      QDir(m_ctx.sRomsPath)
          .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  QElapsedTimer barClock;
  // The art and music folders there are, read once.
  for (const QString& d : QDir(m_ctx.sFldMus).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
    m_musicFolders.insert(d);
  m_imageBase = AppDir() + QStringLiteral("IMAGES/BASE/") + m_ctx.sPl + QLatin1Char('/');
  for (const QString& d : QDir(m_imageBase).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
    m_imageFolders.insert(d);
  // Split sets are found by name without regard to its letter case.
  for (const QFileInfo& fi : entries)
    if (fi.isFile()) m_files.insert(fi.fileName().toLower(), fi.size());
  for (const QFileInfo& fi : entries) {
    if (AbortFlag) break;
    ++iId;  // the id of a file that is not in the list is used up
    try {
      // The bar moves a few times a second: each move waits for the screen.
      if (!barClock.isValid() || barClock.elapsed() >= 100) {
        barClock.start();
        Bar2Pos(n);
      }
      sName = lowerKey(fi.completeBaseName());
      const auto hit = m_byName.constFind(sName);
      if (hit == m_byName.constEnd() || hit->isEmpty()) {
        ++n;
        continue;
      }
      syncEntry(fi.fileName(), fi.isDir() ? 0 : fi.size(), m_rows.at(hit->first()), counts);
      ++n;
    } catch (const std::exception& e) {
      ++counts.errors;
      AddLogInfo(QStringLiteral("ERROR[TSync.SyncMAME] ") + sName + QStringLiteral(": ") + msgOf(e), false, false,
                 true, QStringLiteral("sync"));
    }
  }
  Bar2Pos(n);
  return counts;
}

void MameSync::syncEntry(const QString& fileName, qint64 entrySize, const MameRow& row, SyncCounts& counts) {
  Q_UNUSED(fileName);
  iSize = entrySize;
  const QString folder = CleanFileName(row.description);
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
  if (folderOk && m_imageFolders.contains(folder) && QFileInfo::exists(sFldImg + QStringLiteral("POS.jpg"))) {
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
    m_gameInsert = std::make_unique<PreparedStatement>(
        d, "INSERT INTO games_7z(id,name,platform,year,publisher,size,genre,pos,mus)VALUES(?,?,23,?,?,?,?,?,?)");
    m_fileInsert =
        std::make_unique<PreparedStatement>(d, "INSERT INTO games(id_z7,name,platform,info,size)VALUES(?,?,23,?,?)");
  }
  PreparedStatement& game = *m_gameInsert;
  PreparedStatement& file = *m_fileInsert;
  game.bindInt(1, iId);
  game.bindOptional(2, row.description);
  game.bindOptional(3, row.year);
  game.bindOptional(4, row.manufacturer);
  game.bindInt(5, iSize);
  game.bindOptional(6, row.genre);
  game.bindInt(7, GamePos);
  game.bindInt(8, GameMus);
  game.run();

  for (int i : setAndClones(sName)) {
    if (AbortFlag) break;
    const MameRow& r = m_rows.at(i);
    if (m_ctx.bMameSet) {
      // Split sets: a set is a file of its own; one that is missing is passed over.
      const auto zip = m_files.constFind(lowerKey(r.name) + QStringLiteral(".zip"));
      if (zip == m_files.constEnd()) continue;
      iSize = *zip;
    } else if (!r.cloneof.isEmpty()) {
      iSize = 0;  // the clone lives inside its parent's file
    }
    file.bindInt(1, iId);
    file.bindOptional(2, r.description);
    file.bindOptional(3, r.name);
    file.bindInt(4, iSize);
    file.run();
    ++counts.added;
  }
}

}  // namespace kv
