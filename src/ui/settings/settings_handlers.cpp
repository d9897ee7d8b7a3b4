/*
 * Keeps the main window's option controls and the [settings] section of the open settings file in
 * step as the user changes them. connectControls attaches check boxes, combo boxes, line edits,
 * spin boxes and buttons, picked by object name, to four shared handlers. Each handler branches on
 * the sender's name, stores the value under its key, and then either applies the effect at once or
 * emits a signal for the part that owns it. Most handlers store nothing until ParamsLoaded is set.
 * The tables kEditFields and kSpinFields give each text or number field its key, how its text is
 * normalised, and whether it changes the proxy.
 */
#include "ui/settings/settings_handlers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <exception>

#include "core/catalog_write_error.h"
#include "core/aria2.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/presentation/list_presentation.h"
#include "ui/presentation/platform_controls.h"
#include "ui/settings/read_params.h"
#include "ui/widgets/image_label.h"

namespace kv {

namespace {

// The key a control is stored under: the named key that the settings are
// read back from, else the control's own name.
QString keyOf(const QString& control) {
  // A linear search over the named keys. A control missing from that list is stored under its
  // object name, so renaming such a control changes the key its value is saved under.
  for (const BoundKey& k : NamedSettingsKeys())
    if (k.control == control) return k.key;
  return control;
}

// The fields of edtChange: name, key, and how the text is kept.
enum class TextForm : int { Trimmed, NoBlanks, Lower, Raw };
// proxy marks the fields whose change is passed to the network client through applyProxy right
// after the value is written.
struct EditField {
  const char* name;
  const char* key;
  TextForm form;
  bool proxy;
};
// edtChange finds a line edit here by its object name; a name not listed is never written. The
// forms work like this: NoBlanks turns " --fs --mute " into "--fs--mute", Lower turns " ZIP " into
// "zip", and Raw keeps edtHex exactly as typed.
const EditField kEditFields[] = {
    {"edtHex", "Hex", TextForm::Raw, false},
    {"edtYouTubeMPVOptions", "YouTubeMPVOptions", TextForm::NoBlanks, false},
    {"edtYouTubeYTDLPFormat", "YouTubeYTDLPFormat", TextForm::Trimmed, false},
    {"edtAria2HttpCmd", "Aria2Http", TextForm::Trimmed, false},
    {"edtAria2TorrentCmd", "Aria2Torrent", TextForm::Trimmed, false},
    {"edtProxyHost", "ProxyHost", TextForm::Trimmed, true},
    {"edtYouTubeSearchOptions", "YouTubeSearchOptions", TextForm::Trimmed, false},
    {"edtYouTubeUrlOptions", "YouTubeUrlOptions", TextForm::Trimmed, false},
    {"edtEmuUpdExt", "EmuUpdExt", TextForm::Lower, false},
    {"edtYouTubePlayListID", "YouTubePlayListID", TextForm::Trimmed, false},
    {"edtProxyUsername", "ProxyUsername", TextForm::Trimmed, true},
    {"edtProxyPassword", "ProxyPassword", TextForm::Trimmed, true},
};
// Spin boxes store their integer value, so the form is ignored. edtProxyPort is the only one that
// also reapplies the proxy.
const EditField kSpinFields[] = {
    {"edtLimitScr", "LimitScr", TextForm::Raw, false},     {"edtFontSize", "FontSize", TextForm::Raw, false},
    {"edtXMPPFontSize", "XMPPFontSize", TextForm::Raw, false}, {"edtShortGenre", "ShortGenre", TextForm::Raw, false},
    {"edtProxyPort", "ProxyPort", TextForm::Raw, true},
};

// A click on any of these emits columnsChanged so the list columns are rebuilt.
const char* const kColumnBoxes[] = {"chkShowPlayers", "chkRate",         "chkMyRate", "chkShowByte",
                                    "chkShowYear",    "chkShowPublisher", "chkGenre",  "chkShowSize"};
// Colour choices: cbbXMPPColor goes to the chat, and the others repaint the lists.
const char* const kColorBoxes[] = {"cbbMarkUncompressColor", "cbbMarkLaunchedColor", "cbbN8Colors", "cbbXMPPColor"};
// Combo boxes with no special storage. cbbSelect writes their current index under keyOf(name)
// after any side effect.
const char* const kPlainCombos[] = {"cbbYouTubeResults", "cbbScrNum",       "cbbXMPPBlockSize", "cbbMPVAspectRatio",
                                    "cbbLang",           "cbbBaseOrder",    "cbb7zCompression", "cbb7zBlockSize",
                                    "cbb7zDictSize",     "cbbCatRegSort"};

// An exact, case-sensitive comparison of an object name against a short literal list; an empty
// list gives false.
bool isOneOf(const QString& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == QLatin1String(n)) return true;
  return false;
}

// The same test as isOneOf, for the fixed arrays above. N comes from the array type, so adding a
// name to a table needs no count to change.
template <size_t N>
bool inList(const QString& name, const char* const (&names)[N]) {
  for (const char* n : names)
    if (name == QLatin1String(n)) return true;
  return false;
}

// A box inside that group (the database tab's platform and clear choices
// have handlers of their own).
bool inside(const QWidget* w, const char* group) {
  // Walks every ancestor, not only the direct parent, so a box nested in a frame inside the group
  // still counts.
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (p->objectName() == QLatin1String(group)) return true;
  return false;
}

}  // namespace

// Parented to root, so Qt deletes the handlers together with the window. m_root is the search root
// for every name lookup.
SettingsHandlers::SettingsHandlers(QWidget* root) : QObject(root), m_root(root) {}

template <typename T>
T* SettingsHandlers::named(const char* name) const {
  // Each lookup searches under the window again. Every caller checks the result for null, so a
  // control missing from the layout is simply skipped.
  return FindNamedAs<T>(m_root, QLatin1String(name));
}

void SettingsHandlers::connectControls() {
  // Check boxes connect through clicked, which Qt emits on user clicks but not on setChecked.
  // Because of this, restoring boxes in code does not re-enter chk_Click.
  for (auto* box : m_root->findChildren<QCheckBox*>()) {
    const QString n = box->objectName();
    // Unnamed boxes, the chkChoose family and chkExtColorBold are not handled here.
    if (n.isEmpty() || n.startsWith(QLatin1String("chkChoose")) || n == QLatin1String("chkExtColorBold")) continue;
    if (inside(box, "grpDBClean")) continue;
    // In the platform group only chkSysMAME is handled; the group's other boxes are skipped.
    if (inside(box, "grpScarSys") && n != QLatin1String("chkSysMAME")) continue;
    connect(box, &QCheckBox::clicked, this, [this, box] { chk_Click(box); });
  }
  // activated fires only on a user choice, not on setCurrentIndex, so filling or restoring a combo
  // in code writes nothing.
  auto onSelect = [this](const char* name) {
    if (auto* c = named<QComboBox>(name)) connect(c, &QComboBox::activated, this, [this, c] { cbbSelect(c); });
  };
  for (const char* n : kColorBoxes) onSelect(n);
  for (const char* n : kPlainCombos) onSelect(n);
  for (const char* n : {"cbbStartPlatform", "cbbRomsPath", "cbbFontName"}) onSelect(n);
  // textChanged and valueChanged also fire on changes made in code. So setting a field
  // programmatically (the default buttons, cbbRomsPath) writes it as well, once ParamsLoaded is
  // set.
  for (const auto& f : kEditFields)
    if (auto* e = named<QLineEdit>(f.name)) connect(e, &QLineEdit::textChanged, this, [this, e] { edtChange(e); });
  for (const auto& f : kSpinFields)
    if (auto* s = named<QSpinBox>(f.name)) connect(s, &QSpinBox::valueChanged, this, [this, s] { edtChange(s); });
  // edtRomsPath is kept out of kEditFields because its key depends on the platform chosen in
  // cbbRomsPath.
  if (auto* e = named<QLineEdit>("edtRomsPath")) connect(e, &QLineEdit::textChanged, this, [this] { edtRomsPathChange(); });
  for (const char* n : {"btnProxySave", "btnAria2TorrentCmdDef", "btnAria2HttpCmdDef", "btnLaunchedClean", "btnCleanSearch"})
    if (auto* b = named<QAbstractButton>(n)) connect(b, &QAbstractButton::clicked, this, [this, b] { btnSet_Click(b); });
}

void SettingsHandlers::applyProxy() {
  // Builds the proxy from the four fields as they stand; a missing control leaves that member at
  // its ProxyControls default. It runs after each proxy field change, the auth box and
  // btnProxySave.
  ProxyControls c;
  if (auto* e = named<QLineEdit>("edtProxyHost")) c.host = e->text().trimmed();
  if (auto* s = named<QSpinBox>("edtProxyPort")) c.port = s->value();
  if (auto* e = named<QLineEdit>("edtProxyUsername")) c.userName = e->text().trimmed();
  if (auto* e = named<QLineEdit>("edtProxyPassword")) c.password = e->text().trimmed();
  // Requests already running keep the client they started with.
  ApplyProxySettings(c);
}

void SettingsHandlers::applySearchBox() {
  auto* search = named<QComboBox>("cbbSearch");
  if (!search) return;
  const bool drop = named<QCheckBox>("chkLogSearchADD") && named<QCheckBox>("chkLogSearchADD")->isChecked();
  const bool complete = named<QCheckBox>("chkLogSearchAC") && named<QCheckBox>("chkLogSearchAC")->isChecked();
  // When neither option is ticked, the box keeps its items but offers no completion.
  if (!drop && !complete) {
    search->setCompleter(nullptr);
    return;
  }
  // One completer is created on first use, over the combo's own item model, so it follows the
  // history as it is refilled; later calls only change its mode. With both boxes ticked, inline
  // completion (AC) wins over the popup (ADD).
  if (!search->completer()) search->setCompleter(new QCompleter(search->model(), search));
  search->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  search->completer()->setCompletionMode(complete ? QCompleter::InlineCompletion : QCompleter::PopupCompletion);
}

void SettingsHandlers::chk_Click(QCheckBox* box) {
  if (!box) return;
  try {
    const QString name = box->objectName();
    const bool c = box->isChecked();
    // Before ParamsLoaded is set, box states are being restored, so nothing is written or applied.
    if (!ParamsLoaded) return;
    auto enable = [this](std::initializer_list<const char*> names, bool on) {
      for (const char* n : names)
        if (auto* w = named<QWidget>(n)) w->setEnabled(on);
    };
    // chkSysMAME only shows or hides the MAME set chooser and is not stored.
    if (name == QLatin1String("chkSysMAME")) {
      for (const char* n : {"lblMAMESet", "cbbMAMESet"})
        if (auto* w = named<QWidget>(n)) w->setVisible(c);
      return;
    }
    // The value is stored before its effect is applied, so an effect that throws still leaves the
    // new value in the file. restartQuestion may overwrite it later.
    if (SettingsIni) SettingsIni->WriteBool(kSettings, name, c);
    if (name == QLatin1String("chkProxyAuth")) {
      ProxyAuthOn = c;
      // The auth fields are enabled only when both auth and the proxy itself are on.
      enable({"edtProxyUsername", "lblProxyUsername", "edtProxyPassword", "lblProxyPassword"}, c && ProxyOn);
      applyProxy();
    } else if (name == QLatin1String("chkProxyEnable")) {
      ProxyOn = c;
      enable({"edtProxyPort", "lblProxyPort", "edtProxyHost", "lblProxyHost", "chkProxyAuth"}, c);
      // Re-running the auth branch with the new ProxyOn enables or disables the auth fields. It
      // also writes chkProxyAuth again and applies the proxy once for both boxes.
      chk_Click(named<QCheckBox>("chkProxyAuth"));
    } else if (name == QLatin1String("chkCropLog")) {
      if (auto* log = named<QPlainTextEdit>("mmoLog"))
        log->setVerticalScrollBarPolicy(c ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    } else if (name == QLatin1String("chkLogSearch")) {
      auto* search = named<QComboBox>("cbbSearch");
      if (c) {
        applySearchBox();
        Q_EMIT searchHistoryChanged();
      } else if (search) {
        // Turning history off empties the list but keeps what is typed. The blocker stops clear
        // and setEditText from reaching other listeners of the box.
        const QString text = search->currentText();
        const QSignalBlocker block(search);
        search->clear();
        search->setCompleter(nullptr);
        search->setEditText(text);
      }
    } else if (name == QLatin1String("chkLogSearchSep")) {
      Q_EMIT searchHistoryChanged();
    } else if (isOneOf(name, {"chkLogSearchADD", "chkLogSearchAC"})) {
      applySearchBox();
    } else if (name == QLatin1String("chkShowSpecHints")) {
      GetSpecSys(m_root);
    } else if (name == QLatin1String("chkArtProp")) {
      if (auto* art = named<ImageLabel>("imgArt")) art->setKeepAspect(c);
    } else if (name == QLatin1String("chkFontBold")) {
      auto* size = named<QSpinBox>("edtFontSize");
      auto* font = named<QComboBox>("cbbFontName");
      // 8 is the size used when edtFontSize is missing.
      SetListFont(m_root, size ? size->value() : 8, c, font ? font->currentText() : QString());
    } else if (name == QLatin1String("chkShowScr")) {
      ShowScrControls(m_root, c);
    } else if (name == QLatin1String("chkXMPPSavePass")) {
      // Unticking forgets the saved chat password, both in the file and in the field.
      if (!c) {
        if (SettingsIni) SettingsIni->WriteString(kSettings, QStringLiteral("XMPPPass"), QString());
        if (auto* e = named<QLineEdit>("edtXMPPPass")) e->clear();
      }
    } else if (isOneOf(name, {"chkNoOnline", "chkHideOnTaskBar"})) {
      restartQuestion(box);
    } else if (name == QLatin1String("chkMarkUncompressColor")) {
      enable({"cbbMarkUncompressColor"}, c);
      Q_EMIT listsRepaint();
    } else if (name == QLatin1String("chkMarkLaunched")) {
      enable({"cbbMarkLaunchedColor"}, c);
      Q_EMIT listsRepaint();
    } else if (name == QLatin1String("chkN8HL")) {
      enable({"cbbN8Colors"}, c);
      Q_EMIT listsRepaint();
    } else if (isOneOf(name, {"chkN8HLBold", "chkMarkLaunchedBold", "chkMarkUncompressBold"})) {
      Q_EMIT listsRepaint();
    } else if (name == QLatin1String("chkFilterFiles")) {
      Q_EMIT reselectRequested();
    } else if (inList(name, kColumnBoxes)) {
      // The flag is true for the size, rate and byte columns, which ask for the archive view's
      // selection to be made again.
      Q_EMIT columnsChanged(isOneOf(name, {"chkShowSize", "chkRate", "chkShowByte"}));
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("chkClick"), e, LangStr(1480, QStringLiteral("The setting could not be changed")));
  }
}

void SettingsHandlers::restartQuestion(QCheckBox* box) {
  const QString text = LangStr(188, QStringLiteral("To enable or disable this option, you must restart the program")) +
                       QStringLiteral("\r\n") + LangStr(189, QStringLiteral("Exit programm")) + QStringLiteral(" ?");
  // Yes leaves the new value written and asks the root to restart.
  if (ShowMsg(text, LangStr(189, QStringLiteral("Exit programm")), MB_YESNO | MB_ICONQUESTION) == IDYES) {
    Q_EMIT restartRequested();
    return;
  }
  // No puts the box back. The box was just toggled, so its previous state is the opposite of the
  // current one. The blocker keeps the revert silent, and the old value is written over the one
  // chk_Click stored.
  const bool previous = !box->isChecked();
  {
    const QSignalBlocker block(box);
    box->setChecked(previous);
  }
  if (SettingsIni) SettingsIni->WriteBool(kSettings, box->objectName(), previous);
}

void SettingsHandlers::cbbSelect(QComboBox* combo) {
  if (!combo) return;
  try {
    const QString name = combo->objectName();
    if (name == QLatin1String("cbbRomsPath")) {
      // ComboPlatform turns the list position into a platform id, and the path is read from
      // RomsPath plus that platform's code. An id of 0 or less clears the field. The setText then
      // reaches edtRomsPathChange, which writes the trimmed path back. The combo's own index is
      // not stored.
      const int id = ComboPlatform(combo, combo->currentIndex());
      if (auto* e = named<QLineEdit>("edtRomsPath"))
        e->setText(id > 0 && SettingsIni ? SettingsIni->ReadString(kSettings, QStringLiteral("RomsPath") + PlatformCode(id))
                                         : QString());
      return;
    }
    if (name == QLatin1String("cbbStartPlatform")) {
      // The start platform is stored by its text, not its index.
      if (ParamsLoaded && SettingsIni) SettingsIni->WriteString(kSettings, name, combo->currentText());
      return;
    }
    if (name == QLatin1String("cbbFontName")) {
      auto* size = named<QSpinBox>("edtFontSize");
      auto* bold = named<QCheckBox>("chkFontBold");
      // Applies the font at once with the current size and boldness, then stores the name under
      // FontName.
      SetListFont(m_root, size ? size->value() : 8, bold && bold->isChecked(), combo->currentText());
      if (ParamsLoaded && SettingsIni) SettingsIni->WriteString(kSettings, QStringLiteral("FontName"), combo->currentText());
      return;
    }
    if (inList(name, kColorBoxes)) {
      if (name == QLatin1String("cbbXMPPColor"))
        Q_EMIT chatColorChosen(combo->currentIndex());
      else
        Q_EMIT listsRepaint();
    } else if (name == QLatin1String("cbbYouTubeResults")) {
      // Three results per row at 91 pixels per row, using integer division. For example, 12
      // results give 4 rows (364 pixels) and 10 give 3 rows (273 pixels). Text that is not a
      // number gives a height of 0.
      if (auto* area = named<QWidget>("scrlbxYouTubePlayList")) area->setFixedHeight((combo->currentText().toInt() / 3) * 91);
    } else if (name == QLatin1String("cbbScrNum")) {
      auto* show = named<QCheckBox>("chkShowScr");
      // The screenshot count reshapes the controls only while screenshots are shown.
      ShowScrControls(m_root, show && show->isChecked());
    } else if (name == QLatin1String("cbbXMPPBlockSize")) {
      Q_EMIT chatBlockSizeChosen(combo->currentText());
    } else if (name == QLatin1String("cbbMPVAspectRatio")) {
      Q_EMIT videoAspectRatioChosen(combo->currentIndex());
    } else if (name == QLatin1String("cbbLang")) {
      Q_EMIT languageChosen(combo->currentIndex());
    }
    // Every branch that did not return stores its index here, including the colour and language
    // boxes.
    if (ParamsLoaded && SettingsIni) SettingsIni->WriteInteger(kSettings, keyOf(name), combo->currentIndex());
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("cbbSelect"), e, LangStr(1480, QStringLiteral("The setting could not be changed")));
  }
}

void SettingsHandlers::edtChange(QWidget* field) {
  // These return before touching anything until the settings are loaded, so filling the fields
  // during loading writes nothing.
  if (!field || !ParamsLoaded || !SettingsIni) return;
  try {
    const QString name = field->objectName();
    // Spin boxes are matched against kSpinFields and line edits against kEditFields; a name in
    // neither table is ignored.
    if (auto* spin = qobject_cast<QSpinBox*>(field)) {
      for (const auto& f : kSpinFields) {
        if (name != QLatin1String(f.name)) continue;
        const int v = spin->value();
        if (name == QLatin1String("edtFontSize")) {
          auto* bold = named<QCheckBox>("chkFontBold");
          auto* font = named<QComboBox>("cbbFontName");
          // The new size goes to the list font before it is stored.
          SetListFont(m_root, v, bold && bold->isChecked(), font ? font->currentText() : QString());
        }
        SettingsIni->WriteInteger(kSettings, QLatin1String(f.key), v);
        if (name == QLatin1String("edtXMPPFontSize")) Q_EMIT chatFontSizeChanged(v);
        if (f.proxy) applyProxy();
        return;
      }
      return;
    }
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (!edit) return;
    for (const auto& f : kEditFields) {
      if (name != QLatin1String(f.name)) continue;
      QString v = edit->text();
      switch (f.form) {
        case TextForm::Trimmed: v = v.trimmed(); break;
        case TextForm::NoBlanks: v = v.trimmed().remove(QLatin1Char(' ')); break;
        case TextForm::Lower: v = v.trimmed().toLower(); break;
        case TextForm::Raw: break;
      }
      SettingsIni->WriteString(kSettings, QLatin1String(f.key), v);
      if (f.proxy) applyProxy();
      return;
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("edtChange"), e, LangStr(1480, QStringLiteral("The setting could not be changed")));
  }
}

void SettingsHandlers::edtRomsPathChange() {
  auto* list = named<QComboBox>("cbbRomsPath");
  auto* edit = named<QLineEdit>("edtRomsPath");
  if (!list || !edit || !SettingsIni) return;
  // Without a chosen platform the folder belongs to no key.
  const int id = ComboPlatform(list, list->currentIndex());
  // Ids outside 1..kPlatformCount have no RomsPath key.
  if (id < 1 || id > kPlatformCount) return;
  SettingsIni->WriteString(kSettings, QStringLiteral("RomsPath") + PlatformCode(id), edit->text().trimmed());
}

void SettingsHandlers::btnSet_Click(QObject* button) {
  if (!button) return;
  const QString name = button->objectName();
  if (name == QLatin1String("btnProxySave")) {
    applyProxy();
  } else if (name == QLatin1String("btnAria2TorrentCmdDef")) {
    // setText fires textChanged, so edtChange stores the default right away.
    if (auto* e = named<QLineEdit>("edtAria2TorrentCmd")) e->setText(kAria2TorrentDefault);
  } else if (name == QLatin1String("btnAria2HttpCmdDef")) {
    if (auto* e = named<QLineEdit>("edtAria2HttpCmd")) e->setText(kAria2HttpDefault);
  } else if (name == QLatin1String("btnLaunchedClean")) {
    // Resets the launch count of every game. It then reloads the list of the view chosen by the
    // radio buttons: the archive view through RefreshListFiles, files or favourites through
    // RefreshList. The lists are repainted in every case.
    if (MainDB) MainDB->exec(QStringLiteral("UPDATE games SET runs = 0"));
    auto isOn = [this](const char* n) {
      auto* b = named<QAbstractButton>(n);
      return b && b->isChecked();
    };
    if (isOn("rbArchive"))
      RefreshListFiles(true);
    else if (isOn("rbFiles") || isOn("rbFav"))
      RefreshList(true);
    Q_EMIT listsRepaint();
  } else if (name == QLatin1String("btnCleanSearch")) {
    if (auto* search = named<QComboBox>("cbbSearch")) {
      const QString text = search->currentText();
      // The items are removed while the typed text stays; the stored search history rows are
      // deleted afterwards.
      const QSignalBlocker block(search);
      search->clear();
      search->setEditText(text);
    }
    if (MainDB) MainDB->exec(QStringLiteral("DELETE FROM search_log"));
    ShowMsg(LangStr(151, QStringLiteral("Search log is cleaned")), LangStr(152, QStringLiteral("Log is cleaned")),
            MB_ICONINFORMATION);
  }
}

}  // namespace kv
