#pragma once
// The emulator catalogue: the table emuls (the emulators the maker's server
// offers, reloaded from its emulator list), the installed emulators of a
// platform (folders under EMU plus the multi-system ones of multiemuls),
// the settings section each platform's emulators live in, and the rule that
// shows the update button. The widgets are filled by the emulators tab from
// what these routines return. UpdateEmuls does its network and database work
// on the calling thread and tells the user on the main thread; the window
// calls UpdateEmulsAsync. The other routines are safe from any thread.
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class QObject;

namespace kv {

// One line of the server's emulator list.
struct EmulsRow {
  QString name;
  int platform = 0;
  QString cmd, ext, hook, url, multi, exe;
};

// The server's emulator list as parsed; valid only when every line of it is.
struct EmulsList {
  bool valid = false;
  QString version;  // name field of the first line
  QVector<EmulsRow> rows;  // first line included (platform -1)
  QString error;    // why the list was refused
};

// Parses the reply of "/update/emuls.php": at least two non-empty lines,
// each of exactly eight "|"-separated fields with an integer platform, the
// first one the version line (platform -1). Anything else (an HTML page, a
// truncated reply, a short line) is refused as a whole.
EmulsList ParseEmulsList(const QString& reply);
// The version of the stored list: the name of the platform -1 row, "0" when none.
QString StoredEmulsVersion();
// Replaces every row of emuls by the list's rows in a batch of its own
// (rolled back on failure); while another thread's batch is open it waits
// for that batch to end. Call it off the main thread. Throws DatabaseError.
void ReplaceEmuls(const EmulsList& list);

enum class EmulsUpdate : int { Failed, Current, Updated };
// Reloads emuls from the server when its list version differs, on the
// calling thread, and waits while the main thread tells the user (unless
// silent: then only the log hears of a failure). A failure of any kind is
// one message, text 252 "Update error" (CODE:1), with the details in the
// "error" log. One reload at a time: a call meanwhile returns Failed. It
// waits on the network: from the window, use UpdateEmulsAsync.
EmulsUpdate UpdateEmuls(bool silent);
// UpdateEmuls with its network and database work on a pool thread: the
// user is told, and done (when given) gets the result, on the main thread
// afterwards (done not when context has been destroyed by then). A request
// while a reload runs gives Failed and tells nothing.
void UpdateEmulsAsync(bool silent, QObject* context = nullptr,
                      std::function<void(EmulsUpdate)> done = {});
// Called on the main thread after a reload with the new version (the tab
// sets its caption and, unless silent, refills its lists).
void SetEmulsReloadedHandler(std::function<void(const QString& version, bool silent)> handler);
// text 248 "Emulators" + " v." + version.
QString EmulsCaption(const QString& version);

// The code whose settings section and emulator folder a platform uses:
// Sega CD, TurboGrafx CD and Famicom Disk System share GEN, PCE and NES.
QString EmuSectionCode(int platform);
// "lvEmu" + EmuSectionCode(platform).
QString EmuSection(int platform);
// The platform's default emulator (Name of its section); empty without settings.
QString DefaultEmulator(int platform);

// True for a multi-system emulator: its folder exists under EMU/MULTI or
// emuls has a platform 0 row of that name (trimmed, letter case aside).
bool IsMultiSystemEmu(const QString& name);
// A name from the server (emulator, archive) may become one path component
// only: not empty, no "/" or "\", not "." or "..", no control characters.
bool IsSafeEmuName(const QString& name);
// AppDir + "EMU/" + group + "/" + name.
QString EmuFolder(const QString& group, const QString& name);

// Names of emuls for the platform (its own and multi-system ones listing
// it as "!id!"), by name.
QStringList CatalogEmulators(int platform);
// The catalogue names that no installed name begins with (letter case aside).
QStringList NotInstalledEmulators(const QStringList& catalog, const QStringList& installed);
// The installed emulators: entries of EMU/<section code>, then the names
// of multiemuls for the platform.
QStringList InstalledEmulators(int platform);
// Folders under EMU/MULTI that emuls does not know as multi-system
// emulators (a user's own, such as a distribution's RetroArch linked
// there), by name: each may be added for any platform.
QStringList UnlistedMultiEmulators();
// What the available list offers for the platform: the catalogue's names,
// then the unlisted EMU/MULTI folders, without those already installed.
QStringList AvailableEmulators(int platform, const QStringList& installed);
// True when adding this available emulator needs no download: its folder
// is already under EMU/MULTI.
bool IsLocalMultiEmu(const QString& name);

enum class UpdButtonState : int { Hide, Show, Unchanged };
// Whether the update button shows for the selected installed and available
// emulators (null when a list has none selected).
UpdButtonState EmuUpdButtonState(bool installedHasItems, bool webHasItems, const QString* installed,
                                 const QString* web, bool allowArchChange, bool online);

}  // namespace kv
