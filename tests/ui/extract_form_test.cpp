// The extraction-options window on its own: which of its choices reach the
// profile's settings (before and after the settings were loaded) and what
// its buttons leave in the stop flag.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/ini_file.h"
#include "support/test_app.h"
#include "ui/dialogs/extract_form.h"

using namespace kv;
using namespace kv::test;

namespace {

// Each test gets a new settings file in its own app folder, with ParamsLoaded and AbortFlag
// cleared before and after, so no test inherits another's settings or flags.
class ExtractFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SettingsIni = new IniFile(m_app.path() + QStringLiteral("CFG/Test.ini"));
    ParamsLoaded = false;
    AbortFlag = false;
  }
  void TearDown() override {
    delete SettingsIni;
    SettingsIni = nullptr;
    ParamsLoaded = false;
    AbortFlag = false;
  }
  // The click lands 6 pixels from the left edge, halfway down, the same spot for every box
  // whatever its width.
  static void click(QCheckBox* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
  // Runs the window modally and lets act click in it.
  static int runModal(TExtractForm& form, const std::function<void()>& act) {
    // The zero timer fires only once exec's event loop runs, so act finds the window already
    // shown; act must end the dialog, or exec never returns.
    QTimer::singleShot(0, &form, act);
    return form.exec();
  }

  TempAppDir m_app;
};

}  // namespace

TEST_F(ExtractFormTest, BoxesWriteOnlyOnceSettingsAreLoadedTheCountAlways) {
  TExtractForm form;
  form.loadSettings();
  form.setOptionsShown(true, false);
  form.show();
  auto* divide = form.findChild<QLineEdit*>(QStringLiteral("edtExtractDivide"));
  // A settings file with no stored value shows 254.
  EXPECT_EQ(divide->text(), QStringLiteral("254"));
  for (const char* name : TExtractForm::kOptionBoxes) {
    auto* b = form.findChild<QCheckBox*>(QLatin1String(name));
    ASSERT_NE(b, nullptr) << name;
    click(b);
    EXPECT_TRUE(b->isChecked()) << name;
    // ParamsLoaded is still false, so a ticked box leaves no key behind.
    EXPECT_FALSE(SettingsIni->ValueExists(kSettings, QLatin1String(name))) << name;
  }
  divide->setFocus();
  divide->selectAll();
  // selectAll makes the typed "30" replace "254"; the field writes its value even before the
  // settings count as loaded.
  QTest::keyClicks(divide, QStringLiteral("30"));
  EXPECT_EQ(SettingsIni->ReadInteger(kSettings, QStringLiteral("ExtractDivide"), 0), 30);

  ParamsLoaded = true;
  for (const char* name : TExtractForm::kOptionBoxes) {
    click(form.findChild<QCheckBox*>(QLatin1String(name)));  // off again
    EXPECT_TRUE(SettingsIni->ValueExists(kSettings, QLatin1String(name))) << name;
    // The default passed is true, so reading false proves the box stored its unticked state.
    EXPECT_FALSE(SettingsIni->ReadBool(kSettings, QLatin1String(name), true)) << name;
  }
  // A new window starts from the stored values.
  SettingsIni->WriteBool(kSettings, QStringLiteral("chkExtractSubDir"), true);
  // chkExtractSubDir was set by hand, chkExtractAlphabet was stored false by the loop above, and
  // the count of 30 came from the typing.
  TExtractForm again;
  again.loadSettings();
  EXPECT_TRUE(again.findChild<QCheckBox*>(QStringLiteral("chkExtractSubDir"))->isChecked());
  EXPECT_FALSE(again.findChild<QCheckBox*>(QStringLiteral("chkExtractAlphabet"))->isChecked());
  EXPECT_EQ(again.findChild<QLineEdit*>(QStringLiteral("edtExtractDivide"))->text(), QStringLiteral("30"));
}

TEST_F(ExtractFormTest, CancelAndCloseSetTheStopFlagExtractDoesNot) {
  struct Case {
    const char* what;
    std::function<void(TExtractForm&)> act;
    bool stop;
  };
  const Case cases[] = {
      {"extract", [](TExtractForm& f) { QTest::mouseClick(f.findChild<QPushButton*>("btnExtract"), Qt::LeftButton); }, false},
      {"cancel", [](TExtractForm& f) { QTest::mouseClick(f.findChild<QPushButton*>("btnExtractCancel"), Qt::LeftButton); }, true},
      {"escape", [](TExtractForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }, true},
      {"close", [](TExtractForm& f) { f.close(); }, true},
  };
  for (const Case& c : cases) {
    // An earlier case may have left the flag set, so each case starts from false.
    AbortFlag = false;
    TExtractForm form;
    runModal(form, [&] { c.act(form); });
    EXPECT_EQ(AbortFlag.load(), c.stop) << c.what;
  }
}

TEST_F(ExtractFormTest, TheN8OptionAndTheDeleteWarningShowOnlyWhenAsked) {
  TExtractForm form;
  form.show();
  // All four pairs of choices are tried on one window, so each setOptionsShown call must also hide
  // what the previous call showed.
  for (bool nes : {false, true})
    for (bool files : {false, true}) {
      form.setOptionsShown(nes, files);
      EXPECT_EQ(form.findChild<QCheckBox*>("chkExtractNoSup")->isVisible(), nes);
      EXPECT_EQ(form.findChild<QWidget*>("lblDelete")->isVisible(), files);
      EXPECT_EQ(form.findChild<QCheckBox*>("chkDelete")->isVisible(), files);
    }
  // A hidden delete box never counts as ticked.
  form.setOptionsShown(true, true);
  click(form.findChild<QCheckBox*>("chkDelete"));
  EXPECT_TRUE(form.deleteFirst());
  // The box is still ticked but now hidden, and deleteFirst reports false.
  form.setOptionsShown(true, false);
  EXPECT_FALSE(form.deleteFirst());
}
