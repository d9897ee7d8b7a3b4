// Interface languages: the lookup, the language list, the texts of the main
// window and of the secondary windows, and the shipped language files.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/image_lists.h"
#include "ui/lang_texts.h"
#include "ui/main_feedback.h"
#include "ui/main_form.h"
#include "ui/presentation/list_presentation.h"
#include "ui/secondary_windows.h"
#include "ui/window_captions.h"
#include "ui/window_fixture.h"

using namespace kv;

namespace {

QString textOf(TMainForm& f, const char* name) {
  QObject* o = f.control(QLatin1String(name));
  if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
  if (auto* a = qobject_cast<QAction*>(o)) return a->text();
  if (auto* m = qobject_cast<QMenu*>(o)) return m->title();
  return QStringLiteral("<none>");
}

// QAction is not a QWidget, so it is tested first. Everything else that is a widget reports its
// own tool tip.
QString hintOf(TMainForm& f, const char* name) {
  QObject* o = f.control(QLatin1String(name));
  if (auto* a = qobject_cast<QAction*>(o)) return a->toolTip();
  if (auto* w = qobject_cast<QWidget*>(o)) return w->toolTip();
  return QStringLiteral("<none>");
}

// Finds the tab by the page widget's own index in tpMain rather than by a fixed position, so
// moving a page does not break the check.
QString tabText(TMainForm& f, const char* page) {
  auto* w = qobject_cast<QWidget*>(f.control(QLatin1String(page)));
  return f.tpMain()->tabText(f.tpMain()->indexOf(w));
}

// Matches one letter of the Unicode Cyrillic block, U+0400 to U+04FF. It is used to spot Russian
// text left where another language was expected.
const QRegularExpression kCyrillicLetter(QStringLiteral("[\\x{0400}-\\x{04FF}]"));

// Every test uses the fixture's form(), m_form, m_app, installLanguage and s helpers.
class LangTest : public kv::test::WindowFixture {};

}  // namespace

// With no language file loaded, LangStr returns the given default, and %NL% in it becomes CR LF:
// "a%NL%b" gives "a\r\nb".
TEST_F(LangTest, LookupWithoutFileGivesTheDefaultWithLineBreaks) {
  EXPECT_EQ(s(LangStr(163, QStringLiteral("ERROR"))), "ERROR");
  EXPECT_EQ(s(LangStr(1, QStringLiteral("a%NL%b"))), "a\r\nb");
}

// Klingon.ini is not installed, so SetLangStrings falls back to the default text of every entry.
// The checks below cover buttons, labels, menu items, a submenu, hints, combo items and tabs.
TEST_F(LangTest, MissingLanguageFileShowsEveryEnglishDefault) {
  TMainForm& f = form();
  SetLangStrings(&f, QStringLiteral("Klingon.ini"));
  EXPECT_EQ(s(textOf(f, "btnSearch")), "Search");
  EXPECT_EQ(s(textOf(f, "lblSys")), "System:");
  EXPECT_EQ(s(textOf(f, "lbl7zBlockSize")), "Block size (Mb):");
  EXPECT_EQ(s(textOf(f, "mnuExtractFile")), "Extract in ...");
  EXPECT_EQ(s(textOf(f, "mnuMenuLang")), "Language");  // a submenu
  EXPECT_EQ(s(textOf(f, "btnDBScarper")), "Synchronize / Receive");
  EXPECT_EQ(s(hintOf(f, "chkSysDOS")), "MS-DOS (only uncompressed)");
  // Two entries for one control: the later one stays.
  EXPECT_EQ(s(textOf(f, "mnuTrayOpen")), "Open");
  // The four sort orders are written into the combo as items, in this order.
  auto* order = FindNamedAs<QComboBox>(&f, QStringLiteral("cbbBaseOrder"));
  ASSERT_EQ(order->count(), 4);
  EXPECT_EQ(s(order->itemText(0)), "database");
  EXPECT_EQ(s(order->itemText(1)), "cloud");
  EXPECT_EQ(s(order->itemText(2)), "database / cloud");
  EXPECT_EQ(s(order->itemText(3)), "cloud / database");
  // The first action on the title bar carries text 1.
  EXPECT_EQ(s(f.titleBar()->actions().constFirst()->text()), "Menu");
  // Repeated texts, and the page hints on the tabs.
  EXPECT_EQ(s(textOf(f, "grpMain")), "Covers / screenshots");
  EXPECT_EQ(s(hintOf(f, "btnGGSearch")), "Search");
  EXPECT_EQ(s(hintOf(f, "btnSync")), "Synchronize");
  // The field and its check box share one hint.
  EXPECT_EQ(s(hintOf(f, "edtShortGenre")), s(hintOf(f, "chkShortGenre")));
  EXPECT_EQ(s(tabText(f, "tsGameGenie")), "Codes");
  EXPECT_EQ(s(f.tpMain()->tabToolTip(f.tpMain()->indexOf(qobject_cast<QWidget*>(f.control(QStringLiteral("tsGameGenie")))))),
            "Codes and secrets");
  EXPECT_EQ(s(f.tpMain()->tabToolTip(f.tpMain()->indexOf(qobject_cast<QWidget*>(f.control(QStringLiteral("tsAbout")))))),
            "About");
  EXPECT_TRUE(hintOf(f, "imgAboutHomePage").startsWith(QStringLiteral("Home page: https://")));
  // Text 195 is "en-US": no translation buttons.
  EXPECT_TRUE(qobject_cast<QWidget*>(f.control(QStringLiteral("btnTranslate")))->isHidden());
  // QAction::isVisible reports the action's own visibility flag, so it is false here even though
  // the form is never shown.
  EXPECT_FALSE(qobject_cast<QAction*>(f.control(QStringLiteral("mnuTranslate")))->isVisible());
}

// The file defines only name, s1 and s163. That is enough to check that %NL% is also expanded in
// texts read from a file, and that the lookup ignores the case of the file name.
TEST_F(LangTest, LineBreakMarkerAndForeignErrorTitle) {
  m_app->writeFile(QStringLiteral("LANG/Deutsch.ini"),
                   QByteArrayLiteral("[strings]\nname=Deutsch\ns1=Erste%NL%Zeile\ns163=FEHLER\n"));
  TMainForm& f = form();
  SetLangStrings(&f, QStringLiteral("deutsch.ini"));  // found without regard to case
  EXPECT_EQ(s(f.titleBar()->actions().constFirst()->text()), "Erste\r\nZeile");

  // The error window takes its title from text 163.
  const QByteArray noModal = qgetenv("KV_NO_MODAL");
  qunsetenv("KV_NO_MODAL");
  QString title;
  // The zero-delay timer fires inside the modal dialog's own event loop. It records the dialog's
  // title and rejects the dialog, so showErrorWindow returns.
  QTimer::singleShot(0, [&title] {
    if (auto* w = QApplication::activeModalWidget()) {
      title = w->windowTitle();
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    }
  });
  f.feedback()->showErrorWindow(QStringLiteral("boom"));
  // isNull tells an unset variable apart from an empty one, so the variable is set again only if
  // it existed before.
  if (!noModal.isNull()) qputenv("KV_NO_MODAL", noModal);
  EXPECT_EQ(s(title), "FEHLER");
}

// Both shipped files are installed, then each case builds a fresh form. The lower-case
// "russian.ini" also checks the case-insensitive lookup.
TEST_F(LangTest, ShippedLanguagesSetTheirTextsAndDetails) {
  installLanguage(QStringLiteral("Russian.ini"), QStringLiteral("Russian.ini"));
  installLanguage(QStringLiteral("English.ini"), QStringLiteral("English.ini"));
  const struct {
    const char* file;
    const char* search;
    const char* archives;
    const char* system;
    const char* artTab;
    bool translate;
    int othersImage;
    const char* manual;
  } cases[] = {
      {"russian.ini", "Поиск", "Архивы", "Система:", "Обложки", true, 4, "/ru/"},
      {"English.ini", "Search", "Archives", "System:", "Covers", false, 5, "/en/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Resetting the form makes each language start from design-time captions rather than from the
    // previous case's texts.
    m_form.reset();
    TMainForm& f = form();
    SetLangStrings(&f, QLatin1String(c.file));
    EXPECT_EQ(s(textOf(f, "btnSearch")), c.search);
    EXPECT_EQ(s(textOf(f, "rbArchive")), c.archives);
    EXPECT_EQ(s(textOf(f, "lblSys")), c.system);
    EXPECT_EQ(s(tabText(f, "tsMain")), c.artTab);
    auto* translate = qobject_cast<QWidget*>(f.control(QStringLiteral("btnTranslate")));
    // Russian shows the translate button because its text 195 is not "en-US"; English hides it.
    EXPECT_EQ(!translate->isHidden(), c.translate);
    // The image index is only meaningful when the button is shown.
    if (c.translate) EXPECT_EQ(ImageIndex(translate), 16);
    // The Others panel's image differs by language: 4 for Russian, 5 for English.
    EXPECT_EQ(f.control(QStringLiteral("cpnlOthers"))->property("imageIndex").toInt(), c.othersImage);
    // The help link must point to the manual section of the chosen language.
    EXPECT_TRUE(f.control(QStringLiteral("lblAria2CmdHelp"))->property("url").toString().contains(QLatin1String(c.manual)));
  }
}

TEST_F(LangTest, LanguageListFindsFilesAndTicksTheCurrentOne) {
  installLanguage(QStringLiteral("Russian.ini"), QStringLiteral("Russian.ini"));
  installLanguage(QStringLiteral("English.ini"), QStringLiteral("english.INI"));
  m_app->writeFile(QStringLiteral("LANG/readme.txt"), "not a language");
  SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("CurLang"), QStringLiteral("English.ini"));
  TMainForm& f = form();
  EXPECT_EQ(s(GetLangList(&f)), "english.ini");
  auto* menu = FindNamedAs<QMenu>(&f, QStringLiteral("mnuMenuLang"));
  auto* list = FindNamedAs<QComboBox>(&f, QStringLiteral("cbbLang"));
  // The menu and the combo must hold exactly one entry per language file.
  ASSERT_EQ(menu->actions().size(), 2);
  ASSERT_EQ(list->count(), 2);
  QStringList names;
  for (QAction* a : menu->actions()) {
    names << a->text();
    // Only the current language is checked, and the checked item alone is shown in bold.
    EXPECT_EQ(a->isChecked(), a->text() == QLatin1String("English")) << s(a->text());
    EXPECT_EQ(a->font().bold(), a->isChecked());
    // Each action's tool tip repeats the value stored in its data.
    EXPECT_EQ(s(a->toolTip()), s(a->data().toString()));
  }
  names.sort();
  // Sorting makes the check independent of the order the folder is read in. The names come out as
  // "English" and "Русский", not as file names.
  EXPECT_EQ(s(names.join(QLatin1Char(','))), "English,Русский");
  EXPECT_EQ(s(list->currentText()), "English");
  // A second call rebuilds, it does not add.
  GetLangList(&f);
  EXPECT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(list->count(), 2);
}

// With no CurLang setting and no files, the function still reports russian.ini as the language,
// while the menu and the combo stay empty.
TEST_F(LangTest, EmptyLanguageFolderGivesEmptyMenuAndList) {
  TMainForm& f = form();
  EXPECT_EQ(s(GetLangList(&f)), "russian.ini");
  EXPECT_TRUE(FindNamedAs<QMenu>(&f, QStringLiteral("mnuMenuLang"))->actions().isEmpty());
  EXPECT_EQ(FindNamedAs<QComboBox>(&f, QStringLiteral("cbbLang"))->count(), 0);
}

// Registers an editor and an extract dialog, then loads Russian. Each window's controls take texts
// from their own table and not from the main window's.
TEST_F(LangTest, SecondaryWindowsGetTheirOwnTextsOnly) {
  installLanguage(QStringLiteral("Russian.ini"), QStringLiteral("Russian.ini"));
  TMainForm& f = form();
  // A game editor with a control that shares its name with one of the main window.
  auto* edit = new QDialog(&f);
  auto* lblName = new QLabel(edit);
  lblName->setObjectName(QStringLiteral("lblName"));
  auto* btnSave = new QPushButton(edit);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  // Registration lets SetLangStrings reach the editor.
  RegisterSecondaryWindow(SecondaryWindow::Edit, edit);
  auto* extract = new QDialog(&f);
  auto* btnExtract = new QPushButton(extract);
  btnExtract->setObjectName(QStringLiteral("btnExtract"));
  RegisterSecondaryWindow(SecondaryWindow::Extract, extract);

  SetLangStrings(&f, QStringLiteral("Russian.ini"));
  EXPECT_EQ(s(lblName->text()), "Название:");
  EXPECT_EQ(s(btnSave->toolTip()), "Сохранить изменения");
  EXPECT_EQ(s(btnExtract->text()), "Извлечь");
  // The main window's lblName gets its own text, "Поиск:", while the editor's label of the same
  // name gets "Название:".
  EXPECT_EQ(s(textOf(f, "lblName")), "Поиск:");

  // A private-messages window gets its caption; a window that is gone is left alone.
  auto* priv = new QDialog(&f);
  SetXMPPPrivateLang(priv);
  EXPECT_EQ(s(priv->windowTitle()), "Приватные сообщения");
  // Deleting the dialog clears its registration, so SecondaryWindowOf returns nullptr afterwards.
  delete edit;
  EXPECT_EQ(SecondaryWindowOf(SecondaryWindow::Edit), nullptr);
  // Translating a window that no longer exists, passed as nullptr, must be harmless.
  SetEditLang(nullptr);
  delete extract;
}

// Reads the source-tree copies of both shipped files. The two files must list the same keys in the
// same order, and every text number used by a table must exist in both.
TEST_F(LangTest, ShippedFilesAreCompleteAndAgree) {
  const IniFile ru(QStringLiteral(KV_SOURCE_DIR "/data/LANG/Russian.ini"));
  const IniFile en(QStringLiteral(KV_SOURCE_DIR "/data/LANG/English.ini"));
  const QStringList ruKeys = ru.ReadSection(QStringLiteral("strings"));
  const QStringList enKeys = en.ReadSection(QStringLiteral("strings"));
  EXPECT_EQ(ruKeys, enKeys);
  // A lower bound keeps the check from passing on a truncated or empty file.
  EXPECT_GE(ruKeys.size(), 580);
  // Every text a table sets is in both files.
  const std::vector<TextEntry>* tables[] = {&MainWindowTexts(), &ExtractTexts(),      &RetroArchTexts(),
                                            &MultiGameTexts(),  &EditTexts(),         &XMPPPrivateTexts(),
                                            &ColorNameTexts()};
  for (const auto* table : tables)
    for (const auto& e : *table)
      for (int n : {e.number, e.number2}) {
        // A zero in number or number2 means the entry has no such text.
        if (n == 0) continue;
        const QString key = QStringLiteral("s%1").arg(n);
        EXPECT_TRUE(ru.ValueExists(QStringLiteral("strings"), key)) << "Russian lacks " << s(key);
        EXPECT_TRUE(en.ValueExists(QStringLiteral("strings"), key)) << "English lacks " << s(key);
      }
  // Placeholders are upper-case names between percent signs, such as %NL%, plus the <br> tag.
  const QRegularExpression marks(QStringLiteral("%[A-Z0-9]+%|<br>"));
  for (const QString& key : ruKeys) {
    // name holds each file's own language name, which is exempt from the checks below.
    if (key == QLatin1String("name")) continue;
    const QString r = ru.ReadString(QStringLiteral("strings"), key);
    const QString e = en.ReadString(QStringLiteral("strings"), key);
    EXPECT_FALSE(r.trimmed().isEmpty()) << s(key);
    // Both languages keep the placeholders their callers replace.
    QStringList rm, em;
    for (auto it = marks.globalMatch(r); it.hasNext();) rm << it.next().captured();
    for (auto it = marks.globalMatch(e); it.hasNext();) em << it.next().captured();
    // Sorted lists are compared rather than sets. Translations may move a placeholder, but each
    // one must appear as many times in both languages.
    rm.sort();
    em.sort();
    EXPECT_EQ(rm, em) << s(key);
  }
  // Text 195 is the locale code that decides whether the translate buttons appear.
  EXPECT_EQ(s(ru.ReadString(QStringLiteral("strings"), QStringLiteral("s195"))), "ru-RU");
  EXPECT_EQ(s(en.ReadString(QStringLiteral("strings"), QStringLiteral("s195"))), "en-US");
  EXPECT_EQ(s(ru.ReadString(QStringLiteral("strings"), QStringLiteral("s643"))), "Ожидается");
  EXPECT_EQ(s(en.ReadString(QStringLiteral("strings"), QStringLiteral("s643"))), "Expected");
  EXPECT_EQ(s(ru.ReadString(QStringLiteral("strings"), QStringLiteral("s197"))), "ОТМЕНЁН");
}

// Walks every caption of the main window in English and collects each one that still contains a
// Cyrillic letter. Empty kUntranslated means no exception is allowed.
TEST_F(LangTest, EnglishLeavesNoRussianCaptionInTheMainWindow) {
  // Captions that stay Russian in every language: none. Every design-time
  // caption of the window has a text number, including those that handlers
  // replace later (group captions with a version or a count, menu items that
  // follow the selected game). A name added here needs a reason.
  const QSet<QString> kUntranslated = {};
  installLanguage(QStringLiteral("English.ini"), QStringLiteral("English.ini"));
  TMainForm& f = form();
  SetLangStrings(&f, QStringLiteral("English.ini"));
  // Each entry pairs a control's place with its text.
  const auto captions = kv::test::WindowTexts(&f);
  // The walk sees the whole window, the pages and the pop-up menus.
  ASSERT_GT(captions.size(), 400);
  QStringList russian;
  for (const auto& [place, text] : captions)
    if (text.contains(kCyrillicLetter) && !kUntranslated.contains(place)) russian << place + QStringLiteral(" = ") + text;
  EXPECT_TRUE(russian.isEmpty()) << s(russian.join(QLatin1Char('\n')));
  // The captions named as once left Russian, by name.
  const struct {
    const char* control;
    const char* text;
  } cases[] = {
      {"grpEmuls", "Emulators"},       {"grpDataBase", "Database"},    {"grpOnline", "Online"},
      {"btnXMPPRegLog2", "Registration"}, {"mnuYouTubeLink", "Add link from clipboard"},
      {"mnuMusicPlayListDel", "Delete"}, {"grpAdv", "Advanced"},      {"grpGames", "Games list"},
      {"lblGGText", "Text:"},          {"mnuRestoreMultigame", "Restore"}, {"btnStop", "STOP"},
  };
  // Named controls get their exact English captions checked, beyond merely lacking Cyrillic.
  for (const auto& c : cases) EXPECT_EQ(s(textOf(f, c.control)), c.text) << c.control;
}

// Each language fills all five colour combos of the main window plus the private-messages window's
// own combo. Every combo gets 16 names in the interface language, while the colour each item
// stands for stays the same.
TEST_F(LangTest, ColourBoxesNameTheColoursInTheInterfaceLanguage) {
  installLanguage(QStringLiteral("Russian.ini"), QStringLiteral("Russian.ini"));
  installLanguage(QStringLiteral("English.ini"), QStringLiteral("English.ini"));
  const struct {
    const char* file;
    const char* black;
    const char* maroon;
    const char* red;
    const char* white;
    bool cyrillic;
  } cases[] = {
      {"Russian.ini", "Чёрный", "Бордовый", "Красный", "Белый", true},
      {"English.ini", "Black", "Maroon", "Red", "White", false},
  };
  const char* boxes[] = {"cbbXMPPColor", "cbbMarkUncompressColor", "cbbN8Colors", "cbbMarkLaunchedColor",
                         "cbbExtColorColor"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    m_form.reset();
    TMainForm& f = form();
    SetLangStrings(&f, QLatin1String(c.file));
    // The private-messages window has a colour box of its own.
    QDialog priv(&f);
    // The dialog is created by hand, so its combo is made here before SetXMPPPrivateLang names the
    // colours in it.
    MakeColorCombo(&priv, "cbbXMPPColor", 0);
    SetXMPPPrivateLang(&priv);
    QList<QComboBox*> combos;
    for (const char* name : boxes) combos << FindNamedAs<QComboBox>(&f, QLatin1String(name));
    combos << FindNamedAs<QComboBox>(&priv, QStringLiteral("cbbXMPPColor"));
    for (QComboBox* box : combos) {
      ASSERT_NE(box, nullptr);
      SCOPED_TRACE(s(box->objectName()));
      // 16 entries per box, with black at 0, maroon at 1, red at 9 and white at 15.
      ASSERT_EQ(box->count(), 16);
      EXPECT_EQ(s(box->itemText(0)), c.black);
      EXPECT_EQ(s(box->itemText(1)), c.maroon);
      EXPECT_EQ(s(box->itemText(9)), c.red);
      EXPECT_EQ(s(box->itemText(15)), c.white);
      // No name may mix languages: every item is Cyrillic in Russian and none is in English.
      for (int i = 0; i < box->count(); ++i) EXPECT_EQ(box->itemText(i).contains(kCyrillicLetter), c.cyrillic) << i;
      // The colour itself does not depend on its shown name.
      EXPECT_EQ(s(box->itemData(9).toString()), "clRed");
      box->setCurrentIndex(9);
      // ComboColor reads the item's data rather than its shown text, so red stays 0xFF0000 in
      // either language.
      EXPECT_EQ(ComboColor(box), QColor(0xFF, 0, 0));
    }
  }
}

// Standard message box buttons must follow the interface language. The third case loads Russian
// again after English, to show that switching back restores the Russian button texts.
TEST_F(LangTest, StandardDialogButtonsSpeakTheInterfaceLanguage) {
  installLanguage(QStringLiteral("Russian.ini"), QStringLiteral("Russian.ini"));
  installLanguage(QStringLiteral("English.ini"), QStringLiteral("English.ini"));
  const struct {
    const char* file;
    const char* yes;
    const char* no;
    const char* cancel;
  } cases[] = {
      {"Russian.ini", "Да", "Нет", "Отмена"},
      {"English.ini", "Yes", "No", "Cancel"},  // the Russian translation is removed again
      {"Russian.ini", "Да", "Нет", "Отмена"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    m_form.reset();
    TMainForm& f = form();
    SetLangStrings(&f, QLatin1String(c.file));
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &f);
    // Button texts may carry '&' mnemonic markers, which are removed before comparing.
    auto text = [&box](QMessageBox::StandardButton b) { return s(box.button(b)->text().remove(QLatin1Char('&'))); };
    EXPECT_EQ(text(QMessageBox::Yes), c.yes);
    EXPECT_EQ(text(QMessageBox::No), c.no);
    EXPECT_EQ(text(QMessageBox::Cancel), c.cancel);
  }
}
