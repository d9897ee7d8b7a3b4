// Controls found by name: the remembered answer of an earlier lookup is
// never wrong after the window changed under it.
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

#include "ui/control_kinds.h"

using namespace kv;

namespace {

QLabel* label(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(QLatin1String(name));
  return l;
}

}  // namespace

TEST(FindNamedTest, AnEarlierAnswerGivesWayToTheWindowAsItIsNow) {
  QWidget root;
  auto* page = new QWidget(&root);
  QLabel* a = label(page, "lblA");
  QLabel* b = label(page, "lblB");
  ASSERT_EQ(FindNamed(&root, QStringLiteral("lblA")), a);
  ASSERT_EQ(FindNamed(&root, QStringLiteral("lblB")), b);

  // Renamed: the old name is gone, the new one is found.
  a->setObjectName(QStringLiteral("lblA2"));
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblA")), nullptr);
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblA2")), a);
  // Freed, and another control of that name made: the new one.
  delete b;
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblB")), nullptr);
  QLabel* b2 = label(page, "lblB");
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblB")), b2);
  // Moved into a dialog of the window: the walk does not enter other
  // windows, and neither does the remembered answer.
  auto* dialog = new QDialog(&root);
  b2->setParent(dialog);
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblB")), nullptr);
  EXPECT_EQ(FindNamed(dialog, QStringLiteral("lblB")), b2);
  // Into a pop-up menu it is reached again.
  auto* menu = new QMenu(&root);
  b2->setParent(menu);
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblB")), b2);
  // Moved out of the window altogether.
  QWidget other;
  b2->setParent(&other);
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblB")), nullptr);
  EXPECT_EQ(FindNamed(&other, QStringLiteral("lblB")), b2);
}

TEST(FindNamedTest, ARootMadeWhereAFreedOneWasSeesOnlyItsOwnControls) {
  // Roots freed and made again often take the same address.
  for (int i = 0; i < 20; ++i) {
    auto root = std::make_unique<QWidget>();
    QLabel* own = label(root.get(), i % 2 ? "lblOdd" : "lblEven");
    EXPECT_EQ(FindNamed(root.get(), own->objectName()), own) << i;
    EXPECT_EQ(FindNamed(root.get(), QLatin1String(i % 2 ? "lblEven" : "lblOdd")), nullptr) << i;
  }
}

TEST(FindNamedTest, ControlsMadeBeforeAndAfterTheFirstLookupAreAllFound) {
  QWidget root;
  auto* page = new QWidget(&root);
  auto* deep = new QWidget(new QWidget(page));
  QLabel* a = label(page, "lblA");
  QLabel* c = label(deep, "lblC");
  // Of two controls of one name, the one nearer the top, as the walk finds it.
  QLabel* top = label(&root, "lblTwice");
  label(deep, "lblTwice");
  ASSERT_EQ(FindNamed(&root, QStringLiteral("lblA")), a);
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblC")), c);
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblTwice")), top);
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblNone")), nullptr);
  // Made after the first lookups, under an old parent and a new one.
  QLabel* d = label(deep, "lblD");
  QLabel* none = label(new QWidget(&root), "lblNone");
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblD")), d);
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblNone")), none);
  // A control known from the first lookup, moved to another window since.
  QWidget other;
  c->setParent(&other);
  EXPECT_EQ(FindNamed(&root, QStringLiteral("lblC")), nullptr);
  EXPECT_EQ(FindNamed(&other, QStringLiteral("lblC")), c);
}
