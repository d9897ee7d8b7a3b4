// The progress handler every archive operation reports to: the percentage
// it leaves for the progress bar, and when it tells the operation to stop.
#include <gtest/gtest.h>

#include "core/archive.h"
#include "core/globals.h"

using namespace kv;

TEST(ArchiveProgressTest, PercentIsIntegerShareAndZeroForAnEmptyMaximum) {
  struct Case {
    qint64 value, maximum;
    int percent;
  };
  const Case cases[] = {{0, 0, 0}, {5, 0, 0}, {1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {0, 10, 0},
                        // beyond 2^31 bytes the share is still right
                        {qint64(3) << 32, qint64(4) << 32, 75}};
  AbortFlag = false;
  for (const Case& c : cases) {
    ArchivePercent = 42;
    EXPECT_TRUE(ArchiveProgress(c.value, c.maximum));
    EXPECT_EQ(ArchivePercent.load(), c.percent) << c.value << "/" << c.maximum;
  }
}

TEST(ArchiveProgressTest, StopFlagCancelsExtractingAndCreatingButNotAnUpdate) {
  AbortFlag = true;
  EXPECT_FALSE(ArchiveProgress(1, 2, true));
  EXPECT_TRUE(ArchiveProgress(1, 2, false));
  EXPECT_EQ(ArchivePercent.load(), 50);
  AbortFlag = false;
  EXPECT_TRUE(ArchiveProgress(1, 2, true));
}
