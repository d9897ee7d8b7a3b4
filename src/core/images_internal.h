// Small helpers shared by the picture code (images_*.cpp). Not for use
// outside these files.
#pragma once

#include <QString>
#include <exception>

namespace kv::images_internal {

inline QString messageOf(const std::exception& e) { return QString::fromUtf8(e.what()); }

inline QString withSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace kv::images_internal
