#pragma once
// The 37 platforms: id -> folder code, display name, disc-image flag.
// Pure functions, safe from any thread.
#include <QString>
#include <cstdint>

namespace kv {

constexpr int kPlatformCount = 37;
// Platforms that some rules single out.
inline constexpr int kNes = 1;
inline constexpr int kMame = 23;
inline constexpr int kDos = 24;

QString PlatformCode(int id);
QString PlatformName(int id);
bool IsDiscPlatform(int id);
// Id of a platform code (case-insensitive), 0 when unknown.
int PlatformIdOfCode(const QString& code);
// The order in which the start-up visits the platform folders.
const QStringList& PlatformFolderOrder();

}  // namespace kv
