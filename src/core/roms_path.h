#pragma once
// The ROM folder of a platform as the settings name it. Reads SettingsIni;
// safe from any thread (workers read it between settings changes).
#include <QString>

namespace kv {

class IniFile;

// [settings] RomsPath + code, trimmed, with a trailing "/"; an empty or
// missing value gives AppDir + "ROMs/" + code + "/".
QString GetRomsPath(int platform);
// The same, read from the given settings file (null: the default).
QString RomsPathIn(const IniFile* ini, int platform);

}  // namespace kv
