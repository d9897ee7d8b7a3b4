// The game list's menu in the archive view, in the running program: the
// menu opened with a right click on the list, its captions for a packed and
// an unpacked game, its items chosen as a user does, the questions answered
// with a click, the rating window's stars and the extraction window's
// options clicked; results checked in the catalogue, on disk and on screen.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QThreadPool>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <QUrl>
#include <QPointer>
#include <gtest/gtest.h>

#include <memory>

#include <functional>

#include "app/app_session.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "support/test_app.h"
#include "support/small_disk.h"
#include "support/test_files.h"
#include "support/url_recorder.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/edit_form.h"
#include "ui/main_form.h"
#include "ui/widgets/image_label.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

// An interface text as the window shows it (the app folder has no language
// file, so the program's own English texts).
QString text(int number, const char* english) { return LangStr(number, QLatin1String(english)); }

struct Game {
  const char* name;
  bool archived;
  bool one;
};
// NES games in name order: packed ones with their archives, one unpacked single file.
const Game kMenuGames[] = {{"Contra", true, false}, {"Kirby", true, false}, {"Metroid", false, true},
                       {"Zelda", true, false}};

class GameMenuWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qunsetenv("KV_NO_MODAL");  // the questions are answered here with a click
    m_app = std::make_unique<TempAppDir>();
    m_app->createDatabases();
    {
      Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
      int id = 1;
      for (const Game& g : kMenuGames) {
        const QString name = QLatin1String(g.name);
        db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z],one,pos) VALUES(?,?,1,100,?,?,1)"),
                {id, name, g.archived ? 1 : 0, g.one ? 1 : 0});
        db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(?,?,?,1,'4|128|128',100,?)"),
                {id, id, name + QStringLiteral(".nes"), g.archived ? 1 : 0});
        if (g.archived)
          make7z(roms() + name + QStringLiteral(".7z"), {{name + QStringLiteral(".nes"), name.toUtf8()}});
        else
          writeFile(roms() + name + QStringLiteral(".nes"), name.toUtf8());
        ++id;
      }
    }
    IniFile profiles(m_app->path() + QStringLiteral("CFG/profiles.ini"));
    profiles.WriteString(QStringLiteral("profiles"), QStringLiteral("name"), QStringLiteral("Default"));
    profiles.UpdateFile();
    settings([](IniFile& ini) { ini.WriteBool(kSettings, QStringLiteral("chkNoOnline"), true); });
    // KV_TEST_ANSWER_MS slows the answers down, to look at the window by hand.
    const int answerMs = qEnvironmentVariableIntValue("KV_TEST_ANSWER_MS");
    m_watch.setInterval(answerMs > 0 ? answerMs : 30);
    QObject::connect(&m_watch, &QTimer::timeout, [this] { answerDialogs(); });
    m_watch.start();
  }
  void TearDown() override {
    // A batch still finishing reports to the window: the test ends after it.
    if (m_session) EXPECT_TRUE(waitUntil([&] { return batchEnded(); }, 30000));
    m_watch.stop();
    qputenv("KV_NO_MODAL", "1");
    m_session.reset();
    m_app.reset();
  }
  QString roms() const { return m_app->path() + QStringLiteral("ROMs/NES/"); }
  void settings(const std::function<void(IniFile&)>& write) {
    IniFile ini(m_app->path() + QStringLiteral("CFG/Default.ini"));
    write(ini);
    ini.UpdateFile();
  }
  TMainForm& start(int games = static_cast<int>(std::size(kMenuGames))) {
    AbortFlag = false;
    m_session = std::make_unique<AppSession>();
    m_session->start();
    // The menu's caption follows the list's focus, which the window has once
    // it is active, as it is under the user's hand.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form(), scaledTimeout(20000)));
    EXPECT_TRUE(waitUntil([&] { return !form().tmrETA()->isActive() && ListReady; }));
    EXPECT_TRUE(waitUntil([&] { return rows() == games; }));
    return form();
  }
  TMainForm& form() { return m_session->form(); }
  template <typename T>
  T* named(const char* name) {
    return FindNamedAs<T>(&form(), QLatin1String(name));
  }
  QTableView* list() { return named<QTableView>("lvGames"); }
  int rows() { return list()->model()->rowCount(); }
  QStringList names() {
    QStringList out;
    for (int r = 0; r < rows(); ++r) out << list()->model()->index(r, 0).data().toString();
    return out;
  }
  int rowOf(const QString& name) { return static_cast<int>(names().indexOf(name)); }
  // Clicks the game's row, with Ctrl to add it to the selection.
  void clickGame(const QString& name, bool add = false) {
    const int r = rowOf(name);
    ASSERT_GE(r, 0) << name.toStdString();
    const QPoint at = list()->visualRect(list()->model()->index(r, 0)).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, add ? Qt::ControlModifier : Qt::KeyboardModifiers(), at);
  }
  // A right click on the list: the context menu event at the point.
  QMenu* openMenu() {
    auto* lv = list();
    QPoint at(5, 5);
    const QModelIndexList sel = lv->selectionModel()->selectedRows();
    if (!sel.isEmpty()) at = lv->visualRect(sel.first()).center();
    lv->setFocus();
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, lv->viewport()->mapToGlobal(at));
    QApplication::sendEvent(lv->viewport(), &e);
    auto* pm = named<QMenu>("pmArchives");
    waitUntil([&] { return pm->isVisible(); }, 20000);
    return pm;
  }
  // Chooses an item of the open menu (a click on it; an item of a submenu
  // is chosen through its submenu, opened by a click on the submenu's item).
  void choose(const char* item) {
    auto* pm = named<QMenu>("pmArchives");
    ASSERT_TRUE(pm->isVisible());
    auto* a = named<QAction>(item);
    ASSERT_NE(a, nullptr) << item;
    if (pm->actions().contains(a)) {
      QTest::mouseClick(pm, Qt::LeftButton, {}, pm->actionGeometry(a).center());
      return;
    }
    auto* sub = named<QMenu>("mnuArchDel");
    ASSERT_TRUE(sub->actions().contains(a)) << item;
    QTest::mouseClick(pm, Qt::LeftButton, {}, pm->actionGeometry(sub->menuAction()).center());
    ASSERT_TRUE(waitUntil([&] { return sub->isVisible(); }, 20000));
    QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(a).center());
  }
  // Message boxes get the answer set in m_answer; the folder dialog gets
  // m_folder typed; the extraction window gets m_extractStep; the rating
  // window gets m_rateStep.
  void answerDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        m_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
        // A box with only OK (a message, not a question) is closed with it.
        if (QAbstractButton* b = box->button(m_answer))
          QTest::mouseClick(b, Qt::LeftButton);
        else if (QAbstractButton* ok = box->button(QMessageBox::Ok))
          QTest::mouseClick(ok, Qt::LeftButton);
      } else if (auto* dlg = qobject_cast<QFileDialog*>(w)) {
        auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!buttons) continue;
        if (m_folder.isEmpty()) {
          QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
          continue;
        }
        if (edit && edit->text() != m_folder) {
          // The path arrives as one input, as pasted.
          edit->clear();
          QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, m_folder, Qt::NoModifier);
        }
        if (open && open->isEnabled()) QTest::mouseClick(open, Qt::LeftButton);
      } else if (w->objectName() == QLatin1String("frmError") && qobject_cast<QDialog*>(w)) {
        // The error window: its text noted, closed as the user closes it.
        QString seen = QStringLiteral("frmError|");
        for (auto* e : w->findChildren<QPlainTextEdit*>()) seen += e->toPlainText();
        m_boxes << seen;
        qobject_cast<QDialog*>(w)->accept();
      } else if (w->objectName() == QLatin1String("frmExtract") && m_extractStep) {
        auto step = std::move(m_extractStep);
        m_extractStep = nullptr;
        step(w);
      } else if (w->objectName() == QLatin1String("frmRate") && m_rateStep) {
        auto step = std::move(m_rateStep);
        m_rateStep = nullptr;
        step(w);
      }
    }
  }
  QString status() { return form().statusText(); }
  QVariant field(const char* column, const char* game) {
    return MainDB->scalar(QStringLiteral("SELECT ") + QLatin1String(column) + QStringLiteral(" FROM games_7z WHERE name = ?"),
                          {QLatin1String(game)});
  }
  // No batch runs: its progress panel is closed.
  bool batchEnded() { return !named<QWidget>("pnlProgress")->isVisible(); }
  // Metroid's menu → "Move to compressed", until the progress panel's button
  // turns to CLOSE at the run's end: that button, or null when it never does.
  QPushButton* moveMetroidToCompressed() {
    clickGame(QStringLiteral("Metroid"));
    openMenu();
    EXPECT_EQ(named<QAction>("mnuArchMove")->text(), text(123, "Move to compressed"));
    choose("mnuArchMove");
    auto* stop = named<QPushButton>("btnStop");
    if (waitUntil([&] { return stop->text() == QLocale().toUpper(text(25, "CLOSE")); }, 20000)) return stop;
    ADD_FAILURE() << status().toStdString() << m_boxes.join('\n').toStdString();
    return nullptr;
  }
  // Kirby's menu → "Move to uncompressed", Yes, for a move that cannot be
  // made: the run ends with the progress panel open on its log, the report
  // counts an error and the log names the game and why. The panel's button,
  // which closes it now.
  QPushButton* failedMoveOfKirby(const QString& why) {
    clickGame(QStringLiteral("Kirby"));
    openMenu();
    choose("mnuArchMove");
    auto* stop = named<QPushButton>("btnStop");
    if (!waitUntil([&] { return stop->text() == QLocale().toUpper(text(25, "CLOSE")); }, 30000)) {
      ADD_FAILURE() << status().toStdString();
      return nullptr;
    }
    EXPECT_TRUE(status().startsWith(text(358, "Moved records") + ": 0, " + text(163, "ERROR") + ": 1 ["))
        << status().toStdString();
    const QString log = named<QPlainTextEdit>("mmoLog")->toPlainText();
    EXPECT_TRUE(log.contains("MoveRom: [NES] Kirby: " + why)) << log.toStdString();
    // The panel's lines go when it closes: the error log keeps one line for
    // the game.
    const QStringList lines = errorLinesOf(QStringLiteral("Kirby"));
    EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.value(0).contains("] The game [NES] Kirby was not moved: " + why)) << lines.join('\n').toStdString();
    return stop;
  }
  // The lines of the error log that name the game.
  QStringList errorLinesOf(const QString& game) {
    QStringList out;
    for (const QString& line : QString::fromUtf8(readFile(AppDir() + "LOG/error.log")).split('\n', Qt::SkipEmptyParts))
      if (line.contains(game)) out << line;
    return out;
  }

  std::unique_ptr<TempAppDir> m_app;
  QTemporaryDir m_user;  // the user's own folders, outside the app folder
  std::unique_ptr<AppSession> m_session;
  QTimer m_watch;
  QStringList m_boxes;
  QMessageBox::StandardButton m_answer = QMessageBox::Yes;
  QString m_folder;
  std::function<void(QWidget*)> m_extractStep, m_rateStep;
};

}  // namespace

TEST_F(GameMenuWindowTest, TheMenuCaptionsFollowThePackedOrUnpackedGame) {
  start();
  QMenu* pm = nullptr;
  struct Case {
    const char* game;
    QString extractText;
    const char* moveText;
  };
  const Case cases[] = {{"Contra", text(120, "Extract in"), "Move to non-compressed"},
                        {"Metroid", text(121, "Copy in"), "Move to compressed"}};
  for (const Case& c : cases) {
    clickGame(QLatin1String(c.game));
    pm = openMenu();
    ASSERT_TRUE(pm->isVisible()) << c.game;
    EXPECT_EQ(named<QAction>("mnuArchiveTitle")->text(), QLatin1String(c.game));
    EXPECT_FALSE(named<QAction>("mnuArchiveTitle")->icon().isNull());
    EXPECT_EQ(named<QAction>("mnuArchExtract")->text(), c.extractText + QStringLiteral(" ..."));
    EXPECT_EQ(named<QAction>("mnuArchMove")->text(), QLatin1String(c.moveText));
    EXPECT_TRUE(named<QAction>("mnuArchMove")->isVisible());
    for (const char* item : {"mnuRate", "mnuArchOpenInSys", "mnuArchExtract", "mnuArchMove", "mnuArchEdit",
                             "mnuArchCopyBuf", "mnuArcDelDB", "mnuArcMusicDel"})
      EXPECT_TRUE(named<QAction>(item)->isEnabled()) << item;
    pm->close();
  }
}

TEST_F(GameMenuWindowTest, CopyNameOpenInTheSystemAndEdit) {
  start();
  UrlRecorder urls;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
  struct Case {
    const char* game;
    const char* opened;
  };
  // A packed game opens its archive, an unpacked one its file or folder.
  const Case cases[] = {{"Zelda", "Zelda.7z"}, {"Metroid", "Metroid"}};
  for (const Case& c : cases) {
    clickGame(QLatin1String(c.game));
    openMenu();
    choose("mnuArchCopyBuf");
    EXPECT_EQ(QApplication::clipboard()->text(), QLatin1String(c.game));
    openMenu();
    choose("mnuArchOpenInSys");
    ASSERT_FALSE(urls.urls.isEmpty()) << c.game;
    EXPECT_EQ(urls.urls.last().toLocalFile(), roms() + QLatin1String(c.opened));
  }
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

  clickGame(QStringLiteral("Kirby"));
  openMenu();
  choose("mnuArchEdit");
  TEditForm* editor = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<TEditForm*>(w); e && e->isVisible()) editor = e;
    return editor != nullptr;
  }));
  editor->close();
}

TEST_F(GameMenuWindowTest, RatingThreeGamesWithAStarClickAndClosingWithoutOne) {
  start();
  clickGame(QStringLiteral("Contra"));
  clickGame(QStringLiteral("Kirby"), true);
  clickGame(QStringLiteral("Zelda"), true);
  ASSERT_EQ(list()->selectionModel()->selectedRows().size(), 3);

  // Hovering star 5 (2.5) colours stars 0 to 5; a click rates.
  bool hovered = false;
  m_rateStep = [&](QWidget* w) {
    auto star = [w](int i) { return w->findChild<ImageLabel*>(QStringLiteral("imgStar") + QString::number(i)); };
    QTest::mouseMove(star(5));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), star(5)->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(star(5), &enter);
    hovered = true;
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(star(i)->greyed(), i > 5) << i;
    EXPECT_EQ(star(5)->toolTip(), QStringLiteral("2.5"));
    QTest::mouseClick(star(5), Qt::LeftButton);
  };
  openMenu();
  choose("mnuRate");
  ASSERT_TRUE(waitUntil([&] { return field("irate", "Zelda").toDouble() == 2.5; }));
  EXPECT_TRUE(hovered);
  for (const char* g : {"Contra", "Kirby", "Zelda"}) EXPECT_DOUBLE_EQ(field("irate", g).toDouble(), 2.5) << g;
  EXPECT_TRUE(field("irate", "Metroid").isNull());
  EXPECT_EQ(status(), text(294, "Rating set: %S1% for \"%S2%\"").replace("%S1%", "2.5").replace("%S2%", "Zelda"));
  EXPECT_TRUE(AbortFlag);  // the window's close sets the stop flag
  AbortFlag = false;

  // Closed without a click: nothing changes, the stop flag is set.
  clickGame(QStringLiteral("Metroid"));
  m_rateStep = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); };
  openMenu();
  choose("mnuRate");
  ASSERT_TRUE(waitUntil([&] { return !m_rateStep; }));
  EXPECT_TRUE(field("irate", "Metroid").isNull());
  EXPECT_TRUE(AbortFlag);
}

TEST_F(GameMenuWindowTest, DeletingRecordsOfSeveralGamesAsksWithTheCountAndKeepsThePosition) {
  start();
  clickGame(QStringLiteral("Contra"));
  clickGame(QStringLiteral("Kirby"), true);
  openMenu();
  choose("mnuArcDelDB");
  ASSERT_TRUE(waitUntil([&] { return rows() == 2; }, 20000)) << m_boxes.join('\n').toStdString();
  ASSERT_EQ(m_boxes.size(), 1);
  const QString what = text(92, "record in database");
  EXPECT_EQ(m_boxes[0], text(88, "Delete") + " " + what + " ?|" + text(88, "Delete") + " " + what + " ?\r\n2 " +
                            text(95, "records"));
  EXPECT_EQ(names(), (QStringList{"Metroid", "Zelda"}));
  EXPECT_EQ(MainDB->scalar("SELECT COUNT(*) FROM games WHERE name IN ('Contra.nes','Kirby.nes')").toInt(), 0);
  EXPECT_TRUE(QFileInfo::exists(roms() + "Contra.7z"));  // records only
  ASSERT_TRUE(waitUntil([&] { return batchEnded() && status().startsWith(text(357, "Deleted records") + ": 2 ["); }))
      << status().toStdString();
  // The row at the old position is selected.
  ASSERT_TRUE(waitUntil([&] { return list()->selectionModel()->selectedRows().size() == 1; }));
  EXPECT_EQ(list()->selectionModel()->selectedRows().first().row(), 0);

  // One game with its archive: the question names the game.
  m_boxes.clear();
  clickGame(QStringLiteral("Zelda"));
  openMenu();
  choose("mnuArcDelDBArc");
  ASSERT_TRUE(waitUntil([&] { return rows() == 1; }, 20000));
  ASSERT_EQ(m_boxes.size(), 1);
  EXPECT_TRUE(m_boxes[0].endsWith("?\r\nZelda")) << m_boxes[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(roms() + "Zelda.7z"));
  ASSERT_TRUE(waitUntil([&] { return batchEnded() && status().startsWith(text(357, "Deleted records") + ": 1 ["); }));

  // Answered No: nothing happens.
  m_boxes.clear();
  m_answer = QMessageBox::No;
  clickGame(QStringLiteral("Metroid"));
  openMenu();
  choose("mnuArcDelAll");
  ASSERT_TRUE(waitUntil([&] { return m_boxes.size() == 1; }));
  // The answer ends the command; a batch it had started anyway would have
  // run on the pool and refilled the list by the time the pool is idle.
  ASSERT_TRUE(waitPoolIdle(20000));
  EXPECT_TRUE(batchEnded());
  EXPECT_EQ(rows(), 1);
  EXPECT_TRUE(QFileInfo::exists(roms() + "Metroid.nes"));

  // The last game deleted: the list is empty and says so.
  m_answer = QMessageBox::Yes;
  openMenu();
  choose("mnuArcDelAll");
  ASSERT_TRUE(waitUntil([&] { return rows() == 0 && status() == text(349, "All records sucessfully deleted"); }, 20000))
      << status().toStdString();
  EXPECT_FALSE(QFileInfo::exists(roms() + "Metroid.nes"));
  // Nothing left to select: the menu does not open.
  EXPECT_FALSE(openMenu()->isVisible());
}

TEST_F(GameMenuWindowTest, ExtractingToAFolderWithTheOptionsWindow) {
  start();
  // A folder of the user's: "delete first" empties no folder of the program's.
  const QString dest = m_user.path() + "/out";
  writeFile(dest + "/old.txt", "old");
  m_folder = dest;
  bool n8Shown = false, warningShown = false;
  m_extractStep = [&](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), text(98, "Extracting") + " \"Contra\"");
    n8Shown = w->findChild<QCheckBox*>("chkExtractNoSup")->isVisible();
    warningShown = w->findChild<QLabel*>("lblDelete")->isVisible();
    for (const char* box : {"chkExtractAlphabet", "chkDelete"}) {
      auto* b = w->findChild<QCheckBox*>(box);
      QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
    QTest::mouseClick(w->findChild<QPushButton*>("btnExtract"), Qt::LeftButton);
  };
  clickGame(QStringLiteral("Contra"));
  clickGame(QStringLiteral("Metroid"), true);
  openMenu();
  choose("mnuArchExtract");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(dest + "/M/Metroid.nes"); }, 20000))
      << m_boxes.join('\n').toStdString();
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(dest + "/C/Contra.nes"); }, 20000));
  EXPECT_TRUE(n8Shown);
  EXPECT_TRUE(warningShown);
  // Deleted, as ticked: the old files go once the new ones stand in place.
  EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(dest + "/old.txt"); }, 20000));
  EXPECT_EQ(readFile(dest + "/C/Contra.nes"), "Contra");
  // The alphabet option is a setting of the profile.
  EXPECT_TRUE(SettingsIni->ReadBool(kSettings, "chkExtractAlphabet", false));

  // Cancel in the options window: nothing is extracted.
  ASSERT_TRUE(waitUntil([&] { return batchEnded(); }));
  const QString other = m_app->path() + "out2";
  QDir().mkpath(other);
  m_folder = other;
  m_extractStep = [](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("btnExtractCancel"), Qt::LeftButton); };
  clickGame(QStringLiteral("Zelda"));
  openMenu();
  choose("mnuArchExtract");
  ASSERT_TRUE(waitUntil([&] { return !m_extractStep; }));
  ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); }));
  ASSERT_TRUE(waitPoolIdle(20000));
  EXPECT_TRUE(batchEnded());
  EXPECT_TRUE(QDir(other).isEmpty());
}

// "Delete these files before extracting?" ticked for a batch with a damaged
// archive: the folder keeps every old file and gets nothing; for a batch
// that extracts whole, the folder then holds exactly the new games.
TEST_F(GameMenuWindowTest, DeleteFirstEmptiesTheFolderOnlyForABatchThatExtractsWhole) {
  const QByteArray kirby = readFile(roms() + "Kirby.7z");
  writeFile(roms() + "Kirby.7z", kirby.left(kirby.size() / 2));
  start();
  const QString dest = m_user.path() + "/kept";
  writeFile(dest + "/old.txt", "old");
  writeFile(dest + "/sub/old.bin", "old bin");
  m_folder = dest;
  bool deleteOffered = false;
  const auto tickDelete = [&](QWidget* w) {
    auto* box = w->findChild<QCheckBox*>("chkDelete");
    deleteOffered = box->isVisible();
    if (!box->isChecked()) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    QTest::mouseClick(w->findChild<QPushButton*>("btnExtract"), Qt::LeftButton);
  };
  const auto contentOf = [&] {
    QStringList out;
    QDirIterator it(dest, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      out << path.mid(dest.size() + 1) + '=' + (QFileInfo(path).isDir() ? QString("dir") : QString(readFile(path)));
    }
    out.sort();
    return out;
  };
  const QStringList before = contentOf();
  auto* info = named<QLabel>("lblInfo");

  m_extractStep = tickDelete;
  clickGame(QStringLiteral("Contra"));
  clickGame(QStringLiteral("Kirby"), true);
  openMenu();
  choose("mnuArchExtract");
  // The run ends with the progress panel left open on its log, whose button
  // now closes it.
  auto* stop = named<QPushButton>("btnStop");
  ASSERT_TRUE(waitUntil([&] { return stop->text() == QLocale().toUpper(text(25, "CLOSE")); }, 30000))
      << info->text().toStdString() << m_boxes.join('\n').toStdString();
  EXPECT_EQ(contentOf(), before);
  EXPECT_TRUE(deleteOffered);
  EXPECT_TRUE(info->text().startsWith("Nothing was extracted")) << info->text().toStdString();
  // The status line ends with the outcome too, not with the bare time.
  EXPECT_TRUE(status().startsWith("Nothing was extracted: the folder \"" + QDir::cleanPath(dest) + "\" is left as it was ["))
      << status().toStdString();
  EXPECT_TRUE(named<QPlainTextEdit>("mmoLog")->toPlainText().contains("Kirby.7z"));
  QTest::mouseClick(stop, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return batchEnded(); }, 30000));

  deleteOffered = false;
  m_extractStep = tickDelete;
  clickGame(QStringLiteral("Contra"));
  clickGame(QStringLiteral("Zelda"), true);
  openMenu();
  choose("mnuArchExtract");
  const QStringList expected{"Contra.nes=Contra", "Zelda.nes=Zelda"};
  ASSERT_TRUE(waitUntil([&] { return contentOf() == expected; }, 30000))
      << contentOf().join(' ').toStdString() << info->text().toStdString();
  EXPECT_TRUE(deleteOffered);
  EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
  EXPECT_TRUE(waitUntil([&] { return batchEnded() && status().startsWith(text(975, "Extracted") + ": 2 ["); }))
      << status().toStdString();
}

TEST_F(GameMenuWindowTest, MovingAPackedGameToUnpackedAndBack) {
  start();
  clickGame(QStringLiteral("Kirby"));
  openMenu();
  choose("mnuArchMove");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(roms() + "Kirby.nes") && !QFileInfo::exists(roms() + "Kirby.7z"); },
                        20000))
      << m_boxes.join('\n').toStdString();
  EXPECT_EQ(m_boxes.value(0), text(100, "Movement") + "|" + text(101, "Move") + " ?");
  ASSERT_TRUE(waitUntil([&] { return field("[7z]", "Kirby").toInt() == 0; }));
  EXPECT_EQ(field("one", "Kirby").toInt(), 1);
  ASSERT_TRUE(waitUntil([&] { return batchEnded() && status().startsWith(text(358, "Moved records") + ": 1 ["); }));

  // The list shows it unpacked now: the menu offers to pack it.
  ASSERT_TRUE(waitUntil([&] { return rowOf("Kirby") >= 0; }));
  clickGame(QStringLiteral("Kirby"));
  openMenu();
  EXPECT_EQ(named<QAction>("mnuArchMove")->text(), text(123, "Move to compressed"));
  choose("mnuArchMove");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(roms() + "Kirby.7z") && !QFileInfo::exists(roms() + "Kirby.nes"); },
                        20000));
  ASSERT_TRUE(waitUntil([&] { return field("[7z]", "Kirby").toInt() == 1; }));
  EXPECT_EQ(field("one", "Kirby").toInt(), 0);
  ASSERT_TRUE(waitUntil([&] { return batchEnded() && status().startsWith(text(358, "Moved records") + ": 1 ["); }))
      << status().toStdString();
  // Each batch gave its pool thread back once: the pool counts none busy.
  EXPECT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }))
      << QThreadPool::globalInstance()->activeThreadCount();
}

// The catalogue says Metroid is a loose file, but only its archive is on
// disk (packed outside the program, or by a batch that was killed): moving
// it to compressed with Yes to both questions keeps the archive, leaves the
// row as it was and reports the game as an error, not as moved. A
// half-written archive an earlier run left is gone after the start and
// never listed.
TEST_F(GameMenuWindowTest, MovingAGameWhoseFileIsGoneKeepsTheArchiveAndReportsAnError) {
  ASSERT_TRUE(QFile::remove(roms() + "Metroid.nes"));
  make7z(roms() + "Metroid.7z", {{"Metroid.nes", "the only copy"}});
  const QByteArray archive = readFile(roms() + "Metroid.7z");
  writeFile(roms() + "Zelda.7z.kvnew-0123456789ab", "half an archive");
  start();
  EXPECT_FALSE(QFileInfo::exists(roms() + "Zelda.7z.kvnew-0123456789ab"));
  // The run ends with the progress panel left open on its log, whose
  // button now closes it.
  QPushButton* stop = moveMetroidToCompressed();
  ASSERT_NE(stop, nullptr);
  EXPECT_TRUE(status().startsWith(text(358, "Moved records") + ": 0, " + text(163, "ERROR") + ": 1 ["))
      << status().toStdString();
  const QString log = named<QPlainTextEdit>("mmoLog")->toPlainText();
  EXPECT_TRUE(log.contains("MoveRom: [NES] Metroid: ") && log.contains("Metroid.nes")) << log.toStdString();
  // Nothing to pack: no question about overwriting the archive.
  EXPECT_EQ(m_boxes, QStringList{text(100, "Movement") + "|" + text(101, "Move") + " ?"});
  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return batchEnded(); }));
  EXPECT_EQ(readFile(roms() + "Metroid.7z"), archive);
  EXPECT_EQ(field("[7z]", "Metroid").toInt(), 0);
  EXPECT_EQ(QDir(roms()).entryList(QDir::Files, QDir::Name), (QStringList{"Contra.7z", "Kirby.7z", "Metroid.7z", "Zelda.7z"}));
  EXPECT_EQ(rows(), static_cast<int>(std::size(kMenuGames)));
}

// A folder of the user's named Metroid.7z stands where the archive would
// go: "Move to compressed" with Yes refuses the game with a message naming
// the folder, reports it as an error, and leaves the row, the loose file and
// the folder as they were (no copy left beside them).
TEST_F(GameMenuWindowTest, MovingToCompressedOverAUsersFolderIsRefusedAndChangesNothing) {
  writeFile(roms() + "Metroid.7z/keep.txt", "the user's own file");
  QStringList before = QDir(roms()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  start();
  QPushButton* stop = moveMetroidToCompressed();
  ASSERT_NE(stop, nullptr);
  const QString refusal =
      text(900, "Game \"%S1%\" was not moved: \"%S2%\" is taken by a folder or another entry that cannot be replaced")
          .replace("%S1%", "Metroid")
          .replace("%S2%", roms() + "Metroid.7z");
  EXPECT_EQ(m_boxes, (QStringList{text(100, "Movement") + "|" + text(101, "Move") + " ?",
                                  text(901, "Not moved") + "|" + refusal}));
  EXPECT_TRUE(status().startsWith(text(358, "Moved records") + ": 0, " + text(163, "ERROR") + ": 1 ["))
      << status().toStdString();
  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return batchEnded(); }));
  EXPECT_EQ(field("[7z]", "Metroid").toInt(), 0);
  EXPECT_EQ(field("one", "Metroid").toInt(), 1);
  EXPECT_EQ(MainDB->scalar("SELECT [7z] FROM games WHERE name = 'Metroid.nes'").toInt(), 0);
  EXPECT_EQ(QDir(roms()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), before);
  EXPECT_EQ(readFile(roms() + "Metroid.nes"), QByteArray("Metroid"));
  EXPECT_EQ(QDir(roms() + "Metroid.7z").entryList(QDir::Files), QStringList{"keep.txt"});
  EXPECT_EQ(readFile(roms() + "Metroid.7z/keep.txt"), QByteArray("the user's own file"));
  EXPECT_EQ(rows(), static_cast<int>(std::size(kMenuGames)));
}

// ---- Moves that cannot unpack the game whole ------------------------------------

namespace {
const char* kMoveSmallDiskEnv = "KV_MOVE_SMALL_DISK";

// Kirby's archive holds a 400 KB game, stored, so the archive is as large
// as the game.
QByteArray bigKirby(const QString& roms) {
  make7z(roms + "Kirby.7z", {{"Kirby.nes", randomBytes(400 * 1024)}}, {QStringLiteral("-mx=0")});
  return readFile(roms + "Kirby.7z");
}
}  // namespace

// The child's part, with the ROM folder on a disk that has less space left
// than the game needs: Kirby's menu → "Move to uncompressed", Yes. The game
// is not moved: the report counts an error, the log names the game and
// says the disk is full, and the archive, its row and the folder stay as
// they were.
TEST_F(GameMenuWindowTest, SmallDiskChildMovesKirby) {
  const QString dir = qEnvironmentVariable(kMoveSmallDiskEnv);
  if (dir.isEmpty()) GTEST_SKIP() << "started by the full-disk test only";
  setAppDir(dir);
  const QString nes = dir + "ROMs/NES/";
  const QByteArray archive = readFile(nes + "Kirby.7z");
  const QStringList before = QDir(nes).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  start();
  QPushButton* stop = failedMoveOfKirby(UnpackFailedText(nes + "Kirby.7z", NoSpaceText()));
  ASSERT_NE(stop, nullptr);
  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return batchEnded(); }));
  EXPECT_EQ(readFile(nes + "Kirby.7z"), archive);
  EXPECT_EQ(field("[7z]", "Kirby").toInt(), 1);
  EXPECT_EQ(QDir(nes).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), before);
  EXPECT_TRUE(QDir(dir + "DB").entryList({"archive-move-*"}, QDir::Files).isEmpty());
}

TEST_F(GameMenuWindowTest, MovingAGameToUnpackedOnAFullDiskKeepsItsArchiveAndSaysWhy) {
  const QByteArray archive = bigKirby(roms());
  const SmallDiskRun run = RunOnSmallDisk(QStringLiteral("GameMenuWindowTest.SmallDiskChildMovesKirby"),
                                          kMoveSmallDiskEnv, m_app->path(), roms(), 640);
  if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
  EXPECT_TRUE(run.passed()) << run.output.toStdString();
  EXPECT_EQ(readFile(roms() + "Kirby.7z"), archive);
}

// Kirby's archive has one byte of the game changed: "Move to uncompressed"
// keeps the archive and its row, leaves no unpacked copy, and the log says
// that the archive is damaged.
TEST_F(GameMenuWindowTest, MovingADamagedArchiveToUnpackedKeepsItAndSaysItIsDamaged) {
  QByteArray archive = bigKirby(roms());
  archive[32 + 5000] = static_cast<char>(archive[32 + 5000] ^ 0x20);
  writeFile(roms() + "Kirby.7z", archive);
  start();
  QPushButton* stop = failedMoveOfKirby(DamagedArchiveText(roms() + "Kirby.7z"));
  ASSERT_NE(stop, nullptr);
  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return batchEnded(); }));
  EXPECT_EQ(readFile(roms() + "Kirby.7z"), archive);
  EXPECT_EQ(field("[7z]", "Kirby").toInt(), 1);
  EXPECT_EQ(QDir(roms()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
            (QStringList{"Contra.7z", "Kirby.7z", "Metroid.nes", "Zelda.7z"}));
}

// Kirby's archive has one byte of the game changed: the start is refused
// with the error window, and the error log keeps one line that names the
// game and says that its archive is damaged.
TEST_F(GameMenuWindowTest, AStartRefusedForADamagedArchiveLeavesOneLineInTheErrorLog) {
  QByteArray archive = bigKirby(roms());
  archive[32 + 5000] = static_cast<char>(archive[32 + 5000] ^ 0x20);
  writeFile(roms() + "Kirby.7z", archive);
  start();
  clickGame(QStringLiteral("Kirby"));
  QTest::mouseClick(named<QAbstractButton>("btnPlay"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return m_boxes.size() == 2; }, 30000)) << m_boxes.join('\n').toStdString();
  const QString said = "The game [NES] Kirby.nes was not taken out of its archive: " + DamagedArchiveText(roms() + "Kirby.7z");
  EXPECT_TRUE(m_boxes.value(0).startsWith("frmError|" + said)) << m_boxes.value(0).toStdString();
  const QStringList lines = errorLinesOf(QStringLiteral("Kirby"));
  EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.value(0).contains("] " + said)) << lines.join('\n').toStdString();
  EXPECT_EQ(readFile(roms() + "Kirby.7z"), archive);
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT runs FROM games WHERE name = 'Kirby.nes'")).toInt(), 0);
}

// ---- A move batch killed in the running window -----------------------------

namespace {
const char* kMoveKillChildEnv = "KV_MOVE_KILL_WINDOW";
}

// The child's part: the window on the parent's app folder, every game
// selected with Ctrl+A, "Move" from the game menu, Yes; it runs until the
// parent kills it.
TEST_F(GameMenuWindowTest, KillChildMovesEveryGame) {
  const QString dir = qEnvironmentVariable(kMoveKillChildEnv);
  if (dir.isEmpty()) GTEST_SKIP() << "started by the kill test only";
  setAppDir(dir);
  const int games = qEnvironmentVariableIntValue("KV_MOVE_KILL_GAMES");
  start(games);
  clickGame(names().value(0));
  QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(list()->selectionModel()->selectedRows().size(), games);
  openMenu();
  choose("mnuArchMove");
  ASSERT_TRUE(waitUntil([&] { return !batchEnded(); }, 30000));
  waitUntil([&] { return batchEnded(); }, 600000);
}

// A move batch of the whole list, started by the user in the window and
// killed at a different moment each round; each next start repairs, and
// then every game is whole, in the form its row says, listed once, and no
// temporary name or journal is left.
TEST_F(GameMenuWindowTest, AMoveBatchKilledInTheWindowLosesNoGameAndTheNextStartAgrees) {
  QMap<QString, QByteArray> bytes;
  for (const Game& g : kMenuGames) bytes.insert(QLatin1String(g.name), QByteArray(g.name));
  {
    Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
    for (int i = 0; i < 6; ++i) {
      const QString name = QStringLiteral("Big %1").arg(i);
      const QByteArray data = randomBytes(3 << 20);
      bytes.insert(name, data);
      const int id = 100 + i;
      db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z],one,pos) VALUES(?,?,1,?,0,1,1)"),
              {id, name, data.size()});
      db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z],fav,rate,runs) "
                             "VALUES(?,?,?,1,'4|128|128',?,0,1,4,7)"),
              {id, id, name + QStringLiteral(".nes"), data.size()});
      writeFile(roms() + name + QStringLiteral(".nes"), data);
    }
  }
  const int games = static_cast<int>(bytes.size());
  const auto romNames = [&] { return QDir(roms()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
  int killedMidway = 0;
  for (int round = 0; round < 6; ++round) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kMoveKillChildEnv, m_app->path());
    env.insert(QStringLiteral("KV_MOVE_KILL_GAMES"), QString::number(games));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=GameMenuWindowTest.KillChildMovesEveryGame"});
    ASSERT_TRUE(child.waitForStarted());
    // Once the batch has begun changing the folder, a little later each round.
    const QStringList before = romNames();
    ASSERT_TRUE(waitUntil([&] { return romNames() != before || child.state() == QProcess::NotRunning; }, 60000));
    QTest::qWait(150 + round * 350);
    if (child.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
      ++killedMidway;
    }
    child.waitForFinished(30000);
    // A 7zz the child had started may still be writing.
    ASSERT_TRUE(waitUntil([&] {
      QProcess pg;
      pg.start(QStringLiteral("pgrep"), {QStringLiteral("-f"), QStringLiteral("--"), QStringLiteral("-o") + roms()});
      pg.waitForFinished();
      return pg.exitCode() != 0;
    }, 30000));

    // The next start.
    start(games);
    for (auto it = bytes.cbegin(); it != bytes.cend(); ++it) {
      const QString& name = it.key();
      const bool packed = field("[7z]", name.toUtf8().constData()).toInt() == 1;
      const QString loose = roms() + name + QStringLiteral(".nes"), archive = roms() + name + QStringLiteral(".7z");
      EXPECT_EQ(QFileInfo::exists(archive), packed) << "round " << round << ": " << name.toStdString();
      EXPECT_EQ(QFileInfo::exists(loose), !packed) << "round " << round << ": " << name.toStdString();
      QByteArray now;
      if (packed)
        EXPECT_TRUE(ReadArchiveMember(archive, name + QStringLiteral(".nes"), now).ok()) << name.toStdString();
      else
        now = readFile(loose);
      EXPECT_TRUE(now == it.value()) << "round " << round << ": " << name.toStdString() << " lost its bytes";
    }
    EXPECT_EQ(romNames().size(), games) << romNames().join(' ').toStdString();
    EXPECT_TRUE(QDir(m_app->path() + "DB").entryList({"archive-move-*"}, QDir::Files).isEmpty()) << "round " << round;
    EXPECT_EQ(MainDB->scalar("SELECT COUNT(*) FROM games WHERE fav = 1 AND rate = 4 AND runs = 7").toInt(), 6);
    EXPECT_EQ(rows(), games);
    m_session.reset();
  }
  EXPECT_GE(killedMidway, 3);
}

// The file menu's rating item rates the selected file of the game's file list.
TEST_F(GameMenuWindowTest, TheFileMenuRatesTheSelectedFile) {
  start();
  clickGame(QStringLiteral("Zelda"));
  auto* files = named<QTableView>("lvFiles");
  ASSERT_TRUE(waitUntil([&] { return files->model()->rowCount() == 1; }));
  clickRow(files, 0);
  m_rateStep = [](QWidget* w) {
    QTest::mouseClick(w->findChild<ImageLabel*>(QStringLiteral("imgStar8")), Qt::LeftButton);
  };
  const QPoint at = files->visualRect(files->model()->index(0, 0)).center();
  files->setFocus();
  QContextMenuEvent e(QContextMenuEvent::Mouse, at, files->viewport()->mapToGlobal(at));
  QApplication::sendEvent(files->viewport(), &e);
  auto* pm = named<QMenu>("pmGames");
  ASSERT_TRUE(waitUntil([&] { return pm->isVisible(); }, 20000));
  QTest::mouseClick(pm, Qt::LeftButton, {}, pm->actionGeometry(named<QAction>("mnuRate2")).center());
  ASSERT_TRUE(waitUntil([&] {
    return MainDB->scalar("SELECT rate FROM games WHERE name = 'Zelda.nes'").toDouble() == 4.0;
  }));
  EXPECT_EQ(MainDB->scalar("SELECT COUNT(*) FROM games WHERE rate = 4").toInt(), 1);
  EXPECT_TRUE(field("irate", "Zelda").isNull());  // the game's own rating stays
  EXPECT_EQ(status(), text(294, "Rating set: %S1% for \"%S2%\"").replace("%S1%", "4").replace("%S2%", "Zelda.nes"));
}


// A start that is refused says so on the status line and names the game the
// user chose: Contra starts without an emulator installed, then Metroid,
// whose file has gone from the disk; the status line no longer names
// Contra's file.
TEST_F(GameMenuWindowTest, ARefusedStartNamesItsOwnGameOnTheStatusLine) {
  ASSERT_TRUE(QFile::remove(roms() + "Metroid.nes"));
  start();
  clickGame(QStringLiteral("Contra"));
  QTest::mouseClick(named<QAbstractButton>("btnPlay"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return m_boxes.size() == 1; }, 30000)) << status().toStdString();
  EXPECT_TRUE(m_boxes.value(0).startsWith(text(180, "Emulator not found") + "|")) << m_boxes.value(0).toStdString();
  EXPECT_TRUE(status().startsWith(text(180, "Emulator not found") + ": ")) << status().toStdString();

  clickGame(QStringLiteral("Metroid"));
  QTest::mouseClick(named<QAbstractButton>("btnPlay"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return m_boxes.size() == 2; }, 30000)) << status().toStdString();
  EXPECT_TRUE(m_boxes.value(1).startsWith("frmError|" + text(162, "File not found"))) << m_boxes.value(1).toStdString();
  EXPECT_TRUE(status().startsWith(text(162, "File not found") + ": ") && status().endsWith("/NES/Metroid.nes"))
      << status().toStdString();
  EXPECT_FALSE(status().contains("Contra")) << status().toStdString();
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT runs FROM games WHERE name = 'Metroid.nes'")).toInt(), 0);
}

// Moving a game shows a four-line headline (what, platform, game, step)
// over the progress bars: every time the panel paints it, the whole text
// fits in the label, so no line is cut.
TEST_F(GameMenuWindowTest, TheMoveHeadlineShowsEveryLineWhole) {
  start();
  auto* info = named<QLabel>("lblInfo");
  struct Seen {
    int headlines = 0;  // paints of a headline of four lines or more
    QStringList cut;    // those whose text did not fit: text, needed and shown heights
  };
  // Shared with the checks that run a moment after a paint.
  const auto seenPtr = std::make_shared<Seen>();
  Seen& seen = *seenPtr;
  struct PaintWatch : QObject {
    QLabel* label;
    std::shared_ptr<Seen> seen;
    PaintWatch(QLabel* l, std::shared_ptr<Seen> s) : label(l), seen(std::move(s)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (o == label && e->type() == QEvent::Paint && label->text().count(QLatin1Char('\n')) >= 3) {
        ++seen->headlines;
        const QRect room = label->contentsRect();
        const QRect needed = label->fontMetrics().boundingRect(room, Qt::TextWordWrap | label->alignment(), label->text());
        // A paint that comes before the panel's layout has taken the new
        // text (a loaded machine) is redrawn at once: a headline is cut when
        // it is still short once the layout's pending turn has come (it was
        // posted with the text, before this check).
        if (needed.height() > room.height()) {
          const QString text = label->text();
          QPointer<QLabel> l(label);
          std::shared_ptr<Seen> s = seen;
          QMetaObject::invokeMethod(label, [l, s, text] {
            if (!l || l->text() != text) return;
            const QRect now = l->contentsRect();
            const QRect fit = l->fontMetrics().boundingRect(now, Qt::TextWordWrap | l->alignment(), text);
            if (fit.height() > now.height())
              s->cut << text.simplified() + QStringLiteral(": needs %1, shown %2").arg(fit.height()).arg(now.height());
          }, Qt::QueuedConnection);
        }
      }
      return false;
    }
  } watch(info, seenPtr);
  info->installEventFilter(&watch);
  for (const char* game : {"Metroid", "Kirby"}) {
    SCOPED_TRACE(game);
    clickGame(QLatin1String(game));
    openMenu();
    choose("mnuArchMove");
    ASSERT_TRUE(waitUntil([&] { return batchEnded() && status().startsWith(text(358, "Moved records") + ": 1 ["); }, 30000))
        << status().toStdString() << m_boxes.join('\n').toStdString();
  }
  info->removeEventFilter(&watch);
  waitUntil([] { return false; }, 200);  // the last checks have their turn
  ASSERT_GT(seen.headlines, 0) << "no move headline was painted";
  EXPECT_TRUE(seen.cut.isEmpty()) << seen.cut.join('\n').toStdString();
}
