// The catalogue's disk full while the user works, in the running program
// with the Russian interface: DB/ lies on a small file system that the test
// fills once the window is up. A synchronisation saves nothing of the
// platform (no game without its files), says so in the user's words and,
// with room again, records each game once; the file menu's rename, delete
// and favourite leave the file and its row as they were, together, and say
// why in the user's words.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "support/small_disk.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "ui/dialogs/edit_form.h"
#include "ui/main_form.h"
#include "ui/program_session.h"
#include "ui/window_dialogs.h"
#include "ui/window_driver.h"
#include "workers/download_pool.h"

using namespace kv;
using namespace kv::test;

namespace {

const char* kChildEnv = "KV_CATALOGUE_FULL_DISK";

// The Russian texts the user reads (data/LANG/Russian.ini).
const QString kNotSaved = QStringLiteral("Не удалось сохранить каталог: на устройстве не осталось свободного места");

QStringList members7z(const QString& archive) {
  QProcess p;
  p.start(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-ba"), QStringLiteral("-slt"), archive});
  p.waitForFinished(scaledTimeout(30000));
  QStringList names;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("Path = "))) names << line.mid(7).trimmed();
  names.sort();
  return names;
}

// Fills the file system of the file's folder with the file, up to its last
// byte, then gives back room bytes of it.
bool fillDisk(const QString& file, qint64 room = 0) {
  {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    const QByteArray chunk(4096, 'x');
    while (f.write(chunk) == chunk.size()) {
    }
  }
  const qint64 size = QFileInfo(file).size();
  return size > room && QFile::resize(file, size - room);
}

class CatalogueFullDiskWindowTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    m_child = qEnvironmentVariable(kChildEnv);
    m_answer.setInterval(30);
    QObject::connect(&m_answer, &QTimer::timeout, [this] { answerDialogs(); });
    m_answer.start();
  }
  void TearDown() override {
    m_answer.stop();
    ProgramSession::TearDown();
  }
  // The parent's part: the app folder in Russian, the games made by make,
  // and the child's part run with DB/ on a small disk.
  void runChild(const char* test, const std::function<void()>& make) {
    m_app->writeFile(QStringLiteral("LANG/Russian.ini"), readSourceFile(QStringLiteral("data/LANG/Russian.ini")));
    settings([](IniFile& ini) {
      ini.WriteString(QStringLiteral("settings"), QStringLiteral("CurLang"), QStringLiteral("Russian.ini"));
    });
    make();
    const QString db = root() + QStringLiteral("DB");
    qint64 size = 0;
    for (const QFileInfo& fi : QDir(db).entryInfoList(QDir::Files)) size += fi.size();
    const SmallDiskRun run = RunOnSmallDisk(QStringLiteral("CatalogueFullDiskWindowTest.") + QLatin1String(test),
                                            kChildEnv, root(), db, static_cast<int>(size / 1024) + 1024);
    if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
  }
  bool awaitedDialog(const QDialog* d) const override {
    return qobject_cast<const QMessageBox*>(d) || qobject_cast<const TEditForm*>(d) ||
           d->objectName() == QLatin1String(WindowDialogs::kRenameName) || d->objectName() == QLatin1String("frmError");
  }
  // Questions get Yes, the rename window the next name, the error window
  // is read and closed.
  void answerDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (!d || !d->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(d)) {
        QAbstractButton* b = box->button(QMessageBox::Yes);
        if (!b) b = box->button(QMessageBox::Ok);
        if (b) QTest::mouseClick(b, Qt::LeftButton);
      } else if (d->objectName() == QLatin1String(WindowDialogs::kRenameName)) {
        auto* edit = d->findChild<QLineEdit*>(QLatin1String(WindowDialogs::kNameEdit));
        if (m_rename.isEmpty()) {
          QTest::mouseClick(d->findChild<QPushButton*>(QLatin1String(WindowDialogs::kCancelButton)), Qt::LeftButton);
          continue;
        }
        edit->selectAll();
        QTest::keyClicks(edit, m_rename);
        m_rename.clear();
        QTest::mouseClick(d->findChild<QPushButton*>(QLatin1String(WindowDialogs::kRenameButton)), Qt::LeftButton);
      } else if (d->objectName() == QLatin1String("frmError")) {
        if (auto* memo = d->findChild<QPlainTextEdit*>()) m_errors << memo->toPlainText();
        d->accept();
      }
    }
  }
  QString roms() const { return m_child + QStringLiteral("ROMs/NES/"); }
  QString logText() { return named<QPlainTextEdit>("mmoLog")->toPlainText(); }
  qint64 count(const QString& sql) { return MainDB->scalar(sql).toLongLong(); }
  // Database page, NES ticked, Synchronise, Yes; waits for the run's last
  // line: a log that changed and tells of the end, with no job running.
  void synchroniseNes(const QString& last) {
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsScarData")));
    auto* b = named<QCheckBox>("chkSysNES");
    if (!b->isChecked()) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    ASSERT_TRUE(b->isChecked());
    // Two runs within one second write the same lines: the log's changes
    // since the click tell this run's from the last one's.
    int changes = 0;
    auto* log = named<QPlainTextEdit>("mmoLog");
    const QMetaObject::Connection counting =
        QObject::connect(log, &QPlainTextEdit::textChanged, [&changes] { ++changes; });
    click("btnSync");
    const bool ended = waitUntil([&] { return changes > 0 && logText().contains(last) && !CatalogJobLock::busy(); },
                                 60000);
    QObject::disconnect(counting);
    ASSERT_TRUE(ended) << logText().toStdString();
    click("btnStop");  // the finished run's panel closes
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMain")));
    ASSERT_TRUE(waitUntil([&] { return named<QAbstractButton>("rbFiles")->isEnabled() && ListReady; }, 20000));
  }
  int rowOf(QTableView* view, const QString& caption) {
    for (int r = 0; r < view->model()->rowCount(); ++r)
      if (view->model()->index(r, 0).data().toString() == caption) return r;
    return -1;
  }
  // A right click on the row, then a click on the item of the file menu.
  void fileMenu(QTableView* view, const QString& caption, const char* item) {
    auto* pm = named<QMenu>("pmGames");
    const int row = rowOf(view, caption);
    ASSERT_GE(row, 0) << caption.toStdString();
    view->scrollTo(view->model()->index(row, 0));
    QElapsedTimer clock;
    clock.start();
    while (!pm->isVisible() && clock.elapsed() < scaledTimeout(20000)) {
      const QRect cell = view->visualRect(view->model()->index(row, 0));
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
      if (!waitUntil([&] { return view->selectionModel()->isRowSelected(row, QModelIndex()); }, 1000)) continue;
      QContextMenuEvent e(QContextMenuEvent::Mouse, cell.center(), view->viewport()->mapToGlobal(cell.center()));
      QApplication::sendEvent(view->viewport(), &e);
      waitUntil([&] { return pm->isVisible(); }, 5000);
    }
    ASSERT_TRUE(pm->isVisible());
    auto* a = named<QAction>(item);
    ASSERT_TRUE(a && a->isVisible() && a->isEnabled()) << item;
    QTest::mouseClick(pm, Qt::LeftButton, {}, pm->actionGeometry(a).center());
  }

  QString m_child;  // the parent's app folder, in the child
  QTimer m_answer;
  QString m_rename;
  QStringList m_errors;
};

constexpr int kSyncGames = 30;

}  // namespace

// ---- Synchronisation ------------------------------------------------------

// With no room at all the first write fails; with a little room the rows
// fit in the journal and the cache and the commit fails, or all of them
// are saved. Either way each game has its file or there is none.
TEST_F(CatalogueFullDiskWindowTest, SmallDiskChildSynchronises) {
  if (m_child.isEmpty()) GTEST_SKIP() << "started by the full-disk test only";
  setAppDir(m_child);
  start();
  const QString filler = m_child + QStringLiteral("DB/filler");
  int failed = 0;
  for (const qint64 room : {0, 4096, 16384, 32768, 65536}) {
    SCOPED_TRACE(room);
    ASSERT_TRUE(fillDisk(filler, room));
    const QString failedLine =
        QStringLiteral("[NES] Платформа не синхронизирована, её каталог остался прежним: ") + kNotSaved;
    synchroniseNes(QStringLiteral("Синхронизация завершена"));
    const QString log = logText();
    EXPECT_FALSE(log.contains(QStringLiteral("database or disk is full"))) << log.toStdString();
    const qint64 games = count(QStringLiteral("SELECT COUNT(*) FROM games_7z"));
    if (log.contains(failedLine)) {
      ++failed;
      // Nothing of the platform was saved, and the run says so.
      EXPECT_EQ(games, 0);
      EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games")), 0);
      EXPECT_TRUE(log.contains(QStringLiteral("[NES] Добавлено: [0] Удалено: [0] Ошибок: [1]"))) << log.toStdString();
      EXPECT_TRUE(log.contains(QStringLiteral("Синхронизация завершена с ошибками"))) << log.toStdString();
    } else {
      // All of it was saved, each game with its file.
      EXPECT_EQ(games, kSyncGames) << log.toStdString();
      EXPECT_FALSE(log.contains(QStringLiteral("с ошибками"))) << log.toStdString();
      EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games")), kSyncGames);
    }
    ASSERT_TRUE(QFile::remove(filler));
    MainDB->exec(QStringLiteral("DELETE FROM games; DELETE FROM games_7z"));
  }
  // The first case leaves no room at all: that one must fail.
  EXPECT_GE(failed, 1);
  // The log file has the engine's words, in brackets after the program's.
  QFile sync(m_child + QStringLiteral("LOG/sync.log"));
  ASSERT_TRUE(sync.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(sync.readAll()).contains(kNotSaved + QStringLiteral(" (database or disk is full)")));

  // With room again, each game is recorded once, with its file.
  synchroniseNes(QStringLiteral("Синхронизация завершена ["));
  EXPECT_TRUE(logText().contains(QStringLiteral("[NES] Добавлено: [30] Удалено: [0] Ошибок: [0]")));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games_7z")), kSyncGames);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT name) FROM games_7z")), kSyncGames);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games")), kSyncGames);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games_7z g WHERE NOT EXISTS "
                                 "(SELECT 1 FROM games f WHERE f.id_z7 = g.id)")),
            0);
  EXPECT_EQ(named<QTableView>("lvGames")->model()->rowCount(), kSyncGames);
}

TEST_F(CatalogueFullDiskWindowTest, ASyncOnAFullCatalogueDiskSavesNothingOfThePlatformAndSaysWhy) {
  runChild("SmallDiskChildSynchronises", [&] {
    for (int i = 0; i < kSyncGames; ++i)
      writeFile(root() + QStringLiteral("ROMs/NES/Game %1.nes").arg(i, 2, 10, QLatin1Char('0')),
                InesImage(2, 1, 0x10, 0, QByteArray::number(i).constData()));
  });
}

// ---- The file menu ------------------------------------------------------------

namespace {

// One command of the file menu on a full catalogue disk.
struct MenuCase {
  const char* label;
  bool archiveView;  // the file list of a selected game (else the file view's list)
  const char* game;  // the game selected first in the archive view
  const char* file;  // the file the menu is opened on
  const char* item;
  const char* rename;   // the new name typed for a rename
  const char* subject;  // what the error window names before the reason
};

const MenuCase kMenuCases[] = {
    {"rename a loose file", false, "", "Contra.nes", "mnuFileRename", "Contra (U).nes",
     "Файл «Contra.nes» не переименован: "},
    {"rename a member of an archive", true, "Battle City", "Battle City (J).nes", "mnuFileRename",
     "Battle City (X).nes", "Файл «Battle City (J).nes» не переименован: "},
    {"delete a single-file game", false, "", "Contra.nes", "mnuDelete", "", "Файл «Contra.nes» не удалён: "},
    {"delete a member of an archive", true, "Battle City", "Battle City (J).nes", "mnuDelete", "",
     "Файл «Battle City (J).nes» не удалён: "},
    {"delete the last file of an archive", true, "Kirby", "Kirby.nes", "mnuDelete", "",
     "Файл «Kirby.nes» не удалён: "},
    {"delete a file of a folder game", false, "", "Zelda (E).nes", "mnuDelete", "",
     "Файл «Zelda (E).nes» не удалён: "},
    {"favourite", false, "", "Contra.nes", "mnuFav", "", ""},
};

}  // namespace

TEST_F(CatalogueFullDiskWindowTest, SmallDiskChildUsesTheFileMenu) {
  if (m_child.isEmpty()) GTEST_SKIP() << "started by the full-disk test only";
  setAppDir(m_child);
  start();
  synchroniseNes(QStringLiteral("Синхронизация завершена ["));
  ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games")), 5);
  // What stands on disk and in the catalogue before the disk fills.
  const auto disk = [&] {
    QStringList out;
    QDirIterator it(roms(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      out << path.mid(roms().size()) + QLatin1Char('|') + QString::number(QFileInfo(path).size());
      if (path.endsWith(QLatin1String(".7z"))) out << members7z(path);
    }
    out.sort();
    return out;
  };
  const auto rows = [&] {
    const auto t = MainDB->query(QStringLiteral(
        "SELECT g.name, f.name, f.fav FROM games f JOIN games_7z g ON g.id = f.id_z7 ORDER BY f.name"));
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) out << t->text(r, 0) + QLatin1Char('/') + t->text(r, 1) + QLatin1Char('|') + t->text(r, 2);
    return out;
  };
  const QStringList diskBefore = disk();
  const QStringList rowsBefore = rows();
  ASSERT_TRUE(fillDisk(m_child + QStringLiteral("DB/filler")));

  for (const MenuCase& c : kMenuCases) {
    SCOPED_TRACE(c.label);
    m_errors.clear();
    if (c.archiveView) {
      click("rbArchive");
      QTableView* games = named<QTableView>("lvGames");
      ASSERT_TRUE(waitUntil([&] { return rowOf(games, QLatin1String(c.game)) >= 0; }));
      clickRow(games, rowOf(games, QLatin1String(c.game)));
      QTableView* files = named<QTableView>("lvFiles");
      ASSERT_TRUE(waitUntil([&] { return rowOf(files, QLatin1String(c.file)) >= 0; }));
      m_rename = QLatin1String(c.rename);
      fileMenu(files, QLatin1String(c.file), c.item);
    } else {
      click("rbFiles");
      QTableView* games = named<QTableView>("lvGames");
      ASSERT_TRUE(waitUntil([&] { return rowOf(games, QLatin1String(c.file)) >= 0; }));
      m_rename = QLatin1String(c.rename);
      fileMenu(games, QLatin1String(c.file), c.item);
    }
    ASSERT_TRUE(waitUntil([&] { return !m_errors.isEmpty() && !QApplication::activeModalWidget(); }, 60000));
    EXPECT_EQ(m_errors, QStringList{QString::fromUtf8(c.subject) + kNotSaved});
    EXPECT_EQ(disk(), diskBefore);
    EXPECT_EQ(rows(), rowsBefore);
  }

  // The game editor: a changed genre saved with its button keeps the old
  // one and says why in the user's words.
  {
    SCOPED_TRACE("editor");
    m_errors.clear();
    click("rbArchive");
    QTableView* games = named<QTableView>("lvGames");
    ASSERT_TRUE(waitUntil([&] { return rowOf(games, QStringLiteral("Kirby")) >= 0; }));
    clickRow(games, rowOf(games, QStringLiteral("Kirby")), true);
    TEditForm* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<TEditForm*>(w); e && e->isVisible()) editor = e;
      return editor != nullptr;
    }));
    auto* genre = FindNamedAs<QLineEdit>(editor, QStringLiteral("edtGenre"));
    ASSERT_NE(genre, nullptr);
    genre->setFocus();
    genre->selectAll();
    QTest::keyClicks(genre, QStringLiteral("Platform"));
    QTest::mouseClick(FindNamedAs<QAbstractButton>(editor, QStringLiteral("btnSave")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_errors.isEmpty(); }, 60000));
    EXPECT_EQ(m_errors, QStringList{kNotSaved});
    EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT genre FROM games_7z WHERE name = 'Kirby'")).toString(), QString());
    EXPECT_EQ(disk(), diskBefore);
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !editor->isVisible(); }));
  }

  // With room again the rename goes through, file and row together.
  ASSERT_TRUE(QFile::remove(m_child + QStringLiteral("DB/filler")));
  m_errors.clear();
  click("rbFiles");
  m_rename = QStringLiteral("Contra (U).nes");
  fileMenu(named<QTableView>("lvGames"), QStringLiteral("Contra.nes"), "mnuFileRename");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(roms() + QStringLiteral("Contra (U).nes")); }));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games WHERE name = 'Contra (U).nes'")), 1);
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CatalogueFullDiskWindowTest, TheFileMenuOnAFullCatalogueDiskKeepsFilesAndRowsTogetherAndSaysWhy) {
  runChild("SmallDiskChildUsesTheFileMenu", [&] {
    const QString nes = root() + QStringLiteral("ROMs/NES/");
    writeFile(nes + QStringLiteral("Contra.nes"), InesImage(2, 1, 0x41, 0, "contra"));
    make7z(nes + QStringLiteral("Battle City.7z"), {{QStringLiteral("Battle City (J).nes"), InesImage(2, 1, 0x41, 0, "j")},
                                                    {QStringLiteral("Battle City (U).nes"), InesImage(2, 1, 0x41, 0, "u")}});
    make7z(nes + QStringLiteral("Kirby.7z"), {{QStringLiteral("Kirby.nes"), InesImage(2, 1, 0x41, 0, "kirby")}});
    writeFile(nes + QStringLiteral("Zelda/Zelda (E).nes"), InesImage(2, 1, 0x41, 0, "ze"));
  });
}
