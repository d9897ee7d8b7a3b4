#include "core/archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "core/app_folders.h"
#include "core/catalog_db.h"
#include "core/dialogs.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/filter_sql.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/roms_path.h"
#include "core/utf8_locale.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/process_utils.h"
#include "core/temp_names.h"

namespace kv {
namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kMaxPathChars = 260;
// Member names given to 7zz on one command line at most (the system allows
// about 2 MB for all arguments and the environment).
constexpr qint64 kMaxToolArgBytes = 256 * 1024;


struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const {
    archive_write_close(a);
    archive_write_free(a);
  }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;
using DiskWriter = std::unique_ptr<archive, WriterDeleter>;

QString archiveError(archive* a) {
  const char* s = archive_error_string(a);
  return s ? QString::fromLocal8Bit(s) : QStringLiteral("archive error");
}

Reader openReader(const QString& path, QString& error) {
  Reader a(archive_read_new());
  archive_read_support_filter_all(a.get());
  archive_read_support_format_all(a.get());
  if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK) {
    error = archiveError(a.get()) + QStringLiteral(": ") + path;
    return {};
  }
  return a;
}

MemberKind kindOf(archive_entry* e) {
  if (archive_entry_hardlink(e)) return MemberKind::Hardlink;
  switch (archive_entry_filetype(e)) {
    case AE_IFREG:
    case 0:
      return MemberKind::File;
    case AE_IFDIR:
      return MemberKind::Directory;
    case AE_IFLNK:
      return MemberKind::Symlink;
    case AE_IFCHR:
    case AE_IFBLK:
      return MemberKind::Device;
    default:
      return MemberKind::Other;
  }
}

// The member's name as UTF-8; a name the library cannot convert is empty and
// fails the member-path check.
QString entryName(archive_entry* e) {
  if (const char* u = archive_entry_pathname_utf8(e)) return QString::fromUtf8(u);
  if (const char* m = archive_entry_pathname(e)) return QString::fromLocal8Bit(m);
  return {};
}

ArchiveResult failed(const QString& error) { return {ArchiveStatus::Failed, error}; }
ArchiveResult cancelled() { return {ArchiveStatus::Cancelled, {}}; }

bool lstatPath(const QString& path, struct stat& st) {
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
bool existsNoFollow(const QString& path) {
  struct stat st;
  return lstatPath(path, st);
}
bool isRealDir(const QString& path) {
  struct stat st;
  return lstatPath(path, st) && S_ISDIR(st.st_mode);
}
bool isRealFile(const QString& path) {
  struct stat st;
  return lstatPath(path, st) && S_ISREG(st.st_mode);
}

// Renames without ever replacing what is at the target.
bool moveNoReplace(const QString& from, const QString& to, QString* error = nullptr) {
  const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // File systems without the flag: test, then rename.
    if (existsNoFollow(to)) {
      err = EEXIST;
    } else if (::rename(f.constData(), t.constData()) == 0) {
      return true;
    } else {
      err = errno;
    }
  }
  if (error) *error = QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(": ") + to;
  return false;
}

// True when both paths name one entry (a file system that ignores letter
// case finds "a.nes" as "A.NES").
bool sameEntry(const QString& a, const QString& b) {
  struct stat x, y;
  return lstatPath(a, x) && lstatPath(b, y) && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Renames an entry to another letter case of its name. Where the new name
// is free the rename is direct (one step: a kill leaves one name or the
// other); where the file system finds the entry under the new name too, it
// goes through one of the program's temporary names.
bool renameLetterCase(const QString& from, const QString& to) {
  if (!existsNoFollow(to)) return moveNoReplace(from, to);
  if (!sameEntry(from, to)) return false;
  const QString temp = FreeTempName(from, ".kvnew-");
  if (!moveNoReplace(from, temp)) return false;
  if (moveNoReplace(temp, to)) return true;
  moveNoReplace(temp, from);
  return false;
}

// True when every staged entry can take its place in dest: a folder where a
// folder (or nothing) is, a file where no folder is.
bool canMergeInto(const QString& staged, const QString& dest, QString& error) {
  const QDir dir(staged);
  const auto names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    const QString from = staged + QLatin1Char('/') + name;
    const QString to = dest + QLatin1Char('/') + name;
    struct stat st;
    if (!lstatPath(to, st)) continue;
    if (isRealDir(from)) {
      if (!S_ISDIR(st.st_mode)) {
        error = QStringLiteral("not a folder: ") + to;
        return false;
      }
      if (!canMergeInto(from, to, error)) return false;
    } else if (S_ISDIR(st.st_mode)) {
      error = QStringLiteral("a folder of that name exists: ") + to;
      return false;
    }
  }
  return true;
}

// Moves the staged tree into dest: new entries are renamed into place,
// existing folders are merged, files replace files. Never goes through a
// link that is already in dest.
bool mergeInto(const QString& staged, const QString& dest, QString& error) {
  const QDir dir(staged);
  const auto names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    const QString from = staged + QLatin1Char('/') + name;
    const QString to = dest + QLatin1Char('/') + name;
    const bool fromDir = isRealDir(from);
    struct stat st;
    if (!lstatPath(to, st)) {
      if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + to;
        return false;
      }
      continue;
    }
    if (fromDir) {
      if (!S_ISDIR(st.st_mode)) {
        error = QStringLiteral("not a folder: ") + to;
        return false;
      }
      if (!mergeInto(from, to, error)) return false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      error = QStringLiteral("a folder of that name exists: ") + to;
      return false;
    }
    // rename() replaces a file or a link itself; it never writes through a link.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
      error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + to;
      return false;
    }
  }
  return true;
}

QString canonicalFolder(const QString& folder) {
  const QString c = QFileInfo(folder).canonicalFilePath();
  return c.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : c;
}

// ---- 7zz --------------------------------------------------------------------

const QStringList& toolSwitches() {
  static const QStringList s = {QStringLiteral("-y"), QStringLiteral("-spd"), QStringLiteral("-bso0"),
                                QStringLiteral("-bsp1")};
  return s;
}

// Runs 7zz with args; reads its progress; stops it on AbortFlag when
// cancellable. Any exit code but 0 (1 is a warning) is a failure: callers
// delete sources after success.
ArchiveResult run7zz(const QStringList& args, const QString& workDir, bool cancellable) {
  const QString tool = ArchiveToolPath();
  if (tool.isEmpty()) return failed(QStringLiteral("7zz not found"));
  QProcess p;
  p.setProgram(tool);
  p.setArguments(args);
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  // 7zz reads names on its command line through the locale: keep it UTF-8.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  p.setProcessEnvironment(env);
  // A question (a password) must end the run, not wait for an answer.
  p.setStandardInputFile(QProcess::nullDevice());
  StartToolInOwnGroup(p);
  p.start();
  if (!p.waitForStarted(10000)) return failed(QStringLiteral("7zz: ") + p.errorString());
  static const QRegularExpression percent(QStringLiteral("(\\d+)%"));
  QByteArray errText;
  bool stopped = false;
  while (p.state() != QProcess::NotRunning) {
    p.waitForReadyRead(100);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    errText += p.readAllStandardError();
    int value = -1;
    for (auto it = percent.globalMatch(out); it.hasNext();) value = it.next().captured(1).toInt();
    if (!ArchiveProgress(value < 0 ? ArchivePercent.load() : value, 100, cancellable)) {
      stopped = true;
      TerminateTool(p);
      break;
    }
  }
  errText += p.readAllStandardError();
  if (stopped) return cancelled();
  if (p.exitStatus() != QProcess::NormalExit) return failed(QStringLiteral("7zz crashed"));
  if (p.exitCode() != 0) {
    QString msg = QString::fromUtf8(errText).trimmed();
    if (msg.isEmpty()) msg = QStringLiteral("exit code ") + QString::number(p.exitCode());
    return failed(QStringLiteral("7zz: ") + msg);
  }
  return {};
}

QString freeSiblingName(const QString& path, const QString& tag) {
  for (;;) {
    const QString candidate = path + tag + QUuid::createUuid().toString(QUuid::Id128).left(12);
    if (!existsNoFollow(candidate)) return candidate;
  }
}

std::mutex g_settingsMutex;
CompressionSettings g_settings;

QString fileNameWithoutExt(const QString& path) { return ChangeExt(QFileInfo(path).fileName(), QString()); }

QString notFoundText(const QString& what) {
  return LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QStringLiteral("%S%"), what);
}

}  // namespace

// ---- progress ----------------------------------------------------------------

bool ArchiveProgress(qint64 value, qint64 maximum, bool cancellable) {
  ArchivePercent = maximum > 0 ? static_cast<int>(value * 100 / maximum) : 0;
  return !(cancellable && AbortFlag);
}

// ---- libarchive ------------------------------------------------------------------

namespace {

// The listing, and the archive's format (ARCHIVE_FORMAT_*) when format is given.
ArchiveResult listArchive(const QString& archivePath, QVector<ArchiveItem>& items, int* format) {
  items.clear();
  if (format) *format = 0;
  const Utf8LocaleScope utf8;
  QString error;
  Reader a = openReader(archivePath, error);
  if (!a) return failed(error);
  archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return failed(archiveError(a.get()) + QStringLiteral(": ") + archivePath);
    ArchiveItem item;
    item.name = entryName(e);
    item.kind = kindOf(e);
    item.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
    items.push_back(item);
    if (format && !*format) *format = archive_format(a.get());
    archive_read_data_skip(a.get());
  }
  return {};
}

// One folder of a tool's output, read through descriptors so that no link
// is ever followed. Modes are set as the in-process writer sets them.
bool checkTreeAt(int fd, const QString& rel, const QHash<QString, qint64>& files, const QSet<QString>& dirs,
                 QHash<QString, QString>& seen, QString& why, int depth) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    why = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + rel;
    return false;
  }
  const auto done = [d](bool ok) {
    ::closedir(d);
    return ok;
  };
  if (depth > 512) {
    why = QStringLiteral("folders nested too deep: ") + rel;
    return done(false);
  }
  while (dirent* ent = ::readdir(d)) {
    const QByteArray raw(ent->d_name);
    if (raw == "." || raw == "..") continue;
    const QString name = QFile::decodeName(raw);
    const QString path = rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
    if (QFile::encodeName(name) != raw || CleanMemberPath(path) != path) {
      why = QStringLiteral("bad name: ") + path;
      return done(false);
    }
    struct stat st;
    if (::fstatat(::dirfd(d), raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      why = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path;
      return done(false);
    }
    // 7zz writes names as the archive stores them (decomposed on archives
    // made on some systems) while the listing gives them composed: both
    // sides are compared composed.
    const QString key = path.normalized(QString::NormalizationForm_C);
    if (S_ISDIR(st.st_mode)) {
      if (!dirs.contains(key)) {
        why = QStringLiteral("folder not in the listing: ") + path;
        return done(false);
      }
      ::fchmodat(::dirfd(d), raw.constData(), 0755, 0);
      const int sub = ::openat(::dirfd(d), raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path;
        return done(false);
      }
      if (!checkTreeAt(sub, path, files, dirs, seen, why, depth + 1)) return done(false);
    } else if (S_ISREG(st.st_mode)) {
      const auto it = files.constFind(key);
      if (it == files.constEnd() || seen.contains(key)) {
        why = QStringLiteral("file not in the listing: ") + path;
        return done(false);
      }
      if (st.st_size != it.value()) {
        why = QStringLiteral("size differs from the listing: ") + path;
        return done(false);
      }
      ::fchmodat(::dirfd(d), raw.constData(), (st.st_mode & 0111) ? 0755 : 0644, 0);
      seen.insert(key, path);
    } else {
      why = (S_ISLNK(st.st_mode) ? QStringLiteral("symbolic link: ") : QStringLiteral("special file: ")) + path;
      return done(false);
    }
  }
  return done(true);
}

bool sameInEveryNormalForm(const QString& name) {
  return name.normalized(QString::NormalizationForm_D) == name;
}

// The member names as the archive stores them, by their composed form.
// 7zz matches the names it is given byte for byte against what the archive
// stores, while libarchive gives names composed; archives made on some
// systems store them decomposed, or partly so.
QHash<QString, QString> storedToolNames(const QString& archivePath) {
  QHash<QString, QString> names;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  p.setProcessEnvironment(env);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(ArchiveToolPath(), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), QStringLiteral("--"),
                              QFileInfo(archivePath).absoluteFilePath()});
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return names;
  }
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  for (const QString& line : out.split(QLatin1Char('\n'))) {
    if (!line.startsWith(QLatin1String("Path = "))) continue;
    const QString stored = line.mid(7);
    names.insert(stored.normalized(QString::NormalizationForm_C), stored);
  }
  return names;
}

// The chosen members extracted by 7zz into work/tool, checked, and arranged
// under their output names in work/out. Every chosen file's stored name is
// its clean path (the caller makes sure); with everything set no names are
// given and the tool extracts the whole archive.
ArchiveResult extractWithTool(const QString& archivePath, const QString& work, const QVector<ArchiveItem>& items,
                              const std::vector<char>& chosen, const QStringList& outNames, bool everything) {
  const QString toolDir = work + QStringLiteral("/tool");
  const QString out = work + QStringLiteral("/out");
  if (!QDir().mkdir(toolDir) || !QDir().mkdir(out)) return failed(QStringLiteral("cannot create folder: ") + work);

  QHash<QString, qint64> files;
  QSet<QString> dirs;
  QStringList names;
  QHash<QString, QString> stored;  // read only when a name needs it
  bool storedRead = false;
  const auto addParents = [&dirs](QString path) {
    for (int slash = path.lastIndexOf(QLatin1Char('/')); slash > 0; slash = path.lastIndexOf(QLatin1Char('/'))) {
      path.truncate(slash);
      dirs.insert(path);
    }
  };
  for (int i = 0; i < items.size(); ++i) {
    if (!chosen[static_cast<size_t>(i)]) continue;
    const QString clean = CleanMemberPath(items[i].name).normalized(QString::NormalizationForm_C);
    if (items[i].isDir()) {
      dirs.insert(clean);
    } else {
      files.insert(clean, items[i].size);  // of two members of one name the later one stays
      if (!everything) {
        if (!storedRead && !sameInEveryNormalForm(items[i].name)) {
          stored = storedToolNames(archivePath);
          storedRead = true;
        }
        names << stored.value(items[i].name.normalized(QString::NormalizationForm_C), items[i].name);
      }
    }
    addParents(clean);
  }

  // 7zz puts the archive's name in place of a "*" in the output folder, so
  // the destination's own path never goes into -o: the tool runs in the
  // work folder and writes to a fixed relative name.
  QStringList args = {QStringLiteral("x")};
  args << toolSwitches() << QStringLiteral("-otool") << QStringLiteral("--")
       << QFileInfo(archivePath).absoluteFilePath() << names;
  if (const ArchiveResult r = run7zz(args, work, true); !r.ok()) return r;
  if (AbortFlag) return cancelled();

  QString why;
  QHash<QString, QString> onDisk;  // composed clean path -> the name the tool wrote
  if (!CheckExtractedTree(toolDir, files, dirs, &why, &onDisk))
    return failed(QStringLiteral("7zz output refused (") + why + QStringLiteral(")"));

  // Output names may differ from the stored ones (a catalogue's spelling).
  QHash<QString, QString> placed;  // clean path -> where its file went
  for (int i = 0; i < items.size(); ++i) {
    if (!chosen[static_cast<size_t>(i)]) continue;
    const QString to = out + QLatin1Char('/') + outNames[i];
    if (items[i].isDir()) {
      if (!QDir().mkpath(to)) return failed(QStringLiteral("cannot create folder: ") + to);
      continue;
    }
    const QString clean = CleanMemberPath(items[i].name).normalized(QString::NormalizationForm_C);
    if (!QDir().mkpath(QFileInfo(to).path())) return failed(QStringLiteral("cannot create folder: ") + to);
    const auto it = placed.constFind(clean);
    if (it != placed.constEnd()) {
      if (it.value() == to) continue;
      QFile::remove(to);
      if (!QFile::copy(it.value(), to)) return failed(QStringLiteral("cannot copy to ") + to);
      continue;
    }
    QString error;
    if (!moveNoReplace(toolDir + QLatin1Char('/') + onDisk.value(clean, clean), to, &error)) return failed(error);
    placed.insert(clean, to);
  }
  return {};
}

}  // namespace

bool CheckExtractedTree(const QString& folder, const QHash<QString, qint64>& files, const QSet<QString>& dirs,
                        QString* why, QHash<QString, QString>* onDisk) {
  QString reason;
  QHash<QString, QString> seen;
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = fd >= 0;
  if (!ok) reason = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + folder;
  if (ok) ok = checkTreeAt(fd, {}, files, dirs, seen, reason, 0);
  if (ok && seen.size() != files.size()) {
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
      if (!seen.contains(it.key())) {
        reason = QStringLiteral("missing: ") + it.key();
        break;
      }
    }
    ok = false;
  }
  if (why) *why = ok ? QString() : reason;
  if (onDisk) *onDisk = ok ? seen : QHash<QString, QString>();
  return ok;
}

ArchiveResult ListArchive(const QString& archivePath, QVector<ArchiveItem>& items) {
  return listArchive(archivePath, items, nullptr);
}


ArchiveResult ExtractArchive(const QString& archivePath, const QString& dest, const ExtractRequest& request) {
  const Utf8LocaleScope utf8;
  QVector<ArchiveItem> items;
  int format = 0;
  if (auto r = listArchive(archivePath, items, &format); !r.ok()) return r;

  // Decide and check everything before the first byte is written.
  std::vector<char> chosen(static_cast<size_t>(items.size()), 0);
  QStringList outNames(items.size());
  qint64 total = 0;
  for (int i = 0; i < items.size(); ++i) {
    const ArchiveItem& item = items[i];
    if (request.select && !request.select(item)) continue;
    QString why;
    if (!IsSafeMember(item.name, item.kind, &why))
      return failed(QStringLiteral("unsafe member refused (") + why + QStringLiteral("): ") + item.name);
    QString out = CleanMemberPath(item.name);
    if (request.outputName) {
      out = CleanMemberPath(request.outputName(out), &why);
      if (out.isEmpty()) return failed(QStringLiteral("unsafe target refused (") + why + QStringLiteral("): ") + item.name);
    }
    chosen[static_cast<size_t>(i)] = 1;
    outNames[i] = out;
    if (!item.isDir()) total += item.size;
  }

  // Large extractions from 7z archives go to 7zz: libarchive decodes an
  // LZMA2 stream on one thread, 7zz decodes its blocks on several (same
  // speed per thread, about five times faster on 8 cores for a 700 MB
  // member). Small ones stay in process, where the process start and the
  // second reading of the archive would cost more than they save.
  bool useTool = request.toolFromBytes >= 0 && total >= request.toolFromBytes && format == ARCHIVE_FORMAT_7ZIP &&
                 !ArchiveToolPath().isEmpty();
  const bool everything = std::all_of(chosen.begin(), chosen.end(), [](char c) { return c != 0; });
  if (useTool) {
    // Names go on the command line as stored; one the tool might spell
    // differently, or a list too long for a command line, stays in process.
    // Without names the tool takes every member, so a choice of folders
    // only stays in process too.
    qint64 argBytes = 0;
    int fileCount = 0;
    for (int i = 0; i < items.size() && useTool; ++i) {
      if (!chosen[static_cast<size_t>(i)] || items[i].isDir()) continue;
      if (items[i].name != CleanMemberPath(items[i].name)) useTool = false;
      // The stored spelling may be the decomposed one, the longest.
      argBytes += items[i].name.normalized(QString::NormalizationForm_D).toUtf8().size() + 1;
      ++fileCount;
    }
    if (!everything && (argBytes > kMaxToolArgBytes || fileCount == 0)) useTool = false;
  }

  if (!QDir().mkpath(dest)) return failed(QStringLiteral("cannot create folder: ") + dest);
  const QString root = canonicalFolder(dest);
  QTemporaryDir stage(root + QStringLiteral("/.kv-extract-XXXXXX"));
  if (!stage.isValid()) return failed(stage.errorString() + QStringLiteral(": ") + dest);
  stage.setAutoRemove(false);
  const QString staging = stage.path();
  // Not ClearDir: the work folder must go also when the stop flag is set.
  const auto cleanup = [&] { QDir(staging).removeRecursively(); };

  // Every path written, in the work folder (the tool's folder is the
  // deepest) and at its final place, stays under the member-path length
  // limit: longer ones can be neither written safely nor removed again.
  for (int i = 0; i < items.size(); ++i) {
    if (!chosen[static_cast<size_t>(i)]) continue;
    QString why;
    const QString clean = CleanMemberPath(items[i].name);
    if (MemberTarget(staging + QStringLiteral("/tool"), clean, &why).isEmpty() ||
        MemberTarget(staging + QStringLiteral("/tool"), outNames[i], &why).isEmpty() ||
        MemberTarget(root, outNames[i], &why).isEmpty()) {
      cleanup();
      return failed(QStringLiteral("unsafe target refused (") + why + QStringLiteral("): ") + items[i].name);
    }
  }

  if (useTool) {
    const ArchiveResult r = extractWithTool(archivePath, staging, items, chosen, outNames, everything);
    if (!r.ok() || AbortFlag) {
      cleanup();
      if (r.status == ArchiveStatus::Failed) return failed(r.error + QStringLiteral(": ") + archivePath);
      return cancelled();
    }
    ArchiveProgress(total, total);
    const QString out = staging + QStringLiteral("/out");
    QString error;
    const bool merged = canMergeInto(out, root, error) && mergeInto(out, root, error);
    cleanup();
    if (!merged) return failed(error);
    return {};
  }

  QString error;
  Reader a = openReader(archivePath, error);
  if (!a) {
    cleanup();
    return failed(error);
  }
  DiskWriter disk(archive_write_disk_new());
  // Absolute member names never get this far (the member-path check refuses
  // them); the disk writer gets absolute targets inside the work folder, so
  // its own absolute-path refusal cannot be used, while the ".." and symlink
  // refusals stay on.
  archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                 ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  qint64 done = 0;
  bool stop = false;
  archive_entry* e = nullptr;
  for (int index = 0;; ++index) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      error = archiveError(a.get());
      break;
    }
    if (index >= items.size() || !chosen[static_cast<size_t>(index)]) {
      archive_read_data_skip(a.get());
      continue;
    }
    // The second reading must show the same member the first one checked.
    const QString name = entryName(e);
    QString why;
    if (name != items[index].name || !IsSafeMember(name, kindOf(e), &why)) {
      error = QStringLiteral("unsafe member refused (") + why + QStringLiteral("): ") + name;
      break;
    }
    const QByteArray target = QFile::encodeName(staging + QLatin1Char('/') + outNames[index]);
    archive_entry_copy_pathname(e, target.constData());
    if (kindOf(e) == MemberKind::File) archive_entry_set_filetype(e, AE_IFREG);
    // Modes come from other systems (0 from many Windows tools): only the
    // executable bit is taken over.
    const bool exec = (archive_entry_perm(e) & 0111) != 0;
    archive_entry_set_perm(e, kindOf(e) == MemberKind::Directory || exec ? 0755 : 0644);
    if (archive_write_header(disk.get(), e) < ARCHIVE_WARN) {
      error = archiveError(disk.get());
      break;
    }
    if (archive_entry_size(e) > 0) {
      const void* buf = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int rr = archive_read_data_block(a.get(), &buf, &size, &offset);
        if (rr == ARCHIVE_EOF) break;
        if (rr < ARCHIVE_WARN) {
          error = archiveError(a.get());
          break;
        }
        if (archive_write_data_block(disk.get(), buf, size, offset) < ARCHIVE_WARN) {
          error = archiveError(disk.get());
          break;
        }
        done += static_cast<qint64>(size);
        if (!ArchiveProgress(done, total)) {
          stop = true;
          break;
        }
      }
    }
    if (!error.isEmpty() || stop) break;
    if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN) {
      error = archiveError(disk.get());
      break;
    }
  }
  disk.reset();
  a.reset();
  if (!stop && error.isEmpty() && AbortFlag) stop = true;
  if (stop || !error.isEmpty()) {
    cleanup();
    if (stop) return cancelled();
    return failed(error + QStringLiteral(": ") + archivePath);
  }
  ArchiveProgress(total, total);
  const bool merged = canMergeInto(staging, root, error) && mergeInto(staging, root, error);
  cleanup();
  if (!merged) return failed(error);
  return {};
}

ArchiveResult ReadArchiveMember(const QString& archivePath, const QString& member, QByteArray& data) {
  data.clear();
  const Utf8LocaleScope utf8;
  const QString wanted = CleanMemberPath(member);
  QString error;
  Reader a = openReader(archivePath, error);
  if (!a) return failed(error);
  archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return failed(archiveError(a.get()) + QStringLiteral(": ") + archivePath);
    if (kindOf(e) != MemberKind::File || CleanMemberPath(entryName(e)) != wanted || wanted.isEmpty()) {
      archive_read_data_skip(a.get());
      continue;
    }
    const qint64 size = archive_entry_size(e);
    if (size > 0 && size < (qint64(1) << 31)) data.reserve(static_cast<int>(size));
    char buf[1 << 16];
    for (;;) {
      const la_ssize_t got = archive_read_data(a.get(), buf, sizeof buf);
      if (got == 0) break;
      if (got < 0) return failed(archiveError(a.get()) + QStringLiteral(": ") + archivePath);
      data.append(buf, static_cast<int>(got));
      if (!ArchiveProgress(data.size(), size)) {
        data.clear();
        return cancelled();
      }
    }
    return {};
  }
  return failed(notFoundText(member));
}

// ---- 7zz --------------------------------------------------------------------

void SetCompressionSettings(const CompressionSettings& s) {
  std::lock_guard lock(g_settingsMutex);
  g_settings = s;
}

CompressionSettings GetCompressionSettings() {
  std::lock_guard lock(g_settingsMutex);
  return g_settings;
}

ArchiveResult CreateArchive(const QString& archivePath, const QString& workDir, const QStringList& names,
                            const CompressionSettings& s) {
  if (names.isEmpty()) return failed(QStringLiteral("nothing to pack: ") + workDir);
  const QString target = QFileInfo(archivePath).absoluteFilePath();
  // Written under a free name and renamed when complete, so a stopped or
  // failed run leaves no half archive under the final name.
  const QString temp = freeSiblingName(target, QStringLiteral(".kvnew-"));
  QStringList args = {QStringLiteral("a"), QStringLiteral("-t7z"),
                      QStringLiteral("-mx=%1").arg(qBound(1, s.level, 9)),
                      QStringLiteral("-md=%1m").arg(qMax(1, s.dictionaryMb)),
                      QStringLiteral("-ms=%1m").arg(qMax(1, s.solidBlockMb))};
  args << toolSwitches() << QStringLiteral("--") << temp << names;
  const ArchiveResult r = run7zz(args, workDir, true);
  if (!r.ok()) {
    QFile::remove(temp);
    return r;
  }
  if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
    const QString err = QString::fromLocal8Bit(std::strerror(errno));
    QFile::remove(temp);
    return failed(err + QStringLiteral(": ") + target);
  }
  return {};
}

namespace {

// 7zz changes an archive by writing "<name>.tmp", removing the archive and
// renaming the new one into its place: a stop between the two would leave
// the game without its archive. The change is made on a second name of the
// archive (a hard link; a copy where the file system has none) and the
// result, read back, is renamed over the archive in one step. A stop
// leaves the archive as it was and the program's temporary names, which
// the next start removes.
ArchiveResult updateArchive(const QString& archivePath, const std::function<ArchiveResult(const QString&)>& update) {
  const QString target = QFileInfo(archivePath).absoluteFilePath();
  const QString working = FreeTempName(target, ".kvnew-");
  const QByteArray t = QFile::encodeName(target), w = QFile::encodeName(working);
  if (::link(t.constData(), w.constData()) != 0 && !QFile::copy(target, working))
    return failed(QStringLiteral("cannot make a working copy: ") + target);
  const auto drop = [&] {
    QFile::remove(working);
    QFile::remove(working + QStringLiteral(".tmp"));
  };
  ArchiveResult r = update(working);
  if (r.ok()) {
    QVector<ArchiveItem> items;
    r = ListArchive(working, items);
  }
  if (!r.ok()) {
    drop();
    return r;
  }
  if (::rename(w.constData(), t.constData()) != 0) {
    const QString err = QString::fromLocal8Bit(std::strerror(errno));
    drop();
    return failed(err + QStringLiteral(": ") + target);
  }
  return {};
}

}  // namespace

ArchiveResult RenameArchiveMembers(const QString& archivePath, const QList<QPair<QString, QString>>& renames) {
  if (!QFileInfo(archivePath).isFile()) return failed(notFoundText(archivePath));
  if (renames.isEmpty()) return {};
  QStringList names;
  for (const auto& [from, to] : renames) {
    QString why;
    if (CleanMemberPath(to, &why).isEmpty()) return failed(QStringLiteral("unsafe name refused (") + why + QStringLiteral("): ") + to);
    names << from << to;
  }
  return updateArchive(archivePath, [&](const QString& working) {
    QStringList args = {QStringLiteral("rn")};
    args << toolSwitches() << QStringLiteral("--") << working << names;
    return run7zz(args, {}, false);
  });
}

ArchiveResult RemoveArchiveMembers(const QString& archivePath, const QStringList& members) {
  // 7zz would make a new empty archive of a missing one.
  if (!QFileInfo(archivePath).isFile()) return failed(notFoundText(archivePath));
  if (members.isEmpty()) return {};
  return updateArchive(archivePath, [&](const QString& working) {
    QStringList args = {QStringLiteral("d")};
    args << toolSwitches() << QStringLiteral("--") << working << members;
    return run7zz(args, {}, false);
  });
}

ArchiveResult ReplaceArchiveMember(const QString& archivePath, const QString& member, const QString& file) {
  if (!QFileInfo(archivePath).isFile()) return failed(notFoundText(archivePath));
  QString why;
  const QString clean = CleanMemberPath(member, &why);
  if (clean.isEmpty()) return failed(QStringLiteral("unsafe name refused (") + why + QStringLiteral("): ") + member);
  QDir().mkpath(TempDir());
  QTemporaryDir work(TempDir() + QStringLiteral("/.kv-update-XXXXXX"));
  if (!work.isValid()) return failed(work.errorString());
  const QString copy = work.path() + QLatin1Char('/') + clean;
  QDir().mkpath(QFileInfo(copy).path());
  if (!QFile::copy(file, copy)) return failed(QStringLiteral("cannot copy ") + file);
  return updateArchive(archivePath, [&](const QString& working) {
    QStringList args = {QStringLiteral("a")};
    args << toolSwitches() << QStringLiteral("--") << working << clean;
    return run7zz(args, work.path(), false);
  });
}

// ---- the program's archive routines ---------------------------------------------

bool DecompressArchive(const QString& archivePath, const QString& dest) {
  return DecompressArchive(archivePath, dest, ExtractRequest{});
}

bool DecompressArchive(const QString& archivePath, const QString& dest, const ExtractRequest& request) {
  Bar2Max(100);
  const ArchiveResult r = ExtractArchive(archivePath, dest, request);
  Bar2Pos(0);
  if (r.status == ArchiveStatus::Failed) {
    AddLog(QStringLiteral("DecompressArchive: ") + archivePath + kCrLf + dest + kCrLf + r.error);
    return false;
  }
  return r.ok() && !AbortFlag;
}

bool CompressArchive(const QString& source, const QString& archivePath) {
  Bar2Max(100);
  ArchiveResult r;
  const QFileInfo fi(source);
  if (isRealDir(source) || fi.isDir()) {
    // The folder's content at every level, without the folder itself.
    const QStringList names =
        QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList kept;
    for (const QString& n : names) {
      if (AbortFlag) break;
      if (!n.trimmed().isEmpty()) kept << n;
    }
    r = AbortFlag ? cancelled() : CreateArchive(archivePath, source, kept, GetCompressionSettings());
  } else {
    r = CreateArchive(archivePath, fi.absolutePath(), {fi.fileName()}, GetCompressionSettings());
  }
  Bar2Pos(0);
  if (r.status == ArchiveStatus::Failed) {
    AddLog(QStringLiteral("CompressArchive: ") + r.error);
    return false;
  }
  return r.ok() && !AbortFlag;
}

bool IsN8Mapper(int mapper) {
  static const QSet<int> set = [] {
    QSet<int> s;
    const char* const ranges =
        "0-5,7,9-13,15-16,18-19,21-26,28,31-34,36,38,40-42,47-48,57-58,61,64-80,82,85-97,99,101,107,"
        "112-113,115,118-119,133,137-141,146-148,150-152,154,158,164,168,178,180,182,184-185,188-189,"
        "191,193,196,200-203,205-207,211-212,219-220,227,231-232,234,240-243,245-246";
    for (const QString& part : QString::fromLatin1(ranges).split(QLatin1Char(','))) {
      const QStringList ends = part.split(QLatin1Char('-'));
      const int lo = ends.first().toInt(), hi = ends.last().toInt();
      for (int m = lo; m <= hi; ++m) s.insert(m);
    }
    return s;
  }();
  return set.contains(mapper);
}

QString PathNoCase(const QString& folder, const QString& name) {
  const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  const QString exact = base + name;
  if (existsNoFollow(exact) || name.contains(QLatin1Char('/'))) return exact;
  const auto entries = QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& e : entries)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return base + e;
  return exact;
}


bool ExtractAllToFolder(const QString& archivePath, const QString& destIn, const QString& gameId, int platform,
                        const TCFG& cfg) {
  const QString dest = destIn.endsWith(QLatin1Char('/')) && destIn.size() > 1 ? destIn.chopped(1) : destIn;
  if (!QFileInfo(archivePath).isFile()) {
    ShowMsg(notFoundText(archivePath), LangStr(60, QStringLiteral("File not found")), MB_ICONERROR);
    return false;
  }
  const auto report = [](const QString& msg) {
    Bar2Pos(0);
    AddLogInfo(QStringLiteral("ExtractAllToFolder: ") + msg, false, true);
    return false;
  };
  try {
    Bar2Max(100);
    QVector<ArchiveItem> items;
    if (auto r = ListArchive(archivePath, items); !r.ok()) return report(r.error);

    for (const ArchiveItem& item : items) {
      const QString clean = CleanMemberPath(item.name);
      const QString path = dest + QLatin1Char('/') + (clean.isEmpty() ? item.name : clean);
      if (path.size() > kMaxPathChars) {
        const QString exceeded = LangStr(264, QStringLiteral("File name exceeded"));
        ShowMsg(exceeded + QStringLiteral(" > 260: ") + kCrLf + path + kCrLf + QString::number(path.size()),
                exceeded + QLatin1Char(' ') + fileNameWithoutExt(archivePath), MB_ICONERROR);
        return false;
      }
    }

    // What stays is decided against the catalogue before anything is
    // written: a member the filter leaves out is never extracted, so a file
    // of that name already in the folder is never replaced and removed.
    QStringList kept;
    QSet<QString> keptSet;
    bool filtered = false;
    const bool disc = platform > 0 && IsDiscPlatform(platform);
    if (platform > 0) {
      if (!MainDB) return report(QStringLiteral("no database"));
      filtered = true;
      // One query for the whole archive; the first row of a name (in name
      // order) decides, as a walk over the rows would. The rows are found by
      // the archive's id ("+platform" keeps the platform's name index out).
      const auto rows = MainDB->query(
          QStringLiteral("SELECT name,SUBSTR(info,0,INSTR(info,'|')) FROM games WHERE +platform = ? AND id_z7 = ?") +
              cfg.filter + QStringLiteral(" ORDER BY name"),
          {platform, gameId.trimmed().toLongLong()});
      QHash<QString, QString> mapperOf;
      for (int i = 0; i < rows->rowCount(); ++i) {
        const QString n = rows->text(i, 0);
        if (!mapperOf.contains(n)) mapperOf.insert(n, rows->text(i, 1));
      }
      // A disc game is its top folder; folders below it belong to it.
      QStringList considered;
      QSet<QString> seen;
      for (const ArchiveItem& item : items) {
        const QString clean = CleanMemberPath(item.name);
        if (disc) {
          if (!item.isDir() && !clean.contains(QLatin1Char('/'))) continue;
          const QString top = FirstMemberComponent(clean);
          if (!seen.contains(top)) {
            seen.insert(top);
            considered << top;
          }
        } else if (!item.isDir()) {
          considered << clean;
        }
      }
      for (const QString& member : considered) {
        if (AbortFlag) return false;
        QString name = member;
        name.remove(QLatin1Char('/'));
        bool stays = false;
        const auto it = mapperOf.constFind(name);
        if (it != mapperOf.constEnd()) {
          stays = true;
          if (cfg.b.value(4) && platform == 1) {
            bool ok = false;
            const int mapper = it.value().trimmed().toInt(&ok);
            if (!ok) return report(QStringLiteral("'") + it.value() + QStringLiteral("' is not a valid integer value"));
            stays = IsN8Mapper(mapper);
          }
        }
        if (stays) {
          kept << member;
          keptSet.insert(member);
        }
      }
    }

    ExtractRequest request;
    if (filtered) {
      request.select = [&](const ArchiveItem& item) {
        const QString clean = CleanMemberPath(item.name);
        if (disc) {
          // Loose files beside the disc folders are no game's: they stay.
          if (!item.isDir() && !clean.contains(QLatin1Char('/'))) return true;
          return keptSet.contains(FirstMemberComponent(clean));
        }
        return item.isDir() || keptSet.contains(clean);
      };
    }
    const ArchiveResult r = ExtractArchive(archivePath, dest, request);
    Bar2Pos(0);
    if (r.status == ArchiveStatus::Cancelled) return false;
    if (!r.ok()) return report(r.error);
    // A stop during the extraction leaves the kept files incomplete:
    // nothing of it is moved and the extraction does not count as done.
    if (AbortFlag) return false;

    if (kept.size() == 1 && cfg.b.value(1) && cfg.b.value(2)) {
      const QString from = MemberTarget(dest, kept.first());
      const QString to = QFileInfo(dest).absolutePath() + QLatin1Char('/') + QFileInfo(kept.first()).fileName();
      QString error;
      if (from.isEmpty() || !moveNoReplace(from, to, &error)) return report(error);
      QDir().rmdir(dest);
    }

    if (cfg.b.value(0) && cfg.n > 0 && kept.size() - 1 > cfg.n) {
      const QString prefix = cfg.b.value(2) ? QString() : fileNameWithoutExt(archivePath) + QStringLiteral(" - ");
      int k = 0, j = 0;
      QString folder;
      for (const QString& member : kept) {
        if (AbortFlag) break;
        const QString from = MemberTarget(dest, member);
        if (from.isEmpty() || !isRealFile(from)) continue;
        if (j % cfg.n == 0) {
          ++k;
          folder = dest + QLatin1Char('/') + prefix + QString::number(k);
          QDir().mkpath(folder);
        }
        QString error;
        if (!moveNoReplace(from, folder + QLatin1Char('/') + QFileInfo(member).fileName(), &error))
          return report(error);
        ++j;
      }
    }
    return !AbortFlag;
  } catch (const std::exception& ex) {
    return report(QString::fromUtf8(ex.what()));
  }
}

QString RenameItem(const GameFile& item, int x, int y, bool archiveView) {
  try {
    const QString oldName = item.name;
    const int platform = item.platform;
    const bool disc = IsDiscPlatform(platform);
    const QString roms = GetRomsPath(platform);

    RenamePrompt prompt;
    prompt.title = LangStr(85, QStringLiteral("Rename")) + QStringLiteral(": ") + oldName;
    prompt.name = oldName;
    prompt.renameCaption = LangStr(85, QStringLiteral("Rename"));
    prompt.cancelCaption = LangStr(87, QStringLiteral("Cancel"));
    prompt.x = x;
    prompt.y = y;

    const auto existsMessage = [] {
      ShowMsg(LangStr(226, QStringLiteral("File already exists!")) + kCrLf +
                  LangStr(227, QStringLiteral("Set a different file name.")),
              LangStr(228, QStringLiteral("File exists")), MB_ICONWARNING);
    };

    for (;;) {
      QString text = oldName;
      if (!AskRename(prompt, text)) return {};
      const QString newName = text.trimmed();
      if (newName == oldName) return {};
      // Names differ here in their letters' case too: "paddletest.NES" and
      // "PaddleTest.nes" are two names on this file system.
      const bool caseOnly = newName.compare(oldName, Qt::CaseInsensitive) == 0;
      if (newName.isEmpty()) {
        ShowMsg(LangStr(230, QStringLiteral("Field \"Name\" must be filled")), LangStr(231, QStringLiteral("Enter a name")),
                MB_ICONWARNING);
        continue;
      }
      // "." and ".." would name the folder itself or its parent.
      if (HasBadChars(newName) || CleanMemberPath(newName) != newName) {
        const QString invalid = LangStr(70, QStringLiteral("Invalid characters"));
        ShowMsg(invalid + QStringLiteral(": * | \\ / : \" < > ?"), invalid, MB_ICONWARNING);
        continue;
      }
      const QString gameName = GetGameName(item.id);

      if (item.archived) {
        const QString archivePath = PathNoCase(roms, gameName + QStringLiteral(".7z"));
        if (!QFileInfo(archivePath).isFile()) {
          ShowMsg(notFoundText(archivePath), LangStr(162, QStringLiteral("File not found")), MB_ICONERROR);
          continue;
        }
        QVector<ArchiveItem> members;
        if (auto r = ListArchive(archivePath, members); !r.ok()) {
          AddLog(QStringLiteral("RenameItem: ") + r.error);
          return {};
        }
        // A disc game is its top folder: compare whole first components.
        const auto subjectOf = [disc](const QString& member) {
          const QString clean = CleanMemberPath(member);
          return disc ? FirstMemberComponent(clean) : clean;
        };
        const auto matches = [&](const QString& member, const QString& name) {
          return subjectOf(member).compare(name, Qt::CaseInsensitive) == 0;
        };
        // The file itself is no collision for another letter case of its
        // name; another member of that name is.
        bool collision = false;
        for (const auto& m : members)
          collision = collision || (matches(m.name, newName) && !(caseOnly && subjectOf(m.name) == oldName));
        if (collision) {
          existsMessage();
          continue;
        }
        // The member of exactly this name, or of this name in other letters.
        bool exact = false;
        for (const auto& m : members) exact = exact || subjectOf(m.name) == oldName;
        QList<QPair<QString, QString>> renames;
        for (const auto& m : members) {
          if (exact ? subjectOf(m.name) != oldName : !matches(m.name, oldName)) continue;
          const QString clean = CleanMemberPath(m.name);
          const int slash = clean.indexOf(QLatin1Char('/'));
          const QString renamed = disc && slash >= 0 ? newName + clean.mid(slash) : newName;
          renames << qMakePair(clean, renamed);
        }
        if (renames.isEmpty()) {
          ShowMsg(notFoundText(oldName), LangStr(162, QStringLiteral("File not found")), MB_ICONERROR);
          continue;
        }
        InfoTitle(LangStr(224, QStringLiteral("Rename")) + kCrLf + oldName + kCrLf + LangStr(774, QStringLiteral("in")) + kCrLf + newName,
                  false);
        ShowControls(false);
        const ArchiveResult r = RenameArchiveMembers(archivePath, renames);
        ShowControls(true);
        if (!r.ok()) {
          AddLog(QStringLiteral("RenameItem: ") + r.error);
          return {};
        }
      } else {
        // A game's folder renamed to other letters on disk is still its folder.
        const QString base = item.single ? roms : PathNoCase(roms, gameName) + QLatin1Char('/');
        const QString oldPath = base + oldName;
        const QString newPath = base + newName;
        // Another letter case of the name is taken only by another file.
        if (existsNoFollow(newPath) && !(caseOnly && sameEntry(oldPath, newPath))) {
          existsMessage();
          continue;
        }
        if (!existsNoFollow(oldPath)) {
          ShowMsg(notFoundText(gameName), LangStr(162, QStringLiteral("File not found")), MB_ICONERROR);
          continue;
        }
        if (!(caseOnly ? renameLetterCase(oldPath, newPath) : moveNoReplace(oldPath, newPath))) {
          ShowMsg(LangStr(229, QStringLiteral("File \"%S%\" could not be renamed!")).replace(QStringLiteral("%S%"), oldPath),
                  LangStr(163, QStringLiteral("ERROR")), MB_ICONERROR);
          continue;
        }
      }

      if (!MainDB) throw std::runtime_error("no database");
      MainDB->exec(QStringLiteral("UPDATE games SET name = ? WHERE id_z7 = ? AND [7z] = ? AND name = ? AND platform = ?"),
                   {newName, item.id.trimmed().toLongLong(), item.archived ? 1 : 0, oldName, platform});
      if (archiveView)
        RefreshListFiles(true);
      else
        RefreshList(true);
      return newName;
    }
  } catch (const std::exception& ex) {
    ShowControls(true);
    AddLog(QStringLiteral("RenameItem: ") + QString::fromUtf8(ex.what()));
    return {};
  }
}

}  // namespace kv
