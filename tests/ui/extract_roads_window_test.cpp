// Getting games out of their archives in the running program, as a user
// does: games started one after another whose archives hold files of one
// name (each emulator run gets its own archive's bytes, a damaged archive
// fails), "Extract to…" of a game with members in sub-folders and members
// whose names differ in letter case alone, the file list's "Extract to…" of
// such a member, and "Delete these files before extracting?" refused for
// folders of the program's own and for ROM folders that lie outside the app
// folder. Real clicks on the real window, the real databases, files and 7zz.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/game_log.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "support/test_files.h"
#include "ui/program_session.h"
#include "ui/window_driver.h"
#include "workers/download_pool.h"

using namespace kv;
using namespace kv::test;

namespace {

QByteArray nesImage(const char* tag) { return InesImage(2, 1, 0x01, 0x00, QByteArray(tag)); }

// Every file under folder (links not followed) with its bytes.
QMap<QString, QByteArray> filesUnder(const QString& folder) {
  QMap<QString, QByteArray> out;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    out.insert(path.mid(folder.size() + 1), readFile(path));
  }
  return out;
}

class ExtractRoadsWindowTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    ASSERT_TRUE(m_games.isValid());
    // The user's ROM folders lie outside the app folder.
    settings([&](IniFile& ini) {
      ini.WriteString(QStringLiteral("settings"), QStringLiteral("RomsPathNES"), games() + QStringLiteral("NES"));
      ini.WriteString(QStringLiteral("settings"), QStringLiteral("RomsPathSNES"), games() + QStringLiteral("SNES"));
      ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Name"), QStringLiteral("standin"));
      ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("standin_Exe"), QStringLiteral("run.sh"));
      ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("standin_Cmd"), QString());
    });
    // The stand-in emulator writes one line per start: the file it was
    // given and that file's bytes in hex.
    const QString exe = root() + QStringLiteral("EMU/NES/standin/run.sh");
    writeFile(exe, ("#!/bin/sh\n{ printf '%s|' \"$1\"; od -An -tx1 -v \"$1\" | tr -d ' \\n'; echo; } >> '" +
                    starts() + "'\n")
                       .toUtf8());
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_answer.setInterval(30);
    QObject::connect(&m_answer, &QTimer::timeout, [this] { answerDialogs(); });
    m_answer.start();
  }
  void TearDown() override {
    // A batch still finishing reports to the window: the test ends after it.
    if (m_session) EXPECT_TRUE(waitUntil([&] { return batchEnded(); }, 30000));
    m_answer.stop();
    ProgramSession::TearDown();
  }
  bool awaitedDialog(const QDialog* d) const override {
    return qobject_cast<const QMessageBox*>(d) || qobject_cast<const QFileDialog*>(d) ||
           d->objectName() == QLatin1String("frmError") || d->objectName() == QLatin1String("frmExtract");
  }
  // Message boxes are answered Yes (or OK), the error window is read and
  // closed, the folder dialog is walked to m_folder, the extraction
  // window gets m_extractStep.
  void answerDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (!d || !d->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(d)) {
        m_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
        QAbstractButton* b = box->button(QMessageBox::Yes);
        if (!b) b = box->button(QMessageBox::Ok);
        if (b) QTest::mouseClick(b, Qt::LeftButton);
      } else if (d->objectName() == QLatin1String("frmError")) {
        QString seen = QStringLiteral("frmError|");
        for (auto* e : d->findChildren<QPlainTextEdit*>()) seen += e->toPlainText();
        m_boxes << seen;
        d->accept();
      } else if (auto* fd = qobject_cast<QFileDialog*>(d)) {
        if (m_folder.isEmpty()) {
          fd->reject();
          continue;
        }
        fd->setDirectory(m_folder);
        auto* buttons = fd->findChild<QDialogButtonBox*>();
        QPushButton* choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!choose || !choose->isEnabled()) continue;
        QTest::mouseClick(choose, Qt::LeftButton);
        m_folder.clear();
      } else if (d->objectName() == QLatin1String("frmExtract") && m_extractStep) {
        auto step = std::move(m_extractStep);
        m_extractStep = nullptr;
        step(d);
      }
    }
  }

  QString games() const { return m_games.path() + QStringLiteral("/Games/"); }
  QString roms() const { return games() + QStringLiteral("NES/"); }
  QString starts() const { return root() + QStringLiteral("starts.txt"); }
  // The lines the emulator has written whole (it writes a line in parts).
  QStringList startLines() const {
    const QString text = QString::fromUtf8(readFile(starts()));
    return text.left(text.lastIndexOf(QLatin1Char('\n')) + 1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // NES games of the catalogue, each a 7z archive in the ROM folder
  // holding one file.
  void addArchivedGames(const QList<QPair<QString, QString>>& gameAndFile) {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    int id = 1;
    for (const auto& [name, file] : gameAndFile) {
      db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z],one,pos) VALUES(?,?,1,100,1,0,1)"), {id, name});
      db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(?,?,?,1,'1|128|128',100,1)"),
              {id, id, file});
      ++id;
    }
  }
  TMainForm& startWindow() {
    AbortFlag = false;
    TMainForm& f = start();
    // The menus follow the list's focus, which the window has once active.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&f, scaledTimeout(20000)));
    return f;
  }
  QTableView* list() { return named<QTableView>("lvGames"); }
  int rowOf(const QString& caption) {
    for (int r = 0; r < list()->model()->rowCount(); ++r)
      if (list()->model()->index(r, 0).data().toString() == caption) return r;
    return -1;
  }
  void clickGame(const QString& caption) {
    ASSERT_TRUE(waitUntil([&] { return rowOf(caption) >= 0 && ListReady; })) << caption.toStdString();
    const QModelIndex i = list()->model()->index(rowOf(caption), 0);
    list()->scrollTo(i);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(i).center());
    ASSERT_TRUE(waitUntil([&] { return list()->selectionModel()->isRowSelected(i.row(), QModelIndex()); }));
  }
  // A right click on the selected row opens the list's menu (the games'
  // menu in the archive view, the files' menu in the file view); the item
  // is clicked in it.
  void chooseFromMenu(const char* menu, const char* item) {
    auto* pm = named<QMenu>(menu);
    const QModelIndexList sel = list()->selectionModel()->selectedRows();
    ASSERT_FALSE(sel.isEmpty());
    const QPoint at = list()->visualRect(sel.first()).center();
    list()->setFocus();
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list()->viewport(), &e);
    ASSERT_TRUE(waitUntil([&] { return pm->isVisible(); }, 20000)) << menu;
    auto* a = named<QAction>(item);
    ASSERT_TRUE(a && a->isVisible() && a->isEnabled()) << item;
    QTest::mouseClick(pm, Qt::LeftButton, {}, pm->actionGeometry(a).center());
  }
  // The extraction window's step: "Delete these files before extracting?"
  // ticked or not (it keeps its state from the last time), then Extract.
  std::function<void(QWidget*)> extractWith(bool deleteFirst) {
    return [deleteFirst](QWidget* w) {
      auto* box = w->findChild<QCheckBox*>("chkDelete");
      if (box->isVisible() && box->isChecked() != deleteFirst)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
      QTest::mouseClick(w->findChild<QPushButton*>("btnExtract"), Qt::LeftButton);
    };
  }
  bool batchEnded() { return !named<QWidget>("pnlProgress")->isVisible(); }
  QString status() { return form().statusText(); }
  // Fills the catalogue from the ROM folder on the database page, as a user does.
  void synchroniseNes() {
    page("tsScarData");
    auto* b = named<QCheckBox>("chkSysNES");
    if (!b->isChecked()) tick(b);
    ASSERT_TRUE(b->isChecked());
    auto* log = named<QPlainTextEdit>("mmoLog");
    click("btnSync");
    ASSERT_TRUE(waitUntil(
        [&] { return log->toPlainText().contains(QStringLiteral("Synchronization completed")) && !CatalogJobLock::busy(); },
        30000))
        << log->toPlainText().toStdString();
    page("tsMain");
    click("btnStop");  // the finished job's panel closes ("Close")
    ASSERT_TRUE(waitUntil([&] { return batchEnded() && ListReady; }, 20000));
    m_boxes.clear();  // the synchronisation's own question
  }

  QTemporaryDir m_games;
  QTimer m_answer;
  QStringList m_boxes;
  QString m_folder;
  std::function<void(QWidget*)> m_extractStep;
};

}  // namespace

// G1, G2 and a damaged Dmg each hold "same.nes" with other bytes. Started
// in turn (and G1 again), the emulator gets each archive's own bytes under
// TEMP's "same.nes"; Dmg is not started and the user is told that its
// archive is damaged.
TEST_F(ExtractRoadsWindowTest, GamesWhoseArchivesShareAFileNameEachStartTheirOwnFile) {
  const QByteArray g1 = nesImage("first game"), g2 = nesImage("second game");
  make7z(roms() + "G1.7z", {{"same.nes", g1}});
  make7z(roms() + "G2.7z", {{"same.nes", g2}});
  make7z(roms() + "Dmg.7z", {{"same.nes", randomBytes(100000)}}, {QStringLiteral("-mx=0")});
  QByteArray dmg = readFile(roms() + "Dmg.7z");
  dmg[32 + 4000] = static_cast<char>(dmg[32 + 4000] ^ 0x44);
  writeFile(roms() + "Dmg.7z", dmg);
  addArchivedGames({{"Dmg", "same.nes"}, {"G1", "same.nes"}, {"G2", "same.nes"}});
  startWindow();

  const struct {
    const char* game;
    QByteArray bytes;
  } started[] = {{"G1", g1}, {"G2", g2}, {"G1", g1}};
  int count = 0;
  for (const auto& s : started) {
    SCOPED_TRACE(s.game);
    clickGame(QLatin1String(s.game));
    click("btnPlay");
    ++count;
    ASSERT_TRUE(waitUntil([&] { return startLines().size() == count; }, 30000))
        << status().toStdString() << m_boxes.join('\n').toStdString();
    const QString line = startLines().last();
    EXPECT_EQ(QDir::cleanPath(line.section(QLatin1Char('|'), 0, 0)), QDir::cleanPath(TempDir() + "/same.nes"));
    EXPECT_EQ(line.section(QLatin1Char('|'), 1).toLatin1(), s.bytes.toHex()) << line.toStdString();
  }
  EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();

  clickGame(QStringLiteral("Dmg"));
  click("btnPlay");
  ASSERT_TRUE(waitUntil([&] { return m_boxes.size() >= 2; }, 30000)) << status().toStdString();
  EXPECT_TRUE(m_boxes.value(0).startsWith("frmError|The game [NES] same.nes was not taken out of its archive: " +
                                         DamagedArchiveText(roms() + "Dmg.7z")))
      << m_boxes.join('\n').toStdString();
  EXPECT_EQ(m_boxes.value(1), QStringLiteral("ERROR|I can not take a name"));
  EXPECT_EQ(startLines().size(), count);
}

// "Extract to…" of a game whose members lie in sub-folders, two of them
// with names that differ in letter case alone, into an empty folder with
// no options: every member arrives whole and the status counts the game.
// The file list's "Extract to…" of a member in a sub-folder counts it too.
TEST_F(ExtractRoadsWindowTest, ExtractToPutsEveryMemberOfSubFoldersAndLetterCaseTwins) {
  const QMap<QString, QByteArray> members{{"Disk A/A.nes", nesImage("disk a")},
                                          {"Disk B/sub/B.nes", nesImage("disk b")},
                                          {"C.nes", nesImage("c")},
                                          {"twin.nes", nesImage("lower")},
                                          {"TWIN.nes", nesImage("upper")}};
  Files files;
  for (auto it = members.cbegin(); it != members.cend(); ++it) files.push_back({it.key(), it.value()});
  make7z(roms() + "Multi.7z", files);
  startWindow();
  synchroniseNes();

  const QString dest = root() + "out";
  ASSERT_TRUE(QDir().mkpath(dest));
  m_folder = dest;
  m_extractStep = extractWith(false);
  clickGame(QStringLiteral("Multi"));
  chooseFromMenu("pmArchives", "mnuArchExtract");
  ASSERT_TRUE(waitUntil([&] { return batchEnded() && status().startsWith("Extracted: "); }, 30000))
      << status().toStdString() << m_boxes.join('\n').toStdString();
  EXPECT_EQ(filesUnder(dest), members);
  EXPECT_TRUE(status().startsWith("Extracted: 1 [")) << status().toStdString();

  // The file list: the one member of a sub-folder, into another folder.
  const QString single = root() + "single";
  ASSERT_TRUE(QDir().mkpath(single));
  click("rbFiles");
  clickGame(QStringLiteral("Disk B/sub/B.nes"));
  m_folder = single;
  chooseFromMenu("pmGames", "mnuExtractFile");
  const QString put = "Put into \"" + QDir::cleanPath(single) + "\": ";
  ASSERT_TRUE(waitUntil([&] { return status().startsWith(put); }, 30000)) << status().toStdString();
  EXPECT_EQ(status(), put + "1 of 1");
  EXPECT_EQ(filesUnder(single), (QMap<QString, QByteArray>{{"Disk B/sub/B.nes", members.value("Disk B/sub/B.nes")}}));
  EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
}

// "Delete these files before extracting?" never empties a folder of the
// program's own or a ROM folder of any platform, nor a folder holding or
// inside one, with the ROM folders outside the app folder: the batch is
// refused with its message and every file stays.
TEST_F(ExtractRoadsWindowTest, DeleteFirstIsRefusedForTheProgramsFoldersAndAnyRomFolder) {
  make7z(roms() + "Contra.7z", {{"Contra.nes", nesImage("contra")}});
  writeFile(games() + "notes.txt", "the user's notes");
  writeFile(games() + "SNES/Mario.sfc", "mario");
  writeFile(roms() + "Saves/Contra.srm", "saved");
  addArchivedGames({{"Contra", "Contra.nes"}});
  startWindow();

  const struct {
    const char* what;
    QString folder;
  } cases[] = {
      {"a folder inside the app folder", root() + "DB"},
      {"the app folder", root()},
      {"a folder holding the selected game's ROM folder", games()},
      {"another platform's ROM folder", games() + "SNES"},
      {"a folder inside a ROM folder", roms() + "Saves"},
  };
  // The error log's lines that name the refused game.
  const auto refusedLines = [&] {
    const QString game = GameFailureText(GameJob::Extract, 1, QStringLiteral("Contra"), QString());
    return QString::fromUtf8(readFile(root() + "LOG/error.log")).count(game.left(game.indexOf(QLatin1Char(':'))));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString folder = QDir::cleanPath(c.folder);
    const int linesBefore = refusedLines();
    const QMap<QString, QByteArray> gamesBefore = filesUnder(m_games.path());
    const QStringList appBefore = filesUnder(QDir::cleanPath(root())).keys();
    m_folder = folder;
    m_extractStep = extractWith(true);
    clickGame(QStringLiteral("Contra"));
    chooseFromMenu("pmArchives", "mnuArchExtract");
    // The run ends with its outcome on the status line and the progress
    // panel left open on its log.
    const QString refused = "The folder \"" + folder + "\" holds the program's own files or games: it is not emptied";
    auto* stop = named<QPushButton>("btnStop");
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(refused) || status().startsWith("Extracted: "); }, 30000))
        << status().toStdString() << m_boxes.join('\n').toStdString();
    EXPECT_TRUE(status().startsWith(refused)) << status().toStdString();
    ASSERT_TRUE(waitUntil([&] { return stop->text() == QLocale().toUpper("Close"); }, 30000));
    EXPECT_EQ(refusedLines(), linesBefore + 1);
    EXPECT_EQ(filesUnder(m_games.path()), gamesBefore);
    // The program's files: none gone (its databases may change in size).
    const QStringList appAfter = filesUnder(QDir::cleanPath(root())).keys();
    for (const QString& f : appBefore) EXPECT_TRUE(appAfter.contains(f)) << f.toStdString();
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return batchEnded(); }, 30000));
  }
  // The catalogue is whole: the game still starts.
  clickGame(QStringLiteral("Contra"));
  click("btnPlay");
  ASSERT_TRUE(waitUntil([&] { return startLines().size() == 1; }, 30000)) << m_boxes.join('\n').toStdString();
  EXPECT_EQ(startLines().last().section(QLatin1Char('|'), 1).toLatin1(), nesImage("contra").toHex());
}
