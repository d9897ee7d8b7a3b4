#include "workers/update_switch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/durable_files.h"
#include "core/feedback.h"
#include "core/lang.h"
#include "core/member_path.h"
#include "core/whole_file.h"

namespace kv {

namespace {

const QString kFormat = QStringLiteral("kestrelvault-update-switch");
// Present while the switch goes backwards: a start that finds it goes on
// putting old files back instead of moving new ones in.
const QString kRollbackMark = kUpdateJournal + QStringLiteral(".back");
constexpr qint64 kMaxUpdateJournalBytes = 64LL * 1024 * 1024;
constexpr int kMaxMoves = 1000000;

// The update's libraries (TEMP/<arch>/<name>) and where their old copies go
// once the switch is complete.
const struct {
  const char* name;
  const char* keep;
} kLibraries[] = {{"libsqlite3.so.0", "sqlite3_%1.bak"}, {"7zz", "7z_%1.old"}, {"libmariadb.so.3", "libmysql_%1.old"}};

std::mutex g_outcomeMutex;
PendingUpdateOutcome g_outcome;

std::mutex g_hookMutex;
std::function<void(int)> g_hook;
int g_steps = 0;

void stepDone() {
  std::function<void(int)> hook;
  int n = 0;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
    n = ++g_steps;
  }
  if (hook) hook(n);
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// The name exists (a dangling link counts).
bool present(const QString& path) {
  struct stat st;
  return ::lstat(native(path).constData(), &st) == 0;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool makeParent(const QString& path) { return QDir().mkpath(QFileInfo(path).absolutePath()); }

// A second name for the old file; the file itself stays where it is. Where
// the file system has no hard links, a copy (which Qt writes under a
// temporary name and renames).
bool keepAside(const QString& file, const QString& aside, QString* why) {
  if (!makeParent(aside)) {
    *why = LangStr(1076, QStringLiteral("cannot make the folder of")) + QLatin1Char(' ') + aside;
    return false;
  }
  if (::link(native(file).constData(), native(aside).constData()) == 0) return true;
  QString reason;
  if (CopyFileWhole(file, aside, &reason)) return true;
  *why = LangStr(1077, QStringLiteral("cannot keep")) + QLatin1Char(' ') + file + QStringLiteral(": ") + reason;
  return false;
}

// A journal path: relative, clean, inside the app folder.
bool cleanRelative(const QString& rel) { return !rel.isEmpty() && CleanMemberPath(rel) == rel; }

bool readUpdateJournal(const QString& appDir, QVector<UpdateMove>* moves, QString* why) {
  QFile f(appDir + kUpdateJournal);
  if (!f.open(QIODevice::ReadOnly)) {
    *why = f.errorString();
    return false;
  }
  if (f.size() > kMaxUpdateJournalBytes) {
    *why = LangStr(1078, QStringLiteral("journal too large"));
    return false;
  }
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
  const QJsonObject root = doc.object();
  if (err.error != QJsonParseError::NoError || root.value(QStringLiteral("format")).toString() != kFormat) {
    *why = LangStr(1079, QStringLiteral("journal unreadable"));
    return false;
  }
  const QJsonArray list = root.value(QStringLiteral("moves")).toArray();
  if (list.size() > kMaxMoves) {
    *why = LangStr(1078, QStringLiteral("journal too large"));
    return false;
  }
  const QString stagePrefix = kUpdateStageDir + QLatin1Char('/');
  const QString asidePrefix = kUpdateAsideDir + QLatin1Char('/');
  for (const QJsonValue& v : list) {
    const QJsonObject o = v.toObject();
    UpdateMove m;
    m.from = o.value(QStringLiteral("from")).toString();
    m.to = o.value(QStringLiteral("to")).toString();
    m.aside = o.value(QStringLiteral("aside")).toString();
    m.keep = o.value(QStringLiteral("keep")).toString();
    m.existed = o.value(QStringLiteral("existed")).toBool();
    if (!cleanRelative(m.from) || !m.from.startsWith(stagePrefix) || !cleanRelative(m.to) ||
        !cleanRelative(m.aside) || !m.aside.startsWith(asidePrefix) ||
        (!m.keep.isEmpty() && (!cleanRelative(m.keep) || !m.keep.startsWith(QStringLiteral("TEMP/"))))) {
      *why = LangStr(1080, QStringLiteral("journal entry refused")) + QStringLiteral(": ") + m.to.left(200);
      return false;
    }
    moves->push_back(m);
  }
  return true;
}

// Every file and folder under root synced (links not followed). The files
// are synced on several threads at once: the file system then commits their
// entries in its journal together, where one after the other each file would
// wait for a commit of its own (an update of thousands of files).
bool syncTree(const QString& root) {
  std::vector<QByteArray> files;
  QStringList folders;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo fi = it.fileInfo();
    if (fi.isSymLink()) continue;
    if (fi.isDir())
      folders << fi.filePath();
    else if (fi.isFile())
      files.push_back(native(fi.filePath()));
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  const auto work = [&] {
    for (size_t i = next++; i < files.size(); i = next++)
      if (!SyncFile(QFile::decodeName(files[i]))) ok = false;
  };
  const size_t threads = std::min<size_t>(8, std::max<size_t>(1, files.size() / 64));
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  // Each folder after what it holds: the deepest first.
  std::sort(folders.begin(), folders.end(),
            [](const QString& a, const QString& b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
  folders << root;
  for (const QString& folder : folders)
    if (!SyncFolder(folder)) ok = false;
  return ok;
}

// The folder of path and every folder above it up to the app folder: where
// a rename or a new folder changed an entry.
void addFolders(const QString& appDir, const QString& rel, QSet<QString>* folders) {
  for (QString dir = QFileInfo(rel).path(); !dir.isEmpty() && dir != QLatin1String("."); dir = QFileInfo(dir).path())
    folders->insert(appDir + dir);
  folders->insert(appDir);
}

// The entries changed in these folders reach the disk.
bool syncFolders(const QSet<QString>& folders, QString* why) {
  for (const QString& folder : folders) {
    if (!QFileInfo(folder).isDir()) continue;  // removed since (an emptied work folder)
    if (!SyncFolder(folder)) {
      *why = LangStr(1024, QStringLiteral("cannot sync")) + QLatin1Char(' ') + folder + QStringLiteral(": ") + errnoText();
      return false;
    }
  }
  return true;
}

// Every new file into place, the executable last. First every old file
// gets its second name, and those names reach the disk; then the renames.
// Each step can be made again after a kill: a move whose new file is no
// longer in the work folder is done, and an old file kept aside once is not
// kept again.
bool forward(const QString& appDir, const QVector<UpdateMove>& moves, QSet<QString>* touched, QString* why) {
  for (const UpdateMove& m : moves) {
    const QString from = appDir + m.from, to = appDir + m.to, aside = appDir + m.aside;
    if (!present(from) || !m.existed || present(aside)) continue;
    if (!keepAside(to, aside, why)) return false;
    stepDone();
  }
  const QString asides = appDir + kUpdateAsideDir;
  if (QFileInfo(asides).isDir() && !syncTree(asides)) {
    *why = LangStr(1081, QStringLiteral("cannot sync the old files' copies")) + QStringLiteral(": ") + errnoText();
    return false;
  }
  for (const UpdateMove& m : moves) {
    const QString from = appDir + m.from, to = appDir + m.to;
    if (!present(from)) continue;
    if (!makeParent(to)) {
      *why = LangStr(1076, QStringLiteral("cannot make the folder of")) + QLatin1Char(' ') + to;
      return false;
    }
    addFolders(appDir, m.to, touched);
    addFolders(appDir, m.from, touched);
    if (std::rename(native(from).constData(), native(to).constData()) != 0) {
      *why = LangStr(1082, QStringLiteral("cannot move")) + QLatin1Char(' ') + m.to + QStringLiteral(": ") + errnoText();
      return false;
    }
    stepDone();
  }
  return true;
}

// Every old file back, in reverse order, each by one rename over the new
// one; new files that had no old one are removed.
bool backward(const QString& appDir, const QVector<UpdateMove>& moves, QSet<QString>* touched, QString* why) {
  bool ok = true;
  for (auto it = moves.crbegin(); it != moves.crend(); ++it) {
    const UpdateMove& m = *it;
    const QString from = appDir + m.from, to = appDir + m.to, aside = appDir + m.aside;
    if (present(from)) continue;  // never moved: the old file is where it was
    if (m.existed) {
      if (!present(aside)) continue;  // already back
      addFolders(appDir, m.to, touched);
      addFolders(appDir, m.aside, touched);
      if (std::rename(native(aside).constData(), native(to).constData()) != 0) {
        *why = LangStr(1083, QStringLiteral("cannot put back")) + QLatin1Char(' ') + m.to + QStringLiteral(": ") + errnoText();
        ok = false;
        continue;
      }
      stepDone();
    } else if (present(to)) {
      addFolders(appDir, m.to, touched);
      if (::unlink(native(to).constData()) != 0) {
        *why = LangStr(1057, QStringLiteral("cannot remove")) + QLatin1Char(' ') + m.to + QStringLiteral(": ") + errnoText();
        ok = false;
        continue;
      }
      stepDone();
    }
  }
  return ok;
}

void removeLeftovers(const QString& appDir) {
  QDir(appDir + kUpdateDir).removeRecursively();
}

// Once the switch is complete, the old copies that are to stay go to their
// names in TEMP (the executable's, the libraries'); the rest go with the
// switch's folder. Nothing depends on them any more.
void handOverCopies(const QString& appDir, const QVector<UpdateMove>& moves) {
  for (const UpdateMove& m : moves) {
    if (m.keep.isEmpty() || !present(appDir + m.aside)) continue;
    if (!makeParent(appDir + m.keep)) continue;
    if (std::rename(native(appDir + m.aside).constData(), native(appDir + m.keep).constData()) == 0) stepDone();
  }
}

QString joined(const QString& a, const QString& b) {
  if (a.isEmpty()) return b;
  return b.isEmpty() ? a : a + QStringLiteral("; ") + b;
}

}  // namespace

void SetUpdateSwitchStepHook(std::function<void(int)> hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
  g_steps = 0;
}

QVector<UpdateMove> PlanUpdateMoves(const QString& appDir, const QString& exeName, const QString& exeKeep,
                                    QString* why) {
  const QString stage = appDir + kUpdateStageDir;
  QStringList files;
  QDirIterator it(stage, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(stage).relativeFilePath(it.next());
  files.sort();
  if (!files.contains(exeName)) {
    *why = LangStr(1084, QStringLiteral("the update holds no")) + QLatin1Char(' ') + exeName;
    return {};
  }
  QVector<UpdateMove> plain, libraries;
  for (const QString& rel : files) {
    if (rel == exeName) continue;
    if (!cleanRelative(rel)) {
      *why = LangStr(1085, QStringLiteral("refused name")) + QLatin1Char(' ') + rel.left(200);
      return {};
    }
    UpdateMove m;
    m.from = kUpdateStageDir + QLatin1Char('/') + rel;
    m.to = rel;
    bool library = false;
    for (const char* arch : {"x86", "x64"}) {
      for (const auto& l : kLibraries) {
        if (rel != QStringLiteral("TEMP/%1/%2").arg(QLatin1String(arch), QLatin1String(l.name))) continue;
        m.to = QStringLiteral("UTILS/%1/%2").arg(QLatin1String(arch), QLatin1String(l.name));
        m.keep = QStringLiteral("TEMP/") + QString::fromLatin1(l.keep).arg(QLatin1String(arch));
        library = true;
      }
    }
    m.aside = kUpdateAsideDir + QLatin1Char('/') + m.to;
    (library ? libraries : plain).push_back(m);
  }
  UpdateMove exe;
  exe.from = kUpdateStageDir + QLatin1Char('/') + exeName;
  exe.to = exeName;
  exe.aside = kUpdateAsideDir + QLatin1Char('/') + exeName;
  exe.keep = exeKeep;
  QVector<UpdateMove> moves = plain + libraries;
  moves.push_back(exe);
  // No file may land on a name the switch itself uses.
  QSet<QString> keeps;
  for (const UpdateMove& m : moves)
    if (!m.keep.isEmpty()) keeps.insert(m.keep);
  QSet<QString> targets;
  for (qsizetype i = 0; i < moves.size(); ++i) {
    UpdateMove& m = moves[i];
    const bool own = m.to == kUpdateDir || m.to.startsWith(kUpdateDir + QLatin1Char('/')) || keeps.contains(m.to);
    if (own || targets.contains(m.to)) {
      *why = LangStr(1086, QStringLiteral("reserved name")) + QLatin1Char(' ') + m.to.left(200);
      return {};
    }
    targets.insert(m.to);
    m.existed = present(appDir + m.to);
    // An old copy left by an earlier run would be taken for this one's. The
    // executable's was made just now for this switch.
    if (i + 1 < moves.size() && present(appDir + m.aside) && !QFile::remove(appDir + m.aside)) {
      *why = LangStr(1057, QStringLiteral("cannot remove")) + QLatin1Char(' ') + m.aside;
      return {};
    }
  }
  return moves;
}

bool WriteUpdateJournal(const QString& appDir, const QVector<UpdateMove>& moves, QString* why) {
  QJsonArray list;
  for (const UpdateMove& m : moves)
    list.append(QJsonObject{{QStringLiteral("from"), m.from},
                            {QStringLiteral("to"), m.to},
                            {QStringLiteral("aside"), m.aside},
                            {QStringLiteral("keep"), m.keep},
                            {QStringLiteral("existed"), m.existed}});
  const QJsonObject root{{QStringLiteral("format"), kFormat}, {QStringLiteral("moves"), list}};
  QFile::remove(appDir + kRollbackMark);
  // The new files reach the disk before anything names them: a power cut
  // after a rename must not leave a program file empty.
  const QString stage = appDir + kUpdateStageDir;
  if (!syncTree(stage)) {
    *why = LangStr(1087, QStringLiteral("cannot sync the unpacked update")) + QStringLiteral(": ") + errnoText();
    return false;
  }
  const QString journal = appDir + kUpdateJournal;
  // Whole, synced and renamed, the folder synced, or not there at all: a
  // journal cut short by a full disk would name only some of the moves.
  QString reason;
  if (!makeParent(journal)) {
    *why = LangStr(1076, QStringLiteral("cannot make the folder of")) + QLatin1Char(' ') + journal;
    return false;
  }
  if (!WriteFileWhole(journal, QJsonDocument(root).toJson(QJsonDocument::Compact), &reason)) {
    *why = LangStr(1088, QStringLiteral("cannot write the journal")) + QStringLiteral(": ") + reason;
    return false;
  }
  stepDone();
  return true;
}

UpdateSwitchResult RunUpdateJournal(const QString& appDir, QString* why) {
  QString reason;
  if (!present(appDir + kUpdateJournal)) {
    // What a switch that ended just after removing its journal left behind,
    // or an update unpacked but never begun.
    removeLeftovers(appDir);
    return UpdateSwitchResult::NoJournal;
  }
  QVector<UpdateMove> moves;
  if (!readUpdateJournal(appDir, &moves, &reason)) {
    // Not a journal this program wrote: the files it would name are left as they are.
    if (why) *why = reason;
    return UpdateSwitchResult::Broken;
  }
  QSet<QString> touched;
  UpdateSwitchResult result = UpdateSwitchResult::Completed;
  const bool goingBack = present(appDir + kRollbackMark);
  if (goingBack || !forward(appDir, moves, &touched, &reason)) {
    if (!goingBack) {
      // The mark is on the disk before the first old file goes back: a start
      // after a power cut must not move new files in over old ones put back.
      QFile mark(appDir + kRollbackMark);
      const bool made = mark.open(QIODevice::WriteOnly);
      mark.close();
      if (!made || !SyncParentFolder(appDir + kRollbackMark)) {
        if (why) *why = joined(reason, LangStr(1090, QStringLiteral("cannot mark the switch as going back")) + QStringLiteral(": ") + mark.errorString());
        return UpdateSwitchResult::Broken;
      }
      stepDone();
    } else if (reason.isEmpty()) {
      reason = LangStr(1091, QStringLiteral("an earlier run began to put the old files back"));
    }
    QString back;
    if (!backward(appDir, moves, &touched, &back)) {
      // The names already put back reach the disk all the same.
      QString ignored;
      syncFolders(touched, &ignored);
      if (why) *why = joined(reason, back);
      return UpdateSwitchResult::Broken;
    }
    result = UpdateSwitchResult::RolledBack;
  }
  // Every name the switch set reaches the disk before the journal goes.
  QString synced;
  if (!syncFolders(touched, &synced)) {
    if (why) *why = joined(reason, synced);
    return UpdateSwitchResult::Broken;
  }
  if (!QFile::remove(appDir + kUpdateJournal) || !SyncParentFolder(appDir + kUpdateJournal)) {
    if (why) *why = joined(reason, LangStr(1092, QStringLiteral("cannot remove the journal")));
    return UpdateSwitchResult::Broken;
  }
  stepDone();
  if (result == UpdateSwitchResult::Completed) handOverCopies(appDir, moves);
  removeLeftovers(appDir);
  if (why) *why = reason;
  return result;
}

UpdateSwitchResult FinishPendingUpdate(const QString& appDir) {
  QString why;
  const UpdateSwitchResult r = RunUpdateJournal(appDir, &why);
  {
    std::lock_guard lock(g_outcomeMutex);
    g_outcome = {r, why};
  }
  QString line;
  if (r == UpdateSwitchResult::RolledBack)
    line = QStringLiteral("UPDATE ERROR: ") + LangStr(1093, QStringLiteral("rolled back")) + QStringLiteral(": ") + why;
  else if (r == UpdateSwitchResult::Broken)
    line = QStringLiteral("UPDATE ERROR: ") + LangStr(1094, QStringLiteral("left unfinished")) + QStringLiteral(": ") + why;
  if (!line.isEmpty()) {
    // The window does not exist yet: the error log and standard error; the
    // window shows an unfinished switch once it is up. The start has not yet
    // made its folders.
    QDir().mkpath(appDir + QStringLiteral("LOG"));
    AddErr(line, QStringLiteral("error"));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  }
  return r;
}

PendingUpdateOutcome TakePendingUpdateOutcome() {
  std::lock_guard lock(g_outcomeMutex);
  return std::exchange(g_outcome, PendingUpdateOutcome{});
}

}  // namespace kv
