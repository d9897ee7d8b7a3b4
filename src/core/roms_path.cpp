/*
 * Builds a platform's ROM folder from the settings value RomsPath plus its code, falling back to
 * AppDir's ROMs folder when missing, empty or null ini, always ending in "/".
 */
#include "core/roms_path.h"

#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"

namespace kv {

QString RomsPathIn(const IniFile* ini, int platform) {
  const QString code = PlatformCode(platform);
  QString path;
  if (ini) path = ini->ReadString(QStringLiteral("settings"), QStringLiteral("RomsPath") + code).trimmed();
  if (path.isEmpty()) path = AppDir() + QStringLiteral("ROMs/") + code;
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path;
}

QString GetRomsPath(int platform) { return RomsPathIn(SettingsIni, platform); }

}  // namespace kv
