// The archive work done by 7zz: packing, renaming, removing and replacing
// members, and the extraction of large 7z archives.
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
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <unistd.h>

#include "core/app_folders.h"
#include "core/archive_internal.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/process_utils.h"
#include "core/durable_files.h"
#include "core/temp_names.h"

namespace kv {

using namespace archive_internal;

namespace {

// ---- 7zz --------------------------------------------------------------------

const QStringList& toolSwitches() {
  static const QStringList s = {QStringLiteral("-y"), QStringLiteral("-spd"), QStringLiteral("-bso0"),
                                QStringLiteral("-bsp1")};
  return s;
}

// Starts 7zz with args in workDir (when given) in a process group of its
// own; the error text, or empty once it runs.
QString start7zz(QProcess& p, const QStringList& args, const QString& workDir = {}) {
  const QString tool = ArchiveToolPath();
  if (tool.isEmpty()) return LangStr(1041, QStringLiteral("7zz not found"));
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
  if (!p.waitForStarted(10000)) return QStringLiteral("7zz: ") + p.errorString();
  return {};
}

// Runs 7zz with args; reads its progress; stops it on AbortFlag when
// cancellable. Any exit code but 0 (1 is a warning) is a failure: callers
// delete sources after success.
ArchiveResult run7zz(const QStringList& args, const QString& workDir, bool cancellable) {
  QProcess p;
  if (QString error = start7zz(p, args, workDir); !error.isEmpty()) return failed(error);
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
  if (p.exitStatus() != QProcess::NormalExit) return failed(LangStr(1042, QStringLiteral("7zz crashed")));
  if (p.exitCode() != 0) {
    QString msg = QString::fromUtf8(errText).trimmed();
    if (msg.isEmpty()) msg = LangStr(1043, QStringLiteral("exit code")) + QLatin1Char(' ') + QString::number(p.exitCode());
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
  StartToolInOwnGroup(p);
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


}  // namespace

namespace archive_internal {

// The chosen members extracted by 7zz into work/tool, checked, and arranged
// under their output names in work/out. Every chosen file's stored name is
// its clean path (the caller makes sure); with everything set no names are
// given and the tool extracts the whole archive.
ArchiveResult extractWithTool(const QString& archivePath, const QString& work, const QVector<ArchiveItem>& items,
                              const std::vector<char>& chosen, const QStringList& outNames, bool everything) {
  const QString toolDir = work + QStringLiteral("/tool");
  const QString out = work + QStringLiteral("/out");
  if (!QDir().mkdir(toolDir) || !QDir().mkdir(out)) return failed(LangStr(1044, QStringLiteral("cannot create folder")) + QStringLiteral(": ") + work);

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
  if (const ArchiveResult r = run7zz(args, work, true); !r.ok()) {
    // 7zz ends with code 2 both for data that fails its CRC (the file it
    // wrote stays, damaged) and for a write that failed: the user reads
    // which of the two it was.
    if (r.status != ArchiveStatus::Failed) return r;
    static const QRegularExpression damaged(
        QStringLiteral("CRC Failed|Data Error|Unexpected end of (archive|data)|Headers Error"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression noSpace(QStringLiteral("errno=(28|122)\\b|No space left|not enough space"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (noSpace.match(r.error).hasMatch()) return failedSaying(UnpackFailedText(archivePath, NoSpaceText()));
    if (damaged.match(r.error).hasMatch()) return failedSaying(DamagedArchiveText(archivePath));
    return failed(r.error + QStringLiteral(": ") + archivePath);
  }
  if (AbortFlag) return cancelled();

  QString why;
  QHash<QString, QString> onDisk;  // composed clean path -> the name the tool wrote
  if (!CheckExtractedTree(toolDir, files, dirs, &why, &onDisk))
    return failed(LangStr(1045, QStringLiteral("7zz output refused")) + QStringLiteral(" (") + why + QStringLiteral(")"));

  // Output names may differ from the stored ones (a catalogue's spelling).
  QHash<QString, QString> placed;  // clean path -> where its file went
  for (int i = 0; i < items.size(); ++i) {
    if (!chosen[static_cast<size_t>(i)]) continue;
    const QString to = out + QLatin1Char('/') + outNames[i];
    if (items[i].isDir()) {
      if (!QDir().mkpath(to)) return failed(LangStr(1044, QStringLiteral("cannot create folder")) + QStringLiteral(": ") + to);
      continue;
    }
    const QString clean = CleanMemberPath(items[i].name).normalized(QString::NormalizationForm_C);
    if (!QDir().mkpath(QFileInfo(to).path())) return failed(LangStr(1044, QStringLiteral("cannot create folder")) + QStringLiteral(": ") + to);
    const auto it = placed.constFind(clean);
    if (it != placed.constEnd()) {
      if (it.value() == to) continue;
      QFile::remove(to);
      if (!QFile::copy(it.value(), to)) return failed(LangStr(1046, QStringLiteral("cannot copy to")) + QLatin1Char(' ') + to);
      continue;
    }
    QString error;
    if (!moveNoReplace(toolDir + QLatin1Char('/') + onDisk.value(clean, clean), to, &error)) return failed(error);
    placed.insert(clean, to);
  }
  return {};
}

}  // namespace archive_internal

ArchiveResult ReadMemberWithTool(const QString& archivePath, const QString& storedName, quint64 length,
                                 const std::function<void(const char*, size_t)>& sink) {
  if (ArchiveToolPath().isEmpty()) return failed(LangStr(1041, QStringLiteral("7zz not found")));
  if (length == 0) return {};
  QProcess p;
  // The bytes come on standard output, so no progress goes there; -spd
  // keeps a "*" or "?" in the name a plain letter.
  const QStringList args = {QStringLiteral("e"),    QStringLiteral("-so"),   QStringLiteral("-y"),
                            QStringLiteral("-spd"), QStringLiteral("-bso0"), QStringLiteral("-bsp0"),
                            QStringLiteral("--"),   QFileInfo(archivePath).absoluteFilePath(), storedName};
  if (QString error = start7zz(p, args); !error.isEmpty()) return failed(error);
  quint64 got = 0;
  QByteArray errText;
  const auto take = [&] {
    const QByteArray chunk = p.readAllStandardOutput();
    const quint64 n = std::min<quint64>(static_cast<quint64>(chunk.size()), length - got);
    if (n > 0) sink(chunk.constData(), static_cast<size_t>(n));
    got += n;
  };
  while (p.state() != QProcess::NotRunning && got < length) {
    if (AbortFlag) {
      TerminateTool(p);
      return cancelled();
    }
    p.waitForReadyRead(100);
    take();
    const QByteArray err = p.readAllStandardError();
    if (errText.size() < 4096) errText += err.left(4096);
  }
  if (got >= length) {
    // What was asked for is here: the rest of the member is not unpacked.
    if (p.state() != QProcess::NotRunning) TerminateTool(p);
    return {};
  }
  take();
  if (errText.size() < 4096) errText += p.readAllStandardError().left(4096);
  if (p.exitStatus() != QProcess::NormalExit) return failed(LangStr(1042, QStringLiteral("7zz crashed")));
  if (p.exitCode() != 0) {
    QString msg = QString::fromUtf8(errText).simplified();
    if (msg.isEmpty()) msg = LangStr(1043, QStringLiteral("exit code")) + QLatin1Char(' ') + QString::number(p.exitCode());
    return failed(QStringLiteral("7zz: ") + msg);
  }
  return {};
}

QString EncryptedHeadersText(const QString& archivePath) {
  return LangStr(980, QStringLiteral("Archive \"%S%\": its list of files is encrypted, and the program has no password for it"))
      .replace(QLatin1String("%S%"), QFileInfo(archivePath).fileName());
}

QString PasswordNeededText(const QString& archivePath) {
  return LangStr(981, QStringLiteral("Archive \"%S%\" is protected by a password, which the program does not have"))
      .replace(QLatin1String("%S%"), QFileInfo(archivePath).fileName());
}

QString DamagedArchiveText(const QString& archivePath) {
  return LangStr(984, QStringLiteral("Archive \"%S%\" is damaged"))
      .replace(QLatin1String("%S%"), QFileInfo(archivePath).fileName());
}

QString UnpackFailedText(const QString& archivePath, const QString& reason) {
  return LangStr(986, QStringLiteral("Archive \"%S%\" could not be unpacked: %R%"))
      .replace(QLatin1String("%S%"), QFileInfo(archivePath).fileName())
      .replace(QLatin1String("%R%"), reason);
}

QString NoSpaceText() { return LangStr(985, QStringLiteral("no space left on the device")); }

QString WriteErrorText(int error) {
  if (error == ENOSPC || error == EDQUOT) return NoSpaceText();
  return QString::fromLocal8Bit(std::strerror(error));
}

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
  if (names.isEmpty()) return failed(LangStr(1047, QStringLiteral("nothing to pack")) + QStringLiteral(": ") + workDir);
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
    // A full disk is named as such, the tool's words after it.
    static const QRegularExpression noSpace(QStringLiteral("errno=(28|122)\\b|No space left|not enough space"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (r.status == ArchiveStatus::Failed && noSpace.match(r.error).hasMatch()) {
      QString name = QFileInfo(archivePath).fileName();
      if (const qsizetype cut = name.indexOf(QLatin1String(".kvnew-")); cut > 0) name.truncate(cut);
      return failedSaying(LangStr(1208, QStringLiteral("Archive \"%S%\" could not be made: %R%"))
                              .replace(QLatin1String("%S%"), name)
                              .replace(QLatin1String("%R%"), NoSpaceText()),
                          r.error);
    }
    return r;
  }
  // An archive that replaces another is on the disk, and so is its name,
  // before the old one is gone; a new name replaces nothing and its caller
  // syncs it when it takes a place.
  const bool replaces = existsNoFollow(target);
  if ((replaces && !SyncFile(temp)) ||
      ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
    const QString err = QString::fromLocal8Bit(std::strerror(errno));
    QFile::remove(temp);
    return failed(err + QStringLiteral(": ") + target);
  }
  if (replaces) SyncParentFolder(target);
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
    return failed(LangStr(1048, QStringLiteral("cannot make a working copy")) + QStringLiteral(": ") + target);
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
  // The changed archive is on the disk before its name replaces the old
  // one, and the rename before the call returns.
  if (!SyncFile(working) || ::rename(w.constData(), t.constData()) != 0) {
    const QString err = QString::fromLocal8Bit(std::strerror(errno));
    drop();
    return failed(err + QStringLiteral(": ") + target);
  }
  SyncParentFolder(target);
  return {};
}

}  // namespace

ArchiveResult RenameArchiveMembers(const QString& archivePath, const QList<QPair<QString, QString>>& renames) {
  if (!QFileInfo(archivePath).isFile()) return failed(notFoundText(archivePath));
  if (renames.isEmpty()) return {};
  QStringList names;
  for (const auto& [from, to] : renames) {
    QString why;
    if (CleanMemberPath(to, &why).isEmpty()) return failed(LangStr(1049, QStringLiteral("unsafe name refused")) + QStringLiteral(" (") + why + QStringLiteral("): ") + to);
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
  if (clean.isEmpty()) return failed(LangStr(1049, QStringLiteral("unsafe name refused")) + QStringLiteral(" (") + why + QStringLiteral("): ") + member);
  QDir().mkpath(TempDir());
  QTemporaryDir work(TempDir() + QStringLiteral("/.kv-update-XXXXXX"));
  if (!work.isValid()) return failed(work.errorString());
  const QString copy = work.path() + QLatin1Char('/') + clean;
  QDir().mkpath(QFileInfo(copy).path());
  if (!QFile::copy(file, copy)) return failed(LangStr(1050, QStringLiteral("cannot copy")) + QLatin1Char(' ') + file);
  return updateArchive(archivePath, [&](const QString& working) {
    QStringList args = {QStringLiteral("a")};
    args << toolSwitches() << QStringLiteral("--") << working << clean;
    return run7zz(args, work.path(), false);
  });
}

}  // namespace kv
