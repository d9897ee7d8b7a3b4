// The program's own files on a full disk, in the running program as a user
// meets it (Russian interface): a setting ticked while CFG/ is full is told
// on screen, Menu → Exit leaves the settings file byte for byte as it was and
// the error log names it and the full disk; a cover picked from a file in the
// game editor while IMAGES/ is full is refused with that reason, the old
// cover kept and nothing left beside it. Each runs as a child of this binary
// with the folder on a small disk of its own.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "core/archive.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/images.h"
#include "core/settings_file.h"
#include "support/small_disk.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "ui/dialogs/edit_form.h"
#include "ui/program_session.h"

using namespace kv;
using namespace kv::test;

namespace {

const char* kFullDiskEnv = "KV_FULL_DISK_WINDOW";

// Fills the disk of folder with one file.
void fillDisk(const QString& folder) {
  QFile f(folder + QStringLiteral("/filler"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const QByteArray block(64 * 1024, 'f');
  while (f.write(block) == block.size()) {
  }
  f.close();
}

QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class FullDiskWindowTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    // The child works in the parent's app folder, where a folder is on the small disk.
    m_dir = qEnvironmentVariable(kFullDiskEnv);
    if (!m_dir.isEmpty()) {
      setAppDir(m_dir);
      return;
    }
    m_dir = root();
    // The user's language.
    m_app->writeFile(QStringLiteral("LANG/Russian.ini"), readSourceFile(QStringLiteral("data/LANG/Russian.ini")));
    Database db(m_dir + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(1,'Contra',1,100,1)"));
    db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(1,1,'Contra.nes',1,'',100,1)"));
    writeFile(m_dir + QStringLiteral("ROMs/NES/Contra.7z"), QByteArray("Contra"));
    QImage cover(64, 48, QImage::Format_RGB32);
    cover.fill(Qt::blue);
    QDir().mkpath(m_dir + QStringLiteral("IMAGES/BASE/NES/Contra"));
    ASSERT_TRUE(cover.save(m_dir + QStringLiteral("IMAGES/BASE/NES/Contra/POS.jpg"), "JPG"));
    // The picture the user picks: a valid PNG wider than the art panel.
    QImage wide(600, 300, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    QDir().mkpath(m_dir + QStringLiteral("mine"));
    ASSERT_TRUE(wide.save(m_dir + QStringLiteral("mine/cover.png"), "PNG"));
  }
  bool awaitedDialog(const QDialog* d) const override {
    return qobject_cast<const TEditForm*>(d) != nullptr || qobject_cast<const QFileDialog*>(d) != nullptr ||
           qobject_cast<const QMessageBox*>(d) != nullptr || d->objectName() == QLatin1String("frmError");
  }
  bool child() const { return qEnvironmentVariableIsSet(kFullDiskEnv); }
  QString errorLog() const { return QString::fromUtf8(readFile(m_dir + QStringLiteral("LOG/error.log"))); }

  // Reads each error window the program shows and closes it with its
  // button, as the user does (the window may come while a click is still
  // being handled); texts holds what they said.
  struct ErrorWindowReader {
    QStringList texts;
    QTimer timer;
    ErrorWindowReader() {
      QObject::connect(&timer, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QDialog*>(w);
              d && d->isVisible() && d->objectName() == QLatin1String("frmError") && !d->property("kvRead").toBool()) {
            d->setProperty("kvRead", true);
            texts << d->findChild<QPlainTextEdit*>()->toPlainText();
            QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
          }
      });
      timer.start(30);
    }
  };
  // Menu → Exit, with clicks on the menu bar and the menu.
  void menuExit() {
    auto* bar = form().findChild<QMenuBar*>(QStringLiteral("titleBar"));
    ASSERT_NE(bar, nullptr);
    QAction* top = bar->actions().constFirst();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    QMenu* menu = top->menu();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    auto* exit = named<QAction>("mnuMenuExit");
    ASSERT_NE(exit, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(exit).center());
  }
  // The file dialog that shows next gets the file's path in its name box,
  // then a click on Open.
  void chooseFileInNextDialog(QObject* owner, const QString& file) {
    auto* timer = new QTimer(owner);
    timer->setInterval(50);
    auto answered = std::make_shared<QPointer<QFileDialog>>();
    auto seen = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [timer, file, answered, seen] {
      if (!*seen) {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible()) {
            *answered = f;
            *seen = true;
          }
        if (!*seen) return;
      }
      QFileDialog* d = answered->data();
      if (!d || !d->isVisible()) {
        timer->stop();
        timer->deleteLater();
        return;
      }
      auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* buttons = d->findChild<QDialogButtonBox*>();
      if (!name || !buttons) return;
      if (name->text() != file) {
        name->setText(file);
        return;
      }
      if (QAbstractButton* open = buttons->button(QDialogButtonBox::Open); open && open->isEnabled())
        QTest::mouseClick(open, Qt::LeftButton);
    });
    timer->start();
  }
  static TEditForm* editor() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<TEditForm*>(w); e && e->isVisible()) return e;
    return nullptr;
  }

  QString m_dir;
};

}  // namespace

// The child's part, CFG/ on a small disk: the program started, the disk
// filled, "show the year" ticked with a click, then Menu → Exit.
TEST_F(FullDiskWindowTest, SettingsChild) {
  if (!child()) GTEST_SKIP() << "started by the full-disk test only";
  const QString file = m_dir + QStringLiteral("CFG/Default.ini");
  const QByteArray old = readFile(file);
  ASSERT_FALSE(old.isEmpty());
  start();
  const QString told = SettingsNotSavedText(file, NoSpaceText());
  ASSERT_TRUE(told.startsWith(QStringLiteral("Настройки не сохранены"))) << told.toStdString();
  const QStringList before = entriesOf(m_dir + QStringLiteral("CFG"));
  fillDisk(m_dir + QStringLiteral("CFG"));
  optionsPage("tsView");
  auto* year = named<QCheckBox>("chkShowYear");
  const bool was = year->isChecked();
  ErrorWindowReader windows;
  tick(year);
  ASSERT_NE(year->isChecked(), was);
  // The save that follows a change fails and says so on screen, once.
  ASSERT_TRUE(waitUntil([&] { return !windows.texts.isEmpty(); }, 60000));
  EXPECT_EQ(windows.texts, QStringList{told});
  EXPECT_EQ(readFile(file), old);
  menuExit();
  ASSERT_TRUE(waitUntil([&] { return !form().isVisible(); }));
  close();
  EXPECT_EQ(readFile(file), old);
  QStringList after = before;
  after << QStringLiteral("filler");
  after.sort();
  EXPECT_EQ(entriesOf(m_dir + QStringLiteral("CFG")), after);
  EXPECT_EQ(windows.texts, QStringList{told});
  // Told on screen (and logged) after the tick, and logged once more at the
  // exit, whose last save failed too.
  EXPECT_GE(errorLog().count(told), 2) << errorLog().toStdString();
}

TEST_F(FullDiskWindowTest, SettingsOnAFullDiskKeepTheirFileAndTheUserIsTold) {
  const SmallDiskRun run = RunOnSmallDisk(QStringLiteral("FullDiskWindowTest.SettingsChild"), kFullDiskEnv, m_dir,
                                          m_dir + QStringLiteral("CFG"), 256);
  if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
  EXPECT_TRUE(run.passed()) << run.output.toStdString();
  EXPECT_TRUE(errorLog().contains(QStringLiteral("Настройки не сохранены"))) << errorLog().toStdString();
}

// The child's part, IMAGES/ on a small disk that is full: Contra's editor,
// Cover → File → a valid PNG.
TEST_F(FullDiskWindowTest, CoverChild) {
  if (!child()) GTEST_SKIP() << "started by the full-disk test only";
  const QString folder = m_dir + QStringLiteral("IMAGES/BASE/NES/Contra/");
  const QString picture = m_dir + QStringLiteral("mine/cover.png");
  const QByteArray oldCover = readFile(folder + QStringLiteral("POS.jpg"));
  ASSERT_FALSE(oldCover.isEmpty());
  start();
  clickRow(named<QTableView>("lvGames"), 0, true);
  ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
  TEditForm* e = editor();
  fillDisk(m_dir + QStringLiteral("IMAGES"));
  QString box;
  QTimer boxes;
  QObject::connect(&boxes, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->button(QMessageBox::Ok)) {
        box = b->text();
        QTest::mouseClick(b->button(QMessageBox::Ok), Qt::LeftButton);
      }
  });
  boxes.start(20);
  chooseFileInNextDialog(e, picture);
  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnArt")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !box.isEmpty(); })) << errorLog().toStdString();
  const QString told = PictureNotAddedText(picture, NoSpaceText());
  EXPECT_TRUE(told.startsWith(QStringLiteral("Картинка"))) << told.toStdString();
  EXPECT_EQ(box, told);
  EXPECT_TRUE(errorLog().contains(told)) << errorLog().toStdString();
  EXPECT_EQ(readFile(folder + QStringLiteral("POS.jpg")), oldCover);
  EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("POS.jpg")});
  EXPECT_EQ(entriesOf(m_dir + QStringLiteral("TEMP")).filter(QStringLiteral(".kvnew-")), QStringList());
  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnCancel")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return editor() == nullptr; }));
}

TEST_F(FullDiskWindowTest, ACoverFromAFileOnAFullDiskIsRefusedWithTheReason) {
  const SmallDiskRun run = RunOnSmallDisk(QStringLiteral("FullDiskWindowTest.CoverChild"), kFullDiskEnv, m_dir,
                                          m_dir + QStringLiteral("IMAGES"), 256);
  if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
  EXPECT_TRUE(run.passed()) << run.output.toStdString();
}
