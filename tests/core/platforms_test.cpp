#include <gtest/gtest.h>

#include "core/platforms.h"

using namespace kv;

TEST(Platforms, CodesNamesAndDiscFlagsOfEveryId) {
  struct Row {
    int id;
    const char* code;
    const char* name;
    bool disc;
  };
  const Row rows[] = {
      {1, "NES", "Nintendo Entertainment System", false},
      {6, "GEN", "SEGA Megadrive / Genesis / 32x", false},
      {7, "SS", "SEGA Saturn", true},
      {10, "SCD", "SEGA CD", true},
      {23, "MAME", "MAME", false},
      {27, "NGCD", "SNK Neo-Geo CD", true},
      {33, "TCD", "TurboGrafx CD / PC Engine CD", true},
      {34, "FDS", "Famicom Disk System", false},
      {37, "AST", "Atari ST", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(PlatformCode(r.id), QLatin1String(r.code)) << r.id;
    EXPECT_EQ(PlatformName(r.id), QLatin1String(r.name)) << r.id;
    EXPECT_EQ(IsDiscPlatform(r.id), r.disc) << r.id;
  }
  int discs = 0;
  for (int id = 0; id < 256; ++id) discs += IsDiscPlatform(id) ? 1 : 0;
  EXPECT_EQ(discs, 10);
}

TEST(Platforms, IdsOutsideTheTableHaveNoCodeOrName) {
  for (int id : {0, 38, 64, 255, -1}) {
    EXPECT_TRUE(PlatformCode(id).isEmpty()) << id;
    EXPECT_TRUE(PlatformName(id).isEmpty()) << id;
    EXPECT_FALSE(IsDiscPlatform(id)) << id;
  }
}

TEST(Platforms, FolderOrderVisitsEveryCodeOnce) {
  const QStringList& order = PlatformFolderOrder();
  ASSERT_EQ(order.size(), kPlatformCount);
  QStringList codes;
  for (int id = 1; id <= kPlatformCount; ++id) codes << PlatformCode(id);
  for (const auto& c : order) EXPECT_TRUE(codes.removeOne(c)) << c.toStdString();
  EXPECT_TRUE(codes.isEmpty());
  EXPECT_EQ(order.first(), QLatin1String("3DO"));
  EXPECT_EQ(PlatformIdOfCode(QStringLiteral("fds")), 34);
}
