#include "core/file_utils.h"

#include "core/durable_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

#include "core/archive.h"
#include "core/dialogs.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/member_path.h"
#include "core/run_on_main.h"
#include "core/tree_remover.h"
#include "core/whole_file.h"

namespace fs = std::filesystem;

namespace kv {
namespace {

constexpr qint64 kCopyChunk = 65538;
// Smallest gap between bar updates and event processing while copying.
constexpr int kBarUpdateMs = 50;

// Both directions use Qt's file-name encoding, so a name read through std::filesystem maps back to
// the same QString.
fs::path toFs(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }
QString fromFs(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.native())); }

// One entry of a folder as lstat sees it: a symbolic link is never taken for
// what it points to.
struct Entry {
  fs::path path;
  bool dir = false;   // a real folder (not a link to one)
  bool file = false;  // a regular file (not a link to one)
};

// Lists one folder level. Returns false (with ec set) when the folder cannot be read.
bool listLevel(const fs::path& dir, std::vector<Entry>& out, std::error_code& ec) {
  // An entry whose status cannot be read is skipped, while an iteration error fails the whole
  // level. In that case out may already hold part of the entries.
  fs::directory_iterator it(dir, fs::directory_options::none, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    std::error_code sec;
    const fs::file_status st = it->symlink_status(sec);
    if (sec) continue;  // vanished meanwhile
    // An entry that is neither dir nor file is a link or a special file; callers treat such an
    // entry separately.
    out.push_back({it->path(), fs::is_directory(st), fs::is_regular_file(st)});
  }
  return !ec;
}

bool isDirNoFollow(const QString& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(toFs(path), ec));
}

// Two decimals, then trailing zeros and a bare dot are cut: 1.50 gives "1.5", 2.00 gives "2", and
// -0.001 gives "-0.00", then "-0", then "0".
QString trimZeros(double v) {
  QString s = QString::number(v, 'f', 2);
  if (s.contains(QLatin1Char('.'))) {
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  }
  if (s == QLatin1String("-0")) s = QStringLiteral("0");
  return s;
}

void processEventsOnMain() {
  // Events are pumped only on the main thread, so a copy on a worker never runs the event loop
  // there.
  if (QCoreApplication::instance() && isMainThread()) QCoreApplication::processEvents();
}

}  // namespace

// Each bad character becomes a space, runs of spaces collapse to one, and the ends are trimmed.
// For example "a:b  c " gives "a b c" when ':' is listed.
QString CleanFileName(const QString& s) {
  QString r = s;
  for (QChar c : kBadFileChars) r.replace(c, QLatin1Char(' '));
  while (r.contains(QLatin1String("  "))) r.replace(QLatin1String("  "), QLatin1String(" "));
  return r.trimmed();
}

bool HasBadChars(const QString& s) {
  for (QChar c : kBadFileChars)
    if (s.contains(c)) return true;
  return false;
}

// Removes each span from a '<' to the next '>'. An unmatched '<' stops the loop and keeps the
// rest, so "a<b>c<d" gives "ac<d".
QString StripTags(const QString& s) {
  QString r = s;
  for (;;) {
    const int open = r.indexOf(QLatin1Char('<'));
    if (open < 0) break;
    const int close = r.indexOf(QLatin1Char('>'), open + 1);
    if (close < 0) break;
    r.remove(open, close - open + 1);
  }
  return r;
}

QString ChangeExt(const QString& name, const QString& ext) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const int slash = name.lastIndexOf(QLatin1Char('/'));
  // A dot before the last slash belongs to a folder name, so "x.d/file" with ".z" gives
  // "x.d/file.z". "a.nes" gives "a.z".
  if (dot < 0 || dot < slash) return name + ext;
  return name.left(dot) + ext;
}

QString RenameToExt(const QString& path, const QString& ext) {
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  const QString current = (dot < 0 || dot < slash) ? QString() : path.mid(dot);
  // Only the current extension is lowercased, so ext must be given in lower case for the match to
  // hold.
  if (current.toLower() == ext) return path;
  const QString target = ChangeExt(path, ext);
  // rename(2) replaces a file at target in one step, so the old one stays
  // until the renamed file stands there; the folder is synced after it.
  if (!RenameDurably(path, target) && QFileInfo::exists(path)) return path;
  return target;
}

qint64 FileSizeOf(const QString& path) {
  QFile f(path);
  // An unreadable file throws FileError rather than passing for size 0.
  if (!f.open(QIODevice::ReadOnly)) throw FileError(f.errorString() + QStringLiteral(": ") + path);
  return f.size();
}

// Only recursive == 1 descends, and folders whose names start with a dot are skipped. Links count
// for nothing, unreadable files are ignored, and an abort returns the partial total.
qint64 DirSize(const QString& folder, int recursive) {
  qint64 total = 0;
  std::vector<Entry> level;
  std::error_code ec;
  if (!listLevel(toFs(folder), level, ec)) return 0;
  for (const auto& e : level) {
    if (AbortFlag) break;
    if (e.file) {
      std::error_code sec;
      const auto n = fs::file_size(e.path, sec);
      if (!sec) total += static_cast<qint64>(n);
    } else if (e.dir && recursive == 1 && !e.path.filename().native().starts_with('.')) {
      total += DirSize(fromFs(e.path), recursive);
    }
  }
  return total;
}

int CountFilesInDir(const QString& folder, const QString& mask) {
  // The wildcard is anchored to the whole name and matched without case. A folder is descended
  // only when its own name matches, so with "*.nes" a folder "roms" is not entered. Every
  // non-folder entry that matches counts, links included.
  const QRegularExpression anchored(QRegularExpression::wildcardToRegularExpression(mask),
                                    QRegularExpression::CaseInsensitiveOption);
  int count = 0;
  std::vector<Entry> level;
  std::error_code ec;
  if (!listLevel(toFs(folder), level, ec)) return 0;
  for (const auto& e : level) {
    if (AbortFlag) break;
    const QString name = fromFs(e.path.filename());
    if (!anchored.match(name).hasMatch()) continue;
    if (e.dir)
      count += CountFilesInDir(fromFs(e.path), mask);
    else
      ++count;
  }
  return count;
}

QString ShortSize(double bytes) {
  static const char* const units[] = {"b", "Kb", "Mb", "Gb", "Tb", "Pb"};
  int i = 0;
  // Divides by 1024 up to Pb: 1536 bytes gives 1.5 and "1.5 Kb".
  while (bytes >= 1024 && i < 5) {
    bytes /= 1024;
    ++i;
  }
  return trimZeros(bytes) + QLatin1Char(' ') + QLatin1String(units[i]);
}

QString FormatSize(const QString& number, bool withBytes) {
  // Empty, "0" and non-numeric text come back unchanged.
  if (number.isEmpty() || number == QLatin1String("0")) return number;
  bool ok = false;
  const qint64 a = number.trimmed().toLongLong(&ok);
  if (!ok) return number;
  QString s;
  // Exactly 1 GiB (1073741824) and 1 MiB (1048576) fall to the lower unit, so 1048576 gives "1024
  // KB". 1536 gives "1.5 KB", and with withBytes "1.5 KB (1536)".
  if (a >= 1073741825LL)
    s = trimZeros(static_cast<double>(a) / 1073741824.0) + QStringLiteral(" GB");
  else if (a >= 1048577LL)
    s = trimZeros(static_cast<double>(a) / 1048576.0) + QStringLiteral(" MB");
  else if (a <= 1024)
    s = QString::number(a) + QStringLiteral(" bytes");
  else
    s = trimZeros(static_cast<double>(a) / 1024.0) + QStringLiteral(" KB");
  if (withBytes && a > 1024) s += QStringLiteral(" (") + QString::number(a) + QLatin1Char(')');
  return s;
}

// False when the remover reported an error or an abort was requested.
bool ClearDir(const QString& folder, bool removeFolder) {
  TreeRemover tree(folder);
  tree.remove(removeFolder);
  return tree.error().isEmpty() && !AbortFlag;
}

namespace {

// Deletes what tree listed with the main progress bar; errors are logged.
int removeWithBar(TreeRemover& tree, const QString& folder, bool removeFolder) {
  // The remover's running count of removed entries drives the first bar. A failure goes to the log
  // with the folder in native separators.
  const int n = tree.remove(removeFolder, [](int done) { Bar1Pos(done); });
  if (!tree.error().isEmpty())
    AddLogFailure(LangStr(1333, QStringLiteral("Folder \"%S%\" could not be removed completely"))
                      .replace(QLatin1String("%S%"), QDir::toNativeSeparators(folder)),
                  QStringLiteral("doFullRemoveDir: ") + tree.error());
  return n;
}

}  // namespace

int doFullRemoveDir(const QString& folder, bool removeFolder) {
  TreeRemover tree(folder);
  // Listing first gives the count that becomes the bar's maximum before any removal.
  tree.list();
  Bar1Max(tree.fileCount());
  return removeWithBar(tree, folder, removeFolder);
}

int DeleteDirWithLog(const QString& folder, bool removeFolder, const QString& prefix) {
  Bar1Pos(0);
  // One listing gives the count and what is deleted.
  TreeRemover tree(folder);
  tree.list();
  const int n = tree.fileCount();
  Bar1Max(n);
  QString line = prefix + LangStr(631, QStringLiteral("Found files")) + QStringLiteral(": ") + QString::number(n);
  if (n > 0) line += QStringLiteral(" ... ") + LangStr(150, QStringLiteral("Deleting"));
  AddLogInfo(line);
  removeWithBar(tree, folder, removeFolder);
  // Returns the number found, not the number removed.
  return n;
}

// The temp folder itself stays; only its content goes.
void ClearTemp() { ClearDir(TempDir(), false); }

bool CopyFileWithBar(const QString& source, const QString& target) { return CopyFileWithBar(source, target, nullptr); }

// With reason given the error goes to the caller and nothing is logged; with nullptr it goes to
// AddLog. On any error the writer is cancelled.
bool CopyFileWithBar(const QString& source, const QString& target, QString* reason) {
  QFile in(source);
  // Written whole beside the target and renamed over it: a full disk keeps
  // an old target as it was and leaves no part of the copy.
  WholeFileWriter out(target);
  QString error;
  do {
    if (!in.open(QIODevice::ReadOnly)) {
      error = in.errorString() + QStringLiteral(": ") + source;
      break;
    }
    // Opening the source itself for writing would truncate it.
    const QFileInfo si(source), ti(target);
    // Canonical paths are compared only when the target exists, since canonicalFilePath is empty
    // for a missing file.
    if (ti.exists() && si.canonicalFilePath() == ti.canonicalFilePath()) {
      error = QStringLiteral("source and target are the same file: ") + source;
      break;
    }
    if (!out.open()) {
      error = out.errorText() + QStringLiteral(": ") + target;
      break;
    }
    sMsg(LangStr(244, QStringLiteral("Copy \"%S1%\" in \"%S2%\""))
             .replace(QStringLiteral("%S1%"), si.fileName())
             .replace(QStringLiteral("%S2%"), target));
    const qint64 size = in.size();
    // The bar takes a 32-bit maximum: larger files are shown in coarser steps.
    int shift = 0;
    while ((size >> shift) > INT_MAX) ++shift;
    Bar2Max(static_cast<int>(size >> shift));
    QByteArray buf(static_cast<int>(kCopyChunk), Qt::Uninitialized);
    qint64 copied = 0;
    // The bar and the event loop get a few updates per second, not one per block.
    QElapsedTimer sinceUpdate;
    sinceUpdate.start();
    for (;;) {
      const qint64 got = in.read(buf.data(), kCopyChunk);
      if (got < 0) {
        error = in.errorString() + QStringLiteral(": ") + source;
        break;
      }
      if (got == 0) break;
      if (!out.write(buf.constData(), got)) {
        error = out.errorText() + QStringLiteral(": ") + target;
        break;
      }
      copied += got;
      // The copied == size test forces a final update, so the bar ends full.
      if (sinceUpdate.elapsed() >= kBarUpdateMs || copied == size) {
        Bar2Pos(static_cast<int>(copied >> shift));
        processEventsOnMain();
        sinceUpdate.restart();
      }
    }
    // A source that grew or shrank since its size was read fails the copy instead of committing a
    // mixed file.
    if (error.isEmpty() && copied != size) error = LangStr(1129, QStringLiteral("the file changed while it was copied")) + QStringLiteral(": ") + source;
    if (error.isEmpty() && !out.commit()) error = out.errorText() + QStringLiteral(": ") + target;
  } while (false);
  if (!error.isEmpty()) {
    out.cancel();
    if (!reason) {
      AddLog(QStringLiteral("CopyFileWithBar: ") + error);
      return false;
    }
    // The writer names a full disk in the user's words, the path after them.
    *reason = error;
    return false;
  }
  return true;
}

namespace {

// skip: the top target folder, which may lie inside the source and must not
// be copied into itself again.
void copyDirImpl(const QString& source, const QString& target, bool withBar, QString skip) {
  // At the top call a link to a folder is still accepted, because QFileInfo follows it. Inside the
  // walk, links never reach here, since listLevel marks them as non-folders.
  const QString src = withSlash(source);
  const QString dst = withSlash(target);
  if (!isDirNoFollow(src.chopped(1)) && !QFileInfo(src).isDir()) return;
  // The second mkpath gives one retry when the first fails.
  if (!QDir().mkpath(dst) && !QDir().mkpath(dst)) {
    AddLog(QStringLiteral("CopyDir: cannot create ") + dst);
    return;
  }
  // skip is fixed once at the top call. A subfolder resolving to it is not entered, so copying A
  // into A/copy does not recurse into the new copy.
  if (skip.isEmpty()) skip = QFileInfo(dst).canonicalFilePath();
  std::vector<Entry> level;
  std::error_code ec;
  if (!listLevel(toFs(src), level, ec)) {
    AddLog(QStringLiteral("CopyDir: ") + QString::fromStdString(ec.message()) + QStringLiteral(": ") + src);
    return;
  }
  for (const auto& e : level) {
    if (AbortFlag) break;
    const QString name = fromFs(e.path.filename());
    // Names that are blank after trimming are skipped.
    if (name.trimmed().isEmpty()) continue;
    const QString from = src + name;
    const QString to = dst + name;
    if (e.dir) {
      if (QFileInfo(from).canonicalFilePath() == skip) continue;
      copyDirImpl(from, to, withBar, skip);
    } else if (e.file) {
      if (withBar) {
        CopyFileWithBar(from, to);
      } else {
        // QFile::copy does not overwrite, so an old target is removed first.
        QFile::remove(to);
        if (!QFile::copy(from, to)) AddLog(QStringLiteral("CopyDir: cannot copy ") + from + QStringLiteral(" to ") + to);
      }
    } else {
      // A link is copied as the link itself, never as what it points to.
      std::error_code lec;
      // read_symlink fails for sockets, pipes and devices, which are skipped.
      const fs::path linkTarget = fs::read_symlink(e.path, lec);
      if (lec) continue;  // sockets, pipes, devices are not copied
      fs::remove(toFs(to), lec);
      fs::create_symlink(linkTarget, toFs(to), lec);
      if (lec) AddLog(QStringLiteral("CopyDir: ") + QString::fromStdString(lec.message()) + QStringLiteral(": ") + to);
    }
  }
}

}  // namespace

void CopyDir(const QString& source, const QString& target, bool withBar) {
  copyDirImpl(source, target, withBar, QString());
}

void NoArchProc(bool archived, const QString& source, const QString& targetFolder) {
  sMsg(LangStr(244, QStringLiteral("Copy \"%S1%\" in \"%S2%\""))
           .replace(QStringLiteral("%S1%"), source)
           .replace(QStringLiteral("%S2%"), targetFolder));
  // For an archived source only the status line is shown.
  if (archived) return;
  QString src = source;
  while (src.endsWith(QLatin1Char('/')) && src.size() > 1) src.chop(1);
  const QString target = withSlash(targetFolder) + QFileInfo(src).fileName();
  if (isDirNoFollow(src)) {
    if (!QFileInfo(target).isDir() && !QDir().mkpath(target)) {
      AddLog(QStringLiteral("NoArchProc: cannot create ") + target);
      return;
    }
    CopyDir(src, target, true);
  } else if (QFileInfo(src).isFile()) {
    CopyFileWithBar(src, target);
  } else {
    AddLog(QStringLiteral("NoArchProc: ") + LangStr(225, QStringLiteral("File \"%S%\" not found!"))
                                                .replace(QStringLiteral("%S%"), src));
  }
}

bool AppendFiles(const QStringList& names, const QString& targetName) {
  QString why;
  // Every name is resolved by MemberTarget inside TempDir. An empty result means it was refused,
  // with the reason in why.
  const QString targetPath = MemberTarget(TempDir(), targetName, &why);
  if (targetPath.isEmpty()) {
    AddLog(QStringLiteral("AppendFiles: ") + why + QStringLiteral(": ") + targetName);
    return false;
  }
  QFile out(targetPath);
  // The target is truncated first. The first failure stops the join and leaves the part written so
  // far.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    AddLog(QStringLiteral("AppendFiles: ") + out.errorString() + QStringLiteral(": ") + targetPath);
    return false;
  }
  for (const QString& name : names) {
    const QString path = MemberTarget(TempDir(), name, &why);
    if (path.isEmpty()) {
      AddLog(QStringLiteral("AppendFiles: ") + why + QStringLiteral(": ") + name);
      return false;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
      AddLog(QStringLiteral("AppendFiles: ") + in.errorString() + QStringLiteral(": ") + path);
      return false;
    }
    // Streamed in blocks: the parts can be larger than memory allows at once.
    QByteArray buf(1 << 20, Qt::Uninitialized);
    for (;;) {
      const qint64 got = in.read(buf.data(), buf.size());
      if (got <= 0) {
        if (got < 0) {
          AddLog(QStringLiteral("AppendFiles: ") + in.errorString() + QStringLiteral(": ") + path);
          return false;
        }
        break;
      }
      if (out.write(buf.constData(), got) != got) {
        AddLog(QStringLiteral("AppendFiles: ") + out.errorString() + QStringLiteral(": ") + targetPath);
        return false;
      }
    }
  }
  return true;
}

// Copies length bytes from offset into target. A negative value, a failed seek or a short read
// fails before target is opened, so target is not touched.
bool SeporatePRGCHR(const QString& source, const QString& target, qint64 offset, qint64 length) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    AddLog(QStringLiteral("SeporatePRGCHR: ") + in.errorString() + QStringLiteral(": ") + source);
    return false;
  }
  if (offset < 0 || length < 0 || !in.seek(offset)) {
    AddLog(QStringLiteral("SeporatePRGCHR: cannot seek to ") + QString::number(offset) + QStringLiteral(": ") + source);
    return false;
  }
  const QByteArray data = in.read(length);
  if (data.size() != length) {
    AddLog(QStringLiteral("SeporatePRGCHR: ") + QStringLiteral("read beyond end of file: ") + source);
    return false;
  }
  in.close();
  QFile out(target);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size()) {
    AddLog(QStringLiteral("SeporatePRGCHR: ") + out.errorString() + QStringLiteral(": ") + target);
    return false;
  }
  return true;
}

bool BrowseFolder(const QString& title, const QString& root, QString& folder, bool editBox, bool includeFiles,
                  bool newFolderButton) {
  // A folder that does not exist is cleared before the prompt, so the dialog does not start at it.
  if (!QFileInfo(folder).isDir()) folder.clear();
  BrowseFolderPrompt p;
  p.title = title;
  p.root = root;
  p.folder = folder;
  p.editBox = editBox;
  p.includeFiles = includeFiles;
  p.newFolderButton = newFolderButton;
  QString chosen = folder;
  if (!AskBrowseFolder(p, chosen)) return false;
  // The chosen path is cut to 260 characters.
  folder = chosen.left(260);
  return true;
}

// Loops until current names nothing. A dangling link counts as taken, since exists() follows links
// and isSymLink catches them. In archive mode the name is shown without its extension and ".7z" is
// added back. Overwrite removes the file and loops, so a failed removal asks again. Closing the
// prompt returns an empty path.
QString SaveAsDialog(const QString& path, bool archiveMode) {
  QString current = path;
  for (;;) {
    const QFileInfo fi(current);
    if (!fi.exists() && !fi.isSymLink()) return current;
    const QString folder = withSlash(fi.path());
    const QString name = fi.fileName().trimmed();
    const QString title = LangStr(232, QStringLiteral("File \"%S%\" already exists!")).replace(QStringLiteral("%S%"), name);
    AddLogInfo(title, false, true);
    FileExistsPrompt prompt;
    prompt.title = title;
    prompt.name = archiveMode ? ChangeExt(name, QString()) : name;
    prompt.renameCaption = LangStr(85, QStringLiteral("Rename"));
    prompt.overwriteCaption = LangStr(233, QStringLiteral("Overwrite"));
    QString edited = prompt.name;
    switch (AskFileExists(prompt, edited)) {
      case FileExistsAnswer::Rename: {
        QString newName = edited.trimmed();
        // An empty name brings a warning, and the loop asks again about the same path.
        if (newName.isEmpty()) {
          ShowMsg(LangStr(234, QStringLiteral("Enter file name")), LangStr(235, QStringLiteral("File name")),
                  MB_ICONWARNING);
          continue;  // the same file again
        }
        if (archiveMode) newName += QStringLiteral(".7z");
        if (newName.compare(name, Qt::CaseInsensitive) != 0)
          AddLogInfo(LangStr(236, QStringLiteral("Save file as ...")) + QStringLiteral(": ") + newName, false, true);
        current = folder + newName;
        continue;
      }
      case FileExistsAnswer::Overwrite:
        AddLogInfo(LangStr(237, QStringLiteral("Overwrite file")) + QStringLiteral(": ") + name, false, true);
        QFile::remove(folder + name);
        current = folder + name;
        continue;
      case FileExistsAnswer::Closed:
        return {};
    }
  }
}

}  // namespace kv
