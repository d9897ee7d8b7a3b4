// Jobs that write the catalogue, started by the user's clicks while DB/
// lies on a full small file system, in the running program with the
// Russian interface: the scraper's "Receive" over a ticked platform (its
// covers served on loopback), a collection's paste and delete, a star in
// the rating window, a new secret saved in the codes editor and the MAME
// list imported from the maintenance group. Each leaves
// its rows as they were, tells the user why in the user's words and writes
// the engine's words to the log in brackets; with room again the scraper
// saves its data.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "core/server_urls.h"
#include "support/https_fixture.h"
#include "support/small_disk.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "ui/control_kinds.h"
#include "ui/main_form.h"
#include "ui/program_session.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

const char* kJobsChildEnv = "KV_CATALOGUE_JOBS_FULL_DISK";

// The Russian texts the user reads (data/LANG/Russian.ini).
const QString kJobsNotSaved = QStringLiteral("Не удалось сохранить каталог: на устройстве не осталось свободного места");
const QString kJobsEngineWords = QStringLiteral(" (database or disk is full)");
constexpr int kJobsGames = 4;

QString jobsGameName(int i) { return QStringLiteral("Game %1").arg(i); }

QByteArray jobsPicture() {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

// Fills the file system of the file's folder with the file.
bool fillJobsDisk(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  const QByteArray chunk(4096, 'x');
  while (f.write(chunk) == chunk.size()) {
  }
  return f.size() > 0;
}

// The server and the CA the program trusts are the parent's: the child
// inherits them (KV_EXTRA_CA, the address in the settings) and reaches the
// parent's server on loopback.
class CatalogueJobsFullDiskWindowTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    m_child = qEnvironmentVariable(kJobsChildEnv);
    m_answer.setInterval(30);
    QObject::connect(&m_answer, &QTimer::timeout, [this] { answerDialogs(); });
    m_answer.start();
  }
  void TearDown() override {
    m_answer.stop();
    ProgramSession::TearDown();
  }
  bool awaitedDialog(const QDialog* d) const override {
    return qobject_cast<const QMessageBox*>(d) || d->objectName() == QLatin1String("frmError") ||
           d->objectName() == QLatin1String("frmRate") || d->objectName() == QLatin1String("dlgMameList");
  }
  // Questions get Yes; the error window is read and closed; the rating
  // window gets a click on its star 8, the MAME list's dialog the list.
  void answerDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (!d || !d->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(d)) {
        QAbstractButton* b = box->button(QMessageBox::Yes);
        if (!b) b = box->button(QMessageBox::Ok);
        if (b) QTest::mouseClick(b, Qt::LeftButton);
      } else if (d->objectName() == QLatin1String("frmError")) {
        if (auto* memo = d->findChild<QPlainTextEdit*>()) m_errors << memo->toPlainText();
        d->accept();
      } else if (!d->property("kvAnswered").toBool() && d->objectName() == QLatin1String("frmRate")) {
        d->setProperty("kvAnswered", true);
        // Clicked after this answer returns: the error window the click may
        // open is answered by this timer again.
        QWidget* star = d->findChild<QWidget*>(QStringLiteral("imgStar8"));
        QTimer::singleShot(0, star, [star] { QTest::mouseClick(star, Qt::LeftButton); });
      } else if (d->objectName() == QLatin1String("dlgMameList")) {
        answerListDialog(d);
      }
    }
  }
  // The MAME list's dialog offers DAT files first and hides the others: the
  // user picks the XML type, waits until the folder's view shows the list,
  // types its name and opens it. One step per answer of the timer; a dialog
  // that never shows the list is closed with a failure, not left holding
  // the run until its limit.
  void answerListDialog(QDialog* d) {
    const int step = d->property("kvStep").toInt();
    if (step == 0) {
      d->setProperty("kvStep", 1);
      m_listWait.start();
      if (!chooseComboText(d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")), QStringLiteral("XML files (*.xml)"))) {
        ADD_FAILURE() << "the MAME list's dialog offers no XML type";
        d->reject();
      }
      return;
    }
    if (step != 1) return;
    auto* view = d->findChild<QListView*>(QStringLiteral("listView"));
    bool shown = false;
    for (int r = 0; view && r < view->model()->rowCount(view->rootIndex()); ++r)
      shown = shown || view->model()->index(r, 0, view->rootIndex()).data().toString() == QLatin1String("mame.xml");
    if (!shown) {
      if (m_listWait.hasExpired(scaledTimeout(60000))) {
        ADD_FAILURE() << "the MAME list's dialog never shows mame.xml";
        d->reject();
      }
      return;
    }
    d->setProperty("kvStep", 2);
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    edit->setFocus();
    typeText(edit, QStringLiteral("mame.xml"));
    QAbstractButton* open = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    if (!open->isEnabled()) {
      ADD_FAILURE() << "the MAME list's dialog does not take " << edit->text().toStdString();
      d->reject();
      return;
    }
    QTest::mouseClick(open, Qt::LeftButton);
  }
  QString logText() { return named<QPlainTextEdit>("mmoLog")->toPlainText(); }
  QString logFile(const char* name) {
    QFile f(m_child + QStringLiteral("LOG/") + QLatin1String(name) + QStringLiteral(".log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // What the jobs may change: the games' data, marks and ratings, the
  // collections, the secrets, the MAME list.
  QStringList rows() {
    QStringList out;
    const auto g = MainDB->query(QStringLiteral("SELECT name, year, publisher, genre, pos FROM games_7z ORDER BY id"));
    for (int r = 0; r < g->rowCount(); ++r)
      out << QStringLiteral("%1|%2|%3|%4|%5").arg(g->text(r, 0), g->text(r, 1), g->text(r, 2), g->text(r, 3), g->text(r, 4));
    const auto f = MainDB->query(QStringLiteral("SELECT name, rate FROM games ORDER BY id"));
    for (int r = 0; r < f->rowCount(); ++r) out << QStringLiteral("%1*%2").arg(f->text(r, 0), f->text(r, 1));
    const auto s = MainDB->query(QStringLiteral("SELECT name, platform, text FROM secrets.secrets ORDER BY rowid"));
    for (int r = 0; r < s->rowCount(); ++r)
      out << QStringLiteral("%1#%2#%3").arg(s->text(r, 0), s->text(r, 1), s->text(r, 2));
    const auto l = MainDB->query(QStringLiteral("SELECT name, description FROM mame ORDER BY rowid"));
    for (int r = 0; r < l->rowCount(); ++r) out << QStringLiteral("%1@%2").arg(l->text(r, 0), l->text(r, 1));
    const auto m = MainDB->query(QStringLiteral(
        "SELECT c.name, r.id_rom, r.sort FROM multigame c LEFT JOIN multigame_roms r ON r.id_mg = c.id ORDER BY c.id, r.id"));
    for (int r = 0; r < m->rowCount(); ++r)
      out << QStringLiteral("%1/%2/%3").arg(m->text(r, 0), m->text(r, 1), m->text(r, 2));
    return out;
  }
  // Database page, NES ticked with covers, Receive, Yes; waits for the
  // run's report with no job running.
  void receive() {
    page("tsScarData");
    auto* nes = named<QCheckBox>("chkSysNES");
    if (!nes->isChecked()) tick(nes);
    if (!named<QCheckBox>("chkPoster")->isChecked()) tick(named<QCheckBox>("chkPoster"));
    int changes = 0;
    auto* log = named<QPlainTextEdit>("mmoLog");
    const QMetaObject::Connection counting =
        QObject::connect(log, &QPlainTextEdit::textChanged, [&changes] { ++changes; });
    click("btnGetInfo");
    const bool ended = waitUntil(
        [&] {
          return changes > 0 && logText().contains(QStringLiteral("ОТЧЕТ:")) && !CatalogJobLock::busy();
        },
        120000);
    QObject::disconnect(counting);
    ASSERT_TRUE(ended) << logText().toStdString();
    m_headline = named<QLabel>("lblInfo")->text();
    click("btnStop");  // the finished run's panel closes
    page("tsMain");
  }
  QTreeView* tree() { return named<QTreeView>("vtCat"); }
  QModelIndex collection(const QString& name) {
    QAbstractItemModel* m = tree()->model();
    for (int r = 0; r < m->rowCount(); ++r)
      if (m->index(r, 0).data().toString() == name) return m->index(r, 0);
    return {};
  }
  // A click on the node, its menu, a click on the item.
  void treeMenu(const QModelIndex& i, const char* item) {
    tree()->scrollTo(i);
    const QPoint at = tree()->visualRect(i).center();
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(tree()->selectionModel()->isSelected(i));
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree()->viewport(), &ev);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
      return menu != nullptr;
    }));
    auto* a = menu->findChild<QAction*>(QLatin1String(item));
    if (!a) a = qobject_cast<QAction*>(FindNamed(&form(), QLatin1String(item)));
    ASSERT_TRUE(a && a->isVisible() && a->isEnabled() && menu->actions().contains(a)) << item;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
  }
  // The file view's row of the file, clicked, and the file menu's item.
  void fileMenu(const QString& caption, const char* item) {
    click("rbFiles");
    auto* games = named<QTableView>("lvGames");
    auto* pm = named<QMenu>("pmGames");
    int row = -1;
    ASSERT_TRUE(waitUntil([&] {
      for (int r = 0; r < games->model()->rowCount(); ++r)
        if (games->model()->index(r, 0).data().toString() == caption) row = r;
      return row >= 0;
    }));
    const QRect cell = games->visualRect(games->model()->index(row, 0));
    QTest::mouseClick(games->viewport(), Qt::LeftButton, {}, cell.center());
    QContextMenuEvent e(QContextMenuEvent::Mouse, cell.center(), games->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(games->viewport(), &e);
    ASSERT_TRUE(waitUntil([&] { return pm->isVisible(); }));
    auto* a = named<QAction>(item);
    ASSERT_TRUE(a && a->isVisible() && a->isEnabled());
    QTest::mouseClick(pm, Qt::LeftButton, {}, pm->actionGeometry(a).center());
  }

  // Types the text into the field letter by letter, as the user does.
  void typeInto(const char* name, const QString& text) {
    auto* w = named<QWidget>(name);
    ASSERT_TRUE(w->isEnabled()) << name;
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Backspace);
    for (const QChar ch : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }

  QString m_child;  // the parent's app folder, in the child
  QTimer m_answer;
  QElapsedTimer m_listWait;  // since the MAME list's type was chosen
  QStringList m_errors;
  QString m_headline;  // the last run's headline
};

// One job on the full disk: what the user does, and where the log line goes.
struct FullDiskJobCase {
  const char* label;
  std::function<void()> act;
  const char* log;           // the file under LOG/
  const char* screenPrefix;  // before the sentence on screen ("" for the error window)
  const char* status;        // before the sentence on the status line (nullptr: not checked)
};

}  // namespace

TEST_F(CatalogueJobsFullDiskWindowTest, SmallDiskChildRunsJobs) {
  if (m_child.isEmpty()) GTEST_SKIP() << "started by the full-disk test only";
  setAppDir(m_child);
  AllowHttpTransfers();
  start();
  const QStringList before = rows();
  ASSERT_TRUE(fillJobsDisk(m_child + QStringLiteral("DB/filler")));

  const FullDiskJobCase cases[] = {
      {"scraper", [this] { receive(); }, "scrapers",
       "[NES] Данные платформы не сохранены, её каталог остался прежним: ", nullptr},
      {"collection paste",
       [this] {
         fileMenu(QStringLiteral("Game 2.nes"), "mnuCopy");
         click("rbMultigame");
         ASSERT_TRUE(waitUntil([&] { return collection(QStringLiteral("Best")).isValid(); }));
         treeMenu(collection(QStringLiteral("Best")), "mnuAddGame");
       },
       "error", "", nullptr},
      {"collection delete",
       [this] {
         click("rbMultigame");
         ASSERT_TRUE(waitUntil([&] { return collection(QStringLiteral("Best")).isValid(); }));
         treeMenu(collection(QStringLiteral("Best")), "mnuDeleteMultiGame");
       },
       "error", "", nullptr},
      {"rating star", [this] { fileMenu(QStringLiteral("Game 3.nes"), "mnuRate2"); }, "error", "", nullptr},
      {"secret saved",
       [this] {
         page("tsGameGenie");
         ASSERT_TRUE(chooseComboText(named<QComboBox>("cbbGGPlatform"), PlatformName(1)));
         ASSERT_TRUE(chooseComboItem(named<QComboBox>("cbbGGType"), 1));
         click("btnAddGG");
         typeInto("edtGGName", QStringLiteral("Game 4"));
         typeInto("mmoGGText", QStringLiteral("Тридцать жизней"));
         click("btnAddGG");
       },
       "error", "", nullptr},
      {"MAME list import",
       [this] {
         optionsPage("tsSystem");
         click("btnMAMEXML");
         ASSERT_TRUE(waitUntil([&] {
           return named<QAbstractButton>("btnMAMEXML")->isEnabled() &&
                  named<QAbstractButton>("btnMAMEXML")->text() == QLatin1String("MAMEXML") &&
                  named<QAbstractButton>("btnMame2Cat")->isEnabled();
         }, 60000));
       },
       "error", "", "Импорт не выполнен: "},
  };
  for (const FullDiskJobCase& c : cases) {
    SCOPED_TRACE(c.label);
    m_errors.clear();
    const QString logBefore = logFile(c.log);
    c.act();
    if (HasFatalFailure()) return;
    const QString screen = QString::fromUtf8(c.screenPrefix) + kJobsNotSaved;
    if (*c.screenPrefix) {
      // A long job tells it in its panel's log; its headline does not say
      // the data were received.
      EXPECT_TRUE(logText().contains(screen)) << logText().toStdString();
      EXPECT_FALSE(logText().contains(QStringLiteral("database or disk is full"))) << logText().toStdString();
      EXPECT_TRUE(m_headline.startsWith(QStringLiteral("Получены не все данные"))) << m_headline.toStdString();
    } else {
      ASSERT_TRUE(waitUntil([&] { return !m_errors.isEmpty() && !QApplication::activeModalWidget(); }, 60000));
      EXPECT_EQ(m_errors, QStringList{screen});
    }
    if (c.status) EXPECT_EQ(form().statusText(), QString::fromUtf8(c.status) + kJobsNotSaved);
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(logFile(c.log).mid(logBefore.size()).contains(screen + kJobsEngineWords)) << logFile(c.log).toStdString();
  }

  // With room again the scraper saves every game's data.
  ASSERT_TRUE(QFile::remove(m_child + QStringLiteral("DB/filler")));
  receive();
  EXPECT_EQ(m_headline, QStringLiteral("Данные получены")) << logText().toStdString();
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE year = '1990' AND pos = 1")).toInt(),
            kJobsGames);
}

TEST_F(CatalogueJobsFullDiskWindowTest, JobsOnAFullCatalogueDiskSaveNothingAndSayWhy) {
  ScopedTestCa ca;
  HttpsFixture server;
  const QString root = m_app->path();
  m_app->writeFile(QStringLiteral("LANG/Russian.ini"), readSourceFile(QStringLiteral("data/LANG/Russian.ini")));
  settings([&](IniFile& ini) {
    const QString s = QStringLiteral("settings");
    ini.WriteString(s, QStringLiteral("CurLang"), QStringLiteral("Russian.ini"));
    ini.WriteBool(s, QStringLiteral("chkNoOnline"), false);
    ini.WriteString(s, ServiceUrlKey(WebService::Maker), server.baseUrl());
    ini.WriteBool(QStringLiteral("maintenance"), QStringLiteral("Show"), true);
  });
  // A list of new games whose import would replace the MAME list.
  QByteArray list = "<?xml version=\"1.0\"?>\n<mame build=\"0.251\">\n";
  for (int i = 0; i < 200; ++i)
    list += QStringLiteral("<machine name=\"new%1\"><description>New game %1</description><year>1990</year></machine>\n")
                .arg(i)
                .toUtf8();
  list += "</mame>\n";
  m_app->writeFile(QStringLiteral("mame.xml"), list);
  server.addFile(QStringLiteral("update/update.php"), "1.60");
  const QByteArray picture = jobsPicture();
  {
    Database db(root + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("ATTACH ? AS local"), {root + QStringLiteral("DB/LOCAL.DB")});
    for (int i = 1; i <= kJobsGames; ++i) {
      db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(?,?,1,100,0)"), {i, jobsGameName(i)});
      db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(?,?,?,1,'',100,0)"),
              {i, i, jobsGameName(i) + QStringLiteral(".nes")});
      writeFile(root + QStringLiteral("ROMs/NES/") + jobsGameName(i) + QStringLiteral(".nes"), InesImage(2, 1, 0x10, 0, "g"));
      db.exec(QStringLiteral("INSERT INTO local.gamesdb(name,platform,year,publisher,genre,players,rate,folder,pos,scr,"
                             "posb,mus) VALUES(?,1,'1990','Maker','Action','1',3.5,?,'US','0','0','0')"),
              {jobsGameName(i), QStringLiteral("g%1").arg(i)});
      server.addFile(QStringLiteral("img/base/NES/g%1/US.jpg").arg(i), picture);
    }
    db.exec(QStringLiteral("INSERT INTO multigame(id,name,pos) VALUES(1,'Best',0)"));
    db.exec(QStringLiteral("INSERT INTO multigame_roms(id,id_mg,id_rom,sort,gname,platform) VALUES(11,1,1,0,'Game 1.nes',1)"));
    db.exec(QStringLiteral("INSERT INTO mame(name,description) VALUES('old','Old Game')"));
  }
  {
    Database db(root + QStringLiteral("DB/SECRETS.DB"));
    db.exec(QStringLiteral("INSERT INTO secrets(name,platform,text) VALUES('Game 1',1,'Warp in level 1')"));
  }
  qint64 size = 0;
  for (const QFileInfo& fi : QDir(root + QStringLiteral("DB")).entryInfoList(QDir::Files)) size += fi.size();
  const SmallDiskRun run = RunOnSmallDisk(QStringLiteral("CatalogueJobsFullDiskWindowTest.SmallDiskChildRunsJobs"),
                                          kJobsChildEnv, root, root + QStringLiteral("DB"), static_cast<int>(size / 1024) + 1024);
  if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
  EXPECT_TRUE(run.passed()) << run.output.toStdString();
}
