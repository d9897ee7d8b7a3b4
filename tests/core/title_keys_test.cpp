// The title keys made on the thread pool for a filled list: each text of the
// list (repeated and empty texts too), and a text the list gained later, gets
// the key NormalizeTitle gives it, also after a new list replaced the first
// while its job may still run.
#include <gtest/gtest.h>

#include "core/code_texts.h"
#include "core/title_keys.h"

using namespace kv;

TEST(TitleKeysTest, EveryTextGetsItsOwnKey) {
  const QStringList listed{QStringLiteral("Contra 3: The Alien Wars (U)"), QStringLiteral("USA"),
                           QStringLiteral("Legend of Zelda, The (U) [!]"), QStringLiteral("USA"),
                           QStringLiteral("Контра"), QString()};
  TitleKeys keys;
  keys.start(listed);
  for (const QString& t : listed) EXPECT_EQ(keys.keyOf(t), NormalizeTitle(t)) << t.toStdString();
  // Not in the list: made when asked.
  const QString later = QStringLiteral("Final Fantasy 7 (Disc 1)");
  EXPECT_EQ(keys.keyOf(later), QStringLiteral("falfantasy7"));

  // A second list while the first one's job may still run.
  keys.start({QStringLiteral("Super Contra (J)")});
  EXPECT_EQ(keys.keyOf(QStringLiteral("Super Contra (J)")), QStringLiteral("superc"));
  EXPECT_EQ(keys.keyOf(listed.at(0)), QStringLiteral("contraiiialienwars"));
  keys.clear();
  EXPECT_EQ(keys.keyOf(later), QStringLiteral("falfantasy7"));
}
