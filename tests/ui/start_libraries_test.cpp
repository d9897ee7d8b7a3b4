// The program's start as a new user makes it, offline: the window comes up
// and its first list is filled without the sound, music, HTTP and MariaDB
// client libraries, which are opened when the first sound or track plays,
// the first download starts or the shared catalogue is first reached.
#include <gtest/gtest.h>

#include "support/mapped_libraries.h"
#include "ui/program_session.h"

using namespace kv;
using namespace kv::test;

namespace {

class StartLibrariesTest : public ProgramSession {};

}  // namespace

TEST_F(StartLibrariesTest, AnOfflineStartMapsNoneOfTheLibrariesOpenedWhenFirstNeeded) {
  if (!OnlyTestInProcess()) GTEST_SKIP() << "an earlier test of this process may have opened the libraries";
  TMainForm& f = start();
  ASSERT_TRUE(f.isVisible());
  // Every page clicked once, as a user looking round would.
  QTabWidget* tabs = f.tpMain();
  int shown = 0;
  for (int i = 0; i < tabs->count(); ++i) {
    if (!tabs->isTabEnabled(i) || !tabs->isTabVisible(i)) continue;
    EXPECT_TRUE(clickPage(tabs, tabs->widget(i)->objectName())) << tabs->widget(i)->objectName().toStdString();
    QCoreApplication::processEvents();
    ++shown;
  }
  EXPECT_GT(shown, 3);
  EXPECT_FALSE(LibraryMapped("libSDL2"));
  EXPECT_FALSE(LibraryMapped("libcurl.so"));
  EXPECT_FALSE(LibraryMapped("libmariadb"));
  EXPECT_FALSE(LibraryMapped("libgme"));
  EXPECT_FALSE(LibraryMapped("libsndfile"));
}
