/*
 * Builds the game-library group box as one vertical layout, from top to bottom: a view-switch row,
 * a grid of filters, the list area, a hidden media-control row and an empty-list label, plus four
 * popup menus. The constructor calls the builders in a fixed order, and buildMenus must come last
 * because it looks up lvGames, lvFiles and vtCat by object name and uses them directly. The parts
 * share state through object names and through the dynamic properties "popupMenu" and
 * "needsSelection". The file-list panel spnl2 keeps its last height above zero in its Tag, which
 * eventFilter updates on each resize.
 */
#include "ui/library_panel.h"

#include <QCheckBox>
#include <QEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/image_lists.h"
#include "ui/widgets/image_label.h"
#include "ui/widgets/split_bar.h"

namespace kv {

namespace {

// Both lists get the same setup: whole-row extended selection, no in-place editing, a hidden row
// header with 20-pixel rows, and CustomContextMenu, so a right click emits
// customContextMenuRequested for the handler connected in buildMenus instead of opening a default
// menu.
QTableView* makeGameList(QWidget* parent, const char* name) {
  auto* v = new QTableView(parent);
  v->setObjectName(QLatin1String(name));
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setSelectionMode(QAbstractItemView::ExtendedSelection);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->setShowGrid(false);
  v->setWordWrap(false);
  v->setAlternatingRowColors(true);
  v->verticalHeader()->hide();
  v->verticalHeader()->setDefaultSectionSize(20);
  v->horizontalHeader()->setHighlightSections(false);
  v->setContextMenuPolicy(Qt::CustomContextMenu);
  return v;
}

}  // namespace

// The builders run in layout order. buildMenus relies on the views that buildLists has already
// created.
LibraryPanel::LibraryPanel(QWidget* parent) : QGroupBox(QStringLiteral("Список игр"), parent) {
  setObjectName(QStringLiteral("grpGames"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  lay->setSpacing(3);
  buildFilterBar(lay);
  buildLists(lay);
  buildPlayerControls(lay);
  buildMenus();
}

void LibraryPanel::buildFilterBar(QVBoxLayout* lay) {
  // The view switch, the file filter option and the right-panel button.
  auto* views = new QHBoxLayout;
  // The five radio buttons get the numbers 0 to 4 in this order. Only rbArchive starts checked,
  // which matches the archive-view menus that buildMenus assigns at start.
  views->addWidget(MakeRadio(this, "rbArchive", QStringLiteral("Архивы"), true, 0));
  views->addWidget(MakeRadio(this, "rbFiles", QStringLiteral("Файлы"), false, 1));
  views->addWidget(MakeRadio(this, "rbFav", QStringLiteral("Избранное"), false, 2));
  views->addWidget(MakeRadio(this, "rbCat", QStringLiteral("Каталог"), false, 3));
  views->addWidget(MakeRadio(this, "rbMultigame", QStringLiteral("Сборники"), false, 4));
  views->addStretch(1);
  // This close button starts hidden. The stretch before it pushes it and btnHide to the right end
  // of the row.
  auto* btnYouTubeClose = MakeToolButton(this, "btnYouTubeClose", QString());
  btnYouTubeClose->setIcon(StandardIcon(QStyle::SP_TitleBarCloseButton));
  btnYouTubeClose->setToolButtonStyle(Qt::ToolButtonIconOnly);
  btnYouTubeClose->hide();
  views->addWidget(btnYouTubeClose);
  auto* btnHide = MakeToolButton(this, "btnHide", QString());
  btnHide->setToolButtonStyle(Qt::ToolButtonIconOnly);
  SetImageIndex(btnHide, 35);
  views->addWidget(btnHide);
  lay->addLayout(views);

  // The filters: platform and date, publisher and genre, cartridge data and size, search.
  auto* filters = new QGridLayout;
  filters->setHorizontalSpacing(4);
  filters->setVerticalSpacing(3);
  // In rows 0 and 1 of the grid, columns 0 and 2 hold labels and columns 1 and 3 hold their
  // fields. Rows 2 and 3 are whole-width rows that span all four columns.
  filters->addWidget(MakeLabel(this, "lblSys", QStringLiteral("Система:")), 0, 0);
  auto* cbbPlatform = MakeCombo(this, "cbbPlatform");
  cbbPlatform->setMinimumContentsLength(12);
  cbbPlatform->setIconSize(QSize(24, 24));
  filters->addWidget(cbbPlatform, 0, 1);
  filters->addWidget(MakeLabel(this, "lblDate", QStringLiteral("Дата:")), 0, 2);
  auto* date = new QHBoxLayout;
  // Day and month share a minimum width of three characters. The year gets five characters and
  // stretch 1, so it takes the spare width of the date cell.
  for (const char* n : {"cbbDateDay", "cbbDateMonth"}) {
    auto* c = MakeCombo(this, n);
    c->setMinimumContentsLength(3);
    date->addWidget(c);
  }
  auto* cbbDateYear = MakeCombo(this, "cbbDateYear");
  cbbDateYear->setMinimumContentsLength(5);
  date->addWidget(cbbDateYear, 1);
  filters->addLayout(date, 0, 3);

  filters->addWidget(MakeLabel(this, "lblPublisher", QStringLiteral("Издатель:")), 1, 0);
  filters->addWidget(MakeCombo(this, "cbbPublisher"), 1, 1);
  filters->addWidget(MakeLabel(this, "lblGenre", QStringLiteral("Жанр:")), 1, 2);
  filters->addWidget(MakeCombo(this, "cbbGenre"), 1, 3);

  auto* nes = new QHBoxLayout;
  nes->addWidget(MakeLabel(this, "lblNESMapper", QStringLiteral("Маппер:")));
  auto* cbbNESMapper = MakeCombo(this, "cbbNESMapper");
  cbbNESMapper->setMinimumContentsLength(6);
  nes->addWidget(cbbNESMapper, 1);
  nes->addWidget(MakeLabel(this, "lblNESPRG", QStringLiteral("PRG:")));
  nes->addWidget(MakeCombo(this, "cbbNESPRG"));
  nes->addWidget(MakeLabel(this, "lblNESCHR", QStringLiteral("CHR:")));
  nes->addWidget(MakeCombo(this, "cbbNESCHR"));
  nes->addSpacing(8);
  nes->addWidget(MakeLabel(this, "lblSize", QStringLiteral("Размер:")));
  auto* edtSize = MakeEdit(this, "edtSize");
  edtSize->setMaximumWidth(80);
  nes->addWidget(edtSize);
  // The six cartridge controls are then looked up by their object names among this panel's
  // children, so these names must stay the same as the ones given to the loop below.
  filters->addLayout(nes, 2, 0, 1, 4);
  // The cartridge filters apply to NES only.
  for (const char* n : {"lblNESMapper", "cbbNESMapper", "lblNESPRG", "cbbNESPRG", "lblNESCHR", "cbbNESCHR"})
    findChild<QWidget*>(QLatin1String(n))->setEnabled(false);

  auto* search = new QHBoxLayout;
  search->addWidget(MakeLabel(this, "lblName", QStringLiteral("Поиск:")));
  // With NoInsert, text the user types and confirms with Enter stays in the edit line but is not
  // added as a new item, so the item list changes only through code.
  auto* cbbSearch = MakeCombo(this, "cbbSearch", {}, -1, true);
  cbbSearch->setInsertPolicy(QComboBox::NoInsert);
  search->addWidget(cbbSearch, 1);
  search->addWidget(MakeButton(this, "btnSearch", QStringLiteral("Поиск")));
  search->addWidget(MakeButton(this, "btnSearchYouTube", QStringLiteral("Искать на YouTube")));
  auto* btnClear = MakeToolButton(this, "btnClear", QString());
  btnClear->setIcon(StandardIcon(QStyle::SP_LineEditClearButton));
  btnClear->setToolButtonStyle(Qt::ToolButtonIconOnly);
  search->addWidget(btnClear);
  search->addWidget(MakeCheck(this, "chkFilterFiles", QStringLiteral("Фильтр")));
  filters->addLayout(search, 3, 0, 1, 4);
  // The spare width is split 3:2 between the field columns. For example, 500 spare pixels give 300
  // to column 1 and 200 to column 3, while the label columns 0 and 2 get none.
  filters->setColumnStretch(1, 3);
  filters->setColumnStretch(3, 2);
  lay->addLayout(filters);
}

void LibraryPanel::buildLists(QVBoxLayout* lay) {
  // The list area: the game list or the category tree over the file list.
  auto* mainPanel = MakePanel(this, "MainPanel");
  // Zero margins and spacing let the lists reach the panel's edges.
  auto* mp = new QVBoxLayout(mainPanel);
  mp->setContentsMargins(0, 0, 0, 0);
  mp->setSpacing(0);
  // lvGames and vtCat both have stretch 1 in the same layout. vtCat starts hidden, so at first the
  // game list alone takes the upper space.
  mp->addWidget(makeGameList(mainPanel, "lvGames"), 1);
  auto* vtCat = new QTreeView(mainPanel);
  vtCat->setObjectName(QStringLiteral("vtCat"));
  vtCat->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vtCat->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtCat->setUniformRowHeights(true);
  vtCat->setContextMenuPolicy(Qt::CustomContextMenu);
  vtCat->hide();
  mp->addWidget(vtCat, 1);
  // The split bar sits between the upper view and spnl2, and setTarget below points it at spnl2.
  auto* spltr1 = new SplitBar(mainPanel);
  spltr1->setObjectName(QStringLiteral("spltr1"));
  mp->addWidget(spltr1);
  auto* spnl2 = MakePanel(mainPanel, "spnl2");
  auto* sp = new QVBoxLayout(spnl2);
  sp->setContentsMargins(0, 0, 0, 0);
  sp->addWidget(makeGameList(spnl2, "lvFiles"));
  // The fixed height and the Tag start at the same 160, so the remembered height is valid before
  // the first resize event arrives.
  spnl2->setFixedHeight(160);
  SetTag(spnl2, 160);
  spltr1->setTarget(spnl2);
  // Without this filter eventFilter would never see spnl2's resize events, and the Tag would stay
  // at 160.
  spnl2->installEventFilter(this);
  mp->addWidget(spnl2);
  lay->addWidget(mainPanel, 1);

  // The font is 2.5 times the default size, so for example 9 pt becomes 22.5 pt, and it is bold.
  // The label starts hidden and has stretch 1 like the main panel.
  auto* lblEmpty = MakeLabel(this, "lblEmpty", QStringLiteral("Пусто"));
  lblEmpty->setAlignment(Qt::AlignCenter);
  QFont f = lblEmpty->font();
  f.setPointSizeF(f.pointSizeF() * 2.5);
  f.setBold(true);
  lblEmpty->setFont(f);
  lblEmpty->hide();
  lay->addWidget(lblEmpty, 1);
}

// The panel is recognised by its object name, so renaming spnl2 silently stops the tracking. A
// resize from 160 to 210 stores 210, and a later resize to 0 leaves 210 in place. The event is
// always passed on to QGroupBox, so nothing is filtered out.
bool LibraryPanel::eventFilter(QObject* watched, QEvent* event) {
  // The file-list panel remembers its last height above 0 in its Tag, so a
  // view that hides it can give it back.
  if (event->type() == QEvent::Resize && watched->objectName() == QLatin1String("spnl2")) {
    const int h = static_cast<QWidget*>(watched)->height();
    if (h > 0) SetTag(watched, h);
  }
  return QGroupBox::eventFilter(watched, event);
}

void LibraryPanel::buildPlayerControls(QVBoxLayout* lay) {
  // The media controls live in one panel so they can be shown and hidden together. The panel
  // starts hidden.
  auto* pnl = MakePanel(this, "pnlMPVControls");
  auto* row = new QHBoxLayout(pnl);
  row->setContentsMargins(0, 2, 0, 2);
  auto* imgMPVPause = MakeImage(pnl, "imgMPVPause");
  imgMPVPause->setFixedPictureSize(28, 28);
  SetImageIndex(imgMPVPause, 21);
  row->addWidget(imgMPVPause);
  auto* timeLine = MakeTrackBar(pnl, "tbMPVTimeLine", 0, 0, 0);
  row->addWidget(timeLine, 1);
  row->addWidget(MakeCombo(pnl, "cbbMPVAspectRatio",
                           {QStringLiteral("no"), QStringLiteral("16:9"), QStringLiteral("4:3")}, 0));
  auto* volume = MakeTrackBar(pnl, "tbMPVVolume", 0, 100, 10);
  volume->setMaximumWidth(110);
  row->addWidget(volume);
  // Four icon-only tool buttons are built in this order. Each one takes a standard style icon.
  const std::pair<const char*, QStyle::StandardPixmap> buttons[] = {
      {"btnYouTubeDownload", QStyle::SP_ArrowDown},
      {"btnYouTubeScr", QStyle::SP_DesktopIcon},
      {"btnYouTubeAddToPlaylist", QStyle::SP_FileDialogNewFolder},
      {"btnYouTubeOpen", QStyle::SP_DirLinkIcon},
  };
  for (const auto& [name, icon] : buttons) {
    auto* b = MakeToolButton(pnl, name, QString());
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIcon(StandardIcon(icon));
    row->addWidget(b);
  }
  // The download button's three states are pictures of one list.
  SetImageIndex(pnl->findChild<QWidget*>(QStringLiteral("btnYouTubeDownload")), 32, ImageList::Other);
  pnl->hide();
  lay->addWidget(pnl);
}

void LibraryPanel::buildMenus() {
  // Games of the archive view.
  auto* pmArchives = MakePopup(this, "pmArchives");
  // Each popup starts with a disabled title item with an empty caption, followed by a separator.
  auto* title = MakeItem(pmArchives, "mnuArchiveTitle", QString());
  title->setEnabled(false);
  pmArchives->addSeparator();
  MakeItem(pmArchives, "mnuRate", QStringLiteral("Рейтинг"), 17);
  MakeItem(pmArchives, "mnuArchOpenInSys", QStringLiteral("Открыть"), 14);
  MakeItem(pmArchives, "mnuYouTubeArch", QStringLiteral("Искать на YouTube"), 18);
  auto* mnuArchDel = MakeSubmenu(pmArchives, "mnuArchDel", QStringLiteral("Удалить"));
  MakeItem(mnuArchDel, "mnuArcDelAll", QStringLiteral("Удалить"), 11);
  MakeItem(mnuArchDel, "mnuArcDelDB", QStringLiteral("Запись в базе"), 5);
  MakeItem(mnuArchDel, "mnuArcDelDBArc", QStringLiteral("Запись в базе и архив"), 6);
  MakeItem(mnuArchDel, "mnuArcDelPosBack", QStringLiteral("Обложку и задник"), 7);
  MakeItem(mnuArchDel, "mnuArcDelScr", QStringLiteral("Скриншоты"), 8);
  MakeItem(mnuArchDel, "mnuArcMusicDel", QStringLiteral("Музыку"), 20);
  MakeItem(pmArchives, "mnuArchExtract", QStringLiteral("Извлечь в ..."), 12);
  // mnuSendGame is created hidden, and so is mnuPRGCHR below.
  MakeItem(pmArchives, "mnuSendGame", QStringLiteral("Передать"), 16)->setVisible(false);
  MakeItem(pmArchives, "mnuArchMove", QStringLiteral("Переместить в несжатые"), 15);
  MakeItem(pmArchives, "mnuArchEdit", QStringLiteral("Редактировать"), 19);
  MakeItem(pmArchives, "mnuArchCopyBuf", QStringLiteral("Копировать имя в буфер"), 13);

  // Files: the file list, and the game list in the file and favourites views.
  auto* pmGames = MakePopup(this, "pmGames");
  MakeItem(pmGames, "mnuTitle", QString())->setEnabled(false);
  pmGames->addSeparator();
  // The run item and the "open in" submenu are also kept as members, so they can be reached
  // without a lookup by name.
  m_runItem = MakeItem(pmGames, "mnuEmu", QStringLiteral("Запуск"), 0);
  m_openInMenu = MakeSubmenu(pmGames, "mnuOpenAs", QStringLiteral("Открыть в ..."));
  MakeItem(pmGames, "mnuYouTube", QStringLiteral("Искать на YouTube"));
  MakeItem(pmGames, "mnuCDVDStruct", QStringLiteral("Структура файлов"), 6);
  MakeItem(pmGames, "mnuHex", QStringLiteral("Открыть в HEX-редакторе"), 1);
  MakeItem(pmGames, "mnuRate2", QStringLiteral("Рейтинг"), 10);
  MakeItem(pmGames, "mnuRomInfo", QStringLiteral("Информация"), 8);
  MakeItem(pmGames, "mnuExtractFile", QStringLiteral("Извлечь в ..."), 2);
  MakeItem(pmGames, "mnuCopy", QStringLiteral("Копировать"), 11);
  MakeItem(pmGames, "mnuDelete", QStringLiteral("Удалить"), 7);
  MakeItem(pmGames, "mnuFileRename", QStringLiteral("Переименовать"), 9);
  MakeItem(pmGames, "mnuFav", QStringLiteral("Добавить в избранное"), 3);
  MakeItem(pmGames, "mnuBuf", QStringLiteral("Копировать имя в буфер"), 4);
  MakeItem(pmGames, "mnuPRGCHR", QStringLiteral("Разделить PRG и CHR"), 5)->setVisible(false);

  // The catalogue tree.
  auto* pmCat = MakePopup(this, "pmCat");
  MakeItem(pmCat, "mnuCatExpand", QStringLiteral("Развернуть все"), 0);
  MakeItem(pmCat, "mnuCatCollapse", QStringLiteral("Свернуть все"), 1);
  MakeItem(pmCat, "mnuCatCopyToBuf", QStringLiteral("Копировать имя в буфер"), 2);
  MakeItem(pmCat, "mnuCatGoogle", QStringLiteral("Искать в Google"), 3);
  MakeItem(pmCat, "mnuCatYouTube", QStringLiteral("YouTube"), 4);

  // The collections tree.
  auto* pmMultigame = MakePopup(this, "pmMultigame");
  MakeItem(pmMultigame, "mnuAddMultiGame", QStringLiteral("Добавить сборник"), 0);
  MakeItem(pmMultigame, "mnuDeleteMultiGame", QStringLiteral("Удалить"), 1);
  MakeItem(pmMultigame, "mnuAddGame", QStringLiteral("Вставить"), 2);
  MakeItem(pmMultigame, "mnuEditMultiGame", QStringLiteral("Редактировать"), 3);
  MakeItem(pmMultigame, "mnuRestoreMultigame", QStringLiteral("Восстановить"), 4);
  MakeItem(pmMultigame, "mnuMoveUp", QStringLiteral("Вверх"), 5);
  MakeItem(pmMultigame, "mnuMoveDown", QStringLiteral("Вниз"), 6);

  // The archive view starts with the games menu on the game list and the
  // catalogue menu on the tree; the view switch changes them.
  auto* lvGames = findChild<QTableView*>(QStringLiteral("lvGames"));
  auto* lvFiles = findChild<QTableView*>(QStringLiteral("lvFiles"));
  auto* vtCat = findChild<QTreeView*>(QStringLiteral("vtCat"));
  // "popupMenu" holds the object name of a menu. The handler reads it on every right click, so
  // changing this property is enough to switch a view's menu.
  lvGames->setProperty("popupMenu", QStringLiteral("pmArchives"));
  lvFiles->setProperty("popupMenu", QStringLiteral("pmGames"));
  vtCat->setProperty("popupMenu", QStringLiteral("pmCat"));
  // One handler is connected per view, and each handler captures its own view v.
  for (QAbstractItemView* v : std::initializer_list<QAbstractItemView*>{lvGames, lvFiles, vtCat}) {
    connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& p) {
      // The menu is looked up by name among this panel's children. A name with no matching menu
      // means no menu opens.
      auto* m = findChild<QMenu*>(v->property("popupMenu").toString());
      if (!m) return;
      // A menu of the selected item does not open without one.
      if (m->property("needsSelection").toBool() && (!v->selectionModel() || !v->selectionModel()->hasSelection()))
        return;
      // The position from customContextMenuRequested is in viewport coordinates for an item view,
      // so it is mapped from the viewport to screen coordinates.
      m->popup(v->viewport()->mapToGlobal(p));
    });
  }
}

}  // namespace kv
