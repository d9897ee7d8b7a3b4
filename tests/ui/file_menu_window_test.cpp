// The file menu in the running program: a user synchronises a ROM folder,
// opens the menu of a file with the right mouse button and copies its name,
// marks it as a favourite, reads its ROM header, renames it (names that
// would leave the folder are refused; the renamed row stays selected),
// copies it to a folder, and deletes files of an archive, of a game folder
// and single files. Real clicks on the real window, the real databases,
// files and 7zz.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "support/required_tools.h"
#include "support/test_files.h"
#include "support/test_app.h"
#include "support/traced_replacement.h"
#include "ui/dialogs/rom_info_form.h"
#include "ui/program_session.h"
#include "ui/window_dialogs.h"
#include "workers/download_pool.h"

using namespace kv;
using namespace kv::test;

namespace {

// An iNES image of mapper 4 with vertical mirroring.
QByteArray inesMapper4(const char* tag) { return InesImage(2, 1, 0x41, 0x00, tag); }

QStringList members7z(const QString& archive) {
  QProcess p;
  p.start(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-ba"), QStringLiteral("-slt"), archive});
  p.waitForFinished(30000);
  QStringList names;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("Path = "))) names << line.mid(7).trimmed();
  names.sort();
  return names;
}

class FileMenuWindowTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    const QString roms = m_app->path() + QStringLiteral("ROMs/NES/");
    writeFile(roms + QStringLiteral("Contra.nes"), inesMapper4("contra"));
    make7z(roms + QStringLiteral("Battle City.7z"), {{QStringLiteral("Battle City (J).nes"), inesMapper4("bcj")},
                                                     {QStringLiteral("Battle City (U).nes"), inesMapper4("bcu")}});
    writeFile(roms + QStringLiteral("Zelda/Zelda (E).nes"), inesMapper4("ze"));
    writeFile(roms + QStringLiteral("Zelda/Zelda (U).nes"), inesMapper4("zu"));
    // The user's answers to the windows the menu opens.
    m_answer.setInterval(30);
    QObject::connect(&m_answer, &QTimer::timeout, [this] { answerDialogs(); });
    m_answer.start();
  }
  void TearDown() override {
    m_answer.stop();
    ProgramSession::TearDown();
  }
  bool awaitedDialog(const QDialog* d) const override {
    return qobject_cast<const QMessageBox*>(d) || d->objectName() == QLatin1String(WindowDialogs::kRenameName) ||
           d->objectName() == QLatin1String(TRomInfoForm::kName) || d->objectName() == QLatin1String("dlgBrowseFolder") ||
           d->objectName() == QLatin1String("frmError");
  }
  void answerDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (!d || !d->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(d)) {
        m_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
        QAbstractButton* b = box->button(m_sayNo ? QMessageBox::No : QMessageBox::Yes);
        if (!b) b = box->button(QMessageBox::Ok);
        if (b)
          QTest::mouseClick(b, Qt::LeftButton);
        else
          box->accept();
      } else if (d->objectName() == QLatin1String("frmError")) {
        if (auto* memo = d->findChild<QPlainTextEdit*>()) m_boxes << QStringLiteral("frmError|") + memo->toPlainText();
        d->accept();
      } else if (d->objectName() == QLatin1String(WindowDialogs::kRenameName)) {
        auto* edit = d->findChild<QLineEdit*>(QLatin1String(WindowDialogs::kNameEdit));
        if (m_renames.isEmpty()) {
          QTest::mouseClick(d->findChild<QPushButton*>(QLatin1String(WindowDialogs::kCancelButton)), Qt::LeftButton);
          continue;
        }
        edit->selectAll();
        QTest::keyClicks(edit, m_renames.takeFirst());
        QTest::mouseClick(d->findChild<QPushButton*>(QLatin1String(WindowDialogs::kRenameButton)), Qt::LeftButton);
      } else if (d->objectName() == QLatin1String(TRomInfoForm::kName)) {
        m_romInfo << d->windowTitle() << d->findChild<QLabel*>(QLatin1String(TRomInfoForm::kFirstLabel))->text()
                  << d->findChild<QLabel*>(QLatin1String(TRomInfoForm::kSecondLabel))->text();
        QTest::mouseClick(d->findChild<QPushButton*>(QLatin1String(TRomInfoForm::kOkButton)), Qt::LeftButton);
      } else if (auto* fd = qobject_cast<QFileDialog*>(d); fd && d->objectName() == QLatin1String("dlgBrowseFolder")) {
        if (m_folder.isEmpty()) {
          fd->reject();
          continue;
        }
        // The user walks to the folder and presses the dialog's choose button.
        fd->setDirectory(m_folder);
        auto* buttons = fd->findChild<QDialogButtonBox*>();
        QPushButton* choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!choose) continue;
        QTest::mouseClick(choose, Qt::LeftButton);
        m_folder.clear();
      }
    }
  }

  void synchroniseNes() {
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsScarData")));
    auto* b = named<QCheckBox>("chkSysNES");
    if (!b->isChecked()) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    ASSERT_TRUE(b->isChecked());
    // A later run starts from the log an earlier one left: its end is a
    // log that changed and tells of the end again, with no job running.
    auto* log = named<QPlainTextEdit>("mmoLog");
    const QString before = log->toPlainText();
    click("btnSync");
    ASSERT_TRUE(waitUntil(
        [&] {
          const QString now = log->toPlainText();
          const bool ended = now.contains(QStringLiteral("Synchronization completed")) ||
                             now.contains(QStringLiteral("Синхронизация завершена"));
          return now != before && ended && !CatalogJobLock::busy();
        },
        20000));
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMain")));
    click("btnStop");  // the finished job's panel closes ("Close")
    // The lists are read again after the run.
    ASSERT_TRUE(waitUntil([&] { return named<QAbstractButton>("rbFiles")->isEnabled() && ListReady; }, 20000));
    m_boxes.clear();  // the synchronisation's own question
  }
  QTableView* list(const char* name) { return named<QTableView>(name); }
  int rowOf(QTableView* view, const QString& caption) {
    for (int r = 0; r < view->model()->rowCount(); ++r)
      if (view->model()->index(r, 0).data().toString() == caption) return r;
    return -1;
  }
  // Right-click on the row, as a user opens the menu.
  void openMenu(QTableView* view, int row) {
    auto* pm = named<QMenu>("pmGames");
    ASSERT_GE(row, 0);
    view->scrollTo(view->model()->index(row, 0));
    // A list still being filled may drop the selection the press made: the
    // user presses again until the row shows selected. A loaded machine may
    // take its time over each press, so the presses go on for a while.
    QElapsedTimer clock;
    clock.start();
    while (!pm->isVisible() && clock.elapsed() < scaledTimeout(20000)) {
      const QRect cell = view->visualRect(view->model()->index(row, 0));
      QTest::mouseClick(view->viewport(), Qt::RightButton, {}, cell.center());
      if (!waitUntil([&] { return view->selectionModel()->isRowSelected(row, QModelIndex()); }, 1000)) continue;
      QContextMenuEvent e(QContextMenuEvent::Mouse, cell.center(), view->viewport()->mapToGlobal(cell.center()));
      QApplication::sendEvent(view->viewport(), &e);
      waitUntil([&] { return pm->isVisible(); }, 5000);
    }
    ASSERT_TRUE(pm->isVisible());
  }
  void choose(const char* item) {
    auto* pm = named<QMenu>("pmGames");
    auto* a = named<QAction>(item);
    ASSERT_TRUE(a && a->isVisible() && a->isEnabled()) << item;
    QTest::mouseClick(pm, Qt::LeftButton, {}, pm->actionGeometry(a).center());
  }
  int count(const QString& sql) { return MainDB->query(sql)->text(0, 0).toInt(); }
  QString roms() const { return m_app->path() + QStringLiteral("ROMs/NES/"); }

  QTimer m_answer;
  QStringList m_boxes, m_renames, m_romInfo;
  QString m_folder;
  bool m_sayNo = false;
};

}  // namespace

TEST_F(FileMenuWindowTest, MenuOfAFileCopiesItsNameMarksFavouritesAndShowsItsHeader) {
  start();
  synchroniseNes();
  click("rbFiles");
  QTableView* games = list("lvGames");
  const int contra = rowOf(games, QStringLiteral("Contra.nes"));
  ASSERT_GE(contra, 0);

  // Nothing selected: the menu stays closed.
  games->clearSelection();
  const QRect cell = games->visualRect(games->model()->index(contra, 0));
  QContextMenuEvent e(QContextMenuEvent::Mouse, cell.center(), games->viewport()->mapToGlobal(cell.center()));
  QApplication::sendEvent(games->viewport(), &e);
  // The view has handled the request when sendEvent returns; what it
  // posted (a menu opened a moment later) is handled now.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(named<QMenu>("pmGames")->isVisible());

  openMenu(games, contra);
  EXPECT_EQ(named<QAction>("mnuTitle")->text(), QStringLiteral("Contra.nes"));
  EXPECT_TRUE(named<QAction>("mnuHex")->isVisible());
  EXPECT_FALSE(named<QAction>("mnuCDVDStruct")->isVisible());
  const QString addCaption = named<QAction>("mnuFav")->text();
  const QString copyCaption = named<QAction>("mnuExtractFile")->text();
  choose("mnuBuf");
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Contra.nes"));

  const QString favSql = QStringLiteral("SELECT fav FROM games WHERE name = 'Contra.nes'");
  openMenu(games, rowOf(games, QStringLiteral("Contra.nes")));
  choose("mnuFav");
  EXPECT_EQ(count(favSql), 1);
  openMenu(games, rowOf(games, QStringLiteral("Contra.nes")));
  EXPECT_NE(named<QAction>("mnuFav")->text(), addCaption);
  choose("mnuFav");
  EXPECT_EQ(count(favSql), 0);
  openMenu(games, rowOf(games, QStringLiteral("Contra.nes")));
  EXPECT_EQ(named<QAction>("mnuFav")->text(), addCaption);
  named<QMenu>("pmGames")->close();

  // The header of a file in an archive: extracted first, then read.
  openMenu(games, rowOf(games, QStringLiteral("Battle City (J).nes")));
  // An archived file is extracted, a stored one copied.
  EXPECT_NE(named<QAction>("mnuExtractFile")->text(), copyCaption);
  EXPECT_TRUE(copyCaption.endsWith(QStringLiteral(" ...")));
  choose("mnuRomInfo");
  ASSERT_TRUE(waitUntil([&] { return m_romInfo.size() == 3; }));
  EXPECT_EQ(m_romInfo[0], QStringLiteral("Battle City (J).nes [NES]"));
  EXPECT_TRUE(m_romInfo[1].contains(QStringLiteral("<b>Mapper:</b> [4] MMC3<br>"))) << m_romInfo[1].toStdString();
  EXPECT_TRUE(m_romInfo[1].contains(QStringLiteral("<b>Mirroring:</b> Vertical"))) << m_romInfo[1].toStdString();
  EXPECT_TRUE(m_romInfo[2].contains(QStringLiteral("<b>Four screen mode:</b> No")));
  EXPECT_TRUE(games->isEnabled());
  // The extraction has ended: the status line says so, not that it runs.
  EXPECT_EQ(form().statusText(), QStringLiteral("Extracted [NES] Battle City (J).nes"));
}

TEST_F(FileMenuWindowTest, RenameRefusesNamesThatLeaveTheFolder) {
  start();
  synchroniseNes();
  click("rbFiles");
  QTableView* games = list("lvGames");
  m_renames = {QStringLiteral("../Contra.nes"), QStringLiteral("sub/Contra.nes"), QStringLiteral("Contra (U).nes")};
  openMenu(games, rowOf(games, QStringLiteral("Contra.nes")));
  choose("mnuFileRename");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(roms() + QStringLiteral("Contra (U).nes")); }));
  EXPECT_TRUE(m_renames.isEmpty());
  // Each refused name was answered with a message and created nothing.
  EXPECT_EQ(m_boxes.size(), 2) << m_boxes.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(QFileInfo::exists(m_app->path() + QStringLiteral("ROMs/Contra.nes")));
  EXPECT_FALSE(QFileInfo::exists(roms() + QStringLiteral("sub")));
  EXPECT_FALSE(QFileInfo::exists(roms() + QStringLiteral("Contra.nes")));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games WHERE name = 'Contra (U).nes'")), 1);
  EXPECT_GE(rowOf(games, QStringLiteral("Contra (U).nes")), 0);
}

// After a rename the list is filled again: the renamed row stays the one
// selected and current, where the new name sorts it, so the menu opened
// from the keyboard right away is that file's. In the file view's game list
// and in the archive view's file list.
TEST_F(FileMenuWindowTest, TheRenamedRowStaysSelectedWhereTheRefilledListShowsIt) {
  start();
  synchroniseNes();
  const struct {
    const char* view;
    const char* list;
    const char* game;  // the game row clicked first in the archive view
    const char* from;
    const char* to;
  } cases[] = {
      {"rbFiles", "lvGames", nullptr, "Contra.nes", "Zz Contra.nes"},
      {"rbArchive", "lvFiles", "Battle City", "Battle City (J).nes", "Battle City (X).nes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    click(c.view);
    if (c.game) {
      QTableView* games = list("lvGames");
      ASSERT_TRUE(waitUntil([&] { return rowOf(games, QLatin1String(c.game)) >= 0; }));
      clickRow(games, rowOf(games, QLatin1String(c.game)));
    }
    QTableView* view = list(c.list);
    ASSERT_TRUE(waitUntil([&] { return rowOf(view, QLatin1String(c.from)) >= 0; }));
    const int before = rowOf(view, QLatin1String(c.from));
    m_renames = {QLatin1String(c.to)};
    openMenu(view, before);
    choose("mnuFileRename");
    ASSERT_TRUE(waitUntil([&] { return rowOf(view, QLatin1String(c.to)) >= 0 && !QApplication::activeModalWidget(); }));
    const int after = rowOf(view, QLatin1String(c.to));
    EXPECT_NE(after, before) << "the new name sorts elsewhere";
    QItemSelectionModel* selection = view->selectionModel();
    const QModelIndexList rows = selection->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().row(), after);
    EXPECT_EQ(selection->currentIndex().row(), after);
    // The menu key opens the menu of the renamed file, nothing clicked.
    auto* pm = named<QMenu>("pmGames");
    const QPoint at = view->visualRect(selection->currentIndex()).center();
    QContextMenuEvent key(QContextMenuEvent::Keyboard, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &key);
    ASSERT_TRUE(waitUntil([&] { return pm->isVisible(); }));
    EXPECT_EQ(named<QAction>("mnuTitle")->text(), QLatin1String(c.to));
    pm->close();
  }
  EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FileMenuWindowTest, DeleteRewritesTheArchiveThenRemovesTheGameWithItsLastFile) {
  start();
  synchroniseNes();
  QTableView* games = list("lvGames");
  QTableView* files = list("lvFiles");
  clickRow(games, rowOf(games, QStringLiteral("Battle City")));
  ASSERT_EQ(files->model()->rowCount(), 2);
  const QString archive = roms() + QStringLiteral("Battle City.7z");

  // "No" keeps everything.
  m_sayNo = true;
  openMenu(files, rowOf(files, QStringLiteral("Battle City (J).nes")));
  choose("mnuDelete");
  // The command ends with the answer: its question closes, and the menu's
  // handler (which deletes on the main thread) has returned.
  ASSERT_TRUE(waitUntil([&] { return m_boxes.size() == 1 && !QApplication::activeModalWidget(); }));
  ASSERT_TRUE(waitPoolIdle());
  m_sayNo = false;
  EXPECT_EQ(members7z(archive), QStringList({"Battle City (J).nes", "Battle City (U).nes"}));

  openMenu(files, rowOf(files, QStringLiteral("Battle City (J).nes")));
  choose("mnuDelete");
  ASSERT_TRUE(waitUntil([&] { return files->model()->rowCount() == 1; }));
  EXPECT_EQ(members7z(archive), QStringList({"Battle City (U).nes"}));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games WHERE name LIKE 'Battle City%'")), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE name = 'Battle City'")), 1);

  openMenu(files, 0);
  choose("mnuDelete");
  ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(archive); }));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games WHERE name LIKE 'Battle City%'")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE name = 'Battle City'")), 0);
  ASSERT_TRUE(waitUntil([&] { return rowOf(games, QStringLiteral("Battle City")) < 0; }));
}

TEST_F(FileMenuWindowTest, DeleteOfAFolderGamesFilesRemovesTheFolderAndOfASingleFileItsGame) {
  start();
  synchroniseNes();
  click("rbFiles");
  QTableView* games = list("lvGames");
  ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE name = 'Zelda' AND [7z] = 0")), 1);
  // Both files of the folder game at once.
  clickRow(games, rowOf(games, QStringLiteral("Zelda (E).nes")));
  const QModelIndex u = games->model()->index(rowOf(games, QStringLiteral("Zelda (U).nes")), 0);
  QTest::mouseClick(games->viewport(), Qt::LeftButton, Qt::ControlModifier, games->visualRect(u).center());
  ASSERT_EQ(games->selectionModel()->selectedRows().size(), 2);
  openMenu(games, u.row());
  ASSERT_EQ(games->selectionModel()->selectedRows().size(), 2);
  choose("mnuDelete");
  ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(roms() + QStringLiteral("Zelda")); }));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games WHERE name LIKE 'Zelda%'")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE name = 'Zelda'")), 0);

  openMenu(games, rowOf(games, QStringLiteral("Contra.nes")));
  choose("mnuDelete");
  ASSERT_TRUE(waitUntil([&] { return rowOf(games, QStringLiteral("Contra.nes")) < 0; }));
  EXPECT_FALSE(QFileInfo::exists(roms() + QStringLiteral("Contra.nes")));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games WHERE name = 'Contra.nes'")), 0);
  EXPECT_TRUE(QFileInfo::exists(roms() + QStringLiteral("Battle City.7z")));
}

TEST_F(FileMenuWindowTest, ExtractPutsArchivedAndStoredFilesInTheChosenFolder) {
  start();
  synchroniseNes();
  click("rbFiles");
  QTableView* games = list("lvGames");
  const QString target = m_app->path() + QStringLiteral("out");
  ASSERT_TRUE(QDir().mkpath(target));
  clickRow(games, rowOf(games, QStringLiteral("Battle City (U).nes")));
  const QModelIndex c = games->model()->index(rowOf(games, QStringLiteral("Contra.nes")), 0);
  QTest::mouseClick(games->viewport(), Qt::LeftButton, Qt::ControlModifier, games->visualRect(c).center());
  openMenu(games, c.row());
  m_folder = target;
  choose("mnuExtractFile");
  ASSERT_TRUE(waitUntil([&] {
    return QFileInfo::exists(target + QStringLiteral("/Battle City (U).nes")) &&
           QFileInfo::exists(target + QStringLiteral("/Contra.nes"));
  }));
  EXPECT_EQ(readFile(target + QStringLiteral("/Battle City (U).nes")), inesMapper4("bcu"));
  EXPECT_EQ(readFile(target + QStringLiteral("/Contra.nes")), inesMapper4("contra"));
  // The stored file was copied, not moved.
  EXPECT_TRUE(QFileInfo::exists(roms() + QStringLiteral("Contra.nes")));
  // The status line ends with what the batch did.
  EXPECT_TRUE(waitUntil([&] {
    return form().statusText() == QStringLiteral("Put into \"") + QDir::cleanPath(target) + QStringLiteral("\": 2 of 2");
  })) << form().statusText().toStdString();

  // The archived file alone: extracted straight into the folder, so the
  // status line never says it was copied from there.
  ASSERT_TRUE(QFile::remove(target + QStringLiteral("/Battle City (U).nes")));
  QStringList statuses;
  QTimer note;
  QObject::connect(&note, &QTimer::timeout, [&] {
    if (statuses.isEmpty() || statuses.last() != form().statusText()) statuses << form().statusText();
  });
  note.start(1);
  clickRow(games, rowOf(games, QStringLiteral("Battle City (U).nes")));
  openMenu(games, rowOf(games, QStringLiteral("Battle City (U).nes")));
  m_folder = target;
  choose("mnuExtractFile");
  ASSERT_TRUE(waitUntil([&] {
    return form().statusText() == QStringLiteral("Put into \"") + QDir::cleanPath(target) + QStringLiteral("\": 1 of 1");
  })) << form().statusText().toStdString();
  note.stop();
  EXPECT_EQ(readFile(target + QStringLiteral("/Battle City (U).nes")), inesMapper4("bcu"));
  for (const QString& shown : std::as_const(statuses))
    EXPECT_FALSE(shown.startsWith(QStringLiteral("Copy \""))) << shown.toStdString();
}

TEST_F(FileMenuWindowTest, SplitPrgChrWritesOneFilesPartsOrJoinsSeveral) {
  start();
  synchroniseNes();
  click("rbFiles");
  QTableView* games = list("lvGames");
  // The split is offered for NES files once NES is chosen (not All Systems).
  openMenu(games, rowOf(games, QStringLiteral("Contra.nes")));
  EXPECT_FALSE(named<QAction>("mnuPRGCHR")->isVisible());
  named<QMenu>("pmGames")->close();
  ASSERT_TRUE(chooseComboText(named<QComboBox>("cbbPlatform"), PlatformName(1)));
  const QString target = m_app->path() + QStringLiteral("parts");
  ASSERT_TRUE(QDir().mkpath(target));

  openMenu(games, rowOf(games, QStringLiteral("Contra.nes")));
  m_folder = target;
  choose("mnuPRGCHR");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(target + QStringLiteral("/Contra.nes_CHR.bin")); }));
  const QByteArray rom = inesMapper4("contra");
  EXPECT_EQ(readFile(target + QStringLiteral("/Contra.nes_PRG.bin")), rom.mid(16, 32768));
  EXPECT_EQ(readFile(target + QStringLiteral("/Contra.nes_CHR.bin")), rom.mid(16 + 32768, 8192));

  // Three files: their parts are joined in list order.
  QStringList names = {QStringLiteral("Battle City (J).nes"), QStringLiteral("Battle City (U).nes"),
                       QStringLiteral("Contra.nes")};
  clickRow(games, rowOf(games, names[0]));
  for (int i = 1; i < 3; ++i) {
    const QModelIndex x = games->model()->index(rowOf(games, names[i]), 0);
    QTest::mouseClick(games->viewport(), Qt::LeftButton, Qt::ControlModifier, games->visualRect(x).center());
  }
  ASSERT_EQ(games->selectionModel()->selectedRows().size(), 3);
  openMenu(games, rowOf(games, names[2]));
  m_folder = target;
  choose("mnuPRGCHR");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(target + QStringLiteral("/3in1_CHR.bin")); }));
  QByteArray prg, chr;
  QList<int> rows;
  for (const QString& n : names) rows << rowOf(games, n);
  std::sort(rows.begin(), rows.end());
  for (int r : rows) {
    const QString n = games->model()->index(r, 0).data().toString();
    const QByteArray data = n == QLatin1String("Contra.nes") ? inesMapper4("contra")
                            : n.contains(QLatin1String("(J)")) ? inesMapper4("bcj")
                                                               : inesMapper4("bcu");
    prg += data.mid(16, 32768);
    chr += data.mid(16 + 32768, 8192);
  }
  EXPECT_EQ(readFile(target + QStringLiteral("/3in1_PRG.bin")), prg);
  EXPECT_EQ(readFile(target + QStringLiteral("/3in1_CHR.bin")), chr);
}

namespace {
const char* kSplitChild = "KV_SPLIT_TRACED_CHILD";  // the folder FileMenuWindowTest.TracedChildSplit writes to
}  // namespace

// The child of the test below: Contra.nes split into the folder it is
// given, where the parts of an earlier split lie.
TEST_F(FileMenuWindowTest, TracedChildSplit) {
  const QString target = qEnvironmentVariable(kSplitChild);
  if (target.isEmpty()) GTEST_SKIP() << "started by FileMenuWindowTest.SplitPartsReplaceEarlierOnesOnlyByASyncedRename only";
  start();
  synchroniseNes();
  click("rbFiles");
  QTableView* games = list("lvGames");
  ASSERT_TRUE(chooseComboText(named<QComboBox>("cbbPlatform"), PlatformName(1)));
  openMenu(games, rowOf(games, QStringLiteral("Contra.nes")));
  m_folder = target;
  choose("mnuPRGCHR");
  const QByteArray rom = inesMapper4("contra");
  ASSERT_TRUE(waitUntil([&] { return readFile(target + QStringLiteral("/Contra.nes_CHR.bin")) == rom.mid(16 + 32768, 8192); }));
  EXPECT_EQ(readFile(target + QStringLiteral("/Contra.nes_PRG.bin")), rom.mid(16, 32768));
}

// The parts of an earlier split under the same names stay until the new
// ones are synced and renamed over them; the folder is synced after.
TEST(FileMenuSplitOrder, SplitPartsReplaceEarlierOnesOnlyByASyncedRename) {
  if (!MissingPrograms({"strace"}).isEmpty()) KV_SKIP_MISSING_TOOL("strace");
  QTemporaryDir dir;
  const QString target = QDir::cleanPath(dir.path()) + QStringLiteral("/parts");
  writeFile(target + QStringLiteral("/Contra.nes_PRG.bin"), "an earlier PRG");
  writeFile(target + QStringLiteral("/Contra.nes_CHR.bin"), "an earlier CHR");
  const QVector<TracedCall> calls = RunTestTraced(QStringLiteral("FileMenuWindowTest.TracedChildSplit"), kSplitChild,
                                                  target, dir.path() + QStringLiteral("/strace.log"));
  for (const char* part : {"/Contra.nes_PRG.bin", "/Contra.nes_CHR.bin"})
    EXPECT_EQ(ReplacementFault(calls, target + QLatin1String(part), true), QString()) << part;
}

TEST_F(FileMenuWindowTest, HexEditorStartsWithTheFileOrAsksForItsSetting) {
  const QString out = m_app->path() + QStringLiteral("hex.txt");
  const QString editor = m_app->path() + QStringLiteral("hexed.sh");
  writeFile(editor, ("#!/bin/sh\nprintf '%s|' \"$@\" > '" + out + "'\n").toUtf8());
  QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  start();
  synchroniseNes();
  click("rbFiles");
  QTableView* games = list("lvGames");

  // Without an editor the user is told to set one.
  openMenu(games, rowOf(games, QStringLiteral("Contra.nes")));
  choose("mnuHex");
  ASSERT_EQ(m_boxes.size(), 1);
  EXPECT_FALSE(QFileInfo::exists(out));

  auto* edtHex = named<QLineEdit>("edtHex");
  ASSERT_NE(edtHex, nullptr);
  edtHex->clear();
  QTest::keyClicks(edtHex, editor);
  openMenu(games, rowOf(games, QStringLiteral("Contra.nes")));
  choose("mnuHex");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(out) && QFileInfo(out).size() > 0; }));
  EXPECT_EQ(QString::fromUtf8(readFile(out)), roms() + QStringLiteral("Contra.nes|"));
  EXPECT_EQ(m_boxes.size(), 1);  // a stored file is edited in place: no save question
}

TEST_F(FileMenuWindowTest, FileStructureOfADiscGameListsItsFolder) {
  make7z(m_app->path() + QStringLiteral("ROMs/PSX/Crash.7z"),
         {{QStringLiteral("Crash (E)/Crash.cue"), QByteArray("FILE \"DATA/Crash.bin\" BINARY\n")},
          {QStringLiteral("Crash (E)/DATA/Crash.bin"), QByteArray(4096, '\0')}});
  start();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsScarData")));
  auto* b = named<QCheckBox>("chkSysPSX");
  if (!b->isChecked()) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
  synchroniseNes();
  click("rbFiles");
  ASSERT_TRUE(chooseComboText(named<QComboBox>("cbbPlatform"), PlatformName(8)));
  QTableView* games = list("lvGames");
  ASSERT_EQ(games->model()->rowCount(), 1);
  const QString caption = games->model()->index(0, 0).data().toString();
  openMenu(games, 0);
  EXPECT_FALSE(named<QAction>("mnuHex")->isVisible());
  const int before = m_boxes.size();
  choose("mnuCDVDStruct");
  ASSERT_EQ(m_boxes.size(), before + 1);
  const QString box = m_boxes.last();
  EXPECT_TRUE(box.contains(QStringLiteral(": ") + caption + QLatin1Char('|'))) << box.toStdString();
  EXPECT_TRUE(box.contains(QStringLiteral("Crash.cue"))) << box.toStdString();
  EXPECT_TRUE(box.contains(QStringLiteral("DATA/Crash.bin"))) << box.toStdString();
}

// A rename to another letter case of the same name renames: a loose file,
// a member of an archive; the catalogue row follows. A name that another
// file already has in those letters is refused with the "exists" message
// and both files stay as they were.
TEST_F(FileMenuWindowTest, RenameToAnotherLetterCaseRenamesUnlessAnotherFileHasTheName) {
  writeFile(roms() + QStringLiteral("paddletest.NES"), inesMapper4("paddle"));
  start();
  synchroniseNes();
  click("rbFiles");
  QTableView* games = list("lvGames");
  const auto onDisk = [&](const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
  };

  m_renames = {QStringLiteral("PaddleTest.nes")};
  openMenu(games, rowOf(games, QStringLiteral("paddletest.NES")));
  choose("mnuFileRename");
  ASSERT_TRUE(waitUntil([&] { return onDisk(roms()).contains(QStringLiteral("PaddleTest.nes")); }));
  EXPECT_FALSE(onDisk(roms()).contains(QStringLiteral("paddletest.NES")));
  EXPECT_EQ(readFile(roms() + QStringLiteral("PaddleTest.nes")), inesMapper4("paddle"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games WHERE name = 'PaddleTest.nes'")), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games WHERE name = 'paddletest.NES'")), 0);
  EXPECT_TRUE(waitUntil([&] { return rowOf(games, QStringLiteral("PaddleTest.nes")) >= 0; }));
  EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(QLatin1Char('\n')).toStdString();

  m_renames = {QStringLiteral("BATTLE CITY (J).nes")};
  openMenu(games, rowOf(games, QStringLiteral("Battle City (J).nes")));
  choose("mnuFileRename");
  ASSERT_TRUE(waitUntil([&] { return rowOf(games, QStringLiteral("BATTLE CITY (J).nes")) >= 0; }));
  EXPECT_EQ(members7z(roms() + QStringLiteral("Battle City.7z")),
            (QStringList{"BATTLE CITY (J).nes", "Battle City (U).nes"}));
  EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(QLatin1Char('\n')).toStdString();

  // Another file of the game's folder already has the new letters.
  writeFile(roms() + QStringLiteral("Zelda/ZELDA (E).nes"), inesMapper4("other"));
  m_renames = {QStringLiteral("ZELDA (E).nes")};
  openMenu(games, rowOf(games, QStringLiteral("Zelda (E).nes")));
  choose("mnuFileRename");
  ASSERT_TRUE(waitUntil([&] { return !m_boxes.isEmpty(); }));
  EXPECT_EQ(m_boxes.first(), QStringLiteral("File exists|File already exists!\r\nSet a different file name."));
  // The dialog came back and the user cancelled it.
  ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); }));
  EXPECT_EQ(readFile(roms() + QStringLiteral("Zelda/Zelda (E).nes")), inesMapper4("ze"));
  EXPECT_EQ(readFile(roms() + QStringLiteral("Zelda/ZELDA (E).nes")), inesMapper4("other"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games WHERE name = 'Zelda (E).nes'")), 1);
}

// A file renamed on disk to other letters: the next synchronisation shows
// it under its new spelling, with its favourite mark, and the file menu
// reads its header and renames it under that spelling.
TEST_F(FileMenuWindowTest, AFileRenamedOnDiskToOtherLettersIsFoundAfterTheNextSynchronisation) {
  writeFile(roms() + QStringLiteral("Контра.nes"), inesMapper4("kontra"));
  start();
  synchroniseNes();
  click("rbFiles");
  QTableView* games = list("lvGames");
  openMenu(games, rowOf(games, QStringLiteral("Контра.nes")));
  choose("mnuFav");
  ASSERT_EQ(count(QStringLiteral("SELECT fav FROM games WHERE name = 'Контра.nes'")), 1);

  ASSERT_TRUE(QFile::rename(roms() + QStringLiteral("Контра.nes"), roms() + QStringLiteral("кОНТРА.nes")));
  synchroniseNes();
  click("rbFiles");
  ASSERT_TRUE(waitUntil([&] { return rowOf(games, QStringLiteral("кОНТРА.nes")) >= 0; }));
  EXPECT_LT(rowOf(games, QStringLiteral("Контра.nes")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT fav FROM games WHERE name = 'кОНТРА.nes'")), 1);

  openMenu(games, rowOf(games, QStringLiteral("кОНТРА.nes")));
  choose("mnuRomInfo");
  ASSERT_TRUE(waitUntil([&] { return m_romInfo.size() == 3; }));
  EXPECT_EQ(m_romInfo[0], QStringLiteral("кОНТРА.nes [NES]"));
  EXPECT_TRUE(m_romInfo[1].contains(QStringLiteral("<b>Mapper:</b> [4] MMC3<br>"))) << m_romInfo[1].toStdString();

  m_renames = {QStringLiteral("Kontra (R).nes")};
  openMenu(games, rowOf(games, QStringLiteral("кОНТРА.nes")));
  choose("mnuFileRename");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(roms() + QStringLiteral("Kontra (R).nes")); }));
  EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(count(QStringLiteral("SELECT fav FROM games WHERE name = 'Kontra (R).nes'")), 1);
}

// A game folder renamed on disk to other letters ("Zelda" now "ZELDA"): the
// file menu still deletes its files there.
TEST_F(FileMenuWindowTest, DeleteFindsTheFilesOfAGameFolderSpelledOtherwiseOnDisk) {
  start();
  synchroniseNes();
  ASSERT_TRUE(QFile::rename(roms() + QStringLiteral("Zelda"), roms() + QStringLiteral("ZELDA")));
  synchroniseNes();
  click("rbFiles");
  QTableView* games = list("lvGames");
  ASSERT_TRUE(waitUntil([&] { return rowOf(games, QStringLiteral("Zelda (E).nes")) >= 0; }));
  openMenu(games, rowOf(games, QStringLiteral("Zelda (E).nes")));
  choose("mnuDelete");
  ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(roms() + QStringLiteral("ZELDA/Zelda (E).nes")); }));
  EXPECT_TRUE(QFileInfo::exists(roms() + QStringLiteral("ZELDA/Zelda (U).nes")));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games WHERE name = 'Zelda (E).nes'")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games WHERE name = 'Zelda (U).nes'")), 1);
}

// With the Russian interface a rename inside an archive that can no longer
// be read says so in the program's own Russian sentence; the routine and the
// archive library's words stand only in the error log, in brackets after it.
TEST_F(FileMenuWindowTest, AFailedRenameInsideAnArchiveIsSaidInRussian) {
  m_app->writeFile(QStringLiteral("LANG/Russian.ini"), readSourceFile(QStringLiteral("data/LANG/Russian.ini")));
  settings([](IniFile& ini) { ini.WriteString(QStringLiteral("settings"), QStringLiteral("CurLang"), QStringLiteral("Russian.ini")); });
  start();
  synchroniseNes();
  QTableView* games = list("lvGames");
  QTableView* files = list("lvFiles");
  clickRow(games, rowOf(games, QStringLiteral("Battle City")));
  ASSERT_EQ(files->model()->rowCount(), 2);
  // The archive is cut short after the list was read.
  const QString archive = roms() + QStringLiteral("Battle City.7z");
  const QByteArray whole = readFile(archive);
  writeFile(archive, whole.left(whole.size() / 3));

  m_renames = {QStringLiteral("Battle City (R).nes")};
  openMenu(files, rowOf(files, QStringLiteral("Battle City (J).nes")));
  choose("mnuFileRename");
  ASSERT_TRUE(waitUntil([&] { return !m_boxes.isEmpty() && !QApplication::activeModalWidget(); }));
  ASSERT_TRUE(waitPoolIdle());
  const QString sentence = QStringLiteral("Файл «Battle City (J).nes» не переименован");
  // Two Latin words in a row, or a routine's name, outside quotes and brackets.
  static const QRegularExpression kQuotedOrBracketed(QStringLiteral(R"("[^"]*"|«[^»]*»|\([^()]*\)|\S*/\S*)"));
  static const QRegularExpression kEnglish(QStringLiteral(R"(\b[A-Za-z]+ [A-Za-z]+\b|\b[A-Za-z]+[A-Z][a-z]*\w*:)"));
  ASSERT_EQ(m_boxes.size(), 1) << m_boxes.join('\n').toStdString();
  const QString box = m_boxes.at(0);
  EXPECT_TRUE(box.contains(sentence)) << box.toStdString();
  QString bare = box;
  while (bare.contains(kQuotedOrBracketed)) bare.replace(kQuotedOrBracketed, QString());
  EXPECT_FALSE(bare.contains(kEnglish)) << box.toStdString();
  EXPECT_FALSE(box.contains(QStringLiteral("RenameItem"))) << box.toStdString();
  const QString log = QString::fromUtf8(m_app->readFile(QStringLiteral("LOG/error.log")));
  EXPECT_TRUE(log.contains(sentence)) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral(" (RenameItem: "))) << log.toStdString();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM games WHERE name = 'Battle City (J).nes'")), 1);
}
