#pragma once
// The interface languages of the windows: the language menu and list
// (GetLangList), the texts of the main window (SetLangStrings) and the text
// setters of the five secondary windows that take texts from the language
// file. The texts come from a table: control name, property, text number
// and English default, applied in table order through LangStr. Main thread
// only.
#include <QString>
#include <cstdint>
#include <vector>

class QWidget;

namespace kv {

enum class TextProp : std::uint8_t {
  Text,         // caption of a button, label, check box, group box or panel
  Hint,         // tool tip (a page: its tab's tool tip and caption)
  Caption,      // caption of a menu item
  Item,         // entry `index` of a combo box
  Column,       // caption of column `index` of a list
  TitleButton,  // caption of the first button of the title bar
  WindowTitle,  // the window's own caption
};

// What follows the looked-up text (and its suffix).
enum class TextTail : std::uint8_t {
  None,
  SecondText,    // " / "-style joiner in suffix, then text number2
  ReplaceS,      // "%S%" in the text replaced by text number2
  MakerHome,     // the maker's web address
  MakerEmail,    // the maker's e-mail address
};

struct TextEntry {
  const char* control;
  TextProp prop;
  int index;         // item or column
  int number;        // text number
  const char* def;   // English default
  const char* suffix = "";
  TextTail tail = TextTail::None;
  int number2 = 0;
  const char* def2 = "";
  const char* prefix = "";
};

// The tables, in the order the setters apply them.
const std::vector<TextEntry>& MainWindowTexts();
const std::vector<TextEntry>& ExtractTexts();
const std::vector<TextEntry>& RetroArchTexts();
const std::vector<TextEntry>& MultiGameTexts();
const std::vector<TextEntry>& EditTexts();
const std::vector<TextEntry>& XMPPPrivateTexts();
// The names of the standard colours; an entry's control is the colour's
// name ("clBlack"), its index the colour's place in the colour boxes.
const std::vector<TextEntry>& ColorNameTexts();

// The text one entry gives with the open language file.
QString EntryText(const TextEntry& entry);
// Applies a table to the named controls of a window; returns the number of
// entries whose control was not found.
int ApplyTexts(QWidget* window, const std::vector<TextEntry>& table);
// Gives every colour box of a window (items whose data is a standard colour's
// name) the colour names of the open language file; returns the number of
// colour boxes.
int ApplyColorNames(QWidget* window);

// Fills the language menu mnuMenuLang and the list cbbLang under root (the
// main window) from LANG/*.ini and returns the current language file name
// ([settings] CurLang, default "Russian.ini") in lower case.
QString GetLangList(QWidget* root);
// Opens LANG/<fileName> (found without regard to case; missing: every text
// is its English default), sets every text of the main window under root,
// calls the five window setters and applies the language-dependent details.
void SetLangStrings(QWidget* root, const QString& fileName);

// The window setters: each sets the texts of its window; null does nothing.
void SetExtractLang(QWidget* window);
void SetRetroArchLang(QWidget* window);
void SetMultiGameLang(QWidget* window);
void SetEditLang(QWidget* window);
void SetXMPPPrivateLang(QWidget* window);

// The locale code of the open language file (text 195).
QString LanguageCode();
// The address of the download program's manual in the language's tongue.
QString Aria2ManualUrl();
// The maker's e-mail address shown on the about page.
QString MakerEmail();

}  // namespace kv
