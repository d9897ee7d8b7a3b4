// The private-messages window and the chat page share one set of choices:
// the colour, the font size and the order picked in the private window are
// the chat page's, and its order button acts only when the page's would.
// No server is needed: the window exists once the connection object does.
#include <QAbstractButton>
#include <QComboBox>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/ini_file.h"
#include "ui/chat/xmpp_unit.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/xmpp_private_form.h"
#include "ui/main_form.h"
#include "ui/tabs/tab_page.h"
#include "ui/window_fixture.h"

using namespace kv;

namespace {

class ChatPrivateWindowTest : public kv::test::WindowFixture {};

template <typename T>
T* under(const QObject* root, const char* name) {
  return FindNamedAs<T>(root, QLatin1String(name));
}

TEST_F(ChatPrivateWindowTest, ItsColourSizeAndOrderAreTheChatPagesOwn) {
  TMainForm& f = form();
  f.chat()->CreateXMPP();
  TXMPPPrivateForm* priv = f.chat()->privateForm();
  ASSERT_NE(priv, nullptr);
  priv->show();
  const QWidget* page = f.page(QStringLiteral("tsOnline"));
  ASSERT_NE(page, nullptr);

  auto* colour = under<QComboBox>(priv, "cbbXMPPColor");
  ASSERT_GT(colour->count(), 3);
  colour->setCurrentIndex(3);
  Q_EMIT colour->activated(3);
  EXPECT_EQ(under<QComboBox>(page, "cbbXMPPColor")->currentIndex(), 3);

  under<QSpinBox>(priv, "edtXMPPFontSize")->setValue(4);
  EXPECT_EQ(under<QSpinBox>(page, "edtXMPPFontSize")->value(), 4);
  EXPECT_EQ(f.chat()->fontSize(), 4);

  // The order button with a partner selected: logged out the page's button
  // is disabled and nothing changes; enabled, both buttons and the stored
  // order follow.
  priv->partners()->setCurrentItem(priv->partnerRow(QStringLiteral("peer"), true));
  auto* own = under<QAbstractButton>(priv, "btnXMPPDirection");
  auto* pages = under<QAbstractButton>(page, "btnXMPPDirection");
  ASSERT_FALSE(pages->isEnabled());
  QTest::mouseClick(own, Qt::LeftButton);
  EXPECT_FALSE(f.chat()->newestFirst());
  EXPECT_EQ(Tag(own), 0);
  pages->setEnabled(true);
  QTest::mouseClick(own, Qt::LeftButton);
  EXPECT_TRUE(f.chat()->newestFirst());
  EXPECT_EQ(Tag(own), 1);
  EXPECT_EQ(SettingsIni->ReadInteger(QStringLiteral("settings"), QStringLiteral("XMPPDirection"), 0), 1);
}

}  // namespace
