// The status line of the whole program: a start of a game whose path is
// long, a move with its several-line headline and a start that fails keep
// the window's size and say on one line what happened; a window size saved
// larger than the screen opens within it.
#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/app_folders.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "ui/main_form.h"
#include "ui/program_session.h"
#include "ui/widgets/status_label.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

class StatusLineWindowTest : public ProgramSession {
 protected:
  QString roms() const { return root() + QStringLiteral("ROMs/NES/"); }
  // A catalogue game of one file, loose or in its 7z archive.
  void addGame(int id, const QString& game, const QString& file, bool archived) {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z],one,pos) VALUES(?,?,1,100,?,?,1)"),
            {id, game, archived ? 1 : 0, archived ? 0 : 1});
    db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(?,?,?,1,'4|128|128',100,?)"),
            {id, id, file, archived ? 1 : 0});
  }
  // A stand-in NES emulator that writes its arguments into started.txt.
  void installEmulator() {
    const QString exe = root() + QStringLiteral("EMU/NES/standin/run.sh");
    writeFile(exe, ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + started() + ".part' && mv '" + started() + ".part' '" +
                    started() + "'\n")
                       .toUtf8());
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    settings([](IniFile& ini) {
      ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Name"), QStringLiteral("standin"));
      ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("standin_Exe"), QStringLiteral("run.sh"));
      ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("standin_Cmd"), QString());
    });
  }
  QString started() const { return root() + QStringLiteral("started.txt"); }
  QTableView* games() { return named<QTableView>("lvGames"); }
  int rowOf(const QString& name) {
    for (int r = 0; r < games()->model()->rowCount(); ++r)
      if (games()->model()->index(r, 0).data().toString() == name) return r;
    return -1;
  }
  void clickGame(const QString& name) {
    ASSERT_TRUE(waitUntil([&] { return rowOf(name) >= 0; })) << name.toStdString();
    clickRow(games(), rowOf(name));
  }
  StatusLabel* statusLabel() { return named<StatusLabel>("stsbrText"); }
  // What the window's layout makes of a text set a moment ago.
  static void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }
  bool awaitedDialog(const QDialog* d) const override {
    return m_awaitBoxes && (qobject_cast<const QMessageBox*>(d) || d->objectName() == QLatin1String("frmError"));
  }
  // Closes the message boxes and error windows as the user would, with OK
  // (Yes to a question), and keeps their texts.
  void closeBoxesAsTheyOpen() {
    m_awaitBoxes = true;
    m_closer.setInterval(30);
    QObject::connect(&m_closer, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
          QAbstractButton* b = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok);
          if (!b) continue;
          m_boxes << box->text();
          QTest::mouseClick(b, Qt::LeftButton);
        } else if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == QLatin1String("frmError")) {
          QString text;
          for (auto* e : d->findChildren<QPlainTextEdit*>()) text += e->toPlainText();
          m_boxes << text;
          d->accept();
        }
      }
    });
    m_closer.start();
  }
  bool m_awaitBoxes = false;
  QTimer m_closer;
  QStringList m_boxes;
};

// A game whose path runs far wider than the window: its start sets the
// status line to that path, which is shown cut in the middle; the window
// keeps its width.
TEST_F(StatusLineWindowTest, ALongPathOnTheStatusLineLeavesTheWindowsWidth) {
  installEmulator();
  const QString name = QString(240, QLatin1Char('L')) + QStringLiteral(" (U).nes");
  writeFile(roms() + name, QByteArray("NES\x1A"));
  addGame(1, QStringLiteral("Long"), name, false);
  TMainForm& f = start();
  const int width = f.width();
  clickGame(QStringLiteral("Long"));
  click("btnPlay");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started()); }, 30000)) << f.statusText().toStdString();
  settle();
  const QString status = f.statusText();
  ASSERT_TRUE(status.endsWith(name)) << status.toStdString();
  StatusLabel* label = statusLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_GT(label->fontMetrics().horizontalAdvance(status), width);
  EXPECT_EQ(f.width(), width);
  EXPECT_LE(label->width(), width);
  // Cut in the middle: the start and the file name's end are shown.
  const QString shown = label->shownText();
  EXPECT_NE(shown, status);
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("(U).nes"))) << shown.toStdString();
  EXPECT_EQ(label->toolTip(), status);
}

// A size saved larger than the screen opens within the screen's free room
// (or at the least the window's controls need); one that fits opens as saved.
TEST_F(StatusLineWindowTest, ASavedSizeLargerThanTheScreenOpensWithinIt) {
  const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
  struct Case {
    QSize saved, expected;
  };
  const Case cases[] = {{{8953, 5000}, room},
                        {{room.width() + 1, room.height() - 100}, {room.width(), room.height() - 100}},
                        {{room.width() - 200, room.height() - 100}, {room.width() - 200, room.height() - 100}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.saved.width()).arg(c.saved.height()).toStdString());
    settings([&](IniFile& ini) {
      ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("Width"), c.saved.width());
      ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("Height"), c.saved.height());
    });
    TMainForm& f = start();
    // The window is never smaller than its controls need (a test screen
    // may be smaller than that).
    EXPECT_EQ(f.size(), c.expected.expandedTo(f.minimumSize())) << f.minimumSize().width();
    close();
  }
}

// "Move to uncompressed" and back through the game menu: the panel shows
// the four-line headline (what, platform, game, step; the game's name
// without a blank before it), while the status bar keeps the height of one
// line and its text has no line break.
TEST_F(StatusLineWindowTest, AMoveKeepsTheStatusBarOneLineHigh) {
  make7z(roms() + QStringLiteral("Zelda.7z"), {{QStringLiteral("Zelda.nes"), randomBytes(300 * 1024)}});
  addGame(1, QStringLiteral("Zelda"), QStringLiteral("Zelda.nes"), true);
  m_awaitBoxes = true;
  TMainForm& f = start();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f, scaledTimeout(20000)));
  auto* bar = named<QStatusBar>("stsbrBar");
  auto* info = named<QLabel>("lblInfo");
  const int barHeight = bar->height();
  struct Seen {
    QSet<int> barHeights;
    QStringList statusTexts, headlines;
  };
  const auto seen = std::make_shared<Seen>();
  struct Watch final : QObject {
    TMainForm* form;
    QStatusBar* bar;
    QLabel* info;
    std::shared_ptr<Seen> seen;
    Watch(TMainForm* f, QStatusBar* b, QLabel* i, std::shared_ptr<Seen> s) : form(f), bar(b), info(i), seen(std::move(s)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Resize || e->type() == QEvent::Paint || e->type() == QEvent::LayoutRequest) {
        seen->barHeights.insert(bar->height());
        if (!seen->statusTexts.contains(form->statusText())) seen->statusTexts << form->statusText();
        if (o == info && !seen->headlines.contains(info->text())) seen->headlines << info->text();
      }
      return false;
    }
  } watch(&f, bar, info, seen);
  bar->installEventFilter(&watch);
  info->installEventFilter(&watch);
  f.statusBar()->findChild<QLabel*>(QStringLiteral("stsbrText"))->installEventFilter(&watch);
  const QString moved = LangStr(358, QStringLiteral("Moved records")) + QStringLiteral(": 1 [");
  for (const bool toLoose : {true, false}) {
    SCOPED_TRACE(toLoose ? "to uncompressed" : "to compressed");
    clickGame(QStringLiteral("Zelda"));
    auto* lv = games();
    const QPoint at = lv->visualRect(lv->selectionModel()->selectedRows().value(0)).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, lv->viewport()->mapToGlobal(at));
    QApplication::sendEvent(lv->viewport(), &menuEvent);
    auto* menu = named<QMenu>("pmArchives");
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    answerNextMessageBox(QMessageBox::Yes);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(named<QAction>("mnuArchMove")).center());
    const QString file = roms() + (toLoose ? QStringLiteral("Zelda.nes") : QStringLiteral("Zelda.7z"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file) && f.statusText().startsWith(moved); }, 60000))
        << f.statusText().toStdString();
    // The panel closes (or is closed) once the move has ended.
    if (auto* stop = named<QPushButton>("btnStop"); named<QWidget>("pnlProgress")->isVisible()) QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !named<QWidget>("pnlProgress")->isVisible(); }));
  }
  bar->removeEventFilter(&watch);
  info->removeEventFilter(&watch);
  EXPECT_EQ(seen->barHeights, QSet<int>{barHeight});
  const QString platform = PlatformName(1);
  int fourLines = 0;
  for (const QString& h : std::as_const(seen->headlines)) {
    const QStringList lines = h.split(QRegularExpression(QStringLiteral("\r?\n")));
    if (lines.size() != 4) continue;
    ++fourLines;
    EXPECT_EQ(lines.value(1), platform);
    EXPECT_EQ(lines.value(2), QStringLiteral("Zelda")) << h.toStdString();
  }
  EXPECT_GT(fourLines, 0) << seen->headlines.join(QStringLiteral("\n--\n")).toStdString();
  bool movingSeen = false;
  for (const QString& s : std::as_const(seen->statusTexts)) {
    EXPECT_FALSE(s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'))) << s.toStdString();
    if (s.startsWith(LangStr(100, QStringLiteral("Movement")) + QLatin1Char(' ') + platform + QStringLiteral(" Zelda")))
      movingSeen = true;
  }
  EXPECT_TRUE(movingSeen) << seen->statusTexts.join(QLatin1Char('\n')).toStdString();
}

// Starts that fail while the game is taken out of its archive (an archive
// with one byte of the game changed, one that holds nothing, one that has
// gone from the disk): each says why in a window, and the status line then
// tells the failure, never that the extraction still runs.
TEST_F(StatusLineWindowTest, AFailedStartLeavesItsOutcomeOnTheStatusLine) {
  struct Case {
    const char* game;
    std::function<void(const QString& archive)> make;
  };
  const Case cases[] = {
      {"Damaged",
       [](const QString& archive) {
         make7z(archive, {{QStringLiteral("Damaged.nes"), randomBytes(400 * 1024)}}, {QStringLiteral("-mx=0")});
         QByteArray bytes = readFile(archive);
         bytes[32 + 5000] = static_cast<char>(bytes[32 + 5000] ^ 0x20);
         writeFile(archive, bytes);
       }},
      {"Empty",
       [](const QString& archive) {
         make7z(archive, {{QStringLiteral("Gone.nes"), QByteArray("gone")}});
         QProcess p;
         p.start(ArchiveToolPath(), {QStringLiteral("d"), QStringLiteral("-y"), QStringLiteral("-bso0"),
                                     QStringLiteral("-bsp0"), QStringLiteral("--"), archive, QStringLiteral("Gone.nes")});
         ASSERT_TRUE(p.waitForFinished(60000));
         ASSERT_EQ(p.exitCode(), 0);
       }},
      {"Missing", [](const QString&) {}},
  };
  installEmulator();
  int id = 0;
  for (const Case& c : cases) {
    const QString game = QLatin1String(c.game);
    c.make(roms() + game + QStringLiteral(".7z"));
    addGame(++id, game, game + QStringLiteral(".nes"), true);
  }
  closeBoxesAsTheyOpen();
  TMainForm& f = start();
  const QString extracting = LangStr(98, QStringLiteral("Extracting"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    const QString game = QLatin1String(c.game);
    m_boxes.clear();
    clickGame(game);
    click("btnPlay");
    ASSERT_TRUE(waitUntil([&] { return !m_boxes.isEmpty() && named<QWidget>("btnPlay")->isEnabled(); }, 30000))
        << f.statusText().toStdString();
    settle();
    EXPECT_FALSE(f.statusText().startsWith(extracting)) << f.statusText().toStdString();
    EXPECT_TRUE(f.statusText().contains(game)) << f.statusText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(started()));
  }
}

// An emulator whose program file may not be executed, in the Russian
// interface: the user reads which emulator failed to start which game in
// the program's own sentence, never the routine's name or the system's
// words; LOG/error.log keeps both, the system's words in brackets.
TEST_F(StatusLineWindowTest, AnEmulatorThatCannotBeExecutedIsNamedWithItsGame) {
  installEmulator();
  const QString exe = root() + QStringLiteral("EMU/NES/standin/run.sh");
  QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner);
  writeFile(roms() + QStringLiteral("Contra (U).nes"), QByteArray("NES\x1A"));
  addGame(1, QStringLiteral("Contra"), QStringLiteral("Contra (U).nes"), false);
  m_app->writeFile(QStringLiteral("LANG/Russian.ini"), readSourceFile(QStringLiteral("data/LANG/Russian.ini")));
  settings([](IniFile& ini) { ini.WriteString(QStringLiteral("settings"), QStringLiteral("CurLang"), QStringLiteral("Russian.ini")); });
  closeBoxesAsTheyOpen();
  TMainForm& f = start();
  clickGame(QStringLiteral("Contra"));
  click("btnPlay");
  ASSERT_TRUE(waitUntil([&] { return !m_boxes.isEmpty() && named<QWidget>("btnPlay")->isEnabled(); }, 30000))
      << f.statusText().toStdString();
  const QString sentence = QStringLiteral("Не удалось запустить эмулятор standin для игры Contra (U).nes");
  EXPECT_EQ(m_boxes, QStringList{sentence});
  EXPECT_TRUE(f.statusText().startsWith(QStringLiteral("Не запущено: "))) << f.statusText().toStdString();
  const QString log = QString::fromUtf8(m_app->readFile(QStringLiteral("LOG/error.log")));
  EXPECT_TRUE(log.contains(QStringLiteral("Run: ") + sentence + QStringLiteral(" (") + exe + QStringLiteral(": ")))
      << log.toStdString();
  EXPECT_TRUE(log.trimmed().endsWith(QLatin1Char(')'))) << log.toStdString();
  EXPECT_FALSE(QFileInfo::exists(started()));
}

}  // namespace
