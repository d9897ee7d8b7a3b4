/*
 * Builds the emulators page: a platform combo, the offered emulators (lvEmuWeb) beside the
 * installed ones (lvEmu) with add, update, delete and BIOS buttons between them, and the chosen
 * emulator's program, arguments and disc extension fields. Choosing a platform tags the
 * per-platform controls with its id, watches its emulator folders and fills both lists. Choosing
 * an installed emulator loads its settings, and edits are written back to SettingsIni under that
 * emulator's name. Add, update and delete run in a TAddEmulator thread whose QPointer-guarded
 * callbacks refresh the lists and re-enable the job buttons, while m_jobs counts running jobs.
 * ParamsLoaded gates the handlers, so fills made by code neither store nor reload.
 */
#include "ui/tabs/tab_emulators.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QSignalBlocker>

#include "core/catalog_write_error.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/emulator_catalog.h"
#include "core/emulator_launch.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/process_utils.h"
#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/game_start/game_start.h"
#include "ui/image_lists.h"
#include "ui/presentation/platform_controls.h"
#include "ui/tabs/emu_folder_watch.h"
#include "ui/window_services.h"
#include "workers/add_emulator.h"

namespace kv {

// The menu and action are kept: ShowEmuls with fill false rebuilds the menu's actions and renames
// the run item.
TabEmulators::TabEmulators(WindowServices* services, QMenu* openInMenu, QAction* runItem)
    : TabPage(services, "tsEmuls"), m_openInMenu(openInMenu), m_runItem(runItem) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* grpEmuls = MakeGroup(this, "grpEmuls", QStringLiteral("Эмуляторы"));
  outer->addWidget(grpEmuls);
  auto* lay = new QVBoxLayout(grpEmuls);

  auto* sysRow = new QHBoxLayout;
  sysRow->addWidget(MakeLabel(grpEmuls, "lblEmuSys", QStringLiteral("Система:")));
  auto* cbbEmuSys = MakeCombo(grpEmuls, "cbbEmuSys");
  // The combo is sized to fit at least 18 characters.
  cbbEmuSys->setMinimumContentsLength(18);
  sysRow->addWidget(cbbEmuSys, 1);
  sysRow->addWidget(MakeButton(grpEmuls, "btnEmuUpdate", QStringLiteral("Обновить")));
  lay->addLayout(sysRow);

  // The two lists side by side with the action buttons between them.
  auto* lists = new QGridLayout;
  lists->addWidget(MakeLabel(grpEmuls, "lblEmuWeb", QStringLiteral("Доступные:")), 0, 0);
  lists->addWidget(MakeLabel(grpEmuls, "lblEmu", QStringLiteral("Установленные:")), 0, 2);
  auto* lvEmuWeb = MakeReportList(grpEmuls, "lvEmuWeb", {});
  auto* lvEmu = MakeReportList(grpEmuls, "lvEmu", {});
  lists->addWidget(lvEmuWeb, 1, 0);
  auto* mid = new QVBoxLayout;
  auto* btnEmuAdd = MakeToolButton(grpEmuls, "btnEmuAdd", QStringLiteral(">"));
  auto* btnEmuUpd = MakeToolButton(grpEmuls, "btnEmuUpd", QStringLiteral(">>"));
  auto* btnEmuDel = MakeToolButton(grpEmuls, "btnEmuDel", QStringLiteral("X"));
  auto* btnEmuBIOS = MakeToolButton(grpEmuls, "btnEmuBIOS", QStringLiteral("BIOS"));
  // btnEmuUpd stays hidden until ShowEmuUpdButton shows it. btnEmuBIOS stays hidden until
  // cbbEmuSysSelect shows it for a platform with BIOS packs in online mode.
  btnEmuUpd->hide();
  btnEmuBIOS->hide();
  mid->addStretch(1);
  for (auto* b : {btnEmuAdd, btnEmuUpd, btnEmuDel, btnEmuBIOS}) mid->addWidget(b);
  mid->addStretch(1);
  lists->addLayout(mid, 1, 1);
  lists->addWidget(lvEmu, 1, 2);
  lists->setColumnStretch(0, 1);
  lists->setColumnStretch(2, 1);
  lay->addLayout(lists, 1);

  // The selected emulator.
  auto* sel = new QGridLayout;
  sel->addWidget(MakeLabel(grpEmuls, "lblEmuEXE", QStringLiteral("Исполняемый файл:")), 0, 0);
  sel->addWidget(MakeCombo(grpEmuls, "cbbEmuExe"), 0, 1);
  sel->addWidget(MakeLabel(grpEmuls, "lblEmuCMD", QStringLiteral("Аргументы:")), 1, 0, Qt::AlignTop);
  auto* mmoEmuCMD = MakeMemo(grpEmuls, "mmoEmuCMD");
  mmoEmuCMD->setMaximumHeight(80);
  sel->addWidget(mmoEmuCMD, 1, 1);
  auto* lblEmuCDExt = MakeLabel(grpEmuls, "lblEmuCDExt", QStringLiteral("Приоритет расширений образов дисков:"));
  auto* edtEmuCDExt = MakeEdit(grpEmuls, "edtEmuCDExt");
  // The disc extension row is shown only for disc platforms, by cbbEmuSysSelect.
  lblEmuCDExt->hide();
  edtEmuCDExt->hide();
  sel->addWidget(lblEmuCDExt, 2, 0);
  sel->addWidget(edtEmuCDExt, 2, 1);
  sel->setColumnStretch(1, 1);
  lay->addLayout(sel);

  auto* bar = new QHBoxLayout;
  const std::pair<const char*, QStyle::StandardPixmap> buttons[] = {
      {"btnEmuRun", QStyle::SP_MediaPlay},
      {"btnEmuOpenFolder", QStyle::SP_DirOpenIcon},
      {"btnEmuCmdHelp", QStyle::SP_MessageBoxQuestion},
      {"btnEmuConf", QStyle::SP_FileDialogDetailedView},
  };
  for (const auto& [name, icon] : buttons) {
    // The buttons have empty text and show only their standard icons.
    auto* b = MakeButton(grpEmuls, name, QString());
    b->setIcon(StandardIcon(icon));
    bar->addWidget(b);
  }
  // Hidden at the start; lvEmuSelect shows it when the chosen emulator's choice says so.
  findChild<QPushButton*>(QStringLiteral("btnEmuConf"))->hide();
  bar->addStretch(1);
  lay->addLayout(bar);

  // activated fires only on a user choice, not on setCurrentIndex, so pageShown calls
  // cbbEmuSysSelect itself.
  connect(cbbEmuSys, &QComboBox::activated, this, [this] { cbbEmuSysSelect(); });
  for (auto* b : {btnEmuAdd, btnEmuUpd, btnEmuDel, btnEmuBIOS})
    connect(b, &QAbstractButton::clicked, this, [this, b] { btnEmuCtrlClick(b); });
  for (const char* name : {"btnEmuRun", "btnEmuCmdHelp", "btnEmuConf", "btnEmuUpdate", "btnEmuOpenFolder"}) {
    auto* b = findChild<QAbstractButton*>(QLatin1String(name));
    connect(b, &QAbstractButton::clicked, this, [this, b] { btnEmuClick(b); });
  }
  auto* cbbEmuExe = findChild<QComboBox*>(QStringLiteral("cbbEmuExe"));
  // The same holds here: lvEmuSelect calls cbbEmuExeSelect explicitly after filling the combo.
  connect(cbbEmuExe, &QComboBox::activated, this, [this] { cbbEmuExeSelect(); });
  // textChanged also fires when the program sets the text: what is shown is
  // what is stored.
  connect(mmoEmuCMD, &QPlainTextEdit::textChanged, this, [this, mmoEmuCMD] { edtEmuChange(mmoEmuCMD); });
  connect(edtEmuCDExt, &QLineEdit::textChanged, this, [this, edtEmuCDExt] { edtEmuChange(edtEmuCDExt); });
  // currentItemChanged also fires on clear and setCurrentItem, so lvEmuSelect runs during
  // ShowEmuls' fills.
  connect(lvEmu, &QTreeWidget::currentItemChanged, this, [this] { lvEmuSelect(); });
  connect(lvEmuWeb, &QTreeWidget::currentItemChanged, this, [this] {
    ShowEmuUpdButton();
    updateAddButton();
  });

  m_folders = new EmuFolderWatch(this);
  connect(m_folders, &EmuFolderWatch::changed, this, [this] { emulatorFoldersChanged(); });

  QPointer<TabEmulators> self = this;
  // The handler is registered outside the page, so self guards it. A silent reload only retitles
  // the group; otherwise the current platform's lists are rebuilt.
  SetEmulsReloadedHandler([self](const QString& version, bool silent) {
    if (!self) return;
    if (auto* g = self->findChild<QGroupBox*>(QStringLiteral("grpEmuls"))) g->setTitle(EmulsCaption(version));
    if (!silent) self->cbbEmuSysSelect();
  });
}

namespace {

// The folder group that EmuFolder uses for multi-system emulators, in place of a platform's
// section code.
const QString kMulti = QStringLiteral("MULTI");

// The platforms with BIOS packs on the maker's server.
bool HasBiosPacks(int id) {
  // The set is built once, on the first call.
  static const QSet<int> kBios = {1, 3, 6, 7, 8, 9, 11, 15, 18, 27, 31, 36};
  return kBios.contains(id);
}

}  // namespace

void TabEmulators::openPath(const QString& path) {
  ShellExecute_AndWait(QStringLiteral("open"), path, QString(), QString(), SW_SHOWNORMAL, false);
}

// Returns at once while ParamsLoaded is false, or when the combo's entry maps to no platform
// (negative id). Otherwise it sets the visibility of the BIOS button and the disc extension row,
// tags the controls and refills both lists.
void TabEmulators::cbbEmuSysSelect() {
  if (!ParamsLoaded) return;
  try {
    findChild<QWidget*>(QStringLiteral("btnEmuConf"))->hide();
    auto* sys = findChild<QComboBox*>(QStringLiteral("cbbEmuSys"));
    const int id = ComboPlatform(sys, sys->currentIndex());
    if (id < 0) return;
    findChild<QWidget*>(QStringLiteral("btnEmuBIOS"))->setVisible(HasBiosPacks(id) && OnlineMode);
    const bool cd = IsDiscPlatform(id) || id == 6 || id == 15;
    findChild<QWidget*>(QStringLiteral("lblEmuCDExt"))->setVisible(cd);
    findChild<QWidget*>(QStringLiteral("edtEmuCDExt"))->setVisible(cd);
    // The handlers read the platform from these tags: btnEmuClick and edtEmuChange from their
    // sender, cbbEmuExeSelect from the combo, emulatorFoldersChanged and btnEmuCtrlClick from
    // lvEmu.
    for (const char* n : {"lvEmu", "btnEmuConf", "cbbEmuExe", "mmoEmuCMD", "edtEmuCDExt", "btnEmuRun", "btnEmuOpenFolder"})
      SetTag(findChild<QObject*>(QLatin1String(n)), id);
    // Watched before the folders are read: nothing made in between is missed.
    m_folders->watch(EmuSectionCode(id));
    // lvEmu must be filled first, because ShowEmulsWeb leaves out the names already listed there.
    ShowEmuls(id, true);
    ShowEmulsWeb(id);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("cbbEmuSysSelect"), e, LangStr(1477, QStringLiteral("The platform's emulators could not be shown")));
  }
}

// Rebuilds the offered list from AvailableEmulators, passing it the names now in lvEmu. It selects
// the first item when none is current, then refreshes the add button.
void TabEmulators::ShowEmulsWeb(int platform) {
  try {
    auto* web = findChild<QTreeWidget*>(QStringLiteral("lvEmuWeb"));
    auto* inst = findChild<QTreeWidget*>(QStringLiteral("lvEmu"));
    web->clear();
    QStringList installed;
    for (int i = 0; i < inst->topLevelItemCount(); ++i) installed << inst->topLevelItem(i)->text(0);
    for (const QString& name : AvailableEmulators(platform, installed))
      web->addTopLevelItem(new QTreeWidgetItem(QStringList{name}));
    if (web->topLevelItemCount() > 0 && !web->currentItem()) web->setCurrentItem(web->topLevelItem(0));
    updateAddButton();
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowEmulsWeb"), e, LangStr(1477, QStringLiteral("The platform's emulators could not be shown")));
  }
}

// With fill true it rebuilds lvEmu, clears the program combo and the memo, selects the default
// emulator (or else the first), and enables the detail controls only when the list is not empty.
// With fill false it rebuilds the "open in" menu instead: one checkable action per installed
// emulator, each emitting startGameRequested with its name. The default action is checked and its
// name goes into the run item's text.
void TabEmulators::ShowEmuls(int platform, bool fill) {
  try {
    auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvEmu"));
    // openAs is null when filling, or when the menu is gone. With fill false and no menu, the loop
    // does nothing and the method returns.
    QMenu* openAs = fill ? nullptr : m_openInMenu.data();
    if (fill) {
      // The list goes first: with nothing selected the memo's change handler stores nothing.
      lv->clear();
      findChild<QComboBox*>(QStringLiteral("cbbEmuExe"))->clear();
      findChild<QPlainTextEdit*>(QStringLiteral("mmoEmuCMD"))->clear();
    } else if (openAs) {
      openAs->clear();
    }
    const QString def = DefaultEmulator(platform);
    int count = 0;
    for (const QString& n : InstalledEmulators(platform)) {
      const bool isDefault = n == def;
      if (fill) {
        auto* item = new QTreeWidgetItem(QStringList{n});
        lv->addTopLevelItem(item);
        // Making the default current fires currentItemChanged, so lvEmuSelect loads that
        // emulator's settings.
        if (isDefault) lv->setCurrentItem(item);
      } else if (openAs) {
        if (isDefault && m_runItem)
          m_runItem->setText(LangStr(246, QStringLiteral("Open in emulator")) + QStringLiteral(" (") + n + QLatin1Char(')'));
        QAction* a = openAs->addAction(n);
        a->setToolTip(n);
        a->setStatusTip(n);
        a->setCheckable(true);
        a->setChecked(isDefault);
        // n is captured by value, so each action keeps its own emulator name.
        connect(a, &QAction::triggered, this, [this, n] { Q_EMIT startGameRequested(n); });
        ++count;
      }
    }
    if (!fill) {
      // With one installed emulator the submenu is hidden; it shows from two emulators up.
      if (openAs) openAs->menuAction()->setVisible(count > 1);
      return;
    }
    if (lv->topLevelItemCount() > 0 && !lv->currentItem()) lv->setCurrentItem(lv->topLevelItem(0));
    const bool has = lv->topLevelItemCount() > 0;
    for (const char* n : {"cbbEmuExe", "btnEmuRun", "btnEmuOpenFolder", "mmoEmuCMD", "btnEmuCmdHelp",
                          "edtEmuCDExt"})
      findChild<QWidget*>(QLatin1String(n))->setEnabled(has);
    // Delete and BIOS also stay off while a job of this tab runs.
    findChild<QWidget*>(QStringLiteral("btnEmuDel"))->setEnabled(has && !jobRunning());
    findChild<QWidget*>(QStringLiteral("btnEmuBIOS"))->setEnabled(has && OnlineMode && !jobRunning());
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowEmuls"), e, LangStr(1477, QStringLiteral("The platform's emulators could not be shown")));
  }
}

// Runs when the watched folders change. The platform comes from lvEmu's tag, so nothing happens
// before a platform has been shown (tag 0 or less) or while ParamsLoaded is false. The offered
// list is always rebuilt, and its selection is restored by name.
void TabEmulators::emulatorFoldersChanged() {
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvEmu"));
  // The platform shown is the one the list was last filled for.
  const int platform = Tag(lv);
  if (!ParamsLoaded || platform <= 0) return;
  try {
    m_folders->watch(EmuSectionCode(platform));
    QStringList shown;
    for (int i = 0; i < lv->topLevelItemCount(); ++i) shown << lv->topLevelItem(i)->text(0);
    // The installed list is rebuilt only when its names changed: a rebuild
    // chooses the default emulator again and refills the argument field.
    if (shown != InstalledEmulators(platform)) ShowEmuls(platform, true);
    auto* web = findChild<QTreeWidget*>(QStringLiteral("lvEmuWeb"));
    const QString chosen = web->currentItem() ? web->currentItem()->text(0) : QString();
    ShowEmulsWeb(platform);
    for (int i = 0; i < web->topLevelItemCount(); ++i)
      if (!chosen.isEmpty() && web->topLevelItem(i)->text(0) == chosen) web->setCurrentItem(web->topLevelItem(i));
    ShowEmuUpdButton();
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowEmuls"), e, LangStr(1477, QStringLiteral("The platform's emulators could not be shown")));
  }
}

// Passes the lists' states, their current names (null for a list with no current item), the stored
// arch flag and the online mode to EmuUpdButtonState. Unchanged leaves the button's visibility as
// it was.
void TabEmulators::ShowEmuUpdButton() {
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvEmu"));
  auto* web = findChild<QTreeWidget*>(QStringLiteral("lvEmuWeb"));
  auto* btn = findChild<QWidget*>(QStringLiteral("btnEmuUpd"));
  const QString inst = lv->currentItem() ? lv->currentItem()->text(0) : QString();
  const QString avail = web->currentItem() ? web->currentItem()->text(0) : QString();
  // The options' "allow replacing architecture" box, as its handler stores it.
  const bool arch =
      SettingsIni && SettingsIni->ReadBool(QStringLiteral("settings"), QStringLiteral("chkEmuUpdArch"), false);
  switch (EmuUpdButtonState(lv->topLevelItemCount() > 0, web->topLevelItemCount() > 0,
                            lv->currentItem() ? &inst : nullptr, web->currentItem() ? &avail : nullptr, arch,
                            OnlineMode)) {
    case UpdButtonState::Hide: btn->hide(); break;
    case UpdButtonState::Show: btn->show(); break;
    case UpdButtonState::Unchanged: break;
  }
}

// Disabling turns off the four job buttons at once. Enabling first checks jobRunning, then sets
// each button from the lists: delete needs an installed emulator, BIOS also needs online mode, add
// follows updateAddButton, and update is enabled.
void TabEmulators::setJobButtonsEnabled(bool enabled) {
  const char* names[] = {"btnEmuDel", "btnEmuAdd", "btnEmuBIOS", "btnEmuUpd"};
  if (!enabled) {
    for (const char* n : names) findChild<QWidget*>(QLatin1String(n))->setEnabled(false);
    return;
  }
  // Another job of this tab still runs: its buttons stay off until it ends.
  if (jobRunning()) return;
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvEmu"));
  const bool has = lv->topLevelItemCount() > 0;
  findChild<QWidget*>(QStringLiteral("btnEmuDel"))->setEnabled(has);
  findChild<QWidget*>(QStringLiteral("btnEmuBIOS"))->setEnabled(has && OnlineMode);
  updateAddButton();
  findChild<QWidget*>(QStringLiteral("btnEmuUpd"))->setEnabled(true);
}

void TabEmulators::updateAddButton() {
  auto* web = findChild<QTreeWidget*>(QStringLiteral("lvEmuWeb"));
  // An emulator whose folder is already under EMU/MULTI is added without
  // the server; any other one is downloaded.
  const bool local = web->currentItem() && IsLocalMultiEmu(web->currentItem()->text(0));
  findChild<QWidget*>(QStringLiteral("btnEmuAdd"))
      ->setEnabled(web->topLevelItemCount() > 0 && (OnlineMode || local) && !jobRunning());
}

// Confirms, records the emulator in the multiemuls table for the platform, then refreshes both
// lists and the update button and reports the addition. A database exception is reported and
// returns before the refresh.
void TabEmulators::addLocalMultiEmulator(int platform, const QString& name) {
  const QString t = LangStr(418, QStringLiteral("Install emulator"));
  if (ShowMsg(t + QStringLiteral(" \"") + name + QStringLiteral("\" ?"), t + QStringLiteral(" ?"), MB_YESNO) != IDYES)
    return;
  try {
    if (MainDB) MainDB->exec(QStringLiteral("INSERT INTO multiemuls(name,platform)VALUES(?,?)"), {name, platform});
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("btnEmuCtrlClick"), e, LangStr(1478, QStringLiteral("The emulator command could not be carried out")));
    return;
  }
  ShowEmuls(platform, true);
  ShowEmulsWeb(platform);
  ShowEmuUpdButton();
  sMsg(LangStr(860, QStringLiteral("Emulator \"%S%\" added for %S1%"))
           .replace(QLatin1String("%S%"), name)
           .replace(QLatin1String("%S1%"), PlatformName(platform)));
}

// Shared by the four middle buttons, and does nothing while a job runs. Add, with a local multi
// emulator selected, goes through addLocalMultiEmulator. Every other case hands the button name,
// the platform and both lists' state to a TAddEmulator thread.
void TabEmulators::btnEmuCtrlClick(QObject* sender) {
  if (!sender || jobRunning()) return;
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvEmu"));
  auto* web = findChild<QTreeWidget*>(QStringLiteral("lvEmuWeb"));
  if (sender->objectName() == QLatin1String("btnEmuAdd") && web->currentItem() &&
      IsLocalMultiEmu(web->currentItem()->text(0))) {
    addLocalMultiEmulator(Tag(lv), web->currentItem()->text(0));
    return;
  }
  AddEmulatorOptions o;
  o.th_btn = sender->objectName();
  o.platform = Tag(lv);
  o.webHasItems = web->topLevelItemCount() > 0;
  if (web->currentItem()) o.webSelected = web->currentItem()->text(0);
  o.installedHasItems = lv->topLevelItemCount() > 0;
  if (lv->currentItem()) o.installedSelected = lv->currentItem()->text(0);
  // isHidden reflects the explicit hide/show calls, so this is true once cbbEmuSysSelect has shown
  // the BIOS button.
  o.th_beb = !findChild<QWidget*>(QStringLiteral("btnEmuBIOS"))->isHidden();
  // The extensions of the options' update group as stored (lower case; the
  // update compares them without regard to case).
  o.updExt = (SettingsIni ? SettingsIni->ReadString(QStringLiteral("settings"), QStringLiteral("EmuUpdExt"),
                                                    QStringLiteral(".ini.cfg"))
                          : QStringLiteral(".ini.cfg"))
                 .trimmed();

  QPointer<TabEmulators> self = this;
  AddEmulatorView view;
  view.setButtonsEnabled = [self](bool on) {
    if (self) self->setJobButtonsEnabled(on);
  };
  view.showEmulators = [self](int p) {
    if (!self) return;
    self->ShowEmuls(p, true);
    self->ShowEmulsWeb(p);
  };
  // Selects the first installed item whose text starts with name, ignoring case: for "abc", an
  // item "ABC x" matches. It then scrolls to the item and focuses the list.
  view.selectInstalled = [self](const QString& name) {
    if (!self) return;
    auto* list = self->findChild<QTreeWidget*>(QStringLiteral("lvEmu"));
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0).startsWith(name, Qt::CaseInsensitive)) {
        list->setCurrentItem(list->topLevelItem(i));
        list->scrollToItem(list->topLevelItem(i));
        list->setFocus();
        break;
      }
  };
  view.finished = [self] {
    if (!self) return;
    // The count drops before the buttons are re-enabled, so setJobButtonsEnabled(true) sees this
    // job as ended.
    --self->m_jobs;
    self->setJobButtonsEnabled(true);
    self->ShowEmuUpdButton();
  };
  // The count rises before the thread starts; the finished callback lowers it again.
  ++m_jobs;
  setJobButtonsEnabled(false);
  auto* job = new TAddEmulator(std::move(o), std::move(view));
  // The thread object deletes itself once it finishes, and no other pointer to it is kept here.
  connect(job, &QThread::finished, job, &QObject::deleteLater);
  job->start();
}

// Branches on the sender's name. Update and help need no platform; the other buttons read it from
// their tag set by cbbEmuSysSelect.
void TabEmulators::btnEmuClick(QObject* sender) {
  if (!sender) return;
  try {
    const QString button = sender->objectName();
    if (button == QLatin1String("btnEmuUpdate")) {
      UpdateEmulsAsync(false);
      return;
    }
    if (button == QLatin1String("btnEmuCmdHelp")) {
      // One line per launch variable with its localised meaning, joined by CRLF.
      const QString text = QStringLiteral("%APP% - ") + LangStr(200, QStringLiteral("program folder")) + QStringLiteral("\r\n") +
                           QStringLiteral("%EMU% - ") + LangStr(201, QStringLiteral("current emulator folder")) + QStringLiteral("\r\n") +
                           QStringLiteral("%ROM% - ") + LangStr(202, QStringLiteral("rom file")) + QStringLiteral("\r\n") +
                           QStringLiteral("%RP% - ") + LangStr(203, QStringLiteral("roms folder of current system")) + QStringLiteral("\r\n") +
                           QStringLiteral("%DOS% - ") + LangStr(199, QStringLiteral("folder")) + QStringLiteral(" UTILS\\DOS\r\n") +
                           QStringLiteral("%DOSCNF% - ") + LangStr(204, QStringLiteral("settings file")) +
                           QStringLiteral(" DOSBox (CNF\\dosbox.conf)\r\n");
      ShowMsg(text, LangStr(205, QStringLiteral("VARIABLES")), MB_ICONINFORMATION);
      return;
    }
    const int platform = Tag(sender);
    const QString code = EmuSectionCode(platform);
    auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvEmu"));
    if (button == QLatin1String("btnEmuOpenFolder")) {
      if (!lv->currentItem()) return;
      const QString n = lv->currentItem()->text(0);
      // A name that fails IsSafeEmuName is ignored. Multi-system emulators live under MULTI
      // instead of the platform's section code.
      if (!IsSafeEmuName(n)) return;
      const QString path = EmuFolder(IsMultiSystemEmu(n) ? kMulti : code, n);
      if (QFileInfo(path).isDir())
        openPath(path);
      else
        AddLog(LangStr(262, QStringLiteral("Folder \"%S%\" not found")).replace(QLatin1String("%S%"), path));
      return;
    }
    // Mednafen names open the netplay window. RetroArch names open the cores window with the
    // current arguments. Platform 24 opens the DOSBox window. Any other case works on the mame.ini
    // of the platform's default emulator, not the selected one.
    if (button == QLatin1String("btnEmuConf")) {
      if (!lv->currentItem()) return;
      const QString n = lv->currentItem()->text(0);
      const QString low = n.toLower();
      if (low.contains(QLatin1String("mednafen"))) {
        Q_EMIT netplayWindowRequested();
        return;
      }
      if (low.contains(QLatin1String("retroarch"))) {
        Q_EMIT coresWindowRequested(platform, n, findChild<QPlainTextEdit*>(QStringLiteral("mmoEmuCMD"))->toPlainText());
        return;
      }
      if (platform == 24) {
        Q_EMIT dosBoxWindowRequested();
        return;
      }
      {
        const QString e = DefaultEmulator(platform);
        const QString x = SettingsIni ? SettingsIni->ReadString(EmuSection(platform), e + QStringLiteral("_Exe")) : QString();
        if (!IsSafeEmuName(e)) return;
        const QString d = EmuFolder(code, e) + QLatin1Char('/');
        const QString ini = d + QStringLiteral("mame.ini");
        // The emulator writes its configuration when asked with -cc.
        if (!QFileInfo::exists(ini) && IsSafeEmuName(x))
          ShellExecute_AndWait(QStringLiteral("open"), DoubleQuote(d + x), QStringLiteral("-cc"), d, SW_HIDE, true);
        if (QFileInfo::exists(ini))
          openPath(ini);
        else
          ShowMsg(LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QLatin1String("%S%"), ini),
                  LangStr(162, QStringLiteral("File not found")), MB_ICONERROR);
      }
      return;
    }
    if (button == QLatin1String("btnEmuRun")) {
      auto* exe = findChild<QComboBox*>(QStringLiteral("cbbEmuExe"));
      // Needs a current program entry with text. The launch itself uses the default emulator's
      // stored _Exe, which cbbEmuExeSelect writes from this combo for the selected emulator.
      if (exe->currentIndex() < 0 || exe->currentText().isEmpty()) return;
      const QString e = DefaultEmulator(platform);
      const QString x = SettingsIni ? SettingsIni->ReadString(EmuSection(platform), e + QStringLiteral("_Exe")) : QString();
      if (!IsSafeEmuName(e) || !IsSafeEmuName(x)) return;
      sMsg(LangStr(160, QStringLiteral("Emulator launch")) + QLatin1Char(' ') + e);
      Run(EmuFolder(IsMultiSystemEmu(e) ? kMulti : code, e) + QLatin1Char('/') + x);
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("btnEmuClick"), e, LangStr(1478, QStringLiteral("The emulator command could not be carried out")));
  }
}

// Stores the combo's text as <emulator>_Exe in the section of the platform the combo is tagged
// with. It runs on user activation and from lvEmuSelect, and does not check ParamsLoaded.
void TabEmulators::cbbEmuExeSelect() {
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvEmu"));
  auto* exe = findChild<QComboBox*>(QStringLiteral("cbbEmuExe"));
  if (!lv->currentItem() || !SettingsIni) return;
  SettingsIni->WriteString(EmuSection(Tag(exe)), lv->currentItem()->text(0) + QStringLiteral("_Exe"), exe->currentText());
}

// Stores the edited field under the current emulator's name in the sender's platform section: the
// memo as <name>_Cmd, the line edit as <name>_CDExt. Nothing is stored while ParamsLoaded is
// false, when no emulator is current, or without SettingsIni.
void TabEmulators::edtEmuChange(QObject* sender) {
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvEmu"));
  if (!ParamsLoaded || !lv->currentItem() || !SettingsIni || !sender) return;
  const QString n = lv->currentItem()->text(0);
  const QString section = EmuSection(Tag(sender));
  if (auto* memo = qobject_cast<QPlainTextEdit*>(sender)) {
    // A settings value is one line: the memo's line breaks become blanks.
    QString text = memo->toPlainText();
    // Two lines "-a" and "-b" are stored as "-a -b".
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    SettingsIni->WriteString(section, n + QStringLiteral("_Cmd"), text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(sender)) {
    SettingsIni->WriteString(section, n + QStringLiteral("_CDExt"), edit->text());
  }
}

// Refreshes the update button, then loads the current emulator's choice: the conf button, the
// program list with its selected entry, the arguments and the disc extensions. Finally it stores
// the selected program through cbbEmuExeSelect. With no current item, or one that is not
// installed, the program combo stays cleared.
void TabEmulators::lvEmuSelect() {
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvEmu"));
  ShowEmuUpdButton();
  if (!lv->currentItem()) return;
  const int platform = Tag(lv);
  // Choose through the platform whose section the game start reads: a
  // Sega CD emulator is a GEN emulator.
  const int sectionPlatform = PlatformIdOfCode(EmuSectionCode(platform));
  // If the section code maps to no platform id, the platform itself is used.
  const EmulatorChoice c = ChooseInstalledEmulator(sectionPlatform > 0 ? sectionPlatform : platform, lv->currentItem()->text(0));
  auto* conf = findChild<QWidget*>(QStringLiteral("btnEmuConf"));
  conf->setVisible(c.confVisible);
  conf->setEnabled(c.confVisible);
  auto* exe = findChild<QComboBox*>(QStringLiteral("cbbEmuExe"));
  exe->clear();
  if (!c.installed) return;
  // ParamsLoaded is false while the program list fills, so handlers that check it ignore the
  // change. It is set true before the memo and the line edit are filled, so their textChanged
  // handlers store c.cmd and c.cdext.
  ParamsLoaded = false;
  exe->addItems(c.programs);
  exe->setCurrentIndex(c.selected);
  ParamsLoaded = true;
  findChild<QPlainTextEdit*>(QStringLiteral("mmoEmuCMD"))->setPlainText(c.cmd);
  findChild<QLineEdit*>(QStringLiteral("edtEmuCDExt"))->setText(c.cdext);
  cbbEmuExeSelect();
}

void TabEmulators::setEmulatorArguments(const QString& arguments, const QString& emulatorMark) {
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvEmu"));
  // Only an emulator whose name contains the mark, ignoring case, receives the arguments.
  // setPlainText then stores them through edtEmuChange.
  if (!lv->currentItem() || !lv->currentItem()->text(0).contains(emulatorMark, Qt::CaseInsensitive)) return;
  findChild<QPlainTextEdit*>(QStringLiteral("mmoEmuCMD"))->setPlainText(arguments);
}

void TabEmulators::pageShown() {
  auto* sys = findChild<QComboBox*>(QStringLiteral("cbbEmuSys"));
  // The index before SyncPl2Emu tells whether that call moved the combo. If it moved from a valid
  // entry, nothing is refilled here. If it stayed, or started at -1, the lists are refilled, with
  // entry 0 chosen when nothing is current and the combo has items.
  const int before = sys->currentIndex();
  SyncPl2Emu(services()->windowWidget());
  // The page shows the platform's lists even when the platform did not change.
  if (sys->currentIndex() == before || before < 0) {
    if (sys->currentIndex() < 0 && sys->count() > 0) sys->setCurrentIndex(0);
    cbbEmuSysSelect();
  }
}

}  // namespace kv
