/*
 * Keeps the main window's platform lists and platform check boxes in step. The boxes named
 * chkChoose… under ctgSystems decide which platforms appear in the combo lists and in cbbEmuSys.
 * The boxes under grpScarSys follow them through EnableSystemCheck. Platform ids come from item
 * data (ComboPlatform) and from each box's Tag. A choice made for the user goes through choose, so
 * the list's own handlers run; bulk edits block signals so that none run. Errors are caught in the
 * functions that catch them and then reported or logged.
 */
#include "ui/presentation/platform_controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QTableView>
#include <algorithm>
#include <exception>

#include "core/catalog_write_error.h"
#include "core/lang.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "ui/control_kinds.h"
#include "ui/image_lists.h"
#include "ui/models/game_list_model.h"
#include "ui/widgets/image_label.h"

namespace kv {

namespace {

QComboBox* combo(const QWidget* root, const char* name) { return FindNamedAs<QComboBox>(root, QLatin1String(name)); }

// The platform boxes of the platforms tab.
QList<QCheckBox*> chooseBoxes(const QWidget* root) {
  QList<QCheckBox*> out;
  if (auto* ctg = FindNamedAs<QWidget>(root, QStringLiteral("ctgSystems")))
    for (auto* b : ctg->findChildren<QCheckBox*>())
      if (b->objectName().startsWith(QLatin1String("chkChoose"))) out << b;
  return out;
}

// Takes every named check box under grpScarSys, whatever its name, with its platform taken from
// Tag.
QList<QCheckBox*> scarBoxes(const QWidget* root) {
  QList<QCheckBox*> out;
  if (auto* grp = FindNamedAs<QWidget>(root, QStringLiteral("grpScarSys")))
    for (auto* b : grp->findChildren<QCheckBox*>())
      if (!b->objectName().isEmpty()) out << b;
  return out;
}

// Selects an item and runs the list's own handler as a user's choice would.
void choose(QComboBox* c, int index) {
  // setCurrentIndex on its own does not emit activated, which Qt sends only for user choices, so
  // it is emitted here for handlers connected to it.
  c->setCurrentIndex(index);
  Q_EMIT c->activated(index);
}

}  // namespace

// Gives −1 for a null box, an index out of range, or an item with no data. The "All Systems" item
// carries 0.
int ComboPlatform(const QComboBox* c, int index) {
  if (!c || index < 0 || index >= c->count()) return -1;
  const QVariant v = c->itemData(index);
  return v.isValid() ? v.toInt() : -1;
}

// Gives the platform whose emulator entry the given one shares, or 0 when there is none.
// SyncPl2Emu uses it to match cbbEmuSys items, and SyncPlatformLists uses it to pair entries.
int AltEmuSection(int platform) {
  switch (platform) {
    case 10: return 6;
    case 19: return 22;
    case 33: return 15;
    case 34: return 1;
    default: return 0;
  }
}

void SyncPl(QWidget* root, QComboBox* c) {
  try {
    auto* platform = combo(root, "cbbPlatform");
    if (!platform || !c) return;
    // A list with an "all" entry of its own may follow "All Systems" too.
    const int threshold = c->count() == platform->count() ? -1 : 0;
    if (platform->currentIndex() <= threshold) return;
    const int i = c->findText(platform->currentText(), Qt::MatchExactly);
    // The match is by exact text. It is chosen only when it differs from c's current item, so c's
    // handlers do not run again for nothing.
    if (i >= 0 && i != c->currentIndex()) choose(c, i);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("SyncPl"), e, LangStr(1471, QStringLiteral("The platform could not be chosen in the list")));
  }
}

void SyncPl2Emu(QWidget* root) {
  try {
    auto* platform = combo(root, "cbbPlatform");
    auto* emu = combo(root, "cbbEmuSys");
    if (!platform || !emu) return;
    int id = ComboPlatform(platform, platform->currentIndex());
    // When "All Systems" is selected, or nothing is, the platform of the game list's current row
    // is used instead. With no current row, the id stays 0.
    if (id <= 0) {
      id = 0;
      auto* games = FindNamedAs<QTableView>(root, QStringLiteral("lvGames"));
      auto* model = games ? qobject_cast<GameListModel*>(games->model()) : nullptr;
      if (model && games->selectionModel() && games->selectionModel()->currentIndex().isValid())
        id = model->platformOf(games->selectionModel()->currentIndex().row());
    }
    // Takes the first item whose id is the platform or its pair. For id 10 the pair is 6, so the
    // first item with data 10 or 6 is chosen. When nothing matches, cbbEmuSys stays as it is.
    const int alt = AltEmuSection(id);
    for (int i = 0; i < emu->count(); ++i) {
      const int p = ComboPlatform(emu, i);
      if (p == id || (alt > 0 && p == alt)) {
        choose(emu, i);
        return;
      }
    }
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("SyncPl2Emu: ") + what(e));
  }
}

void SelectPlatform(QWidget* root, const QString& caption) {
  auto* platform = combo(root, "cbbPlatform");
  if (!platform) return;
  int i = platform->findText(caption, Qt::MatchExactly);
  // When the caption is not in cbbPlatform, the index it has in cbbStartPlatform is applied to
  // cbbPlatform.
  if (i < 0)
    if (auto* start = combo(root, "cbbStartPlatform")) i = start->findText(caption, Qt::MatchExactly);
  // When there is no usable index, item 1 is selected if the list has more than one item,
  // otherwise item 0.
  if (i < 0 || i >= platform->count()) i = platform->count() > 1 ? 1 : 0;
  platform->setCurrentIndex(i);
}

void SetFilterEnabled(QWidget* root, bool enable, bool viewAndNes) {
  const bool collections = CheckedNamed(root, "rbMultigame");
  // The search and filter controls are enabled only when enable is set and the collections view is
  // off.
  const bool e = enable && !collections;
  for (const char* n : {"cbbSearch", "cbbGenre", "cbbPublisher", "cbbDateYear", "cbbDateMonth", "cbbDateDay",
                        "chkFilterFiles", "cbbPlatform", "btnSearch", "btnSearchYouTube", "btnClear", "lblPublisher",
                        "lblName", "lblGenre", "lblSys", "lblDate"})
    if (auto* w = FindNamedAs<QWidget>(root, QLatin1String(n))) w->setEnabled(e);
  if (!viewAndNes) return;
  for (const char* n : {"rbMultigame", "rbCat", "rbArchive", "rbFiles", "rbFav"})
    if (auto* w = FindNamedAs<QWidget>(root, QLatin1String(n))) w->setEnabled(enable);
  auto* platform = combo(root, "cbbPlatform");
  // The cartridge fields are enabled only when enable is set, neither the rbCat view nor the
  // collections view is on, and platform id 1 is selected.
  const bool nes = enable && !CheckedNamed(root, "rbCat") && !collections && platform &&
                   ComboPlatform(platform, platform->currentIndex()) == 1;
  for (const char* n : {"lblNESPRG", "lblNESCHR", "lblNESMapper", "cbbNESPRG", "cbbNESCHR", "lblSize",
                        "cbbNESMapper", "edtSize"})
    if (auto* w = FindNamedAs<QWidget>(root, QLatin1String(n))) w->setEnabled(nes);
}

void AutoSelSys(QWidget* root) {
  try {
    const auto boxes = chooseBoxes(root);
    // Goes through ids 0 to kPlatformCount inclusive. A folder that does not exist lists nothing
    // and is skipped.
    for (int id = 0; id <= kPlatformCount; ++id) {
      const QDir dir(GetRomsPath(id));
      bool any = false;
      for (const QString& n : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (!n.trimmed().isEmpty()) {
          any = true;
          break;
        }
      if (!any) continue;
      for (auto* b : boxes)
        if (Tag(b) == id) {
          const QSignalBlocker block(b);
          // Only ever ticks boxes, never unticks them, and emits no signals, so no list is rebuilt
          // here.
          b->setChecked(true);
        }
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("AutoSelSys"), e, LangStr(1497, QStringLiteral("The platform could not be chosen")));
  }
}

void EnableSystemCheck(QWidget* root, int platform, bool enabled) {
  for (auto* b : scarBoxes(root)) {
    // Only the first box with that tag is handled.
    if (Tag(b) != platform) continue;
    // A bold box is a platform that is always offered.
    if (b->font().bold()) return;
    b->setEnabled(enabled);
    if (!enabled) {
      const QSignalBlocker block(b);
      // A disabled box is also unticked, without signals.
      b->setChecked(false);
    }
    return;
  }
}

void ShowDBSelStat(QWidget* root) {
  try {
    // Copies the state of each chooser box onto the grpScarSys box with the same tag.
    for (auto* b : chooseBoxes(root)) EnableSystemCheck(root, Tag(b), b->isChecked());
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowDBSelStat"), e, LangStr(1498, QStringLiteral("The platform's figures could not be shown")));
  }
}

int CountCheckedSystems(QWidget* root) {
  const auto boxes = scarBoxes(root);
  // Counts bold boxes too, since EnableSystemCheck never unticks them.
  return static_cast<int>(std::count_if(boxes.begin(), boxes.end(), [](QCheckBox* b) { return b->isChecked(); }));
}

// Both ids of a pair give one caption. For example, 1 and 34 both give PlatformName(1) + " / FDS",
// so cbbEmuSys holds one entry for the pair.
QString EmuSysCaption(int platform) {
  switch (platform) {
    case 1:
    case 34: return PlatformName(1) + QStringLiteral(" / FDS");
    case 6:
    case 10: return PlatformName(6) + QStringLiteral(" / SEGA CD");
    case 15:
    case 33: return PlatformName(15) + QStringLiteral(" / CD-ROM");
    default: return PlatformName(platform);
  }
}

void SyncPlatformLists(QWidget* root) {
  const QString all = QStringLiteral("All Systems");
  for (const char* n : {"cbbPlatform", "cbbStartPlatform", "cbbYouTubePlaylist"})
    if (auto* c = combo(root, n); c && c->findText(all, Qt::MatchExactly) < 0) {
      const QSignalBlocker block(c);
      c->insertItem(0, PlatformIcon(0), all, 0);
    }
  // cbbPlatform is changed only outside the rbCat view, or inside it when chkCatShowAllSys is
  // ticked.
  const bool inMain = !CheckedNamed(root, "rbCat") || CheckedNamed(root, "chkCatShowAllSys");
  auto add = [](QComboBox* c, const QString& text, int id) {
    if (!c || c->findText(text, Qt::MatchExactly) >= 0) return;
    const QSignalBlocker block(c);
    c->addItem(PlatformIcon(id), text, id);
  };
  auto remove = [](QComboBox* c, const QString& text) {
    if (!c) return;
    const int i = c->findText(text, Qt::MatchExactly);
    if (i < 0) return;
    const QSignalBlocker block(c);
    c->removeItem(i);
  };
  const auto boxes = chooseBoxes(root);
  auto isOn = [&boxes](int id) {
    for (auto* b : boxes)
      if (Tag(b) == id) return b->isChecked();
    return false;
  };
  for (auto* b : boxes) {
    const int id = Tag(b);
    const QString name = PlatformName(id);
    const bool on = b->isChecked();
    if (inMain) {
      if (on)
        add(combo(root, "cbbPlatform"), name, id);
      else
        remove(combo(root, "cbbPlatform"), name);
    }
    for (const char* n : {"cbbStartPlatform", "cbbYouTubePlaylist", "cbbRomsPath"}) {
      if (on)
        add(combo(root, n), name, id);
      else
        remove(combo(root, n), name);
    }
    // Finds the partner id from AltEmuSection, or from the reverse links listed here. For example,
    // 6 gives 10 and 10 gives 6, while 22 gives 0.
    const int pair = AltEmuSection(id) ? AltEmuSection(id) : (id == 6 ? 10 : id == 1 ? 34 : id == 15 ? 33 : 0);
    // add skips a caption that is already there, so when both ids of a pair are ticked, the entry
    // keeps the id of whichever was added first.
    if (on)
      add(combo(root, "cbbEmuSys"), EmuSysCaption(id), id);
    else if (pair == 0 || !isOn(pair))
      remove(combo(root, "cbbEmuSys"), EmuSysCaption(id));
    EnableSystemCheck(root, id, on);
    if (auto* img = FindNamedAs<ImageLabel>(root, QStringLiteral("imgSys") + PlatformCode(id))) img->setGreyed(!on);
  }
}

// Items whose data is 0 go first, and the rest follow in locale-aware text order; stable_sort
// keeps equal items in their old order. The previous item is reselected by its text. If nothing
// was selected before, the box stays with no selection. Signals are blocked, so handlers do not
// see the rebuild.
void SortComboEx(QComboBox* c) {
  if (!c || c->count() < 2) return;
  struct Item {
    QString text;
    QIcon icon;
    QVariant data;
  };
  std::vector<Item> items;
  for (int i = 0; i < c->count(); ++i) items.push_back({c->itemText(i), c->itemIcon(i), c->itemData(i)});
  const QString current = c->currentText();
  const int currentIndex = c->currentIndex();
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    const bool aAll = a.data.isValid() && a.data.toInt() == 0;
    const bool bAll = b.data.isValid() && b.data.toInt() == 0;
    if (aAll != bAll) return aAll;
    return a.text.localeAwareCompare(b.text) < 0;
  });
  const QSignalBlocker block(c);
  c->clear();
  for (const auto& it : items) c->addItem(it.icon, it.text, it.data);
  c->setCurrentIndex(currentIndex < 0 ? -1 : c->findText(current, Qt::MatchExactly));
}

}  // namespace kv
