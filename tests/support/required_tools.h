#pragma once
// Tests that need an outside tool (an emulator, Xvfb, 7zz, chattr), a
// locale or a file-system feature skip on a developer's machine that lacks
// it. tools/test.sh installs everything the suite uses and sets
// KV_REQUIRE_TOOLS=1: there the same gap fails the test, so a CI run cannot
// pass with a road silently left untested.
//
//   const QStringList missing = MissingPrograms({"dosbox", "Xvfb"});
//   if (!missing.isEmpty()) KV_SKIP_MISSING_TOOL(missing.join(", ") + " not installed");
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace kv::test {

// Whether a missing tool is a failure (tools/test.sh sets KV_REQUIRE_TOOLS=1).
inline bool ToolsRequired() { return qEnvironmentVariableIntValue("KV_REQUIRE_TOOLS") != 0; }

// The programs of the list that are not found on PATH (an absolute path is
// checked as it is).
inline QStringList MissingPrograms(const QStringList& programs) {
  QStringList missing;
  for (const QString& p : programs) {
    const bool found = p.startsWith(QLatin1Char('/')) ? QFileInfo(p).isExecutable()
                                                      : !QStandardPaths::findExecutable(p).isEmpty();
    if (!found) missing << p;
  }
  return missing;
}

inline std::string MissingToolText(const QString& what) { return what.toStdString(); }
inline std::string MissingToolText(const char* what) { return what; }

}  // namespace kv::test

// Ends the running test: skipped, or failed where tools are required. what
// names the missing tool (a const char* or a QString).
#define KV_SKIP_MISSING_TOOL(what)                                                                   \
  switch (0)                                                                                         \
  case 0:                                                                                            \
  default:                                                                                           \
    if (!::kv::test::ToolsRequired())                                                                \
      GTEST_SKIP() << ::kv::test::MissingToolText(what);                                             \
    else                                                                                             \
      GTEST_FAIL() << "missing: " << ::kv::test::MissingToolText(what)                          \
                   << " (KV_REQUIRE_TOOLS is set: tools/setup.sh installs everything the tests use)"
