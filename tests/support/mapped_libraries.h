#pragma once
// Whether a shared library is mapped into this process, read from
// /proc/self/maps by the start of its file name ("libcurl.so").
#include <QByteArray>
#include <QFile>
#include <gtest/gtest.h>

namespace kv::test {

inline bool LibraryMapped(const char* namePrefix) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return false;
  const QByteArray needle = QByteArray("/") + namePrefix;
  for (const QByteArray& line : maps.readAll().split('\n'))
    if (line.contains(needle)) return true;
  return false;
}

}  // namespace kv::test

namespace kv::test {

// Whether this process runs only the current test: a check that a library
// is not mapped yet means something only when no earlier test of the same
// process has opened it (ctest runs each test in its own process).
inline bool OnlyTestInProcess() { return ::testing::UnitTest::GetInstance()->test_to_run_count() == 1; }

}  // namespace kv::test
