#pragma once
// Program-wide state shared by every subsystem. Paths and versions are set
// once by the start-up before any worker exists; flags are atomics that any
// thread may read and set.
#include <QString>
#include <atomic>

#include "version/app_version.h"

class QSemaphore;

namespace kv {

class IniFile;
class TWin7TaskProgressBar;

inline constexpr const char* kArchWord = KV_ARCH_WORD;

// Folder of the executable with a trailing "/".
QString AppDir();
// AppDir + "TEMP" (no trailing "/").
QString TempDir();
void setAppDir(const QString& dir);

extern std::atomic<bool> AbortFlag;
extern std::atomic<bool> ExitFlag;
extern std::atomic<bool> HideOnTaskBar;
extern std::atomic<bool> OnlineMode;
extern std::atomic<bool> ParamsLoaded;
extern std::atomic<int> ElapsedTicks;
extern std::atomic<int> ArchivePercent;
extern std::atomic<bool> ExtractRomDone;
// A game offer to a chat user awaits its answer.
extern std::atomic<bool> XMPPTransferWait;
// False while the game list is refilled (its handlers then do nothing).
extern std::atomic<bool> ListReady;

// Open settings file of the current profile; replaced by a profile switch.
extern IniFile* SettingsIni;
// The settings file's section of the program's own options.
inline const QString kSettings = QStringLiteral("settings");
// The line break of the log and of messages.
inline const QString kCrLf = QStringLiteral("\r\n");
// Open language file; nullptr until the language is loaded.
extern IniFile* LangIni;
extern TWin7TaskProgressBar* TaskBarProgress;
extern QSemaphore* TaskPoolSemaphore;

}  // namespace kv
