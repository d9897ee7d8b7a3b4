// The emulators tab's install and BIOS jobs in the running program when the
// maker's server fails them: a BIOS that is not there (404), a BIOS archive
// that cannot be unpacked, an emulator archive that cannot be unpacked.
// Each ends with one true message: the status line and the progress panel's
// headline say how the job ended, one error box says it, the error log holds
// it, and nothing half-installed is left. The server is the HTTPS fixture on
// loopback, the download is aria2c's; real clicks on the real window.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/archive.h"
#include "core/ini_file.h"
#include "support/https_fixture.h"
#include "support/test_files.h"
#include "ui/program_session.h"

using namespace kv;
using namespace kv::test;

namespace {

class EmulatorJobsWindowTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    AllowHttpTransfers();
    settings([this](IniFile& ini) {
      ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), false);
      ini.WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), m_server.baseUrl());
    });
    m_server.addFile(QStringLiteral("update/update.php"), "online");  // the heartbeat
    writeFile(root() + QStringLiteral("ROMs/NES/Contra.nes"), InesImage(2, 1, 0x01, 0x00, {}, '\0'));
    writeFile(root() + QStringLiteral("EMU/NES/fceux 2.6/fceux"), "#!/bin/sh\n");
  }
  void TearDown() override {
    waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000);
    ProgramSession::TearDown();
  }
  void openTab() {
    start();
    ASSERT_TRUE(OnlineMode);
    MainDB->exec(QStringLiteral("INSERT INTO emuls(name,platform,multi)VALUES('nestopia',1,NULL)"));
    page("tsEmuls");
    auto* sys = named<QComboBox>("cbbEmuSys");
    ASSERT_GE(sys->findData(1), 0);
    sys->setCurrentIndex(-1);
    ASSERT_TRUE(chooseComboItem(sys, sys->findData(1)));
  }
  void clickItem(const char* list, const QString& caption) {
    auto* lv = named<QTreeWidget>(list);
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (lv->topLevelItem(i)->text(0) == caption) item = lv->topLevelItem(i);
    ASSERT_TRUE(item) << caption.toStdString();
    lv->scrollToItem(item);
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(item).center());
  }
  // Yes to the job's question, then the job runs; the error box that ends
  // it is read and closed. Returns the box's text (empty: none came). The
  // box runs its own event loop: a timer answers it, as a user would.
  QString runJob(const char* button) {
    answerNextMessageBox(QMessageBox::Yes);
    click(button);
    auto boxText = std::make_shared<QString>();
    QTimer catcher;
    QObject::connect(&catcher, &QTimer::timeout, [boxText] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->button(QMessageBox::Ok)) {
          *boxText = box->text();
          QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
    });
    catcher.start(20);
    const bool ended = waitUntil([&] {
      // The box comes once the job has ended.
      return !boxText->isEmpty() && !form().tmrETA()->isActive();
    }, 60000);
    EXPECT_TRUE(ended) << "status: " << form().statusText().toStdString();
    return *boxText;
  }
  QString headline() { return form().pnlProgress()->findChild<QLabel*>(QStringLiteral("lblInfo"))->text(); }
  // A failed job's line in the panel's log keeps the panel open on its
  // headline, which says how the job ended.
  void expectPanelSays(const QString& text) {
    EXPECT_TRUE(form().pnlProgress()->isVisible());
    EXPECT_EQ(headline(), text);
  }
  QString panelLog() {
    return form().pnlProgress()->findChild<QPlainTextEdit*>(QStringLiteral("mmoLog"))->toPlainText();
  }
  QString errorLog() { return QString::fromUtf8(readFile(root() + QStringLiteral("LOG/error.log"))); }
  QStringList filesUnder(const QString& rel) {
    QStringList out;
    QDirIterator it(root() + rel, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root() + rel).relativeFilePath(it.next());
    out.sort();
    return out;
  }
  QStringList tempLeft() {
    return WithoutTrustBundle(
        QDir(root() + QStringLiteral("TEMP")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }

  ScopedTestCa m_ca;
  HttpsFixture m_server;
};

}  // namespace

// The BIOS button, with the server failing the pack in two ways.
TEST_F(EmulatorJobsWindowTest, AFailedBiosEndsWithItsFailureAndLeavesTheEmulatorAsItWas) {
  struct Case {
    const char* what;
    QByteArray served;  // null: not on the server (404)
    QString text;
    const char* logged;
  };
  const Case cases[] = {
      {"404", QByteArray(), QStringLiteral("BIOS for \"fceux 2.6\" not received: the download failed (aria2c exit code 3)"), "download failed"},
      {"not an archive", QByteArray("this is no 7z archive, only text"),
       QStringLiteral("BIOS for \"fceux 2.6\" not installed: File \"nes.7z\" is not an archive of a known kind"),
       "nes.7z could not be unpacked"},
  };
  openTab();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.served.isNull()) m_server.addFile(QStringLiteral("bios/nes.7z"), c.served);
    clickItem("lvEmu", QStringLiteral("fceux 2.6"));
    ASSERT_FALSE(named<QWidget>("btnEmuBIOS")->isHidden());
    const QString box = runJob("btnEmuBIOS");
    EXPECT_EQ(box, c.text);
    EXPECT_EQ(form().statusText(), c.text);
    expectPanelSays(c.text);
    EXPECT_TRUE(panelLog().contains(c.text)) << panelLog().toStdString();
    EXPECT_TRUE(errorLog().contains(QStringLiteral("GetEmuBios: ")) && errorLog().contains(QLatin1String(c.logged)))
        << errorLog().toStdString();
    // Nothing of the pack in the emulator's folder, nothing left in TEMP.
    EXPECT_EQ(filesUnder(QStringLiteral("EMU/NES")), (QStringList{QStringLiteral("fceux 2.6"), QStringLiteral("fceux 2.6/fceux")}));
    EXPECT_EQ(tempLeft(), QStringList{});
    click("btnStop");  // "CLOSE"
    EXPECT_FALSE(form().pnlProgress()->isVisible());
  }
  // A whole pack installs, and says so.
  m_server.addFile(QStringLiteral("bios/nes.7z"), packed7z({{QStringLiteral("disksys.rom"), "BIOS"}}));
  clickItem("lvEmu", QStringLiteral("fceux 2.6"));
  answerNextMessageBox(QMessageBox::Yes);
  click("btnEmuBIOS");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root() + QStringLiteral("EMU/NES/fceux 2.6/disksys.rom")) &&
                                     named<QWidget>("btnEmuDel")->isEnabled(); }, 60000));
  EXPECT_EQ(form().statusText(), QStringLiteral("BIOS for \"fceux 2.6\" successfully installed"));
  EXPECT_EQ(readFile(root() + QStringLiteral("EMU/NES/fceux 2.6/disksys.rom")), QByteArray("BIOS"));
}

// An emulator install whose BIOS is not on the server: the emulator is
// installed, and the one message says that its BIOS is not.
TEST_F(EmulatorJobsWindowTest, AnInstallWhoseBiosFailsSaysSo) {
  m_server.addFile(QStringLiteral("emu/nestopia.7z"), packed7z({{QStringLiteral("nestopia/nestopia"), "#!/bin/sh\n"}}));
  openTab();
  clickItem("lvEmuWeb", QStringLiteral("nestopia"));
  const QString box = runJob("btnEmuAdd");
  EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("EMU/NES/nestopia/nestopia")));
  const QString status = form().statusText();
  EXPECT_FALSE(status.contains(QStringLiteral("successfully"))) << status.toStdString();
  EXPECT_TRUE(status.startsWith(QStringLiteral("Emulator \"nestopia\" installed ")));
  EXPECT_TRUE(status.endsWith(QStringLiteral("; BIOS for \"nestopia\" not received: the download failed (aria2c exit code 3)")))
      << status.toStdString();
  EXPECT_EQ(box, status);
  expectPanelSays(status);
  EXPECT_TRUE(errorLog().contains(QStringLiteral("GetEmuBios: download failed"))) << errorLog().toStdString();
  EXPECT_EQ(filesUnder(QStringLiteral("EMU/NES/nestopia")), QStringList{QStringLiteral("nestopia")});
}

// An emulator archive that cannot be unpacked, and one without the
// emulator's folder: the box, the status line, the headline of the panel
// (kept open by the failure's line in its log) and the error log say why in
// words.
TEST_F(EmulatorJobsWindowTest, AFailedEmulatorInstallSaysWhyInWords) {
  const struct {
    const char* what;
    QByteArray served;
    QString reason;
  } cases[] = {
      {"cut short", QByteArray("7z\xBC\xAF\x27\x1C cut short", 14), DamagedArchiveText(QStringLiteral("nestopia.7z"))},
      {"no folder of its name", packed7z({{QStringLiteral("other/other"), "#!/bin/sh\n"}}),
       QStringLiteral("the archive \"nestopia.7z\" holds no folder \"nestopia\"")},
  };
  openTab();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_server.addFile(QStringLiteral("emu/nestopia.7z"), c.served);
    clickItem("lvEmuWeb", QStringLiteral("nestopia"));
    const QString box = runJob("btnEmuAdd");
    QString boxed = c.reason;
    boxed[0] = boxed[0].toUpper();
    EXPECT_EQ(box, QStringLiteral("Emulator not received\r\n") + boxed);
    const QString line = QStringLiteral("Emulator not received: ") + c.reason;
    EXPECT_EQ(form().statusText(), line);
    expectPanelSays(line);
    EXPECT_TRUE(panelLog().contains(line)) << panelLog().toStdString();
    EXPECT_TRUE(errorLog().contains(line)) << errorLog().toStdString();
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("EMU/NES/nestopia")));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("EMU/NES/other")));
    EXPECT_EQ(tempLeft(), QStringList{});
    click("btnStop");  // "CLOSE"
  }
}
