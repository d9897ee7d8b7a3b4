#include "workers/update_switch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "core/feedback.h"
#include "core/member_path.h"

namespace kv {

namespace {

const QString kFormat = QStringLiteral("kestrelvault-update-switch");
// Present while the switch goes backwards: a start that finds it goes on
// putting old files back instead of moving new ones in.
const QString kRollbackMark = kUpdateJournal + QStringLiteral(".back");
constexpr qint64 kMaxJournalBytes = 64LL * 1024 * 1024;
constexpr int kMaxMoves = 1000000;

// The update's libraries (TEMP/<arch>/<name>) and where their old copies go.
const struct {
  const char* name;
  const char* aside;
} kLibraries[] = {{"libsqlite3.so.0", "sqlite3_%1.bak"}, {"7zz", "7z_%1.old"}, {"libmariadb.so.3", "libmysql_%1.old"}};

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
    *why = QStringLiteral("cannot make the folder of ") + aside;
    return false;
  }
  if (::link(native(file).constData(), native(aside).constData()) == 0) return true;
  if (QFile::copy(file, aside)) return true;
  *why = QStringLiteral("cannot keep ") + file + QStringLiteral(": ") + errnoText();
  return false;
}

// A journal path: relative, clean, inside the app folder.
bool cleanRelative(const QString& rel) { return !rel.isEmpty() && CleanMemberPath(rel) == rel; }

bool readJournal(const QString& appDir, QVector<UpdateMove>* moves, QString* why) {
  QFile f(appDir + kUpdateJournal);
  if (!f.open(QIODevice::ReadOnly)) {
    *why = f.errorString();
    return false;
  }
  if (f.size() > kMaxJournalBytes) {
    *why = QStringLiteral("journal too large");
    return false;
  }
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
  const QJsonObject root = doc.object();
  if (err.error != QJsonParseError::NoError || root.value(QStringLiteral("format")).toString() != kFormat) {
    *why = QStringLiteral("journal unreadable");
    return false;
  }
  const QJsonArray list = root.value(QStringLiteral("moves")).toArray();
  if (list.size() > kMaxMoves) {
    *why = QStringLiteral("journal too large");
    return false;
  }
  const QString stagePrefix = kUpdateStageDir + QLatin1Char('/');
  for (const QJsonValue& v : list) {
    const QJsonObject o = v.toObject();
    UpdateMove m;
    m.from = o.value(QStringLiteral("from")).toString();
    m.to = o.value(QStringLiteral("to")).toString();
    m.aside = o.value(QStringLiteral("aside")).toString();
    m.existed = o.value(QStringLiteral("existed")).toBool();
    if (!cleanRelative(m.from) || !m.from.startsWith(stagePrefix) || !cleanRelative(m.to) ||
        !cleanRelative(m.aside) || !m.aside.startsWith(QStringLiteral("TEMP/"))) {
      *why = QStringLiteral("journal entry refused: ") + m.to.left(200);
      return false;
    }
    moves->push_back(m);
  }
  return true;
}

// Every new file into place, the executable last. Each step can be made
// again after a kill: a move whose new file is no longer in the work folder
// is done, and an old file kept aside once is not kept again.
bool forward(const QString& appDir, const QVector<UpdateMove>& moves, QString* why) {
  for (const UpdateMove& m : moves) {
    const QString from = appDir + m.from, to = appDir + m.to, aside = appDir + m.aside;
    if (!present(from)) continue;
    if (m.existed && !present(aside)) {
      if (!keepAside(to, aside, why)) return false;
      stepDone();
    }
    if (!makeParent(to)) {
      *why = QStringLiteral("cannot make the folder of ") + to;
      return false;
    }
    if (std::rename(native(from).constData(), native(to).constData()) != 0) {
      *why = QStringLiteral("cannot move ") + m.to + QStringLiteral(": ") + errnoText();
      return false;
    }
    stepDone();
  }
  return true;
}

// Every old file back, in reverse order, each by one rename over the new
// one; new files that had no old one are removed.
bool backward(const QString& appDir, const QVector<UpdateMove>& moves, QString* why) {
  bool ok = true;
  for (auto it = moves.crbegin(); it != moves.crend(); ++it) {
    const UpdateMove& m = *it;
    const QString from = appDir + m.from, to = appDir + m.to, aside = appDir + m.aside;
    if (present(from)) continue;  // never moved: the old file is where it was
    if (m.existed) {
      if (!present(aside)) continue;  // already back
      if (std::rename(native(aside).constData(), native(to).constData()) != 0) {
        *why = QStringLiteral("cannot put back ") + m.to + QStringLiteral(": ") + errnoText();
        ok = false;
        continue;
      }
      stepDone();
    } else if (present(to)) {
      if (::unlink(native(to).constData()) != 0) {
        *why = QStringLiteral("cannot remove ") + m.to + QStringLiteral(": ") + errnoText();
        ok = false;
        continue;
      }
      stepDone();
    }
  }
  return ok;
}

void removeLeftovers(const QString& appDir) {
  QDir(appDir + kUpdateStageDir).removeRecursively();
  QDir(appDir + kUpdateAsideDir).removeRecursively();
}

}  // namespace

void SetUpdateSwitchStepHook(std::function<void(int)> hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
  g_steps = 0;
}

QVector<UpdateMove> PlanUpdateMoves(const QString& appDir, const QString& exeName, const QString& exeAside,
                                    QString* why) {
  const QString stage = appDir + kUpdateStageDir;
  QStringList files;
  QDirIterator it(stage, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(stage).relativeFilePath(it.next());
  files.sort();
  if (!files.contains(exeName)) {
    *why = QStringLiteral("the update holds no ") + exeName;
    return {};
  }
  QVector<UpdateMove> plain, libraries;
  for (const QString& rel : files) {
    if (rel == exeName) continue;
    if (!cleanRelative(rel)) {
      *why = QStringLiteral("refused name ") + rel.left(200);
      return {};
    }
    UpdateMove m;
    m.from = kUpdateStageDir + QLatin1Char('/') + rel;
    m.to = rel;
    m.aside = kUpdateAsideDir + QLatin1Char('/') + rel;
    bool library = false;
    for (const char* arch : {"x86", "x64"}) {
      for (const auto& l : kLibraries) {
        if (rel != QStringLiteral("TEMP/%1/%2").arg(QLatin1String(arch), QLatin1String(l.name))) continue;
        m.to = QStringLiteral("UTILS/%1/%2").arg(QLatin1String(arch), QLatin1String(l.name));
        m.aside = QStringLiteral("TEMP/") + QString::fromLatin1(l.aside).arg(QLatin1String(arch));
        library = true;
      }
    }
    (library ? libraries : plain).push_back(m);
  }
  UpdateMove exe;
  exe.from = kUpdateStageDir + QLatin1Char('/') + exeName;
  exe.to = exeName;
  exe.aside = exeAside;
  QVector<UpdateMove> moves = plain + libraries;
  moves.push_back(exe);
  // No file may land on a name the switch itself uses.
  QSet<QString> asides;
  for (const UpdateMove& m : moves) asides.insert(m.aside);
  QSet<QString> targets;
  for (qsizetype i = 0; i < moves.size(); ++i) {
    UpdateMove& m = moves[i];
    const bool own = m.to.startsWith(kUpdateJournal) ||
                     m.to.startsWith(kUpdateStageDir + QLatin1Char('/')) ||
                     m.to.startsWith(kUpdateAsideDir + QLatin1Char('/')) || asides.contains(m.to);
    if (own || targets.contains(m.to)) {
      *why = QStringLiteral("reserved name ") + m.to.left(200);
      return {};
    }
    targets.insert(m.to);
    m.existed = present(appDir + m.to);
    // An old copy left by an earlier run would be taken for this one's. The
    // executable's was made just now for this switch.
    if (i + 1 < moves.size() && present(appDir + m.aside) && !QFile::remove(appDir + m.aside)) {
      *why = QStringLiteral("cannot remove ") + m.aside;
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
                            {QStringLiteral("existed"), m.existed}});
  const QJsonObject root{{QStringLiteral("format"), kFormat}, {QStringLiteral("moves"), list}};
  QFile::remove(appDir + kRollbackMark);
  QSaveFile f(appDir + kUpdateJournal);
  if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0 ||
      !f.commit()) {
    *why = QStringLiteral("cannot write the journal: ") + f.errorString();
    return false;
  }
  stepDone();
  return true;
}

UpdateSwitchResult RunUpdateJournal(const QString& appDir, QString* why) {
  QString reason;
  if (!present(appDir + kUpdateJournal)) {
    // What a switch that ended just after removing its journal left behind.
    QFile::remove(appDir + kRollbackMark);
    removeLeftovers(appDir);
    return UpdateSwitchResult::NoJournal;
  }
  QVector<UpdateMove> moves;
  if (!readJournal(appDir, &moves, &reason)) {
    // Not a journal this program wrote: the files it would name are left as they are.
    if (why) *why = reason;
    return UpdateSwitchResult::Broken;
  }
  UpdateSwitchResult result = UpdateSwitchResult::Completed;
  const bool goingBack = present(appDir + kRollbackMark);
  if (goingBack || !forward(appDir, moves, &reason)) {
    if (!goingBack) {
      QFile mark(appDir + kRollbackMark);
      if (!mark.open(QIODevice::WriteOnly)) {
        if (why) *why = reason + QStringLiteral("; ") + mark.errorString();
        return UpdateSwitchResult::Broken;
      }
      mark.close();
      stepDone();
    }
    QString back;
    if (!backward(appDir, moves, &back)) {
      if (why) *why = reason.isEmpty() ? back : reason + QStringLiteral("; ") + back;
      return UpdateSwitchResult::Broken;
    }
    result = UpdateSwitchResult::RolledBack;
  }
  if (!QFile::remove(appDir + kUpdateJournal)) {
    if (why) *why = QStringLiteral("cannot remove the journal");
    return UpdateSwitchResult::Broken;
  }
  stepDone();
  QFile::remove(appDir + kRollbackMark);
  removeLeftovers(appDir);
  if (why) *why = reason;
  return result;
}

UpdateSwitchResult FinishPendingUpdate(const QString& appDir) {
  QString why;
  const UpdateSwitchResult r = RunUpdateJournal(appDir, &why);
  QString line;
  if (r == UpdateSwitchResult::RolledBack)
    line = QStringLiteral("UPDATE ERROR: rolled back: ") + why;
  else if (r == UpdateSwitchResult::Broken)
    line = QStringLiteral("UPDATE ERROR: left unfinished: ") + why;
  if (!line.isEmpty()) {
    // The window does not exist yet: the error log (when its folder does) and standard error.
    AddErr(line, QStringLiteral("error"));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  }
  return r;
}

}  // namespace kv
