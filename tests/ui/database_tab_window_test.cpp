// The database page in the running program: its platform boxes follow the
// platforms switched on, "All" ticks every box that can be chosen, and the
// clear button runs its job with the progress panel. Real clicks on the
// real window; the catalogue and the folders checked afterwards.
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "support/test_files.h"
#include "ui/program_session.h"
#include "ui/tabs/tab_database.h"

using namespace kv;
using namespace kv::test;

namespace {
class DatabaseTabWindowTest : public ProgramSession {};
}  // namespace

TEST_F(DatabaseTabWindowTest, BoxesFollowThePlatformsAndClearRunsWithTheProgressPanel) {
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform) VALUES(1,'Contra',1),(2,'Crash',8)"));
  }
  writeFile(root() + QStringLiteral("VIDEOS/NES/v.mp4"), "v");
  writeFile(root() + QStringLiteral("ROMs/NES/Contra.nes"), "c");  // NES is switched on at start
  start();
  page("tsScarData");
  EXPECT_TRUE(named<QCheckBox>("chkSysNES")->isEnabled());   // a pack platform: always offered
  EXPECT_FALSE(named<QCheckBox>("chkSysPSX")->isEnabled());  // switched off
  QCheckBox* all = named<TabDatabase>("tsScarData")->groupCheckBox();
  tick(all);
  for (auto* box : named<QWidget>("grpScarSys")->findChildren<QCheckBox*>())
    if (box != all) EXPECT_EQ(box->isChecked(), box->isEnabled()) << box->objectName().toStdString();
  tick(all);
  for (auto* box : named<QWidget>("grpScarSys")->findChildren<QCheckBox*>()) EXPECT_FALSE(box->isChecked());

  tick(named<QCheckBox>("chkSysNES"));
  click("btnDBClean");
  EXPECT_FALSE(named<QWidget>("btnInfoClear")->isEnabled());
  tick(named<QCheckBox>("chkCleanDB"));
  tick(named<QCheckBox>("chkCleanVideo"));
  EXPECT_FALSE(named<QCheckBox>("chkCleanDate")->isEnabled());
  answerNextMessageBox(QMessageBox::Yes);
  click("btnInfoClear");
  EXPECT_TRUE(waitUntil([&] { return form().pnlProgress()->isVisible(); }, 5000));
  ASSERT_TRUE(waitUntil([&] {
    return MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE platform = 1")).toInt() == 0 &&
           !named<QCheckBox>("chkCleanDB")->isChecked();
  }, 30000));
  EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("VIDEOS/NES")));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE platform = 8")).toInt(), 1);
  EXPECT_FALSE(named<QWidget>("btnInfoClear")->isEnabled());
  ASSERT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000));
}
