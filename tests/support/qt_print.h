#pragma once
// gtest prints a failing QString as its text. QString lives in the global
// namespace, where gtest's argument-dependent lookup finds this PrintTo;
// every test executable includes this header through its precompiled
// headers (kv_test in cmake/KvHelpers.cmake), so no test file copies it.
#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
