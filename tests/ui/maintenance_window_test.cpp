// The maintenance commands in the running program: a maintainer shows the
// group through the settings, imports a MAME list (the button turns into
// STOP while the list is read, and stops the import when clicked), fills the
// catalogue with MAME2CAT, and synchronises the MAME platform from the
// database page, which fills the game list. Real clicks and keys on the real
// window, the real databases and files; the list is fed through a named
// pipe so that the test decides when it ends.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTableView>
#include <QTimer>
#include <atomic>
#include <fcntl.h>
#include <csignal>
#include <pthread.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/app_session.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "ui/control_kinds.h"
#include "ui/main_form.h"
#include "ui/program_session.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

const QByteArray kHead = R"(<?xml version="1.0"?>
<mame build="0.251">
  <machine name="sf2"><description>Street Fighter II: The World Warrior</description><year>1991</year>
    <manufacturer>Capcom</manufacturer><rom name="a"/></machine>
  <machine name="sf2j" cloneof="sf2"><description>Street Fighter II (Japan)</description><year>1991</year></machine>
  <machine name="dkong"><description>Donkey Kong</description>)";
const QByteArray kTail = R"(<year>1981</year><manufacturer>Nintendo</manufacturer></machine>
  <machine name="ёж"><description>Ёжик "Тест"</description></machine>
</mame>
)";

// Writes a list into a named pipe: the head at once, the tail when released.
class PipeWriter {
 public:
  explicit PipeWriter(const QString& path) : m_path(path) {
    ::unlink(QFile::encodeName(path).constData());
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    m_thread = std::thread([this] {
      // A stopped import closes its end early: the rest then fails to be
      // written instead of raising SIGPIPE.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY);
      if (fd < 0) return;
      writeAll(fd, kHead);
      while (!m_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      writeAll(fd, kTail);
      ::close(fd);
    });
  }
  ~PipeWriter() {
    release();
    // A reader that never came: open the pipe ourselves so the writer ends.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK);
    m_thread.join();
    if (fd >= 0) ::close(fd);
  }
  void release() { m_release = true; }

 private:
  static void writeAll(int fd, const QByteArray& d) {
    qsizetype done = 0;
    while (done < d.size()) {
      const ssize_t n = ::write(fd, d.constData() + done, static_cast<size_t>(d.size() - done));
      if (n <= 0) return;
      done += n;
    }
  }
  QString m_path;
  std::atomic<bool> m_release{false};
  std::thread m_thread;
};

class MaintenanceWindowTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();  // the file dialog opens and is answered here
    settings([](IniFile& ini) { ini.WriteBool(QStringLiteral("maintenance"), QStringLiteral("Show"), true); });
    writeFile(root() + QStringLiteral("ROMs/MAME/sf2.zip"), QByteArray(3000, 's'));
    writeFile(root() + QStringLiteral("ROMs/MAME/dkong.zip"), QByteArray(2000, 'd'));
    writeFile(root() + QStringLiteral("ROMs/MAME/unknown.zip"), QByteArray(10, 'u'));
  }
  // The list's file dialog is answered by the test.
  bool awaitedDialog(const QDialog* d) const override { return qobject_cast<const QFileDialog*>(d) != nullptr; }
  QAbstractButton* button(const char* name) { return named<QAbstractButton>(name); }
  void click(const char* name) {
    auto* b = button(name);
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(b->isEnabled()) << name;
    ASSERT_TRUE(b->isVisible()) << name;
    // Scrolled into view first, as a user does, so the click lands on it.
    for (QWidget* p = b->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(b);
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Answers the list dialog, when it opens, by entering the file's path and
  // clicking its Open button; a dialog still open after that is closed, so
  // that the test fails instead of waiting.
  static void answerListDialog(const QString& path) {
    // Owned by the application, so a watcher still running when the test
    // ends goes with it; the clock goes with the watcher's last copy.
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, path] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (!d || !d->isVisible() || d->objectName() != QLatin1String("dlgMameList")) continue;
        if (clock->elapsed() > scaledTimeout(20000)) {
          auto* e = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
          auto* bb = d->findChild<QDialogButtonBox*>();
          ADD_FAILURE() << "the list dialog did not accept " << path.toStdString() << " edit: "
                        << (e ? e->text().toStdString() : std::string("none")) << " open enabled: "
                        << (bb && bb->button(QDialogButtonBox::Open) ? bb->button(QDialogButtonBox::Open)->isEnabled() : -1)
                        << " dir: " << d->directory().absolutePath().toStdString();
          d->reject();
          break;
        }
        if (d->property("kvAnswered").toBool()) return;
        d->setProperty("kvAnswered", true);
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The path is put into the name field whole: typed key by key, the
        // field's completer takes it over at the first "/".
        edit->setFocus();
        edit->setText(path);
        auto* box = d->findChild<QDialogButtonBox*>();
        QAbstractButton* open = box ? box->button(QDialogButtonBox::Open) : nullptr;
        if (open)
          QTest::mouseClick(open, Qt::LeftButton);
        else
          QTest::keyClick(edit, Qt::Key_Return);
        return;
      }
      if (clock->elapsed() > 1000 && !QApplication::activeModalWidget()) {
        timer->stop();
        timer->deleteLater();
      }
    });
    timer->start(50);
  }
  // Imports the list through the pipe; stop: the import is stopped while it reads.
  void importThroughPipe(bool stop) {
    const QString pipe = m_app->path() + QStringLiteral("mame.dat");
    PipeWriter writer(pipe);
    answerListDialog(pipe);
    click("btnMAMEXML");
    auto* import = button("btnMAMEXML");
    ASSERT_TRUE(waitUntil([&] { return import->text() == QLatin1String("STOP"); })) << import->text().toStdString();
    // The first games are counted while the list is still being read.
    EXPECT_TRUE(waitUntil([&] { return named<QLabel>("lblMAMEXLM")->text() == QLatin1String("2"); }))
        << named<QLabel>("lblMAMEXLM")->text().toStdString();
    for (const char* other : {"btnMame2Cat", "btnMame2Gamesdb", "btnMameToFly", "btnUpdateGamesDB", "btnCheckMusic"})
      EXPECT_FALSE(button(other)->isEnabled()) << other;
    EXPECT_TRUE(import->isEnabled());
    // The status line shows this run, not how the last one ended.
    EXPECT_EQ(form().statusText(), QStringLiteral("Importing the MAME list ..."));
    if (stop) {
      click("btnMAMEXML");
      EXPECT_EQ(import->text(), QStringLiteral("MAMEXML"));
      // The stop shows at once, and the import ends while the list's writer
      // still holds the rest back.
      EXPECT_EQ(form().statusText(), QStringLiteral("Stopping the import ..."));
      EXPECT_TRUE(waitUntil([&] { return import->isEnabled() && button("btnMame2Cat")->isEnabled(); }, 20000));
    }
    writer.release();
    ASSERT_TRUE(waitUntil([&] { return import->isEnabled() && button("btnMame2Cat")->isEnabled(); }, 20000));
    EXPECT_EQ(import->text(), QStringLiteral("MAMEXML"));
  }
  int count(const char* sql) { return MainDB->scalar(QLatin1String(sql)).toInt(); }
};

}  // namespace

TEST_F(MaintenanceWindowTest, WithoutTheSettingTheGroupStaysHiddenAndDisabled) {
  IniFile ini(m_app->path() + QStringLiteral("CFG/Default.ini"));
  ini.WriteBool(QStringLiteral("maintenance"), QStringLiteral("Show"), false);
  ini.UpdateFile();
  TMainForm& f = start();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOptions")));
  auto* group = named<QWidget>("grpAdv");
  EXPECT_TRUE(group->isHidden());
  EXPECT_FALSE(group->isEnabled());
}

TEST_F(MaintenanceWindowTest, ImportStopMame2CatAndSyncFillTheMameList) {
  TMainForm& f = start();
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOptions")));
  ASSERT_TRUE(clickPage(named<QTabWidget>("tpOptions"), QStringLiteral("tsSystem")));
  auto* group = named<QWidget>("grpAdv");
  ASSERT_TRUE(group->isVisible());
  ASSERT_TRUE(group->isEnabled());

  // A whole import replaces the list.
  MainDB->exec("INSERT INTO mame(name,description) VALUES('old','Old Game')");
  importThroughPipe(false);
  EXPECT_EQ(f.statusText(), QStringLiteral("Import completed successfully"));
  EXPECT_EQ(named<QLabel>("lblMAMEXLM")->text(), QStringLiteral("4"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM mame"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mame WHERE name = 'old'"), 0);
  EXPECT_EQ(MainDB->scalar("SELECT description FROM mame WHERE name = 'ёж'").toString(), QStringLiteral("Ёжик \"Тест\""));

  // A stopped import keeps the list as it was, and says so.
  MainDB->exec("UPDATE mame SET year = 'kept' WHERE name = 'sf2'");
  importThroughPipe(true);
  EXPECT_EQ(f.statusText(), QStringLiteral("Import stopped: the list is unchanged"));
  EXPECT_EQ(MainDB->scalar("SELECT year FROM mame WHERE name = 'sf2'").toString(), QStringLiteral("kept"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM mame"), 4);
  EXPECT_FALSE(MainDB->inTransaction());

  // MAME2CAT fills the catalogue: clones under their parent's title.
  click("btnMame2Cat");
  ASSERT_TRUE(waitUntil([&] { return count("SELECT COUNT(*) FROM catalog WHERE platform = 23") == 4 &&
                                     button("btnMAMEXML")->isEnabled(); }))
      << count("SELECT COUNT(*) FROM catalog WHERE platform = 23") << " "
      << named<QPlainTextEdit>("mmoLog")->toPlainText().toStdString();
  EXPECT_EQ(MainDB->scalar("SELECT cname FROM catalog WHERE name = 'Street Fighter II (Japan)'").toString(),
            QStringLiteral("Street Fighter II: The World Warrior"));
  click("btnStop");  // the finished job's panel closes

  // The database page synchronises the MAME platform from the list.
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsScarData")));
  auto* box = named<QCheckBox>("chkSysMAME");
  ASSERT_TRUE(box->isEnabled());
  if (!box->isChecked()) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  ASSERT_TRUE(box->isChecked());
  answerNextMessageBox(QMessageBox::Yes);
  click("btnSync");
  auto* log = named<QPlainTextEdit>("mmoLog");
  ASSERT_TRUE(waitUntil([&] { return log->toPlainText().contains(QStringLiteral("Synchronization completed")); }, 20000))
      << log->toPlainText().toStdString();
  EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("[MAME] Added: [2] Deleted: [0] Errors: [0]")))
      << log->toPlainText().toStdString();
  click("btnStop");

  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsMain")));
  auto* platform = named<QComboBox>("cbbPlatform");
  ASSERT_TRUE(chooseComboText(platform, PlatformName(23)));
  auto* games = named<QTableView>("lvGames");
  ASSERT_TRUE(waitUntil([&] { return games->model()->rowCount() == 2; })) << games->model()->rowCount();
  QStringList titles;
  for (int r = 0; r < games->model()->rowCount(); ++r) titles << games->model()->index(r, 0).data().toString();
  titles.sort();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Donkey Kong"), QStringLiteral("Street Fighter II: The World Warrior")}));
}
