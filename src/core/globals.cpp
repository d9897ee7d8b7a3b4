/*
 * Defines the program-wide state declared in globals.h: the application folder guarded by a mutex,
 * the atomic flags with their start values, and the shared object pointers, which start null.
 */
#include "core/globals.h"

#include <QDir>
#include <mutex>

namespace kv {
namespace {
std::mutex g_pathMutex;
QString g_appDir;
}  // namespace

QString AppDir() {
  std::lock_guard lock(g_pathMutex);
  return g_appDir;
}

// This reads AppDir on each call, so it follows a later setAppDir.
QString TempDir() { return AppDir() + QStringLiteral("TEMP"); }

void setAppDir(const QString& dir) {
  // For example, "/opt/kv/./bin" becomes "/opt/kv/bin/".
  QString d = QDir::cleanPath(QDir(dir).absolutePath());
  if (!d.endsWith(QLatin1Char('/'))) d += QLatin1Char('/');
  std::lock_guard lock(g_pathMutex);
  g_appDir = d;
}

std::atomic<bool> AbortFlag{false};
std::atomic<bool> ExitFlag{false};
std::atomic<bool> HideOnTaskBar{false};
std::atomic<bool> OnlineMode{true};
std::atomic<bool> ParamsLoaded{false};
std::atomic<int> ElapsedTicks{0};
std::atomic<int> ArchivePercent{0};
std::atomic<bool> ExtractRomDone{false};
std::atomic<bool> XMPPTransferWait{false};
std::atomic<bool> ListReady{false};

IniFile* SettingsIni = nullptr;
IniFile* LangIni = nullptr;
TWin7TaskProgressBar* TaskBarProgress = nullptr;
QSemaphore* TaskPoolSemaphore = nullptr;

}  // namespace kv
