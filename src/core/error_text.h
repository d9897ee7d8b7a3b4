#pragma once
// The text of an exception as the program shows and logs it.
#include <QString>
#include <exception>

namespace kv {

inline QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace kv
