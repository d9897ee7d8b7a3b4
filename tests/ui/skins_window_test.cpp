// The shipped skins in the running program, chosen as a user chooses them
// (the skin list of the settings' view page): under each, a disabled button
// and a disabled edit box draw their text visibly fainter than enabled ones,
// so that a control the user cannot use looks so in every skin; links
// stand out from the ground they are drawn on; the arrows of the spin
// boxes are drawn where their buttons are, in a colour that stands out; and
// the skin box and the skins menu show the skin in use, "No skin" without
// one.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <cmath>

#include "core/globals.h"
#include "support/test_files.h"
#include "ui/program_session.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

int distance(QRgb a, QRgb b) { return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)); }

// How far the text stands out: the distance between the control's most
// common colour inside its frame (the background) and the colour farthest
// from it (the ink of the text).
int textContrast(QWidget* w) {
  const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QHash<QRgb, int> counts;
  const int m = 4;
  for (int y = m; y < img.height() - m; ++y)
    for (int x = m; x < img.width() - m; ++x) ++counts[img.pixel(x, y)];
  QRgb background = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      background = it.key();
    }
  int far = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) far = std::max(far, distance(it.key(), background));
  return far;
}

// WCAG contrast ratio of two colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b) {
  auto lum = [](const QColor& c) {
    auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
  };
  const double la = lum(a), lb = lum(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The ground of a drawn link (the colour in its lower right corner) and its
// ink: the pixel farthest from the ground, which on a link is its underline,
// drawn in the link's full colour.
std::pair<QRgb, QRgb> groundAndInk(QWidget* w) {
  const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb ground = img.pixel(img.width() - 1, img.height() - 1);
  QRgb ink = ground;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (distance(img.pixel(x, y), ground) > distance(ink, ground)) ink = img.pixel(x, y);
  return {ground, ink};
}

// The place of a spin box's up or down button, as its style lays it out.
QRect spinButtonRect(QSpinBox* spin, QStyle::SubControl which) {
  QStyleOptionSpinBox opt;
  opt.initFrom(spin);
  opt.subControls =
      QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
  opt.buttonSymbols = spin->buttonSymbols();
  opt.frame = spin->hasFrame();
  opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
  return spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, which, spin);
}

// The pixels of an arrow on a spin box button: inside the button (its edge
// lines left out), those that stand out from the button's face (its most
// common colour) by a contrast of 3 or more. Empty when no arrow is drawn.
QVector<QPoint> arrowInk(const QImage& img, const QRect& button) {
  const QRect inner = button.adjusted(2, 2, -2, -2) & img.rect();
  QHash<QRgb, int> counts;
  for (int y = inner.top(); y <= inner.bottom(); ++y)
    for (int x = inner.left(); x <= inner.right(); ++x) ++counts[img.pixel(x, y)];
  QRgb face = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      face = it.key();
    }
  QVector<QPoint> ink;
  for (int y = inner.top(); y <= inner.bottom(); ++y)
    for (int x = inner.left(); x <= inner.right(); ++x)
      if (contrastRatio(QColor(img.pixel(x, y)), QColor(face)) >= 3.0) ink << QPoint(x, y);
  return ink;
}

class SkinsWindowTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    for (const QString& skin : QDir(QStringLiteral(KV_SOURCE_DIR "/data/SKINS")).entryList({QStringLiteral("*.qss")}))
      m_app->writeFile(QStringLiteral("SKINS/") + skin, readSourceFile(QStringLiteral("data/SKINS/") + skin));
  }
  void TearDown() override {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(QString());
    ProgramSession::TearDown();
  }
  void installLanguages() {
    for (const char* lang : {"English.ini", "Russian.ini"})
      m_app->writeFile(QStringLiteral("LANG/") + QLatin1String(lang),
                       readSourceFile(QStringLiteral("data/LANG/") + QLatin1String(lang)));
  }
  // The names of the shipped skins, as the skin list shows them.
  static QStringList shippedSkins() {
    QStringList names;
    for (const QString& f : QDir(QStringLiteral(KV_SOURCE_DIR "/data/SKINS")).entryList({QStringLiteral("*.qss")}))
      names << QFileInfo(f).completeBaseName();
    return names;
  }
  // The skin chosen in the skin list of the view page, as the user chooses
  // it; false (the failure recorded) when it cannot be chosen or applied.
  bool useSkin(QComboBox* skins, const QString& skin) {
    optionsPage("tsView");
    if (!chooseComboText(skins, skin)) {
      ADD_FAILURE() << "no skin " << skin.toStdString() << " in the list";
      return false;
    }
    if (!waitUntil([&] { return !qApp->styleSheet().isEmpty(); })) {
      ADD_FAILURE() << "skin " << skin.toStdString() << " not applied";
      return false;
    }
    return true;
  }
  QMenu* skinsMenu() { return named<QMenu>("mnuMenuSkin"); }
  // The skin the skins menu marks as current: its ticked item, which is also
  // the menu's default item; empty when none is ticked or the two differ.
  QString markedSkin() {
    QMenu* menu = skinsMenu();
    QStringList ticked;
    for (QAction* a : menu->actions())
      if (a->isChecked()) ticked << a->text().remove(QLatin1Char('&'));
    if (ticked.size() != 1 || !menu->defaultAction() || !menu->defaultAction()->isChecked()) return {};
    return ticked.first();
  }
  // Menu → Skins → name: the submenu opened and its item clicked.
  void chooseInMenu(const QString& name) {
    QMenu* menu = skinsMenu();
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
      if (a->text().remove(QLatin1Char('&')) == name) item = a;
    ASSERT_NE(item, nullptr) << name.toStdString();
    menu->popup(form().mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible() && !menu->actionGeometry(item).isEmpty(); }));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
  }
};

}  // namespace

TEST_F(SkinsWindowTest, DisabledControlsLookDisabledInEverySkin) {
  start();
  auto* skins = named<QComboBox>("sknSelect");
  ASSERT_NE(skins, nullptr);
  const QStringList skinNames = shippedSkins();
  ASSERT_GE(skinNames.size(), 2);
  // A button and an edit box of the window, with text in them.
  auto* button = named<QPushButton>("btnCleanSearch");
  auto* edit = named<QLineEdit>("edtHex");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(edit, nullptr);
  edit->setText(QStringLiteral("/usr/bin/hexedit"));
  QStringList faults;
  for (const QString& skin : skinNames) {
    if (!useSkin(skins, skin)) return;
    const std::pair<const char*, QWidget*> controls[] = {{"tsSearch", button}, {"tsSystem", edit}};
    for (const auto& [where, w] : controls) {
      optionsPage(where);
      ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
      w->setEnabled(true);
      QApplication::processEvents();
      const int enabled = textContrast(w);
      w->setEnabled(false);
      QApplication::processEvents();
      const int disabled = textContrast(w);
      w->setEnabled(true);
      // Disabled text keeps at most two thirds of the enabled contrast.
      if (enabled < 120 || disabled * 3 > enabled * 2)
        faults << QStringLiteral("%1: %2 contrast enabled %3, disabled %4")
                      .arg(skin, w->objectName())
                      .arg(enabled)
                      .arg(disabled);
    }
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SkinsWindowTest, LinksStandOutInEverySkin) {
  start();
  auto* skins = named<QComboBox>("sknSelect");
  ASSERT_NE(skins, nullptr);
  QStringList faults;
  for (const QString& skin : shippedSkins()) {
    if (!useSkin(skins, skin)) return;
    // The download options' link to the download tool's manual, drawn as
    // the user sees it.
    optionsPage("tsXMPP");
    auto* view = named<QWidget>("lblAria2CmdHelp");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    const QImage img = view->grab().toImage();
    const QColor ground = img.pixelColor(img.width() - 1, img.height() - 1);
    const QColor link = view->palette().color(QPalette::Link);
    const double ratio = contrastRatio(link, ground);
    if (ratio < 3.0)
      faults << QStringLiteral("%1: link %2 on %3, contrast %4").arg(skin, link.name(), ground.name()).arg(ratio, 0, 'f', 2);
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// The link as it is drawn, not only as the palette names it: a skin chosen
// while the program runs colours the link text that was laid out before it
// (the download options' link is set at start-up), and the ink of that link
// (its underline, the one stroke drawn in the full colour) stands out from
// the ground.
TEST_F(SkinsWindowTest, LinkTextIsDrawnInTheSkinsLinkColour) {
  start();
  auto* skins = named<QComboBox>("sknSelect");
  ASSERT_NE(skins, nullptr);
  // The link is first drawn without a skin, as a user sees it before
  // choosing one.
  optionsPage("tsXMPP");
  ASSERT_NE(named<QWidget>("lblAria2CmdHelp"), nullptr);
  named<QWidget>("lblAria2CmdHelp")->grab();
  QStringList faults;
  QHash<QString, QRgb> drawn;
  for (const QString& skin : shippedSkins()) {
    if (!useSkin(skins, skin)) return;
    optionsPage("tsXMPP");
    auto* view = named<QWidget>("lblAria2CmdHelp");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    QApplication::processEvents();
    const auto [ground, ink] = groundAndInk(view);
    drawn.insert(skin, ink);
    const QColor link = view->palette().color(QPalette::Link);
    const double ratio = contrastRatio(QColor(ink), QColor(ground));
    if (distance(ink, link.rgb()) > 48 || ratio < 3.0)
      faults << QStringLiteral("%1: link drawn in %2 on %3 (contrast %4), the skin's link colour is %5")
                    .arg(skin, QColor(ink).name(), QColor(ground).name())
                    .arg(ratio, 0, 'f', 2)
                    .arg(link.name());
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  // Each skin draws its own link colour: Graphite's is not Steel's.
  ASSERT_TRUE(drawn.contains(QStringLiteral("Graphite")) && drawn.contains(QStringLiteral("Steel")));
  EXPECT_GT(distance(drawn.value(QStringLiteral("Graphite")), drawn.value(QStringLiteral("Steel"))), 48);
}

// A page in view when a skin is chosen from the menu: the about page's link
// (online only) takes the new skin's link colour at once.
TEST_F(SkinsWindowTest, ALinkInViewTakesTheSkinChosenFromTheMenu) {
  start();
  OnlineMode = true;
  struct Offline {
    ~Offline() { OnlineMode = false; }
  } offlineAfter;
  page("tsAbout");
  auto* view = named<QTextBrowser>("webDonate");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->isVisible());
  const QRgb plain = groundAndInk(view->viewport()).second;
  chooseInMenu(QStringLiteral("Graphite"));
  ASSERT_TRUE(waitUntil([&] { return !qApp->styleSheet().isEmpty(); }));
  ASSERT_TRUE(view->isVisible());
  QApplication::processEvents();
  const auto [ground, ink] = groundAndInk(view->viewport());
  const QColor link = view->palette().color(QPalette::Link);
  EXPECT_GT(distance(plain, link.rgb()), 48) << QColor(plain).name().toStdString();
  EXPECT_LE(distance(ink, link.rgb()), 48) << QColor(ink).name().toStdString() << " " << link.name().toStdString();
  EXPECT_GE(contrastRatio(QColor(ink), QColor(ground)), 3.0) << QColor(ground).name().toStdString();
}

// The spin boxes of the database page under each skin: each button shows an
// arrow (a patch of pixels that stands out from the button, about its
// middle), and a click on the up arrow raises the value.
TEST_F(SkinsWindowTest, SpinBoxArrowsStandOutInEverySkin) {
  start();
  auto* skins = named<QComboBox>("sknSelect");
  ASSERT_NE(skins, nullptr);
  QStringList faults;
  for (const QString& skin : shippedSkins()) {
    if (!useSkin(skins, skin)) return;
    page("tsScarData");
    for (const char* name : {"edtLimitScr", "edtShortGenre"}) {
      auto* spin = named<QSpinBox>(name);
      ASSERT_NE(spin, nullptr) << name;
      ASSERT_TRUE(spin->isVisible() && spin->isEnabled()) << name;
      spin->setValue(spin->minimum());
      QApplication::processEvents();
      const QImage img = spin->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const std::pair<QStyle::SubControl, const char*> buttons[] = {{QStyle::SC_SpinBoxUp, "up"},
                                                                    {QStyle::SC_SpinBoxDown, "down"}};
      for (const auto& [which, label] : buttons) {
        const QRect button = spinButtonRect(spin, which);
        const QVector<QPoint> ink = arrowInk(img, button);
        // An arrow of a few pixels at least, centred in its button.
        QRect box;
        for (const QPoint& p : ink) box |= QRect(p, QSize(1, 1));
        const bool centred = !box.isEmpty() && std::abs(box.center().x() - button.center().x()) <= 2 &&
                             std::abs(box.center().y() - button.center().y()) <= 2;
        if (ink.size() < 6 || !centred)
          faults << QStringLiteral("%1: %2 %3 arrow: %4 pixels stand out in %5,%6 %7x%8")
                        .arg(skin, QLatin1String(name), QLatin1String(label))
                        .arg(ink.size())
                        .arg(button.x())
                        .arg(button.y())
                        .arg(button.width())
                        .arg(button.height());
      }
      const int before = spin->value();
      QTest::mouseClick(spin, Qt::LeftButton, {}, spinButtonRect(spin, QStyle::SC_SpinBoxUp).center());
      if (spin->value() != before + 1)
        faults << QStringLiteral("%1: %2 up arrow clicked: %3 -> %4")
                      .arg(skin, QLatin1String(name))
                      .arg(before)
                      .arg(spin->value());
    }
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// With no skin in use, the skin box shows its own "No skin" entry in the
// interface language, and the skins menu marks that entry as current.
TEST_F(SkinsWindowTest, NoSkinInUseShowsAsNoSkinInTheBoxAndTheMenu) {
  installLanguages();
  const struct {
    const char* language;
    const char* noSkin;
  } cases[] = {{"English.ini", "No skin"}, {"Russian.ini", "Без скина"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    settings([&](IniFile& ini) {
      ini.WriteString(QStringLiteral("settings"), QStringLiteral("CurLang"), QLatin1String(c.language));
    });
    start();
    optionsPage("tsView");
    auto* box = named<QComboBox>("sknSelect");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(box->currentText(), QString::fromUtf8(c.noSkin));
    EXPECT_EQ(markedSkin(), QString::fromUtf8(c.noSkin));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    close();
  }
}

// A skin chosen in the box, in the menu, or "No skin" again: the box and the
// menu both show the one in use, and so does the next start.
TEST_F(SkinsWindowTest, TheSkinBoxAndTheSkinsMenuFollowTheSkinChosen) {
  installLanguages();
  settings([](IniFile& ini) {
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("CurLang"), QStringLiteral("English.ini"));
  });
  start();
  optionsPage("tsView");
  auto* box = named<QComboBox>("sknSelect");
  ASSERT_NE(box, nullptr);
  const QString noSkin = QStringLiteral("No skin");
  ASSERT_EQ(box->itemText(0), noSkin);
  const auto shows = [&](const QString& skin) { return box->currentText() == skin && markedSkin() == skin; };

  ASSERT_TRUE(chooseComboText(box, QStringLiteral("Steel")));
  EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("Steel")); })) << markedSkin().toStdString();
  chooseInMenu(QStringLiteral("Graphite"));
  EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("Graphite")); })) << box->currentText().toStdString();
  EXPECT_FALSE(qApp->styleSheet().isEmpty());
  chooseInMenu(noSkin);
  EXPECT_TRUE(waitUntil([&] { return shows(noSkin); })) << box->currentText().toStdString();
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  ASSERT_TRUE(chooseComboText(box, QStringLiteral("Steel")));
  EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("Steel")); })) << markedSkin().toStdString();
  ASSERT_TRUE(chooseComboText(box, noSkin));
  EXPECT_TRUE(waitUntil([&] { return shows(noSkin); })) << markedSkin().toStdString();
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  ASSERT_TRUE(chooseComboText(box, QStringLiteral("Graphite")));
  EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("Graphite")); })) << markedSkin().toStdString();
  close();

  start();
  optionsPage("tsView");
  box = named<QComboBox>("sknSelect");
  EXPECT_TRUE(shows(QStringLiteral("Graphite")))
      << box->currentText().toStdString() << " / " << markedSkin().toStdString();
}
