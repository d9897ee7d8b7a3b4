// Test entry point for code without widgets: an application object exists so
// that runOnMain and queued calls work; tests that wait for workers pump
// events with kv::test::waitUntil.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "core/child_process_compat.h"

int main(int argc, char** argv) {
  kv::PrepareChildProcesses();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
