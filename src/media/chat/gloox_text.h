#pragma once
// Text between Qt and gloox: gloox takes and gives UTF-8 std::string.
#include <QString>
#include <string>

namespace kv {

inline std::string utf8(const QString& s) { return s.toStdString(); }
inline QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace kv
