#include "core/settings_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/whole_file.h"

namespace kv {

namespace {

const QLatin1String kIniExt(".ini");

QString cfgDir() { return AppDir() + QStringLiteral("CFG/"); }
QString profilesFile() { return cfgDir() + QStringLiteral("profiles.ini"); }

// The settings files hold the proxy's and the chat's passwords.
constexpr bool kPrivate = true;

// What a writer on any thread reaches to ask for a save: the timer while the
// file is open, null once it is closed.
struct SaveGate {
  std::mutex mutex;
  QTimer* timer = nullptr;
};

struct OpenSettings {
  IniFile* ini = nullptr;  // the SettingsIni this module opened
  std::shared_ptr<SaveGate> gate = std::make_shared<SaveGate>();
  QTimer timer;
  QElapsedTimer firstUnsaved;
  // A failed save was told on screen: a run of failures (a full disk while a
  // slider is dragged) is told once, until a save succeeds again.
  bool failureShown = false;
};

std::unique_ptr<OpenSettings> g_open;

// Saves the open settings file; a failure is told in the error log and, the
// first time of a run of failures, on screen (with the window up). The file
// on disk stays as it was and the changes stay for the next save.
bool saveOpenFile() {
  if (!SettingsIni || SettingsIni->UpdateFile()) {
    if (g_open) g_open->failureShown = false;
    return true;
  }
  const QString text = SettingsNotSavedText(SettingsIni->fileName(), SettingsIni->lastError());
  if (g_open && !g_open->failureShown) {
    g_open->failureShown = true;
    AddLog(text);
  } else {
    AddErr(text, QStringLiteral("error"));
  }
  return false;
}

void saveNow() {
  if (!g_open) return;
  g_open->timer.stop();
  g_open->firstUnsaved.invalidate();
  if (SettingsIni && SettingsIni == g_open->ini) saveOpenFile();
}

// Main thread: (re)arms the timer. A stream of changes (a slider being
// dragged) still reaches the disk within the longest delay.
void scheduleSave() {
  if (!g_open) return;
  if (!g_open->firstUnsaved.isValid()) g_open->firstUnsaved.start();
  const qint64 left = kSettingsSaveMaxDelayMs - g_open->firstUnsaved.elapsed();
  g_open->timer.start(static_cast<int>(std::clamp<qint64>(left, 0, kSettingsSaveDelayMs)));
}

}  // namespace

QString SettingsNotSavedText(const QString& file, const QString& reason) {
  return LangStr(1120, QStringLiteral("The settings were not saved to \"%S%\"; the file keeps its earlier content"))
             .replace(QLatin1String("%S%"), QDir::toNativeSeparators(file)) +
         QStringLiteral(": ") + reason;
}

QString DefaultProfileName() { return QStringLiteral("Default"); }

bool IsProfileFile(const QString& fileName) {
  if (fileName.size() <= kIniExt.size() || !fileName.endsWith(kIniExt, Qt::CaseInsensitive)) return false;
  const QString stem = fileName.left(fileName.size() - kIniExt.size());
  return stem.compare(QLatin1String("profiles"), Qt::CaseInsensitive) != 0 &&
         stem.compare(QLatin1String("cloud"), Qt::CaseInsensitive) != 0;
}

QString GetProfileName() {
  const IniFile ini(profilesFile());
  const QString name = ini.ReadString(QStringLiteral("profiles"), QStringLiteral("name")).trimmed();
  // Earlier versions named the default profile "Default.ini" (file
  // Default.ini.ini, carried over into Default.ini).
  if (name.compare(QLatin1String("Default.ini"), Qt::CaseInsensitive) == 0) return DefaultProfileName();
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || !IsProfileFile(name + kIniExt)) return DefaultProfileName();
  return name;
}

bool SetProfileName(const QString& name) {
  IniFile profiles(profilesFile());
  profiles.WriteString(QStringLiteral("profiles"), QStringLiteral("name"), name);
  return profiles.UpdateFile();
}

QString ProfileSettingsPath(const QString& profile) {
  const QString exact = cfgDir() + profile + kIniExt;
  if (QFileInfo::exists(exact)) return exact;
  const QString wanted = profile + kIniExt;
  for (const QString& f : QDir(cfgDir()).entryList(QDir::Files, QDir::Name))
    if (f.size() == wanted.size() && f.startsWith(profile) && f.endsWith(kIniExt, Qt::CaseInsensitive))
      return cfgDir() + f;
  return exact;
}

QList<ProfileEntry> ListProfiles() {
  QList<ProfileEntry> out;
  QStringList seen;
  for (const QString& f : QDir(cfgDir()).entryList(QDir::Files, QDir::Name)) {
    if (!IsProfileFile(f)) continue;
    const QString name = f.left(f.size() - kIniExt.size());
    if (seen.contains(name)) continue;
    seen << name;
    // Of two files that differ only in the extension's case, the one a
    // start opens for that name.
    out << ProfileEntry{name, ProfileSettingsPath(name)};
  }
  return out;
}

bool CarryOverDefaultProfile(QString* error) {
  const QString legacy = cfgDir() + DefaultProfileName() + kIniExt + kIniExt;
  const QString current = cfgDir() + DefaultProfileName() + kIniExt;
  if (!QFileInfo(legacy).isFile()) return true;
  if (!QFileInfo::exists(current)) {
    // One rename in one folder: the file is under one name or the other.
    if (QFile::rename(legacy, current)) return true;
    const QString text = LangStr(1121, QStringLiteral("The settings of \"%S1%\" were not carried over into \"%S2%\""))
                             .replace(QLatin1String("%S1%"), QDir::toNativeSeparators(legacy))
                             .replace(QLatin1String("%S2%"), QDir::toNativeSeparators(current));
    AddLog(text);
    if (error) *error = text;
    return false;
  }
  // Both exist: the new file was made by choosing "Default" in the menu of
  // an earlier version, while every setting stayed in the old one. The old
  // values win; what only the new file holds is kept.
  IniFile merged(legacy);
  const IniFile newer(current);
  for (const QString& section : newer.ReadSections())
    for (const QString& key : newer.ReadSection(section))
      if (!merged.ValueExists(section, key)) merged.WriteString(section, key, newer.ReadString(section, key));
  QByteArray data("\xEF\xBB\xBF");
  data += merged.toText().toUtf8();
  // The old file goes only once the merged one is whole on disk; a failed
  // write leaves both files as they were, for the next start.
  QString reason;
  if (WriteFileWhole(current, data, &reason, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
      QFile::remove(legacy))
    return true;
  if (reason.isEmpty()) reason = LangStr(1122, QStringLiteral("the old file could not be removed"));
  const QString text = LangStr(1121, QStringLiteral("The settings of \"%S1%\" were not carried over into \"%S2%\""))
                           .replace(QLatin1String("%S1%"), QDir::toNativeSeparators(legacy))
                           .replace(QLatin1String("%S2%"), QDir::toNativeSeparators(current)) +
                       QStringLiteral(": ") + reason;
  AddLog(text);
  if (error) *error = reason;
  return false;
}

void OpenSettingsFile(const QString& path) {
  CloseSettingsFile();
  SettingsIni = new IniFile(path, kPrivate);
  SettingsIni->setAutoSave(true);
  g_open = std::make_unique<OpenSettings>();
  g_open->ini = SettingsIni;
  g_open->timer.setSingleShot(true);
  QObject::connect(&g_open->timer, &QTimer::timeout, [] { saveNow(); });
  g_open->gate->timer = &g_open->timer;
  SettingsIni->setChangedHandler([gate = g_open->gate] {
    std::lock_guard lock(gate->mutex);
    if (!gate->timer) return;
    if (QThread::currentThread() == gate->timer->thread())
      scheduleSave();
    else
      // A worker's write: the main thread arms the timer; a request that
      // arrives after the file was closed dies with the timer.
      QMetaObject::invokeMethod(gate->timer, [] { scheduleSave(); }, Qt::QueuedConnection);
  });
}

void CloseSettingsFile() {
  if (g_open) {
    std::lock_guard lock(g_open->gate->mutex);
    g_open->gate->timer = nullptr;
  }
  g_open.reset();
  if (SettingsIni) {
    // Written here rather than by the destructor, so that a failure is told:
    // in the error log only, as the program may be ending (a session's end
    // waits for no window).
    SettingsIni->setAutoSave(false);
    if (!SettingsIni->UpdateFile())
      AddErr(SettingsNotSavedText(SettingsIni->fileName(), SettingsIni->lastError()), QStringLiteral("error"));
  }
  delete SettingsIni;
  SettingsIni = nullptr;
}

bool SaveSettingsNow() {
  if (g_open) {
    g_open->timer.stop();
    g_open->firstUnsaved.invalidate();
  }
  return saveOpenFile();
}

}  // namespace kv
