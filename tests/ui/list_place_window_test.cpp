// The user's place in the lists of the running program: the row a game was
// started from stays selected, current and in view when the list is read
// again for its run counter; a cover added in the game editor leaves the
// edited game selected with its files, and the next right-click names the
// game clicked; the Menu key and Shift+F10 open a list's menu for its
// current row; the picture dialogs list JPEG, PNG and GIF files whatever
// the case of their extension. Real clicks and keys on the real window, the
// real databases, files and 7zz.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QCoreApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include <memory>

#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "support/test_files.h"
#include "ui/dialogs/edit_form.h"
#include "ui/program_session.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

QByteArray nesImage(const QString& tag) { return InesImage(2, 1, 0x01, 0x00, tag.toUtf8()); }

// The pictures a user keeps, named as cameras and other systems name them,
// and files that are not pictures the dialogs take.
const char* const kPictures[] = {"a.jpg", "b.Jpg", "c.jpeg", "d.JPEG", "e.png", "f.GIF"};
const char* const kOthers[] = {"g.txt", "h.nes"};

class ListPlaceWindowTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    const QString root = m_app->path();
    settings([&](IniFile& ini) {
      ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Name"), QStringLiteral("standin"));
      ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("standin_Exe"), QStringLiteral("run.sh"));
      ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("standin_Cmd"), QString());
    });
    // The stand-in emulator writes one line per start: the file it was given.
    const QString exe = root + QStringLiteral("EMU/NES/standin/run.sh");
    writeFile(exe, ("#!/bin/sh\n{ printf '%s|' \"$@\"; echo; } >> '" + starts() + "'\n").toUtf8());
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // More games than the list shows at once.
    for (int i = 0; i < 80; ++i) {
      const QString name = QStringLiteral("Game %1").arg(i, 2, 10, QLatin1Char('0'));
      writeFile(root + QStringLiteral("ROMs/NES/") + name + QStringLiteral(".nes"), nesImage(name));
    }
    make7z(root + QStringLiteral("ROMs/NES/Pack.7z"), {{QStringLiteral("Pack (E).nes"), nesImage(QStringLiteral("pe"))},
                                                       {QStringLiteral("Pack (J).nes"), nesImage(QStringLiteral("pj"))},
                                                       {QStringLiteral("Pack (U).nes"), nesImage(QStringLiteral("pu"))}});
    for (const char* p : kPictures) {
      const QString name = QLatin1String(p);
      const bool jpeg = name.contains(QLatin1String(".j"), Qt::CaseInsensitive);
      writeFile(pictures() + name, PictureBytes(64, 48, Qt::darkBlue, jpeg ? "JPG" : "PNG"));
    }
    for (const char* o : kOthers) writeFile(pictures() + QLatin1String(o), QByteArray("not a picture"));
  }
  bool awaitedDialog(const QDialog* d) const override {
    return qobject_cast<const TEditForm*>(d) || qobject_cast<const QFileDialog*>(d) ||
           d->objectName() == QLatin1String("frmMultiGame");
  }

  QString starts() const { return m_app->path() + QStringLiteral("starts.txt"); }
  QString pictures() const { return m_app->path() + QStringLiteral("pictures/"); }
  int startCount() const { return QString::fromUtf8(readFile(starts())).count(QLatin1Char('\n')); }
  QTableView* list(const char* name) { return named<QTableView>(name); }
  static int rowOf(QAbstractItemView* view, const QString& caption) {
    for (int r = 0; r < view->model()->rowCount(); ++r)
      if (view->model()->index(r, 0).data().toString() == caption) return r;
    return -1;
  }
  static QList<int> selectedRows(QAbstractItemView* view) {
    QList<int> rows;
    for (const QModelIndex& i : view->selectionModel()->selectedRows()) rows << i.row();
    return rows;
  }
  // Fills the catalogue from the ROM folder on the database page, as a user does.
  void synchroniseNes() {
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsScarData")));
    auto* b = named<QCheckBox>("chkSysNES");
    if (!b->isChecked()) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    ASSERT_TRUE(b->isChecked());
    answerNextMessageBox(QMessageBox::Yes);
    click("btnSync");
    auto* log = named<QPlainTextEdit>("mmoLog");
    ASSERT_TRUE(waitUntil([&] { return log->toPlainText().contains(QStringLiteral("Synchronization completed")); }))
        << log->toPlainText().toStdString();
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMain")));
    click("btnStop");  // the finished job's panel closes ("Close")
    ASSERT_TRUE(waitUntil([&] { return list("lvGames")->model()->rowCount() == 81 && ListReady; }))
        << list("lvGames")->model()->rowCount();
  }
  // What the file dialog lists in its folder, once it has read it.
  static QStringList listed(QFileDialog* d) {
    QStringList names;
    auto* view = d->findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model()) return names;
    const QModelIndex root = view->rootIndex();
    for (int r = 0; r < view->model()->rowCount(root); ++r) names << view->model()->index(r, 0, root).data().toString();
    names.sort();
    return names;
  }
  // Answers the next picture dialog: goes to the pictures' folder, notes
  // what it lists once that is the pictures (or the time is up), and opens
  // the picture chosen; a dialog that does not take it is cancelled.
  void answerPictureDialog(const QString& choose) {
    m_listed.clear();
    m_dialogName.clear();
    m_anyCase = false;
    auto* timer = new QTimer(&form());
    auto clock = std::make_shared<QElapsedTimer>();
    auto opened = std::make_shared<bool>(false);
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [this, timer, clock, opened, choose] {
      QFileDialog* d = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible()) d = f;
      if (!d) {
        if (*opened) {
          timer->stop();
          timer->deleteLater();
        }
        return;
      }
      if (*opened) {
        d->reject();
        return;
      }
      if (m_dialogName.isEmpty()) {
        m_dialogName = d->objectName().isEmpty() ? QStringLiteral("<unnamed>") : d->objectName();
        // The program's own dialog, matching names in any case on any desktop.
        m_anyCase = d->testOption(QFileDialog::DontUseNativeDialog) && !(d->filter() & QDir::CaseSensitive);
        d->setDirectory(pictures());
      }
      const QStringList now = listed(d);
      if (now != expectedPictures() && clock->elapsed() < scaledTimeout(20000)) return;
      *opened = true;
      m_listed = now;
      auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      if (!edit || !buttons) return;
      edit->clear();
      QTest::keyClicks(edit, choose);
      QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    });
    timer->start(30);
  }
  static QStringList expectedPictures() {
    QStringList names;
    for (const char* p : kPictures) names << QLatin1String(p);
    names.sort();
    return names;
  }

  QStringList m_listed;
  QString m_dialogName;
  bool m_anyCase = false;
};

}  // namespace

TEST_F(ListPlaceWindowTest, TheRowAGameStartedFromStaysSelectedCurrentAndInView) {
  start();
  synchroniseNes();
  const struct {
    const char* view;
    const char* game;  // the game clicked first in the archive view
    const char* list;
    const char* file;
  } cases[] = {
      {"rbFiles", nullptr, "lvGames", "Game 60.nes"},
      {"rbArchive", "Pack", "lvFiles", "Pack (U).nes"},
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
    ASSERT_TRUE(waitUntil([&] { return rowOf(view, QLatin1String(c.file)) >= 0; }));
    const int row = rowOf(view, QLatin1String(c.file));
    clickRow(view, row);
    ASSERT_EQ(selectedRows(view), QList<int>{row});
    // The click's scroll may be laid out later: the place is read once the
    // row is in view and the events are served.
    ASSERT_TRUE(waitUntil([&] {
      return view->viewport()->rect().contains(view->visualRect(view->model()->index(row, 0)).center());
    }));
    QCoreApplication::processEvents();
    const int scrolled = view->verticalScrollBar()->value();
    // The run counter is read again once the emulator has started.
    bool refilled = false;
    const QMetaObject::Connection watch =
        QObject::connect(view->model(), &QAbstractItemModel::modelReset, view, [&] { refilled = true; });
    const int before = startCount();
    if (view == list("lvGames"))
      QTest::keyClick(view, Qt::Key_Return);
    else
      clickRow(view, row, true);
    const bool counted = waitUntil([&] { return startCount() == before + 1 && refilled && ListReady; });
    QObject::disconnect(watch);
    ASSERT_TRUE(counted);
    EXPECT_EQ(selectedRows(view), QList<int>{row});
    EXPECT_EQ(view->selectionModel()->currentIndex().row(), row);
    // The place is kept: at most the one row that brings the current row
    // wholly into view when the refilled view's height differs.
    EXPECT_LE(std::abs(view->verticalScrollBar()->value() - scrolled), 1)
        << view->verticalScrollBar()->value() << " before " << scrolled;
    EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(view->model()->index(row, 0)).center()));
  }
  // The files view's row was scrolled to: the place kept is not the top.
  click("rbFiles");
  QTableView* games = list("lvGames");
  clickRow(games, rowOf(games, QStringLiteral("Game 60.nes")));
  EXPECT_GT(games->verticalScrollBar()->value(), 0);
}

TEST_F(ListPlaceWindowTest, MenuKeyAndShiftF10OpenTheMenuOfTheCurrentRow) {
  start();
  synchroniseNes();
  const struct {
    const char* view;
    const char* game;  // the game clicked first in the archive view
    const char* list;
    const char* menu;
    const char* title;
  } cases[] = {
      {"rbFiles", nullptr, "lvGames", "pmGames", "mnuTitle"},
      {"rbArchive", nullptr, "lvGames", "pmArchives", "mnuArchiveTitle"},
      {"rbArchive", "Pack", "lvFiles", "pmGames", "mnuTitle"},
  };
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}};
  for (const auto& c : cases) {
    for (const auto& k : keys) {
      SCOPED_TRACE(std::string(c.view) + " " + c.list + (k.key == Qt::Key_Menu ? " Menu" : " Shift+F10"));
      click(c.view);
      if (c.game) clickRow(list("lvGames"), rowOf(list("lvGames"), QLatin1String(c.game)));
      QTableView* view = list(c.list);
      ASSERT_GE(view->model()->rowCount(), 3);
      clickRow(view, 0);
      // The keys move to the next row; the menu is that row's.
      QTest::keyClick(view, Qt::Key_Down);
      ASSERT_EQ(view->selectionModel()->currentIndex().row(), 1);
      const QString caption = view->model()->index(1, 0).data().toString();
      auto* menu = named<QMenu>(c.menu);
      ASSERT_FALSE(menu->isVisible());
      QTest::keyClick(view, k.key, k.modifiers);
      ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
      EXPECT_EQ(named<QAction>(c.title)->text(), caption);
      menu->close();
      ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
    }
  }
  // A current row left unselected is the one the menu opens for, selected.
  click("rbFiles");
  QTableView* games = list("lvGames");
  clickRow(games, 4);
  QTest::keyClick(games, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(selectedRows(games).isEmpty());
  ASSERT_EQ(games->selectionModel()->currentIndex().row(), 4);
  QTest::keyClick(games, Qt::Key_Menu);
  auto* menu = named<QMenu>("pmGames");
  ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
  EXPECT_EQ(named<QAction>("mnuTitle")->text(), games->model()->index(4, 0).data().toString());
  EXPECT_EQ(selectedRows(games), QList<int>{4});
  menu->close();
}

TEST_F(ListPlaceWindowTest, ACoverFromAFileKeepsTheEditedGameSelectedWithItsFiles) {
  start();
  synchroniseNes();
  QTableView* games = list("lvGames");
  QTableView* files = list("lvFiles");
  const int edited = rowOf(games, QStringLiteral("Game 10"));
  ASSERT_GE(edited, 0);
  clickRow(games, edited);
  clickRow(games, edited, true);
  TEditForm* editor = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<TEditForm*>(w); e && e->isVisible()) editor = e;
    return editor != nullptr;
  }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor, scaledTimeout(20000)));

  // Cover → File → a picture.
  answerPictureDialog(QStringLiteral("d.JPEG"));
  QTest::mouseClick(FindNamedAs<QAbstractButton>(editor, QStringLiteral("btnArt")), Qt::LeftButton);
  EXPECT_EQ(m_dialogName, QLatin1String(TEditForm::kPictureDialogName));
  EXPECT_TRUE(m_anyCase);
  EXPECT_EQ(m_listed, expectedPictures());
  EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(root() + QStringLiteral("IMAGES/BASE/NES/Game 10/POS.jpg")); }));
  EXPECT_FALSE(FindNamedAs<QLabel>(editor, QStringLiteral("lblEditInfo"))->text().isEmpty());
  // … then Cancel.
  QTest::mouseClick(FindNamedAs<QAbstractButton>(editor, QStringLiteral("btnCancel")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TEditForm*>(w) && w->isVisible()) return false;
    return true;
  }));

  EXPECT_EQ(selectedRows(games), QList<int>{edited});
  EXPECT_EQ(games->selectionModel()->currentIndex().row(), edited);
  ASSERT_EQ(files->model()->rowCount(), 1);
  EXPECT_EQ(files->model()->index(0, 0).data().toString(), QStringLiteral("Game 10.nes"));

  // A right-click on another game opens its menu under its name.
  const int other = rowOf(games, QStringLiteral("Game 20"));
  games->scrollTo(games->model()->index(other, 0));
  const QPoint at = games->visualRect(games->model()->index(other, 0)).center();
  QTest::mouseClick(games->viewport(), Qt::RightButton, {}, at);
  QContextMenuEvent e(QContextMenuEvent::Mouse, at, games->viewport()->mapToGlobal(at));
  QApplication::sendEvent(games->viewport(), &e);
  auto* menu = named<QMenu>("pmArchives");
  ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
  EXPECT_EQ(named<QAction>("mnuArchiveTitle")->text(), QStringLiteral("Game 20"));
  menu->close();
}

TEST_F(ListPlaceWindowTest, TheCollectionCoverDialogListsThePicturesInAnyCase) {
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("INSERT INTO multigame(id,name,pos) VALUES(1,'Best',0)"));
  }
  start();
  click("rbMultigame");
  auto* tree = named<QTreeView>("vtCat");
  ASSERT_TRUE(waitUntil([&] { return tree->model() && tree->model()->rowCount() == 1; }));
  const QPoint at = tree->visualRect(tree->model()->index(0, 0)).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);

  // In the collection editor: the cover from a file, then Esc.
  bool asked = false;
  QTimer look;
  look.setInterval(30);
  QObject::connect(&look, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w->objectName() != QLatin1String("frmMultiGame") || !w->isVisible()) return;
    if (!asked) {
      asked = true;
      answerPictureDialog(QStringLiteral("c.jpeg"));
      auto* b = FindNamedAs<QAbstractButton>(w, QStringLiteral("btnAddPos"));
      QTimer::singleShot(0, w, [b] { QTest::mouseClick(b, Qt::LeftButton); });
    } else if (!m_listed.isEmpty()) {
      look.stop();
      QTimer::singleShot(0, w, [w] { QTest::keyClick(w, Qt::Key_Escape); });
    }
  });
  look.start();
  QContextMenuEvent ev(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree->viewport(), &ev);
  auto* menu = named<QMenu>("pmMultigame");
  ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
  auto* edit = named<QAction>("mnuEditMultiGame");
  ASSERT_TRUE(edit && edit->isVisible() && edit->isEnabled());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(edit).center());
  ASSERT_TRUE(waitUntil([&] { return asked && !m_listed.isEmpty() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(m_dialogName, QStringLiteral("dlgOpenCover"));
  EXPECT_TRUE(m_anyCase);
  EXPECT_EQ(m_listed, expectedPictures());
}
