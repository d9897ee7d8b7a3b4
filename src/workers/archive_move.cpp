#include "workers/archive_move.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/lang.h"
#include "core/durable_files.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "core/temp_names.h"

namespace kv {

namespace {

// Journals of moves running in this process: a recovery must leave them.
QMutex g_liveMutex;
QSet<QString> g_live;

QString journalFolder() { return AppDir() + QStringLiteral("DB/"); }
const QString kJournalPrefix = QStringLiteral("archive-move-");
const QString kJournalSuffix = QStringLiteral(".journal");
// A sealed journal is written under this name beside the journal first.
const QString kSealSuffix = QStringLiteral(".new");
// A journal is a few paths: anything larger is not one of ours.
constexpr qint64 kMaxJournalBytes = 1 << 20;

bool lstatPath(const QString& path, struct stat& st) {
  return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool existsNoFollow(const QString& path) {
  struct stat st {};
  return lstatPath(path, st);
}

bool isRealDir(const QString& path) {
  struct stat st {};
  return lstatPath(path, st) && S_ISDIR(st.st_mode);
}

// A file or a folder with its content; a link goes as a link.
bool removePath(const QString& path) {
  if (!existsNoFollow(path)) return true;
  return isRealDir(path) ? QDir(path).removeRecursively() : QFile::remove(path);
}

bool renamePath(const QString& from, const QString& to, QString& error) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
  error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + from + QStringLiteral(" -> ") + to;
  return false;
}

// ---- the checksum of a new form ---------------------------------------------

// A 64-bit checksum of a byte stream, fast enough to read a game back at
// the speed of the page cache. It tells the program's own copy from
// whatever else may stand under the same name; it is no defence against a
// forger, which a user's own ROM folder does not need.
class Checksum {
 public:
  void add(const char* data, std::size_t n) {
    m_length += n;
    while (n > 0) {
      const std::size_t take = std::min<std::size_t>(n, 8 - m_fill);
      std::memcpy(m_word + m_fill, data, take);
      m_fill += take;
      data += take;
      n -= take;
      if (m_fill == 8) {
        std::uint64_t w;
        std::memcpy(&w, m_word, 8);
        mix(w);
        m_fill = 0;
      }
    }
  }
  void addNumber(std::uint64_t v) { add(reinterpret_cast<const char*>(&v), sizeof v); }
  QString hex() {
    std::uint64_t w = 0;
    std::memcpy(&w, m_word, m_fill);
    mix(w ^ (static_cast<std::uint64_t>(m_fill) << 56));
    mix(m_length);
    std::uint64_t h = m_h;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0'));
  }

 private:
  void mix(std::uint64_t w) {
    m_h = ((m_h << 23) | (m_h >> 41)) ^ w;
    m_h *= 0x9fb21c651e98df25ULL;
  }
  std::uint64_t m_h = 0x9e3779b97f4a7c15ULL;
  std::uint64_t m_length = 0;
  char m_word[8] = {};
  std::size_t m_fill = 0;
};

bool checksumFile(int dirFd, const char* name, Checksum& sum, qint64& bytes) {
  int fd;
  do {
    fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  std::vector<char> buffer(1 << 20);
  qint64 total = 0;
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    sum.add(buffer.data(), static_cast<std::size_t>(got));
    total += got;
  }
  ::close(fd);
  sum.addNumber(static_cast<std::uint64_t>(total));
  bytes += total;
  return ok;
}

// A folder's entries in name order, each name and kind summed with its
// content; anything but files and folders fails (no link is followed).
bool checksumFolder(int fd, Checksum& sum, qint64& bytes, int depth) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  std::vector<QByteArray> names;
  while (dirent* e = ::readdir(d)) {
    const QByteArray n(e->d_name);
    if (n != "." && n != "..") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  bool ok = depth < 256;
  for (const QByteArray& n : names) {
    if (!ok) break;
    struct stat st {};
    if (::fstatat(::dirfd(d), n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      break;
    }
    sum.add(n.constData(), static_cast<std::size_t>(n.size()) + 1);
    if (S_ISREG(st.st_mode)) {
      sum.add("f", 1);
      ok = checksumFile(::dirfd(d), n.constData(), sum, bytes);
    } else if (S_ISDIR(st.st_mode)) {
      sum.add("d", 1);
      const int sub = ::openat(::dirfd(d), n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ok = sub >= 0 && checksumFolder(sub, sum, bytes, depth + 1);
    } else {
      ok = false;
    }
  }
  ::closedir(d);
  return ok;
}

// ---- the journal -------------------------------------------------------------

QByteArray journalText(const ArchiveMoveJournal& j) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), QString::number(j.id));
  o.insert(QStringLiteral("platform"), j.platform);
  o.insert(QStringLiteral("packed"), j.packed);
  o.insert(QStringLiteral("size"), QString::number(j.size));
  o.insert(QStringLiteral("one"), j.one);
  o.insert(QStringLiteral("oldSize"), QString::number(j.oldSize));
  o.insert(QStringLiteral("oldOne"), j.oldOne);
  o.insert(QStringLiteral("source"), j.source);
  o.insert(QStringLiteral("temp"), j.temp);
  o.insert(QStringLiteral("target"), j.target);
  o.insert(QStringLiteral("aside"), j.aside);
  o.insert(QStringLiteral("stage"), j.stage);
  if (!j.checksum.isEmpty()) {
    o.insert(QStringLiteral("madeBytes"), QString::number(j.madeBytes));
    o.insert(QStringLiteral("checksum"), j.checksum);
  }
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool readJournal(const QString& file, ArchiveMoveJournal& j) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxJournalBytes) return false;
  const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  if (o.isEmpty()) return false;
  j.file = file;
  j.id = o.value(QStringLiteral("id")).toString().toLongLong();
  j.platform = o.value(QStringLiteral("platform")).toInt();
  j.packed = o.value(QStringLiteral("packed")).toInt() != 0 ? 1 : 0;
  j.size = o.value(QStringLiteral("size")).toString().toLongLong();
  j.one = o.value(QStringLiteral("one")).toInt() != 0 ? 1 : 0;
  j.oldSize = o.value(QStringLiteral("oldSize")).toString().toLongLong();
  j.oldOne = o.value(QStringLiteral("oldOne")).toInt() != 0 ? 1 : 0;
  j.source = o.value(QStringLiteral("source")).toString();
  j.temp = o.value(QStringLiteral("temp")).toString();
  j.target = o.value(QStringLiteral("target")).toString();
  j.aside = o.value(QStringLiteral("aside")).toString();
  j.stage = o.value(QStringLiteral("stage")).toString();
  j.checksum = o.value(QStringLiteral("checksum")).toString();
  j.madeBytes = j.checksum.isEmpty() ? -1 : o.value(QStringLiteral("madeBytes")).toString().toLongLong();
  if (j.id <= 0 || j.source.isEmpty() || j.target.isEmpty() || j.platform < 1 || j.platform > kPlatformCount)
    return false;
  if (j.checksum.size() > 64 || j.madeBytes < -1) return false;
  // The journal names only the game's own paths in its platform's ROM
  // folder and the program's temporary names: a damaged one moves nothing
  // else.
  const QString roms = QDir::cleanPath(GetRomsPath(j.platform)) + QLatin1Char('/');
  const auto inRoms = [&](const QString& path) { return QDir::cleanPath(path).startsWith(roms); };
  const auto tempName = [&](const QString& path) {
    return path.isEmpty() || (inRoms(path) && IsProgramTempName(QFileInfo(QDir::cleanPath(path)).fileName()));
  };
  const bool tempInStage = !j.stage.isEmpty() && QDir::cleanPath(j.temp).startsWith(QDir::cleanPath(j.stage) + QLatin1Char('/'));
  return inRoms(j.source) && inRoms(j.target) && tempName(j.stage) && tempName(j.aside) && (tempName(j.temp) || tempInStage);
}

// Writes text to path through path + kSealSuffix, synced before the rename:
// the journal is either the old one or the new one, whole.
bool writeSynced(const QString& path, const QByteArray& text, QString& error) {
  const QString part = path + kSealSuffix;
  QFile f(part);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size() || !f.flush()) {
    error = f.errorString() + QStringLiteral(": ") + part;
    f.close();
    QFile::remove(part);
    return false;
  }
  f.close();
  if (!SyncFile(part) || !renamePath(part, path, error)) {
    if (error.isEmpty()) error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + part;
    QFile::remove(part);
    return false;
  }
  return true;
}

void forget(const QString& file) {
  QFile::remove(file);
  QMutexLocker lock(&g_liveMutex);
  g_live.remove(file);
}

QStringList journalFiles() {
  return QDir(journalFolder())
      .entryList({kJournalPrefix + QStringLiteral("*") + kJournalSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
}

// The game's rows in one form or the other, committed together.
void setRows(const ArchiveMoveJournal& j, bool newForm) {
  const int packed = newForm ? j.packed : 1 - j.packed;
  BeginTrans();
  try {
    MainDB->exec(QStringLiteral("UPDATE games_7z SET [7z] = ?,size = ?,one = ? WHERE id = ? AND platform = ?"),
                 {packed, newForm ? j.size : j.oldSize, newForm ? j.one : j.oldOne, j.id, j.platform});
    MainDB->exec(QStringLiteral("UPDATE games SET [7z] = ? WHERE id_z7 = ? AND platform = ?"),
                 {packed, j.id, j.platform});
    CommitTrans();
  } catch (...) {
    RollbackTrans();
    throw;
  }
}

}  // namespace

bool NewFormFits(const QString& target, bool newIsFolder, QString& why) {
  struct stat st {};
  if (!lstatPath(target, st)) {
    if (errno == ENOENT) return true;
    why = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + target;
    return false;
  }
  if (S_ISREG(st.st_mode) || (newIsFolder && S_ISDIR(st.st_mode))) return true;
  why = (S_ISDIR(st.st_mode) ? LangStr(999, QStringLiteral("a folder of that name exists")) + QStringLiteral(": ")
                             : LangStr(1023, QStringLiteral("an entry of that name cannot be replaced")) + QStringLiteral(": ")) +
        target;
  return false;
}

bool ChecksumOfEntry(const QString& path, QString& checksum, qint64& bytes) {
  bytes = 0;
  Checksum sum;
  const QByteArray p = QFile::encodeName(path);
  struct stat st {};
  if (path.isEmpty() || ::lstat(p.constData(), &st) != 0) return false;
  bool ok = false;
  if (S_ISREG(st.st_mode)) {
    sum.add("f", 1);
    ok = checksumFile(AT_FDCWD, p.constData(), sum, bytes);
  } else if (S_ISDIR(st.st_mode)) {
    sum.add("d", 1);
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ok = fd >= 0 && checksumFolder(fd, sum, bytes, 0);
  }
  if (ok) checksum = sum.hex();
  return ok;
}

bool WriteArchiveMoveJournal(ArchiveMoveJournal& j, QString& error) {
  QDir().mkpath(journalFolder());
  j.file = journalFolder() + kJournalPrefix + QUuid::createUuid().toString(QUuid::Id128).left(16) + kJournalSuffix;
  j.checksum.clear();
  j.madeBytes = -1;
  {
    QMutexLocker lock(&g_liveMutex);
    g_live.insert(j.file);
  }
  // Written straight under its name and not synced: nothing has changed
  // yet. A journal cut short by a kill does not parse and is dropped at the
  // next start; its temporary names go with the other leftovers. Before the
  // new form goes in place the journal is rewritten sealed and synced.
  QFile f(j.file);
  const QByteArray text = journalText(j);
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(text) != text.size() || !f.flush()) {
    // The journal is the program's own file: the user reads why the move
    // could not start, not its name.
    error = LangStr(1334, QStringLiteral("the move could not be noted on the disk"));
    error += f.error() == QFileDevice::ResourceError ? QStringLiteral(": ") + NoSpaceText()
                                                     : QStringLiteral(" (") + f.errorString() + QLatin1Char(')');
    forget(j.file);
    return false;
  }
  return true;
}

bool SealArchiveMove(ArchiveMoveJournal& j, QString& error) {
  // The new form's data reaches the disk before its name can replace
  // anything.
  if (!SyncTree(j.temp)) {
    error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + LangStr(1024, QStringLiteral("cannot sync")) + QLatin1Char(' ') + j.temp;
    return false;
  }
  QString sum;
  qint64 bytes = 0;
  if (!ChecksumOfEntry(j.temp, sum, bytes)) {
    error = LangStr(1025, QStringLiteral("cannot read back")) + QLatin1Char(' ') + j.temp;
    return false;
  }
  ArchiveMoveJournal sealed = j;
  sealed.checksum = sum;
  sealed.madeBytes = bytes;
  if (!writeSynced(j.file, journalText(sealed), error)) return false;
  j = sealed;
  return true;
}

bool SyncArchiveMoveJournals() { return SyncFolder(journalFolder()); }

bool PlaceArchiveMove(const ArchiveMoveJournal& j, QString& error) {
  if (j.checksum.isEmpty() || !existsNoFollow(j.temp)) {
    error = LangStr(1026, QStringLiteral("the new form is not complete")) + QStringLiteral(": ") + j.temp;
    return false;
  }
  const bool folder = isRealDir(j.temp);
  // Checked again: the name may have been taken since the game was prepared.
  if (!NewFormFits(j.target, folder, error)) return false;
  bool movedAside = false;
  if (folder && existsNoFollow(j.target)) {
    // A folder cannot be renamed over another: the old one steps aside
    // first and goes once the new one is in.
    if (j.aside.isEmpty()) {
      error = LangStr(1027, QStringLiteral("no place to move aside")) + QStringLiteral(": ") + j.target;
      return false;
    }
    if (!renamePath(j.target, j.aside, error)) return false;
    movedAside = true;
  }
  if (!renamePath(j.temp, j.target, error)) {
    QString ignored;
    if (movedAside) renamePath(j.aside, j.target, ignored);
    return false;
  }
  return true;
}

bool ArchiveMoveTargetIsNew(const ArchiveMoveJournal& j) {
  if (j.checksum.isEmpty()) return false;
  struct stat st {};
  if (!lstatPath(j.target, st)) return false;
  // A file of another size is not it: no need to read it.
  if (S_ISREG(st.st_mode) && st.st_size != j.madeBytes) return false;
  QString sum;
  qint64 bytes = 0;
  return ChecksumOfEntry(j.target, sum, bytes) && bytes == j.madeBytes && sum == j.checksum;
}

bool FinishArchiveMove(const ArchiveMoveJournal& j, QString& error) {
  // The old form goes only once the new one is checked where it stands.
  if (!ArchiveMoveTargetIsNew(j)) {
    error = LangStr(1028, QStringLiteral("the entry at the target is not the new form")) + QStringLiteral(": ") + j.target;
    return false;
  }
  // A copy still under its temporary name (the target already held the same
  // bytes) is of no further use.
  removePath(j.temp);
  if (!j.aside.isEmpty()) removePath(j.aside);
  if (!j.stage.isEmpty()) removePath(j.stage);
  if (j.source != j.target) removePath(j.source);
  // The old form's removal reaches the disk before the journal's does: a
  // power cut between them never brings the old form back with no journal
  // to say which form is the game's.
  SyncParentFolder(j.source);
  forget(j.file);
  return true;
}

void RollBackArchiveMove(const ArchiveMoveJournal& j) {
  // The copy left its temporary name only by going in place.
  const bool placed = !j.temp.isEmpty() && !existsNoFollow(j.temp);
  if (!j.temp.isEmpty()) removePath(j.temp);
  if (!j.stage.isEmpty()) removePath(j.stage);
  // A new form that went in place while its rows could not follow goes,
  // but never while the old form is missing.
  if (placed && j.source != j.target && existsNoFollow(j.source) && ArchiveMoveTargetIsNew(j)) removePath(j.target);
  if (!j.aside.isEmpty() && existsNoFollow(j.aside) && !existsNoFollow(j.target)) {
    QString error;
    if (!renamePath(j.aside, j.target, error)) {
      // The journal stays and keeps what stepped aside from every cleaner.
      AddLogInfo(QStringLiteral("MoveRom: ") + error, false, true);
      ReleaseArchiveMove(j);
      return;
    }
    SyncParentFolder(j.target);
  }
  forget(j.file);
}

void ReleaseArchiveMove(const ArchiveMoveJournal& j) {
  QMutexLocker lock(&g_liveMutex);
  g_live.remove(j.file);
}

MoveRepair ResolveArchiveMove(const ArchiveMoveJournal& j, QString* detail) {
  try {
    QString error;
    if (ArchiveMoveTargetIsNew(j)) {
      // The new form stands in place: the rows follow it, then the old
      // form goes.
      setRows(j, true);
      if (FinishArchiveMove(j, error)) return MoveRepair::Finished;
      AddLogInfo(QStringLiteral("MoveRom: ") + error, false, true);
      if (detail) *detail = error;
      return MoveRepair::Left;
    }
    // Anything else at the target (nothing, the old entry, or a user's
    // folder) keeps the old form: the rows go back first, then the copy.
    const QVariant state = MainDB->scalar(QStringLiteral("SELECT [7z] FROM games_7z WHERE id = ? AND platform = ?"),
                                          {j.id, j.platform});
    if (state.isValid() && !state.isNull() && state.toInt() == j.packed) setRows(j, false);
    RollBackArchiveMove(j);
    // What stepped aside could not go back: the journal stays for the next
    // start.
    return QFileInfo::exists(j.file) ? MoveRepair::Left : MoveRepair::RolledBack;
  } catch (const std::exception& e) {
    ReleaseArchiveMove(j);
    ReportPanelFailure(QStringLiteral("MoveRom"), e);
    if (detail) *detail = QString::fromUtf8(e.what());
    return MoveRepair::Left;
  }
}

int RecoverArchiveMoves() {
  if (!MainDB) return 0;
  const QDir dir(journalFolder());
  // A sealed journal that a stop caught before its rename: the journal
  // under its own name is still whole.
  for (const QString& name :
       dir.entryList({kJournalPrefix + QStringLiteral("*") + kJournalSuffix + kSealSuffix}, QDir::Files | QDir::Hidden)) {
    QMutexLocker lock(&g_liveMutex);
    if (!g_live.contains(dir.filePath(name).chopped(kSealSuffix.size()))) QFile::remove(dir.filePath(name));
  }
  int found = 0;
  for (const QString& name : journalFiles()) {
    const QString file = dir.filePath(name);
    {
      QMutexLocker lock(&g_liveMutex);
      if (g_live.contains(file)) continue;
    }
    ++found;
    ArchiveMoveJournal j;
    if (!readJournal(file, j)) {
      AddLogInfo(QStringLiteral("MoveRom: ") + LangStr(1029, QStringLiteral("unreadable journal removed")) + QStringLiteral(": ") + file, false, true);
      QFile::remove(file);
      continue;
    }
    // The game as the catalogue names it, for the error log's line.
    QString game = QFileInfo(j.source).fileName();
    try {
      const QVariant name =
          MainDB->scalar(QStringLiteral("SELECT name FROM games_7z WHERE id = ? AND platform = ?"), {j.id, j.platform});
      if (!name.toString().isEmpty()) game = name.toString();
    } catch (const std::exception&) {
      // The file's name serves.
    }
    QString detail;
    const MoveRepair outcome = ResolveArchiveMove(j, &detail);
    LogMoveRepair(outcome, j.platform, game, detail);
  }
  return found;
}

QSet<QString> PendingArchiveMovePaths() {
  QSet<QString> paths;
  const QDir dir(journalFolder());
  for (const QString& name : journalFiles()) {
    ArchiveMoveJournal j;
    if (!readJournal(dir.filePath(name), j)) continue;
    for (const QString& p : {j.temp, j.aside, j.stage})
      if (!p.isEmpty()) paths.insert(QDir::cleanPath(p));
  }
  return paths;
}

void RepairArchiveLeftovers() {
  RecoverArchiveMoves();
  const QSet<QString> keep = PendingArchiveMovePaths();
  QSet<QString> folders;
  for (int p = 1; p <= kPlatformCount; ++p) folders.insert(QDir::cleanPath(GetRomsPath(p)));
  folders.insert(QDir::cleanPath(AppDir() + QStringLiteral("DOWNLOADS")));
  // Settings and profiles are written whole beside their files: a run
  // killed mid-write leaves its temporary file there.
  folders.insert(QDir::cleanPath(AppDir() + QStringLiteral("CFG")));
  for (const QString& folder : std::as_const(folders)) RemoveProgramTempNames(folder, keep);
}

}  // namespace kv
