/*
 * Loads the saved settings into the main window's controls and derives the state that depends on
 * them. ReadParams runs in a fixed order: check boxes, then the platform lists built from them,
 * the skin, the sorted lists, the start platform, the bound keys, and then proxy, chat login,
 * fonts, panel sizes and extension colours, ending with ApplyOptionEffects. ParamsLoaded stays
 * false throughout the load and becomes true only once every step has succeeded.
 * ReadSettingsIntoWindow is the entry point: it runs ReadParams, then the profile menu, the
 * platform hints, the game columns and the file list's row styling. Most control changes are made
 * with signals blocked, so their handlers do not fire in the middle of the load.
 */
#include "ui/settings/read_params.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>
#include <exception>
#include <memory>

#include "core/app_folders.h"
#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/lang.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/settings_file.h"
#include "ui/control_kinds.h"
#include "ui/models/file_list_model.h"
#include "ui/presentation/list_presentation.h"
#include "ui/presentation/platform_controls.h"
#include "ui/settings/profiles.h"
#include "ui/settings/skins.h"
#include "ui/skin_manager.h"
#include "ui/widgets/image_label.h"

namespace kv {

namespace {

template <typename T>
T* named(const QWidget* root, const char* name) {
  return FindNamedAs<T>(root, QLatin1String(name));
}

// Names that match no widget are skipped.
void enable(const QWidget* root, std::initializer_list<const char*> names, bool on) {
  for (const char* n : names)
    if (auto* w = named<QWidget>(root, n)) w->setEnabled(on);
}

template <typename F>
void silently(QObject* obj, F&& f) {
  if (!obj) return;
  const QSignalBlocker block(obj);
  f();
}

// An absent control leaves its field at the ProxyControls default. The host is trimmed; the user
// name and password are not.
ProxyControls proxyControls(const QWidget* root) {
  ProxyControls c;
  if (auto* e = named<QLineEdit>(root, "edtProxyHost")) c.host = e->text().trimmed();
  if (auto* s = named<QSpinBox>(root, "edtProxyPort")) c.port = s->value();
  if (auto* e = named<QLineEdit>(root, "edtProxyUsername")) c.userName = e->text();
  if (auto* e = named<QLineEdit>(root, "edtProxyPassword")) c.password = e->text();
  return c;
}

// Selects the platform of the start platform caption in the platform lists.
void selectStartPlatform(const QWidget* root, const QString& caption) {
  auto* platform = named<QComboBox>(root, "cbbPlatform");
  auto* start = named<QComboBox>(root, "cbbStartPlatform");
  // A caption missing from cbbPlatform falls back to row 0, which after sorting is the "all"
  // entry.
  int i = platform ? platform->findText(caption, Qt::MatchExactly) : -1;
  if (i < 0) i = 0;
  silently(platform, [&] { platform->setCurrentIndex(i < platform->count() ? i : -1); });
  // cbbStartPlatform gets the same row number as cbbPlatform rather than its own search by
  // caption. A row past the end of the list gives -1 on cbbPlatform and 0 on cbbStartPlatform.
  silently(start, [&] { start->setCurrentIndex(i < start->count() ? i : (start->count() ? 0 : -1)); });
  if (auto* roms = named<QComboBox>(root, "cbbRomsPath"))
    silently(roms, [&] { roms->setCurrentIndex(roms->count() ? 0 : -1); });
  if (auto* emu = named<QComboBox>(root, "cbbEmuSys")) {
    int e = emu->findText(caption, Qt::MatchExactly);
    // cbbEmuSys is searched by the caption itself; with no match it takes its first entry, or no
    // entry when it is empty.
    if (e < 0) e = emu->count() ? 0 : -1;
    silently(emu, [&] { emu->setCurrentIndex(e); });
  }
}

}  // namespace

const std::vector<BoundKey>& NamedSettingsKeys() {
  // The table is built once on first use and returned by reference for the rest of the program's
  // life.
  static const std::vector<BoundKey> keys = {
      {"EmuUpdExt", "edtEmuUpdExt", BindKind::Text, QStringLiteral(".ini.cfg")},
      {"YouTubeSearchOptions", "edtYouTubeSearchOptions", BindKind::Text, QStringLiteral("%NAME% %PL%")},
      {"YouTubeUrlOptions", "edtYouTubeUrlOptions", BindKind::Text, QString()},
      {"cbbYouTubeResults", {}, BindKind::Index, 2},
      {"YouTubeYTDLPFormat", "edtYouTubeYTDLPFormat", BindKind::Text,
       QStringLiteral("bestvideo[height<=1080]+bestaudio/best")},
      {"YouTubeVolume", "tbMPVVolume", BindKind::Integer, 10},
      {"YouTubeAspectRatio", "cbbMPVAspectRatio", BindKind::Index, 0},
      {"YouTubePlayListID", "edtYouTubePlayListID", BindKind::Text, kDefaultPlayListID},
      {"Aria2Http", "edtAria2HttpCmd", BindKind::Text, QStringLiteral("-j 16 -s 16 -x 16 -k 1M")},
      {"Aria2Torrent", "edtAria2TorrentCmd", BindKind::Text, QStringLiteral("--seed-time=0 --file-allocation=none")},
      {"ProxyHost", "edtProxyHost", BindKind::Text, QString()},
      {"ProxyPort", "edtProxyPort", BindKind::Integer, 3128},
      {"ProxyUsername", "edtProxyUsername", BindKind::Text, QString()},
      {"ProxyPassword", "edtProxyPassword", BindKind::Text, QString()},
      {"Hex", "edtHex", BindKind::Text, QString()},
      {"LimitScr", "edtLimitScr", BindKind::Integer, 6},
      {"ShortGenre", "edtShortGenre", BindKind::Integer, 2},
      {"cbbN8Colors", {}, BindKind::Index, 1},
      {"cbbMarkUncompressColor", {}, BindKind::Index, 1},
      // Written by its handler: without reading it back the colour would not survive a restart.
      {"cbbMarkLaunchedColor", {}, BindKind::Index, 0},
      {"cbbScrNum", {}, BindKind::Index, 0},
      {"cbbCatRegSort", {}, BindKind::Index, 0},
      {"cbbBaseOrder", {}, BindKind::Index, 0},
      {"cbb7zBlockSize", {}, BindKind::Index, 10},
      {"cbb7zDictSize", {}, BindKind::Index, 5},
      {"cbb7zCompression", {}, BindKind::Index, 8},
      {"XMPPFontSize", "edtXMPPFontSize", BindKind::Integer, 2},
      {"cbbXMPPBlockSize", {}, BindKind::Index, 3},
      {"FontSize", "edtFontSize", BindKind::Integer, 8},
      {"FontName", "cbbFontName", BindKind::Caption, QStringLiteral("Verdana")},
  };
  return keys;
}

bool ReadParams(QWidget* root, SkinManager* skins, IniFile& ini) {
  // Cleared first so that anything checking it during the load sees the settings as not loaded; a
  // failure leaves it false.
  ParamsLoaded = false;
  try {
    // The file may come to hold the chat and proxy passwords.
    ini.setPrivate(true);
    const SettingsBinder binder(root);
    const bool autoSel = ini.ReadBool(kSettings, QStringLiteral("chkAutoSelSys"), true);
    // The predicate is true only for the chkChoose platform boxes, and only while auto-select is
    // on. AutoSelSys below then ticks platforms from the ROM folders and unticks none.
    binder.loadCheckBoxes(ini, [autoSel](const QString& name) {
      return autoSel && name.contains(QLatin1String("chkChoose"));
    });
    if (auto* box = named<QCheckBox>(root, "chkAutoSelSys")) SetCheckedSilent(box, autoSel);
    if (autoSel) AutoSelSys(root);
    // The platform lists follow the platform boxes, so they are built only after those boxes hold
    // their final state.
    SyncPlatformLists(root);

    // Each colour combo is enabled only while its matching check box is ticked.
    enable(root, {"cbbMarkUncompressColor"}, CheckedNamed(root, "chkMarkUncompressColor"));
    enable(root, {"cbbN8Colors"}, CheckedNamed(root, "chkN8HL"));
    enable(root, {"cbbMarkLaunchedColor"}, CheckedNamed(root, "chkMarkLaunched"));
    ProxyOn = CheckedNamed(root, "chkProxyEnable");
    ProxyAuthOn = CheckedNamed(root, "chkProxyAuth");

    skins->setSkinsDirectory(AppDir() + QStringLiteral("SKINS"));
    const QString skin = ini.ReadString(kSettings, QStringLiteral("lvSkins"));
    // An empty lvSkins key turns skins off instead of asking for a skin with no name.
    if (skin.isEmpty())
      skins->switchOff();
    else
      skins->setSkin(skin);
    GetSkinList(root, skins);

    // Sorted after SyncPlatformLists has filled the lists and before any selection, so the rows
    // chosen below refer to the sorted order, with the "all" entry first.
    for (const char* n : {"cbbPlatform", "cbbEmuSys", "cbbStartPlatform", "cbbRomsPath", "cbbYouTubePlaylist"})
      SortComboEx(named<QComboBox>(root, n));
    if (auto* pl = named<QComboBox>(root, "cbbYouTubePlaylist"))
      silently(pl, [&] { pl->setCurrentIndex(pl->count() ? 0 : -1); });
    selectStartPlatform(root, ini.ReadString(kSettings, QStringLiteral("cbbStartPlatform"),
                                             QStringLiteral("All Systems")));

    binder.load(ini, NamedSettingsKeys());
    if (auto* e = named<QLineEdit>(root, "edtYouTubeMPVOptions")) {
      QString v = ini.ReadString(kSettings, QStringLiteral("YouTubeMPVOptions"),
                                 QStringLiteral("cache=yes,demuxer-max-bytes=157286400,demuxer-max-back-bytes="
                                                "20971520,cache-initial=50,cache-secs=60"))
                      .trimmed();
      // Every space is removed; for example "cache=yes, cache-secs=60" becomes
      // "cache=yes,cache-secs=60".
      v.remove(QLatin1Char(' '));
      silently(e, [&] { e->setText(v); });
    }
    // Uses the proxy host and port that binder.load has just put into the controls.
    ApplyProxySettings(proxyControls(root));
    ShowScrControls(root, CheckedNamed(root, "chkShowScr"));
    if (auto* b = named<QWidget>(root, "btnXMPPDirection")) {
      const int dir = ini.ReadInteger(kSettings, QStringLiteral("XMPPDirection"), 0);
      // The direction is stored as the button's tag and also picks its picture, image index 27
      // plus the direction; for example, 1 gives 28.
      SetTag(b, dir);
      SetImageIndex(b, dir + 27);
    }

    const QString login = ini.ReadString(kSettings, QStringLiteral("XMPPLogin")).trimmed();
    if (auto* e = named<QLineEdit>(root, "edtXMPPUser")) silently(e, [&] { e->setText(login); });
    // The saved password is read only when password saving is on and a login exists. It is stored
    // as Base64 of its UTF-8 text and decoded here.
    if (CheckedNamed(root, "chkXMPPSavePass") && !login.isEmpty())
      if (auto* e = named<QLineEdit>(root, "edtXMPPPass")) {
        const QByteArray raw = ini.ReadString(kSettings, QStringLiteral("XMPPPass")).trimmed().toLatin1();
        silently(e, [&] { e->setText(QString::fromUtf8(QByteArray::fromBase64(raw))); });
      }
    if (!login.isEmpty())
      if (auto* rb = named<QAbstractButton>(root, "rbXMPPLogin")) {
        // The choice it replaces is unticked just as quietly.
        std::vector<std::unique_ptr<QSignalBlocker>> blocks;
        // rbXMPPLogin is itself a direct child of its parent, so it is blocked too. Every blocker
        // is released when the vector goes out of scope.
        if (rb->parentWidget())
          for (auto* other : rb->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            blocks.push_back(std::make_unique<QSignalBlocker>(other));
        rb->setChecked(true);
      }

    // The font is read again from the file, so the list font uses the saved size and name together
    // with the bold box.
    const int fontSize = ini.ReadInteger(kSettings, QStringLiteral("FontSize"), 8);
    const QString fontName = ini.ReadString(kSettings, QStringLiteral("FontName"), QStringLiteral("Verdana"));
    SetListFont(root, fontSize, CheckedNamed(root, "chkFontBold"), fontName);

    if (auto* spnl2 = named<QWidget>(root, "spnl2")) {
      // The saved height defaults to the panel's current height; a zero or negative value leaves
      // the panel as it is.
      const int h = ini.ReadInteger(kSettings, QStringLiteral("FilesHeight"), spnl2->height());
      if (h > 0) spnl2->setFixedHeight(h);
    }
    if (auto* box = named<QWidget>(root, "scrlbxYouTubePlayList")) {
      auto* results = named<QComboBox>(root, "cbbYouTubeResults");
      const int shown = results ? results->currentText().toInt() : 0;
      // The box is 91 pixels tall per row of three results; for example, 10 results give 3 × 91 =
      // 273. A non-numeric entry gives 0.
      box->setFixedHeight((shown / 3) * 91);
    }

    // An empty key holds no rule (not one empty rule).
    ExtColors = ini.ReadString(kSettings, QStringLiteral("extcolor")).split(QLatin1Char('*'), Qt::SkipEmptyParts);
    FillExtColorList(root);

    ParamsLoaded = true;
    // Runs after ParamsLoaded is set, so it sees the settings as loaded.
    ApplyOptionEffects(root);
    return true;
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ReadParams"), e, LangStr(1522, QStringLiteral("The settings could not be read")));
    ParamsLoaded = false;
    return false;
  }
}

void ApplyOptionEffects(QWidget* root) {
  if (auto* search = named<QComboBox>(root, "cbbSearch")) {
    // With search logging on, the search box becomes editable. Its completer is set to inline or
    // pop-up completion by chkLogSearchAC.
    if (CheckedNamed(root, "chkLogSearch")) {
      search->setEditable(true);
      if (auto* c = search->completer())
        c->setCompletionMode(CheckedNamed(root, "chkLogSearchAC") ? QCompleter::InlineCompletion
                                                             : QCompleter::PopupCompletion);
      // The history is reloaded only while a database is open.
      if (MainDB) {
        auto* platform = named<QComboBox>(root, "cbbPlatform");
        // The history can be kept per platform; the id of cbbPlatform's selected entry is used,
        // with -1 for none clamped to 0.
        const int id = platform ? std::max(0, ComboPlatform(platform, platform->currentIndex())) : 0;
        const QString text = search->currentText();
        silently(search, [&] {
          search->clear();
          search->addItems(SearchHistory(CheckedNamed(root, "chkLogSearchSep"), id));
          // The typed text is put back after the refill, which would otherwise clear it.
          search->setEditText(text);
        });
      }
    } else {
      // With logging off the history items are cleared, but the typed text is kept.
      const QString text = search->currentText();
      silently(search, [&] {
        search->clear();
        search->setEditText(text);
      });
    }
  }
  ShowScrControls(root, CheckedNamed(root, "chkShowScr"));
  ProxyOn = CheckedNamed(root, "chkProxyEnable");
  // The host and port controls follow the proxy box.
  enable(root, {"edtProxyPort", "lblProxyPort", "edtProxyHost", "lblProxyHost", "chkProxyAuth"}, ProxyOn);
  ProxyAuthOn = CheckedNamed(root, "chkProxyAuth");
  // The credential fields need both boxes ticked: with auth ticked but the proxy off, they stay
  // disabled.
  enable(root, {"edtProxyUsername", "lblProxyUsername", "edtProxyPassword", "lblProxyPassword"},
         ProxyAuthOn && ProxyOn);
  // Applies the proxy values the controls hold at this moment.
  ApplyProxySettings(proxyControls(root));
}

void GetSpecSys(QWidget* root) {
  try {
    auto* ctg = named<QWidget>(root, "ctgSystems");
    if (!ctg) return;
    const bool show = CheckedNamed(root, "chkShowSpecHints");
    for (auto* img : ctg->findChildren<ImageLabel*>()) {
      // Only pictures whose tag (a platform id) is positive get a hint.
      if (Tag(img) <= 0) continue;
      // The hint is cleared when hints are off or no database is open.
      img->setToolTip(show && MainDB ? SysInfo(Tag(img)) : QString());
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("GetSpecSys"), e, LangStr(1522, QStringLiteral("The settings could not be read")));
  }
}

void ShowScrControls(QWidget* root, bool on) {
  auto* num = named<QComboBox>(root, "cbbScrNum");
  if (num) num->setEnabled(on);
  // imgScr3 to imgScr5 follow on. imgScr0 to imgScr2 also need cbbScrNum's second entry: with on
  // and index 0, three pictures show; with index 1, six show.
  const bool six = on && num && num->currentIndex() == 1;
  for (const char* n : {"imgScr3", "imgScr4", "imgScr5"})
    if (auto* w = named<QWidget>(root, n)) w->setVisible(on);
  for (const char* n : {"imgScr0", "imgScr1", "imgScr2"})
    if (auto* w = named<QWidget>(root, n)) w->setVisible(six);
}

void SetMenuItemBitmap(ImageList list, int index, QAction* item) {
  if (!item) return;
  // The list icon is painted into a transparent 16×16 pixmap, so the menu item gets a picture of
  // that size.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  {
    // The painter is scoped so it finishes before the pixmap is turned into an icon.
    QPainter p(&pm);
    ListIcon(list, index).paint(&p, QRect(0, 0, 16, 16));
  }
  item->setIcon(QIcon(pm));
}

bool SetSortImage(QWidget* root, QTableView* list, int column, bool descending) {
  if (!list || !list->model()) return false;
  // The last two columns, and one more for each of the rate and players columns when shown, get no
  // sort indicator. For example, 10 columns with both boxes ticked leave columns 0 to 5 sortable.
  int n = list->model()->columnCount() - 2;
  if (CheckedNamed(root, "chkRate")) --n;
  if (CheckedNamed(root, "chkShowPlayers")) --n;
  if (column >= n) return false;
  auto* header = list->horizontalHeader();
  header->setSortIndicatorShown(true);
  {
    // Blocked so that moving the indicator does not emit sortIndicatorChanged to the header's
    // listeners.
    const QSignalBlocker block(header);
    header->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
  return true;
}

void ReadSettingsIntoWindow(QWidget* root, SkinManager* skins) {
  // Nothing happens when no settings file is open.
  if (!SettingsIni) return;
  ReadParams(root, skins, *SettingsIni);
  // The profile menu, hints, columns and row styling run even when ReadParams returns false.
  GetProfiles(root, GetProfileName());
  GetSpecSys(root);
  SetGameColumns(root);
  if (auto* files = FindNamedAs<QTableView>(root, QStringLiteral("lvFiles")))
    if (auto* m = qobject_cast<FileListModel*>(files->model())) m->setRowStyleHook(MakeRowStyleHook(root));
}

}  // namespace kv
