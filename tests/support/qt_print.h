#pragma once
// gtest prints a failing QString as its text. QString lives in the global
// namespace, where gtest's argument-dependent lookup finds this PrintTo;
// every test executable includes this header through its precompiled
// headers (kv_test in cmake/KvHelpers.cmake), so no test file copies it.
#include <QString>
#include <ostream>
#include <string>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A QString as UTF-8 text, for a test's own failure messages.
inline std::string s(const QString& q) { return q.toStdString(); }
