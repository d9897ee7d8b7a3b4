#pragma once
// Libretro cores of a RetroArch emulator: the cores' description files, the
// core index of the build server and its table retroarchcores, and the
// install and removal of one core in the emulator's CORES folder. Names that
// come from the server become one checked file name inside CORES or INFO;
// a core is replaced only by a complete, unpacked new file (a failed or
// short download leaves the installed core as it was). No widgets: the
// cores window calls these on a thread of its own choosing, one call at a
// time; each reports through its result.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace kv {

class Database;

// What a core's description file tells about it.
struct TRetroCoreParam {
  QString cname;  // corename
  QString cver;   // display_version
  QString cpl;    // systemid
  QString dll;    // the core's file name (base + kCoreSuffix)
};

// The file name ending of a core on this system.
inline const QString kCoreSuffix = QStringLiteral(".so");

// The platform id of a libretro system id; 0 for one the program does not list.
int RetroArchPL2ID(const QString& systemId);

// A name from the core index or the cores folder as one safe file name:
// letters, digits, "_", "-", "+" and "." only, no leading "." or "-", at most
// 200 characters.
bool IsSafeCoreFileName(const QString& name);
// The core's base name: file without ".zip" and without its extension
// ("nestopia_libretro.so.zip" -> "nestopia_libretro"); empty when the result
// is no safe file name.
QString CoreBaseName(const QString& file);

// Reads INFO/<base>.info of the emulator folder's description files. The
// record is empty (but dll set) when the file is missing; dll is empty for
// an unsafe name.
TRetroCoreParam GetCoreParam(const QString& infoDir, const QString& file);

// The word width an ELF executable is built for, from the class byte of its
// header: 32 or 64; 0 when the file cannot be read or is no ELF file. Reads
// the header's first bytes only.
int ExecutableWidth(const QString& path);
// "1" when the emulator's cores are 64-bit builds, else "0": the width of
// the emulator's executable where its header tells it (a 64-bit RetroArch
// loads only 64-bit cores, whatever this program's own build), else the
// program's own width.
QString RetroArchIs64(const QString& emulatorExe = QString());
// The build server's folder of the nightly cores of a build ("1" 64-bit,
// "0" 32-bit) on this processor family, e.g. "/nightly/linux/x86_64/latest/".
QString RetroArchCoresPath(const QString& build = RetroArchIs64());

// One line of the core index.
struct CoreIndexEntry {
  QString date;     // year-month-day
  QString archive;  // the core's zip name
};
// Lines "date checksum archive"; lines with fewer than three fields and
// archive names that are no safe file name are left out.
QVector<CoreIndexEntry> ParseCoreIndex(const QString& text);

// Replaces the table's rows of build with the listed cores whose
// description names a known system. Returns the number of rows stored.
int StoreCoreIndex(Database& db, const QString& indexText, const QString& infoDir, const QString& build);

// A core of the server not installed in the same version.
struct AvailableCore {
  QString name;
  QString dll;
  QString date;  // dd.mm.yyyy
};
// Installed core as listed from CORES.
struct InstalledCore {
  QString name;
  QString dll;
  QString date;  // dd.mm.yyyy of the file's time
};
QVector<InstalledCore> InstalledCores(const QString& coresDir, const QString& infoDir, int platform);
// The server's cores of the platform and build, without those installed with
// the same name (letter case aside) and date.
QVector<AvailableCore> AvailableCores(Database& db, const QString& build, int platform,
                                      const QVector<InstalledCore>& installed);

// Progress of a download: bytes so far and expected (0 while unknown);
// false ends it.
using CoreProgress = std::function<bool(qint64 received, qint64 total)>;

// Downloads url into file; true when a complete, non-empty file arrived. An
// empty or partial download leaves no file. error receives the reason.
bool GetRetroArchCore(const QString& url, const QString& file, const CoreProgress& progress = {},
                      QString* error = nullptr);

enum class CoreInstall : int { Installed, DownloadFailed, UnpackFailed, BadName };
// Downloads the core's zip into tempDir, unpacks the core file from it and
// puts it in place of coresDir/dll in one rename, its time set to date at
// 00:00. The installed core stays untouched unless the new one is complete.
// error (when given) receives the reason of an unpacking that failed, where
// the program has words for it in the user's language (a damaged archive).
CoreInstall InstallCore(const QString& url, const QString& tempDir, const QString& coresDir, const QString& dll,
                        const QDate& date, const CoreProgress& progress = {}, QString* error = nullptr);

enum class InfoUpdate : int { Updated, DownloadFailed, ClearFailed, UnpackFailed };
// Downloads the description files' zip and puts its files in place of those
// in infoDir.
InfoUpdate UpdateCoreInfo(const QString& url, const QString& tempDir, const QString& infoDir,
                          const CoreProgress& progress = {}, QString* error = nullptr);

// The emulator argument that loads a core: -L "%EMU%/CORES/<dll>".
QString CoreArgument(const QString& dll);
// The core file named by such an argument text; empty when there is none.
QString CoreOfArgument(const QString& arguments);

}  // namespace kv
