#pragma once
// The settings file of the current profile (SettingsIni) and the profiles of
// the CFG folder. This module is the settings file's one owner: it opens a
// profile's file, writes it soon after every change (a short while after the
// last one, on the main thread, atomically) and once more when it is closed,
// so that a crash or a kill loses at most the last moments. Main thread,
// except where a function says otherwise.
#include <QList>
#include <QString>

namespace kv {

// A change reaches the disk this long after the last change before it...
inline constexpr int kSettingsSaveDelayMs = 1500;
// ...and no later than this after the first unsaved one, however many follow.
inline constexpr int kSettingsSaveMaxDelayMs = 10000;

// The profile of a first start: its file is CFG/Default.ini.
QString DefaultProfileName();
// [profiles] name of CFG/profiles.ini; the default profile when the file
// names none, or names a file that is not a profile's. Any thread.
QString GetProfileName();
// Makes name the profile the next start opens; false when the write failed.
bool SetProfileName(const QString& name);

// Whether a file of CFG, by its name, is a profile's settings file: an INI
// file other than those the program keeps there for itself (profiles.ini,
// cloud.ini). Any thread.
bool IsProfileFile(const QString& fileName);
// The settings file of a profile: CFG/<profile>.ini, or the one file whose
// extension differs from that only in letter case. Any thread.
QString ProfileSettingsPath(const QString& profile);

struct ProfileEntry {
  QString name;  // shown in the menu and kept in profiles.ini
  QString file;  // the settings file that choosing it opens
};
// The profiles of CFG in listing order, one per name. Any thread.
QList<ProfileEntry> ListProfiles();

// Earlier versions kept the default profile in CFG/Default.ini.ini; its
// settings move into CFG/Default.ini once (renamed, or merged into a
// Default.ini that exists too, the old file's values winning), and the old
// file goes only when the new one is complete on disk. False (told in the
// error log, *error the reason) leaves both files as they were.
bool CarryOverDefaultProfile(QString* error = nullptr);

// Makes the file at path the open settings file SettingsIni; the file open
// before is written and closed first.
void OpenSettingsFile(const QString& path);
// Writes the open settings file when changed, and closes it; a failed write
// is told in the error log (the file keeps its earlier content).
void CloseSettingsFile();
// Writes the open settings file now when changed (before a restart); false
// when the write failed, which is told on screen and in the error log (the
// file keeps its earlier content, the changes stay for the next save).
bool SaveSettingsNow();
// "The settings were not saved to <file>...: <reason>", in the user's language.
QString SettingsNotSavedText(const QString& file, const QString& reason);

}  // namespace kv
