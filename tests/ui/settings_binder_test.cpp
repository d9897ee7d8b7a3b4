/*
 * Tests that SettingsBinder, given a form's root widget, finds child controls by object name and
 * moves values between them and the settings section of an IniFile. Form supplies the named
 * controls, and kKeys lists the bound keys, each with its kind and default. The first test loads
 * check boxes, with a filter, and then the keyed controls. It checks defaults, the missing-control
 * report, silent signals and an unmodified file. The second test checks the fallback for a bad
 * index and a save-and-read-back.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/ini_file.h"
#include "ui/binder/settings_binder.h"

using namespace kv;

namespace {
struct Form {
  QWidget root;
  QCheckBox* a = new QCheckBox(&root);
  QCheckBox* chooseNES = new QCheckBox(&root);
  QComboBox* order = new QComboBox(&root);
  QComboBox* start = new QComboBox(&root);
  QLineEdit* cmd = new QLineEdit(&root);
  QSlider* volume = new QSlider(&root);
  int clicks = 0;
  Form() {
    a->setObjectName(QStringLiteral("chkShowSize"));
    chooseNES->setObjectName(QStringLiteral("chkChooseNES"));
    order->setObjectName(QStringLiteral("cbbBaseOrder"));
    order->addItems({"local", "online", "both"});
    start->setObjectName(QStringLiteral("cbbStartPlatform"));
    start->addItems({"All Systems", "Nintendo Entertainment System"});
    cmd->setObjectName(QStringLiteral("edtAria2HttpCmd"));
    volume->setObjectName(QStringLiteral("tbMPVVolume"));
    volume->setRange(0, 100);
    // Counts user-style changes; the loading test expects zero, so load must set values without
    // these handlers running.
    QObject::connect(a, &QCheckBox::toggled, &root, [this] { ++clicks; });
    QObject::connect(order, &QComboBox::currentIndexChanged, &root, [this] { ++clicks; });
  }
};
// An empty control name binds the control named like the key; Aria2Http and YouTubeVolume are
// stored under keys that differ from their controls' names.
const std::vector<BoundKey> kKeys = {
    {"cbbBaseOrder", {}, BindKind::Index, 0},
    {"cbbStartPlatform", {}, BindKind::Caption, QStringLiteral("All Systems")},
    {"Aria2Http", "edtAria2HttpCmd", BindKind::Text, QStringLiteral("-j 16 -s 16 -x 16 -k 1M")},
    {"YouTubeVolume", "tbMPVVolume", BindKind::Integer, 10},
    {"NoSuchControl", {}, BindKind::Text, QString()},
};
}  // namespace

TEST(SettingsBinder, LoadsEveryKindWithoutFiringHandlers) {
  QTemporaryDir dir;
  IniFile ini(dir.filePath(QStringLiteral("p.ini")));
  ini.setText(QStringLiteral("[settings]\nchkShowSize=1\nchkChooseNES=1\ncbbBaseOrder=2\n"
                             "cbbStartPlatform=Nintendo Entertainment System\nYouTubeVolume=abc\n"));
  Form f;
  const SettingsBinder binder(&f.root);
  // The filter returns true for chkChooseNES, and that box stays unchecked despite its stored 1,
  // so true means skip.
  binder.loadCheckBoxes(ini, [](const QString& n) { return n.contains(QStringLiteral("chkChoose")); });
  const QStringList missing = binder.load(ini, kKeys);
  EXPECT_TRUE(f.a->isChecked());
  EXPECT_FALSE(f.chooseNES->isChecked());  // skipped
  EXPECT_EQ(f.order->currentIndex(), 2);
  // Caption matches the stored text against item captions, selecting index 1.
  EXPECT_EQ(f.start->currentIndex(), 1);
  EXPECT_EQ(f.cmd->text(), QStringLiteral("-j 16 -s 16 -x 16 -k 1M"));  // default
  // The stored "abc" is not an integer, so the default of 10 applies.
  EXPECT_EQ(f.volume->value(), 10);  // not a number: the default
  EXPECT_EQ(missing, QStringList{"NoSuchControl"});
  EXPECT_EQ(f.clicks, 0);
  EXPECT_FALSE(ini.isModified());  // loading writes nothing
}

TEST(SettingsBinder, OutOfRangeIndexSelectsTheFirstItemAndSavingRoundTrips) {
  QTemporaryDir dir;
  IniFile ini(dir.filePath(QStringLiteral("p.ini")));
  ini.setText(QStringLiteral("[settings]\ncbbBaseOrder=9\n"));
  Form f;
  const SettingsBinder binder(&f.root);
  binder.load(ini, kKeys);
  // Only three items exist, so a stored 9 yields index 0.
  EXPECT_EQ(f.order->currentIndex(), 0);
  f.cmd->setText(QStringLiteral("  -j 4  "));
  f.volume->setValue(55);
  for (const auto& k : kKeys) binder.save(ini, k);
  EXPECT_TRUE(binder.saveCheckBox(ini, QStringLiteral("chkShowSize")));
  // Text is saved untrimmed, keeping both leading and trailing spaces.
  EXPECT_EQ(ini.ReadString(QStringLiteral("settings"), QStringLiteral("Aria2Http")), QStringLiteral("  -j 4  "));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("settings"), QStringLiteral("YouTubeVolume")), 55);
  // The combo stayed at its default, and its caption text is what gets written.
  EXPECT_EQ(ini.ReadString(QStringLiteral("settings"), QStringLiteral("cbbStartPlatform")), QStringLiteral("All Systems"));
  // Nothing loaded check boxes here, so the unchecked box saves "0".
  EXPECT_EQ(ini.ReadString(QStringLiteral("settings"), QStringLiteral("chkShowSize")), QStringLiteral("0"));
}
