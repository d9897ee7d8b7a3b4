// Small helpers shared by the picture code (images_*.cpp). Not for use
// outside these files.
#pragma once

#include <QString>
#include <exception>

namespace kv::images_internal {

inline QString messageOf(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace kv::images_internal
