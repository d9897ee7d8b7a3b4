#pragma once
// A main window in a temporary app folder with its own settings file, the
// globals it reads reset, and a feedback sink that records what the window
// asked of the user. For the window tests (offscreen platform).
#include <QString>
#include <gtest/gtest.h>

#include <memory>

#include "support/test_app.h"

namespace kv {
class TMainForm;
}

namespace kv::test {

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Copies a shipped language file into the app folder's LANG under the given name.
  void installLanguage(const QString& shipped, const QString& as) const;
  // Creates the window (once per test).
  TMainForm& form();
  // The settings file of the test's profile (CFG/Test.ini).
  QString settingsPath() const;

  std::unique_ptr<TempAppDir> m_app;
  RecordingSink m_sink;
  std::unique_ptr<ScopedSink> m_scopedSink;
  std::unique_ptr<TMainForm> m_form;
};

}  // namespace kv::test
