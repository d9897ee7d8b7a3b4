// The scraper and the game editor in the running program, started as the
// program starts: the get-data button of the database page fills the empty
// fields of the listed games from the reference catalogue and from the
// shared catalogue on a MariaDB server on loopback; a double-click in the
// game list opens the editor for that game, which keeps editing it while the
// list moves on, uploads it to the shared catalogue and the fixture's upload
// form, and saves a rename that shows in the list and on disk. Real clicks
// and keys on the real windows.
#include <QPointer>
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "app/app_session.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/server_urls.h"
#include "support/https_fixture.h"
#include "support/mariadb_fixture.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "support/upload_php.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/edit_form.h"
#include "ui/main_form.h"
#include "ui/program_session.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

// Reads each message box with an OK button and closes it with a click, as
// the user does; text holds the last one, "title: text".
struct OkBoxReader {
  QString text;
  QTimer timer;
  OkBoxReader() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->button(QMessageBox::Ok)) {
          text = box->windowTitle() + QStringLiteral(": ") + box->text();
          QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
    });
    timer.start(20);
  }
};

void writeBlueJpeg(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QImage img(64, 48, QImage::Format_RGB32);
  img.fill(Qt::blue);
  ASSERT_TRUE(img.save(path, "JPG"));
}

class ScraperEditorWindowTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    // A session closed earlier in this process stopped the transfers.
    AllowHttpTransfers();
    ASSERT_TRUE(m_db.isRunning()) << m_db.error().toStdString();
    const QString root = m_app->path();
    IniFile ini(settingsFile());
    const QString s = QStringLiteral("settings");
    // Online against the fixture: the heartbeat's page answers.
    ini.WriteBool(s, QStringLiteral("chkNoOnline"), false);
    m_server.addFile(QStringLiteral("update/update.php"), "1.60");
    ini.WriteString(s, ServiceUrlKey(WebService::Maker), m_server.baseUrl());
    const CloudParams p = m_db.params();
    ini.WriteString(s, QStringLiteral("CloudServer"), p.host);
    ini.WriteInteger(s, QStringLiteral("CloudPort"), p.port);
    ini.WriteString(s, QStringLiteral("CloudDatabase"), p.database);
    ini.WriteString(s, QStringLiteral("CloudUser"), p.user);
    ini.WriteString(s, QStringLiteral("CloudPassword"), p.password);
    ini.WriteString(s, QStringLiteral("CloudCharset"), p.charset);
    ini.UpdateFile();
    Database db(root + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("ATTACH ? AS local"), {root + QStringLiteral("DB/LOCAL.DB")});
    int id = 1;
    for (const char* name : {"Contra", "Mega Man", "Battle City"}) {
      db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(?,?,1,100,1)"), {id, QLatin1String(name)});
      db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(?,?,?,1,'',100,1)"),
              {id, id, QLatin1String(name) + QStringLiteral(".nes")});
      writeFile(root + QStringLiteral("ROMs/NES/") + QLatin1String(name) + QStringLiteral(".7z"), QByteArray(name));
      ++id;
    }
    db.exec(QStringLiteral("INSERT INTO local.gamesdb(name,platform,year,publisher,genre,players,rate,folder,pos,scr,posb,mus) "
                           "VALUES('Contra',1,'1988','Konami','Action','1-2',4.5,'contra','0','0','0','0')"));
    ASSERT_TRUE(m_db.sql(QStringLiteral("INSERT INTO cloud.gamesdb(name,platform,year,publisher,genre,players,rate,screen) "
                                        "VALUES('Mega Man',1,'1987','Capcom','Platform','1',4,'0');")));
    writeBlueJpeg(root + QStringLiteral("IMAGES/BASE/NES/Contra/POS.jpg"));
  }
  // The game editor is the test's own work.
  // The game editor, and the file dialog it opens, are the test's own work.
  bool awaitedDialog(const QDialog* d) const override {
    return qobject_cast<const TEditForm*>(d) != nullptr || qobject_cast<const QFileDialog*>(d) != nullptr;
  }
  // Answers the next file dialog as the user does: the file's path typed
  // into its name box, then its Open button (clicked again while the name
  // box's completion list takes the first click).
  // The timer belongs to owner (the window that opens the dialog), so it
  // goes with that window even when no tick comes after the dialog closed.
  void chooseFileInNextDialog(QObject* owner, const QString& file) {
    auto* timer = new QTimer(owner);
    timer->setInterval(50);
    // The timer answers one dialog: the first that shows. Once that one is
    // gone it stops, so it never fights the next dialog's own answer.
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
      // The file's path goes into the dialog's name field (typing it would
      // open the completion list, which a slow build may keep over the Open
      // button). The dialog's own selectFile() leaves a focused field as it
      // is, so the field gets the text itself, again if the dialog cleared
      // it when its folder listing arrived.
      if (name->text() != file) {
        name->setText(file);
        return;
      }
      if (QAbstractButton* open = buttons->button(QDialogButtonBox::Open); open && open->isEnabled())
        QTest::mouseClick(open, Qt::LeftButton);
    });
    timer->start();
  }
  // The archive view's game list, then a double click on Contra's row: its
  // editor, or null when none opened.
  TEditForm* openContraEditor() {
    if (auto* archive = named<QAbstractButton>("rbArchive"); archive && !archive->isChecked())
      QTest::mouseClick(archive, Qt::LeftButton, {}, QPoint(6, archive->height() / 2));
    clickRow(named<QTableView>("lvGames"), rowOf(QStringLiteral("Contra")), true);
    return waitUntil([&] { return editor() != nullptr; }) ? editor() : nullptr;
  }
  int rowOf(const QString& caption) {
    auto* view = named<QTableView>("lvGames");
    for (int r = 0; r < view->model()->rowCount(); ++r)
      if (view->model()->index(r, 0).data().toString() == caption) return r;
    return -1;
  }
  QStringList gameRow(const QString& name) {
    const ResultTablePtr t = MainDB->query(
        QStringLiteral("SELECT year,publisher,genre,players FROM games_7z WHERE name = ?"), {name});
    if (t->isEmpty()) return {};
    return {t->text(0, 0), t->text(0, 1), t->text(0, 2), t->text(0, 3)};
  }
  static TEditForm* editor() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<TEditForm*>(w); e && e->isVisible()) return e;
    return nullptr;
  }

  MariaDbServer m_db;
  ScopedTestCa m_ca;
  UploadPhp m_form;
  HttpsFixture m_server{QStringLiteral("127.0.0.1"), m_form.routes()};
};

}  // namespace

TEST_F(ScraperEditorWindowTest, GetDataFillsEmptyFieldsFromBothCatalogues) {
  start();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsScarData")));
  auto* nes = named<QCheckBox>("chkSysNES");
  QTest::mouseClick(nes, Qt::LeftButton, {}, QPoint(6, nes->height() / 2));
  ASSERT_TRUE(nes->isChecked());
  ASSERT_TRUE(chooseComboItem(named<QComboBox>("cbbBaseOrder"), 2));  // base, then cloud
  auto* get = named<QAbstractButton>("btnGetInfo");
  ASSERT_TRUE(get->isEnabled());
  answerNextMessageBox(QMessageBox::Yes);
  QTest::mouseClick(get, Qt::LeftButton);
  auto* log = named<QPlainTextEdit>("mmoLog");
  ASSERT_TRUE(waitUntil([&] { return log && log->toPlainText().contains(QStringLiteral("REPORT:")); }, 60000))
      << (log ? log->toPlainText().toStdString() : std::string("no log"));
  EXPECT_EQ(gameRow(QStringLiteral("Contra")), (QStringList{"1988", "Konami", "Action", "1-2"}));
  EXPECT_EQ(gameRow(QStringLiteral("Mega Man")), (QStringList{"1987", "Capcom", "Platform", "1"}));
  EXPECT_EQ(gameRow(QStringLiteral("Battle City")), (QStringList{"", "", "", ""}));
  EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("Cloud > NES: Information: [1]")));
}

TEST_F(ScraperEditorWindowTest, EditorRenamesUploadsAndKeepsItsGame) {
  start();
  auto* games = named<QTableView>("lvGames");
  if (auto* archive = named<QAbstractButton>("rbArchive"); archive && !archive->isChecked())
    QTest::mouseClick(archive, Qt::LeftButton, {}, QPoint(6, archive->height() / 2));
  const int contra = rowOf(QStringLiteral("Contra"));
  ASSERT_GE(contra, 0);
  clickRow(games, contra, true);
  ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
  TEditForm* e = editor();
  EXPECT_EQ(e->target().caption, QStringLiteral("Contra"));
  // The user picks another game in the list behind the editor.
  clickRow(games, rowOf(QStringLiteral("Battle City")));
  ASSERT_EQ(games->selectionModel()->selectedRows().value(0).row(), rowOf(QStringLiteral("Battle City")));

  auto* name = FindNamedAs<QLineEdit>(e, QStringLiteral("edtName"));
  ASSERT_EQ(name->text(), QStringLiteral("Contra"));
  name->setFocus();
  QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(name, QStringLiteral("Contra Force"));
  auto* genre = FindNamedAs<QLineEdit>(e, QStringLiteral("edtGenre"));
  genre->setFocus();
  QTest::keyClicks(genre, QStringLiteral("Action"));
  ASSERT_TRUE(chooseComboText(FindNamedAs<QComboBox>(e, QStringLiteral("cbbPlayers")), QStringLiteral("1-2")));
  ASSERT_TRUE(chooseComboText(FindNamedAs<QComboBox>(e, QStringLiteral("cbbCoverRegion")), QStringLiteral("EU")));

  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnCloudUpload")), Qt::LeftButton);
  EXPECT_EQ(FindNamedAs<QLabel>(e, QStringLiteral("lblEditInfo"))->text(), QStringLiteral("Information added"));
  const auto uploads = m_form.records();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_TRUE(uploads[0].good);
  EXPECT_EQ(uploads[0].name, QStringLiteral("Contra Force"));
  EXPECT_EQ(uploads[0].reg, QStringLiteral("EU"));
  EXPECT_EQ(uploads[0].fileName, QStringLiteral("POS.jpg"));
  EXPECT_EQ(m_db.rows(QStringLiteral("SELECT name,genre,players,cover FROM cloud.gamesdb WHERE name LIKE 'Contra%'")),
            QStringList{QStringLiteral("Contra Force\tAction\t1-2\tEU")});

  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnSave")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return editor() == nullptr; }));
  const QString root = m_app->path();
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("ROMs/NES/Contra Force.7z")));
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("ROMs/NES/Contra.7z")));
  EXPECT_EQ(readFile(root + QStringLiteral("ROMs/NES/Battle City.7z")), QByteArray("Battle City"));
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("IMAGES/BASE/NES/Contra Force/POS.jpg")));
  EXPECT_EQ(gameRow(QStringLiteral("Contra Force")), (QStringList{"", "", "Action", "1-2"}));
  EXPECT_TRUE(gameRow(QStringLiteral("Contra")).isEmpty());
  EXPECT_EQ(gameRow(QStringLiteral("Battle City")), (QStringList{"", "", "", ""}));
  ASSERT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("Contra Force")) >= 0; }));
  EXPECT_LT(rowOf(QStringLiteral("Contra")), 0);
}

// Screenshots in the editor: deleting 1 and 3 of 0..4 leaves 0, 1, 2
// holding the former 0, 2 and 4; moving the first one back does nothing,
// forward swaps it with the next.
TEST_F(ScraperEditorWindowTest, EditorDeletesAndMovesScreenshots) {
  const QString folder = m_app->path() + QStringLiteral("IMAGES/BASE/NES/Contra/");
  auto writeSized = [&](int n, int width) {
    QImage img(width, 30, QImage::Format_RGB32);
    img.fill(Qt::gray);
    ASSERT_TRUE(img.save(folder + QString::number(n) + QStringLiteral(".jpg"), "JPG"));
  };
  for (int i = 0; i < 5; ++i) writeSized(i, 40 + 2 * i);
  auto widthOf = [&](int n) { return QImage(folder + QString::number(n) + QStringLiteral(".jpg")).width(); };
  start();
  TEditForm* e = openContraEditor();
  ASSERT_NE(e, nullptr);
  auto* lv = FindNamedAs<QListWidget>(e, QStringLiteral("lvScr"));
  ASSERT_EQ(lv->count(), 5);
  auto clickItem = [&](int row, Qt::KeyboardModifiers mods) {
    QListWidgetItem* it = lv->item(row);
    lv->scrollToItem(it);
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, mods, lv->visualItemRect(it).center());
  };
  clickItem(1, {});
  clickItem(3, Qt::ControlModifier);
  ASSERT_EQ(lv->selectedItems().size(), 2);
  answerNextMessageBox(QMessageBox::Yes);
  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnScrKill")), Qt::LeftButton);
  ASSERT_EQ(lv->count(), 3);
  EXPECT_EQ((QList<int>{widthOf(0), widthOf(1), widthOf(2)}), (QList<int>{40, 44, 48}));
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("3.jpg")));

  clickItem(0, {});
  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnScrLeft")), Qt::LeftButton);
  EXPECT_TRUE(lv->isVisible());
  EXPECT_EQ(widthOf(0), 40);
  clickItem(0, {});
  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnScrRight")), Qt::LeftButton);
  EXPECT_EQ((QList<int>{widthOf(0), widthOf(1)}), (QList<int>{44, 40}));
  EXPECT_EQ(lv->currentRow(), 1);
  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnCancel")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return editor() == nullptr; }));
}

// The cover from a link: a picture the program cannot convert (a WebP) is
// refused with the conversion error and leaves the old cover, its file and
// the catalogue's flag as they were; a PNG wider than the art panel then
// replaces it, scaled to the panel. The art folder holds no temporary file
// afterwards.
TEST_F(ScraperEditorWindowTest, EditorReplacesTheCoverOnlyWithAConvertedPicture) {
  const QString folder = m_app->path() + QStringLiteral("IMAGES/BASE/NES/Contra/");
  const QByteArray oldCover = readFile(folder + QStringLiteral("POS.jpg"));
  {
    Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("UPDATE games_7z SET pos = 1 WHERE name = 'Contra'"));
  }
  // A 1x1 lossless WebP.
  m_server.addFile(QStringLiteral("img/cover.webp"),
                   QByteArray::fromBase64("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA=="));
  QByteArray png;
  {
    QImage wide(600, 300, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wide.save(&buf, "PNG"));
  }
  m_server.addFile(QStringLiteral("img/cover.png"), png);
  start();
  TEditForm* e = openContraEditor();
  ASSERT_NE(e, nullptr);
  auto* fromLink = FindNamedAs<QAbstractButton>(e, QStringLiteral("btnArtHTTP"));
  auto pos = [] { return MainDB->scalar(QStringLiteral("SELECT pos FROM games_7z WHERE name = 'Contra'")).toInt(); };
  auto folderFiles = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); };

  // The user reads the error box and closes it.
  OkBoxReader boxes;
  QString& boxText = boxes.text;
  QApplication::clipboard()->setText(m_server.url(QStringLiteral("/img/cover.webp")));
  QTest::mouseClick(fromLink, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !boxText.isEmpty(); }));
  EXPECT_TRUE(boxText.contains(QStringLiteral("was not added; the earlier one is kept: not a picture of a known kind")))
      << boxText.toStdString();
  EXPECT_EQ(readFile(folder + QStringLiteral("POS.jpg")), oldCover);
  EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("POS.jpg")});
  EXPECT_EQ(pos(), 1);
  EXPECT_TRUE(FindNamedAs<QWidget>(e, QStringLiteral("btnKillArt"))->isEnabled());

  QApplication::clipboard()->setText(m_server.url(QStringLiteral("/img/cover.png")));
  QTest::mouseClick(fromLink, Qt::LeftButton);
  EXPECT_EQ(FindNamedAs<QLabel>(e, QStringLiteral("lblEditInfo"))->text(), QStringLiteral("Image successfully added"));
  QImageReader cover(folder + QStringLiteral("POS.jpg"));
  EXPECT_EQ(cover.format(), QByteArray("jpeg"));
  EXPECT_EQ(cover.size(), QSize(444, 222));
  EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("POS.jpg")});
  EXPECT_EQ(pos(), 1);
  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnCancel")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return editor() == nullptr; }));
}

// A picture file the user chose and the editor refused: the error box names
// that file, not the cover that was kept, and the success text of the
// picture added before it is gone.
TEST_F(ScraperEditorWindowTest, ARefusedPictureFileIsNamedAndTheEarlierSuccessGoes) {
  const QString folder = m_app->path() + QStringLiteral("IMAGES/BASE/NES/Contra/");
  const QString good = m_app->path() + QStringLiteral("mine/good cover.png");
  const QString broken = m_app->path() + QStringLiteral("mine/broken cover.png");
  {
    QImage img(50, 40, QImage::Format_RGB32);
    img.fill(Qt::yellow);
    QDir().mkpath(QFileInfo(good).path());
    ASSERT_TRUE(img.save(good, "PNG"));
  }
  writeFile(broken, QByteArray("these bytes are no picture"));
  start();
  TEditForm* e = openContraEditor();
  ASSERT_NE(e, nullptr);
  auto* info = FindNamedAs<QLabel>(e, QStringLiteral("lblEditInfo"));
  auto* fromFile = FindNamedAs<QAbstractButton>(e, QStringLiteral("btnArt"));
  ASSERT_NE(fromFile, nullptr);

  chooseFileInNextDialog(e, good);
  QTest::mouseClick(fromFile, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return info->text() == QStringLiteral("Image successfully added"); }));
  const QByteArray added = readFile(folder + QStringLiteral("POS.jpg"));

  OkBoxReader boxes;
  QString& boxText = boxes.text;
  chooseFileInNextDialog(e, broken);
  QTest::mouseClick(fromFile, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !boxText.isEmpty(); }));
  EXPECT_TRUE(boxText.startsWith(QStringLiteral("ERROR: The picture \"") + broken + QStringLiteral("\" was not added")))
      << boxText.toStdString();
  EXPECT_TRUE(boxText.contains(QStringLiteral("not a picture of a known kind"))) << boxText.toStdString();
  EXPECT_FALSE(boxText.contains(QStringLiteral("POS.jpg"))) << boxText.toStdString();
  EXPECT_TRUE(info->text().isEmpty()) << info->text().toStdString();
  EXPECT_EQ(readFile(folder + QStringLiteral("POS.jpg")), added);
  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnCancel")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return editor() == nullptr; }));
}

// A JPEG cut short decodes to a picture that is partly grey: the editor
// refuses it with the conversion error as cover and as screenshot, and
// stores nothing.
TEST_F(ScraperEditorWindowTest, EditorRefusesAJpegCutShort) {
  const QString folder = m_app->path() + QStringLiteral("IMAGES/BASE/NES/Contra/");
  const QByteArray oldCover = readFile(folder + QStringLiteral("POS.jpg"));
  QByteArray jpeg;
  {
    QImage photo(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
      for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, (x ^ y) & 0xFF));
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buf, "JPG"));
  }
  const QByteArray cut = jpeg.left(jpeg.size() / 2);
  ASSERT_FALSE(QImage::fromData(cut, "JPG").isNull()) << "the decoder takes the cut picture";
  m_server.addFile(QStringLiteral("img/cut.jpg"), cut);
  start();
  TEditForm* e = openContraEditor();
  ASSERT_NE(e, nullptr);
  auto folderFiles = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); };
  OkBoxReader boxes;
  QString& boxText = boxes.text;
  QApplication::clipboard()->setText(m_server.url(QStringLiteral("/img/cut.jpg")));
  for (const char* button : {"btnArtHTTP", "btnScrHTTP"}) {
    SCOPED_TRACE(button);
    boxText.clear();
    QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QLatin1String(button)), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !boxText.isEmpty(); }));
    EXPECT_TRUE(boxText.startsWith(QStringLiteral("ERROR: The picture \""))) << boxText.toStdString();
    EXPECT_TRUE(boxText.contains(QStringLiteral("was not added; the earlier one is kept: the picture could not be read")))
        << boxText.toStdString();
    EXPECT_NE(FindNamedAs<QLabel>(e, QStringLiteral("lblEditInfo"))->text(), QStringLiteral("Image successfully added"));
    EXPECT_EQ(readFile(folder + QStringLiteral("POS.jpg")), oldCover);
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("POS.jpg")});
  }
  EXPECT_EQ(FindNamedAs<QListWidget>(e, QStringLiteral("lvScr"))->count(), 0);
  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnCancel")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return editor() == nullptr; }));
}

// The editor in the interface language: its buttons and labels carry the
// language file's texts for their own numbers.
TEST_F(ScraperEditorWindowTest, EditorSpeaksTheInterfaceLanguage) {
  m_app->writeFile(QStringLiteral("LANG/English.ini"), readSourceFile(QStringLiteral("data/LANG/English.ini")));
  settings([](IniFile& ini) { ini.WriteString(QStringLiteral("settings"), QStringLiteral("CurLang"), QStringLiteral("English.ini")); });
  start();
  auto* games = named<QTableView>("lvGames");
  clickRow(games, rowOf(QStringLiteral("Contra")), true);
  ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
  TEditForm* e = editor();
  const struct {
    const char* name;
    const char* text;
  } cases[] = {{"btnSave", "Save"},           {"btnCancel", "Cancel"},     {"lblName", "Name:"},
               {"lblYear", "Date:"},          {"lblGenre", "Genre:"},       {"lblPlayers", "Number of players:"},
               {"lblPublisher", "Publisher / Developer:"}};
  for (const auto& c : cases) {
    QWidget* w = FindNamedAs<QWidget>(e, QLatin1String(c.name));
    ASSERT_NE(w, nullptr) << c.name;
    const QString text = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QAbstractButton*>(w)->text();
    EXPECT_EQ(text, QLatin1String(c.text)) << c.name;
  }
  EXPECT_EQ(FindNamedAs<QWidget>(e, QStringLiteral("btnSave"))->toolTip(), QStringLiteral("Save changes"));
  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnCancel")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return editor() == nullptr; }));
}
