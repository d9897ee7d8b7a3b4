// The running program in each interface language, as a user opens it: every
// page of the main window, every pop-up menu, the game editor, the ROM
// information, rating and extraction windows, the collection editor in both
// its modes, the libretro cores, network-play and DOSBox windows, the error
// window and a maintenance message. No caption, hint, column header, list
// item or button of one language may show text of the other: in English no
// Cyrillic letter at all, in Russian no caption made of English words, names
// and a few terms that read the same in Russian (below) excepted. Real
// clicks and keys on the real windows, the shipped language files.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "support/test_files.h"
#include "ui/control_kinds.h"
#include "ui/program_session.h"
#include "ui/window_captions.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

const char* const kLanguageGames[] = {"Contra", "Kirby", "Zelda"};
const char* const kCollections[] = {"Best"};

// One text the user can see: the window it is in, the control's object
// name (with the names of its parents), which text of it, and the text.
struct Caption {
  QString window;
  QString place;
  QString text;
};

// Every caption, hint, title, list item and column header of a window.
QList<Caption> captionsOf(QWidget* window, const QString& windowName) {
  QList<Caption> out;
  for (const ShownText& t : WindowTexts(window)) out.append({windowName, t.place, t.text});
  return out;
}

const QRegularExpression kCyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
const QRegularExpression kLatinWord(QStringLiteral("[A-Za-z]{2,}"));
// Tokens that are file names, paths, addresses or command-line options.
const QRegularExpression kFileLike(QStringLiteral("\\S*[/\\\\]\\S*|\\S+\\.[A-Za-z0-9]{1,4}\\b|--?[a-z][\\w-]*"));

// Words a Russian caption may hold as they are: names of programs, services,
// protocols and devices, and units and codes that Russian writes in Latin
// letters. Anything else in Latin letters is an English word left over.
const QStringList kRussianTerms = {
    // programs, services and their parts
    QStringLiteral("Kestrel"), QStringLiteral("Vault"), QStringLiteral("Google"), QStringLiteral("YouTube"),
    QStringLiteral("DOSBox"), QStringLiteral("RetroArch"), QStringLiteral("retroarch"), QStringLiteral("Mednafen"),
    QStringLiteral("mednafen"), QStringLiteral("MAME"), QStringLiteral("MAMEXML"), QStringLiteral("Aria"),
    QStringLiteral("aria"), QStringLiteral("XMPP"), QStringLiteral("Everdrive"), QStringLiteral("ZIP"),
    // codes, units and marks
    QStringLiteral("ID"), QStringLiteral("URL"), QStringLiteral("HEX"), QStringLiteral("PRG"), QStringLiteral("CHR"),
    QStringLiteral("FDS"), QStringLiteral("OK"), QStringLiteral("US"), QStringLiteral("EU"), QStringLiteral("JP"),
    QStringLiteral("HTTP"), QStringLiteral("Kb"), QStringLiteral("Mb"), QStringLiteral("Gb"), QStringLiteral("Hz"), QStringLiteral("px"),
    QStringLiteral("CRC"), QStringLiteral("MD"), QStringLiteral("SHA"), QStringLiteral("BIOS"),
    // the code of the original language on the translation button
    QStringLiteral("EN"),
    // makers of the platforms, on the platform groups
    QStringLiteral("Nintendo"), QStringLiteral("Sega"), QStringLiteral("Sony"), QStringLiteral("Atari"),
    // MAME's own names of its set types
    QStringLiteral("Split"), QStringLiteral("Merged"),
};

// Controls whose texts are names in every language: the system's fonts,
// the smiley codes the chat sends as typed, the names of the cheat-code
// formats, the keys and values of dosbox.conf in the DOSBox window, the
// values the video player hands to mpv, and the maintainer's commands.
const QStringList kNamePlaces = {
    QStringLiteral("/cbbFontName "), QStringLiteral("/spnlXMPPSmiles/"), QStringLiteral("/cbbGGFormat "),
    QStringLiteral("DOSBoxForm/qt_scrollarea_viewport/grp"),
    // mpv's own values of its aspect option
    QStringLiteral("/cbbMPVAspectRatio "),
    // the maintainer's commands, named as the tools they run
    QStringLiteral("/grpAdv/btnMAMEXML "), QStringLiteral("/grpAdv/btnMame2Cat "), QStringLiteral("/grpAdv/btnMame2Gamesdb "),
    QStringLiteral("/grpAdv/btnMameToFly "), QStringLiteral("/grpAdv/btnUpdateGamesDB "), QStringLiteral("/grpAdv/btnCheckMusic "),
};

class InterfaceLanguageWindowTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    // The stop flag a window of an earlier test set (closing the rating
    // window sets it) is not this run's.
    AbortFlag = false;
    const QString root = m_app->path();
    for (const char* lang : {"English.ini", "Russian.ini"})
      m_app->writeFile(QStringLiteral("LANG/") + QLatin1String(lang),
                       readSourceFile(QStringLiteral("data/LANG/") + QLatin1String(lang)));
    {
      Database db(root + QStringLiteral("DB/GAMES.DB"));
      int id = 1;
      for (const char* g : kLanguageGames) {
        const QString name = QLatin1String(g);
        db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z],year) VALUES(?,?,1,100,1,'1990')"),
                {id, name});
        db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(?,?,?,1,'4|128|128',100,1)"),
                {id, id, name + QStringLiteral(".nes")});
        make7z(root + QStringLiteral("ROMs/NES/") + name + QStringLiteral(".7z"), {{name + QStringLiteral(".nes"), name.toUtf8()}});
        ++id;
      }
      db.exec(QStringLiteral("INSERT INTO multigame(id,name,pos) VALUES(1,'Best',0)"));
      db.exec(QStringLiteral("INSERT INTO multigame_roms(id,id_mg,id_rom,sort,gname,name,platform) VALUES(11,1,1,0,'Contra.nes',NULL,1)"));
      db.exec(QStringLiteral("INSERT INTO multiemuls(name,platform)VALUES('mednafen 1.32',1),('retroarch',1)"));
    }
    for (const char* e : {"EMU/MULTI/mednafen 1.32", "EMU/MULTI/retroarch", "EMU/DOS/dosbox 0.74"})
      QDir().mkpath(root + QLatin1String(e));
    // A DOS game in its folder: the platform is chosen, for its emulator's window.
    writeFile(root + QStringLiteral("ROMs/DOS/Keen.zip"), QByteArray("keen"));
    // The maintainer's commands are shown too.
    IniFile ini(settingsFile());
    ini.WriteBool(QStringLiteral("maintenance"), QStringLiteral("Show"), true);
    ini.UpdateFile();

    m_windows.setInterval(30);
    QObject::connect(&m_windows, &QTimer::timeout, [this] { visitWindows(); });
    m_windows.start();
  }
  void TearDown() override {
    m_windows.stop();
    ProgramSession::TearDown();
  }
  // Every window that opens is this test's: it reads and closes them all.
  bool awaitedDialog(const QDialog*) const override { return true; }

  // Reads the captions of each window that has opened, once, and closes it
  // as a user would: a message box with its "No" or escape button, a folder
  // dialog with the folder typed (or cancelled), any other window with Esc.
  void visitWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w == &form() || qobject_cast<QMenu*>(w) || w->property("kvVisited").toBool()) continue;
      if (!m_session) return;
      // A file dialog is Qt's own (its texts come from Qt's translation).
      if (auto* dlg = qobject_cast<QFileDialog*>(w)) {
        answerFileDialog(dlg);
        continue;
      }
      w->setProperty("kvVisited", true);
      const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
      m_opened << name;
      m_captions += captionsOf(w, name);
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        QAbstractButton* b = box->button(QMessageBox::No) ? box->button(QMessageBox::No) : box->escapeButton();
        if (!b && !box->buttons().isEmpty()) b = box->buttons().constFirst();
        if (b) QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
      } else if (qobject_cast<QDialog*>(w)) {
        QTimer::singleShot(0, w, [w] { QTest::keyClick(w, Qt::Key_Escape); });
      } else {
        QTimer::singleShot(0, w, [w] { w->close(); });
      }
    }
  }
  // Types the folder (once) and chooses it when the dialog lets it; no
  // folder asked for: cancels.
  void answerFileDialog(QFileDialog* dlg) {
    auto* buttons = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!buttons) return;
    if (m_folder.isEmpty() || !edit) {
      QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
      return;
    }
    if (edit->text() != m_folder) {
      edit->clear();
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, m_folder, Qt::NoModifier);
    }
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    if (open && open->isEnabled()) QTest::mouseClick(open, Qt::LeftButton);
  }
  bool opened(const QString& window) { return waitUntil([&] { return m_opened.contains(window); }, 20000); }

  QTableView* games() { return named<QTableView>("lvGames"); }
  int rowOf(const QString& name) {
    for (int r = 0; r < games()->model()->rowCount(); ++r)
      if (games()->model()->index(r, 0).data().toString() == name) return r;
    return -1;
  }
  void clickGame(const char* name) {
    const int r = rowOf(QLatin1String(name));
    ASSERT_GE(r, 0) << name;
    clickRow(games(), r);
  }
  // A right click over a view: its context menu, with the item clicked.
  void contextItem(QAbstractItemView* view, const QPoint& at, const char* item) {
    view->setFocus();
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &e);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
      return menu != nullptr;
    }, 20000)) << item;
    auto* a = named<QAction>(item);
    ASSERT_NE(a, nullptr) << item;
    ASSERT_TRUE(menu->actions().contains(a) && a->isEnabled() && a->isVisible()) << item;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
  }
  // Shows a page as the user reaches it: the tabs of the pages around it
  // first, from the outermost in.
  void showPage(QWidget* page) {
    QList<QPair<QTabWidget*, int>> chain;
    for (QWidget* p = page; p && p != &form(); p = p->parentWidget()) {
      QWidget* stack = p->parentWidget();
      auto* tabs = qobject_cast<QTabWidget*>(stack ? stack->parentWidget() : nullptr);
      if (tabs && tabs->indexOf(p) >= 0) chain.prepend({tabs, tabs->indexOf(p)});
    }
    for (const auto& [tabs, index] : chain) {
      QTabBar* bar = tabs->tabBar();
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
      ASSERT_EQ(tabs->currentIndex(), index) << tabs->objectName().toStdString() << " " << index;
    }
  }
  // The emulators page: a platform, an installed emulator, its configure button.
  void configure(int platform, const char* emulator) {
    auto* sys = named<QComboBox>("cbbEmuSys");
    ASSERT_TRUE(chooseComboItem(sys, sys->findData(platform))) << platform;
    auto* lv = named<QTreeWidget>("lvEmu");
    QTreeWidgetItem* item = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (lv->topLevelItem(i)->text(0) == QLatin1String(emulator)) item = lv->topLevelItem(i);
      return item != nullptr;
    })) << emulator;
    lv->scrollToItem(item);
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(item).center());
    click("btnEmuConf");
  }

  // Opens every window and menu of the program and reads their captions.
  void visitEverything(const char* language) {
    settings([language](IniFile& ini) { ini.WriteString(QStringLiteral("settings"), QStringLiteral("CurLang"), QLatin1String(language)); });
    start();
    ASSERT_TRUE(waitUntil([&] { return games()->model()->rowCount() == static_cast<int>(std::size(kLanguageGames)); }));

    // Every page, and every page of the pages.
    for (QTabWidget* tabs : form().findChildren<QTabWidget*>())
      for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i) && tabs->isTabEnabled(i)) showPage(tabs->widget(i));
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMain")));

    // Every pop-up menu, opened as it opens over the list (its captions
    // follow the selected game).
    clickGame("Contra");
    for (QMenu* menu : form().findChildren<QMenu*>()) {
      if (menu->isVisible()) continue;
      menu->popup(form().mapToGlobal(QPoint(40, 40)));
      QApplication::processEvents();
      m_captions += captionsOf(menu, QStringLiteral("menu ") + menu->objectName());
      menu->close();
      QApplication::processEvents();
    }

    // The game editor, by a double-click on a game.
    clickRow(games(), rowOf(QStringLiteral("Contra")), true);
    ASSERT_TRUE(opened(QStringLiteral("EditForm")));
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); }));

    // The ROM information window, from the menu of the game's file.
    auto* files = named<QTableView>("lvFiles");
    clickGame("Contra");
    ASSERT_TRUE(waitUntil([&] { return files->model()->rowCount() > 0; }));
    clickRow(files, 0);
    contextItem(files, files->visualRect(files->model()->index(0, 0)).center(), "mnuRomInfo");
    ASSERT_TRUE(opened(QStringLiteral("frmRomInfo"))) << m_opened.join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); }));

    // The rating window and the extraction options, from the game's menu.
    clickGame("Kirby");
    const QPoint at = games()->visualRect(games()->model()->index(rowOf(QStringLiteral("Kirby")), 0)).center();
    contextItem(games(), at, "mnuRate");
    ASSERT_TRUE(opened(QStringLiteral("frmRate")));
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); }));
    m_folder = m_app->path() + QStringLiteral("out");
    QDir().mkpath(m_folder);
    clickGame("Kirby");
    contextItem(games(), at, "mnuArchExtract");
    ASSERT_TRUE(opened(QStringLiteral("frmExtract")));
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); }));
    m_folder.clear();

    // The collection editor, adding and then editing.
    tick(named<QAbstractButton>("rbMultigame"));
    auto* tree = named<QTreeView>("vtCat");
    ASSERT_TRUE(waitUntil([&] { return tree->model() && tree->model()->rowCount() == 1; }));
    contextItem(tree, QPoint(5, tree->viewport()->height() - 5), "mnuAddMultiGame");
    ASSERT_TRUE(opened(QStringLiteral("frmMultiGame")));
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); }));
    m_opened.removeAll(QStringLiteral("frmMultiGame"));
    const QModelIndex best = tree->model()->index(0, 0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(best).center());
    contextItem(tree, tree->visualRect(best).center(), "mnuEditMultiGame");
    ASSERT_TRUE(opened(QStringLiteral("frmMultiGame")));
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); }));
    tick(named<QAbstractButton>("rbArchive"));

    // The emulators' windows; DOSBox without its file yet shows the error window.
    page("tsEmuls");
    configure(1, "retroarch");
    ASSERT_TRUE(opened(QStringLiteral("RetroArchForm")));
    configure(1, "mednafen 1.32");
    ASSERT_TRUE(opened(QStringLiteral("Mednafen")));
    configure(24, "dosbox 0.74");
    ASSERT_TRUE(opened(QStringLiteral("frmError")));
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); }));

    // A maintenance command without a ticked platform says so; the list
    // import without a file says so in the status bar.
    optionsPage("tsSystem");
    const auto boxes = m_opened.count(QStringLiteral("QMessageBox"));
    click("btnUpdateGamesDB");
    ASSERT_TRUE(waitUntil([&] { return m_opened.count(QStringLiteral("QMessageBox")) > boxes; }));
    click("btnMAMEXML");
    ASSERT_TRUE(waitUntil([&] { return !form().statusText().isEmpty(); }));
    m_captions.append({QStringLiteral("MainForm"), QStringLiteral("status bar"), form().statusText()});

    m_captions += captionsOf(&form(), QStringLiteral("MainForm"));
    // The walk reached the windows it opened and saw the whole main window.
    for (const char* w : {"EditForm", "frmRomInfo", "frmRate", "frmExtract", "frmMultiGame", "RetroArchForm", "Mednafen", "DOSBoxForm", "frmError"})
      EXPECT_TRUE(m_opened.contains(QLatin1String(w))) << w;
    EXPECT_GT(m_captions.size(), 800);
  }

  // Names the user or the catalogue gave: games, collections, platforms,
  // the languages' own names, the profile.
  QStringList names() const {
    QStringList out;
    for (const char* g : kLanguageGames) out << QLatin1String(g);
    for (const char* c : kCollections) out << QLatin1String(c);
    for (int id = 1; id <= kPlatformCount; ++id) out << PlatformName(id) << PlatformCode(id);
    out << QStringLiteral("English") << QStringLiteral("Русский");
    // The profile's name, and the entry for every platform, a fixed name
    // that the settings store as it is.
    out << QStringLiteral("Default") << QStringLiteral("All Systems");
    // The tools the program runs, by their names.
    out << QStringLiteral("yt-dlp") << QStringLiteral("libmpv") << QStringLiteral("mpv") << QStringLiteral("Visual C++")
        << QStringLiteral("Dosbox.conf");
    // Longest first, so that a name inside another goes with it.
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return out;
  }
  QString withoutNames(QString text) const {
    for (const QString& n : names())
      if (!n.isEmpty()) text.replace(n, QStringLiteral(" "));
    // What is left of a file name whose name part was a name: its extension.
    static const QRegularExpression kExtension(QStringLiteral("(^|\\s)\\.[A-Za-z0-9]{1,4}\\b"));
    return text.replace(kFileLike, QStringLiteral(" ")).replace(kExtension, QStringLiteral(" "));
  }
  // "window: place = text" of each caption of the other language.
  QStringList foreignCaptions(bool english) const {
    QStringList out;
    for (const Caption& c : m_captions) {
      const QString where = c.place + QLatin1Char(' ');
      if (std::any_of(kNamePlaces.cbegin(), kNamePlaces.cend(), [&](const QString& p) { return where.contains(p); }))
        continue;
      const QString rest = withoutNames(c.text);
      bool foreign = false;
      if (english) {
        foreign = rest.contains(kCyrillic);
      } else if (!rest.contains(kCyrillic)) {
        for (auto it = kLatinWord.globalMatch(rest); it.hasNext();)
          if (!kRussianTerms.contains(it.next().captured())) foreign = true;
      }
      if (foreign) out << c.window + QStringLiteral(": ") + c.place + QStringLiteral(" = ") + c.text;
    }
    out.removeDuplicates();
    return out;
  }

  QTimer m_windows;
  QList<Caption> m_captions;
  QStringList m_opened;
  QString m_folder;
};

}  // namespace

TEST_F(InterfaceLanguageWindowTest, EnglishInterfaceShowsNoRussianText) {
  visitEverything("English.ini");
  const QStringList russian = foreignCaptions(true);
  EXPECT_TRUE(russian.isEmpty()) << russian.join(QLatin1Char('\n')).toStdString();
}

TEST_F(InterfaceLanguageWindowTest, RussianInterfaceShowsNoEnglishCaption) {
  visitEverything("Russian.ini");
  const QStringList english = foreignCaptions(false);
  EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char('\n')).toStdString();
}
