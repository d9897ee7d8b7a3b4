/*
 * Builds the options page of tpMain as a QTabWidget of five scrolled sub-pages, each made by one
 * build method that stacks group boxes into the column that makeOptionsPage hands back. The
 * constructor must create m_tpOptions before it calls the builders, because every builder parents
 * its page to it. Controls are made through the form-builder helpers with object names, and this
 * class's accessors find them again by those names with findChild, so renaming a control quietly
 * breaks those lookups. The maintenance group is the only control kept in a field. pageShown
 * refreshes the ROM-path combo whenever the system sub-page is on top.
 */
#include "ui/tabs/tab_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/image_lists.h"
#include "ui/presentation/platform_controls.h"
#include "ui/settings/ext_color_editor.h"
#include "ui/window_services.h"

namespace kv {

namespace {

// An options page: its groups stacked in a scrolled column.
QWidget* makeOptionsPage(QWidget* parent, const char* name, QVBoxLayout*& column) {
  // The page holds only a scroll area; the groups go into an inner widget, so a long page scrolls
  // instead of making the tab grow.
  auto* page = new QWidget(parent);
  page->setObjectName(QLatin1String(name));
  auto* lay = new QVBoxLayout(page);
  lay->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(page);
  // Because the area is resizable, the inner widget takes the scroll area's width and the groups
  // stretch sideways; only overflowing height scrolls.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(scroll);
  // column goes back to the caller through the reference; its parentWidget() is inner, and the
  // builders use that widget as the parent of their groups.
  column = new QVBoxLayout(inner);
  column->setContentsMargins(6, 6, 6, 6);
  // Qt needs the inner widget's layout to exist before setWidget, or the contents may not show, so
  // the layout is installed first.
  scroll->setWidget(inner);
  lay->addWidget(scroll);
  return page;
}

// Turns integers into their decimal strings, in the same order, for combo items; for example {1,
// 2, 4} gives "1", "2", "4".
QStringList numbers(std::initializer_list<int> values) {
  QStringList out;
  for (int v : values) out << QString::number(v);
  return out;
}

// A "default" button beside an edit field.
QToolButton* defaultButton(QWidget* parent, const char* name) {
  // With an empty caption and the icon-only style, the standard reset icon is the button's whole
  // face.
  auto* b = MakeToolButton(parent, name, QString());
  b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  b->setIcon(StandardIcon(QStyle::SP_DialogResetButton));
  return b;
}

}  // namespace

// The pages are added in a fixed order, so tab indices 0 to 4 are system, view, search and log,
// catalogue, and downloads/online. Code that picks a page by index depends on this order, while
// pageShown goes by object name.
TabOptions::TabOptions(WindowServices* services) : TabPage(services, "tsOptions") {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  // This must exist before the build calls below, which parent their pages to it.
  m_tpOptions = new QTabWidget(this);
  m_tpOptions->setObjectName(QStringLiteral("tpOptions"));
  outer->addWidget(m_tpOptions);
  m_tpOptions->addTab(buildSystemPage(), QStringLiteral("Система"));
  m_tpOptions->addTab(buildViewPage(), QStringLiteral("Вид"));
  m_tpOptions->addTab(buildSearchPage(), QStringLiteral("Поиск / Журнал"));
  m_tpOptions->addTab(buildCatalogPage(), QStringLiteral("Каталог"));
  m_tpOptions->addTab(buildOnlinePage(), QStringLiteral("Загрузка / Онлайн / YouTube"));
}

// Builds tsSystem, from top to bottom: general switches, 7z compression choices, paths,
// emulator-update options, then the hidden maintenance group.
QWidget* TabOptions::buildSystemPage() {
  QVBoxLayout* col = nullptr;
  QWidget* page = makeOptionsPage(m_tpOptions, "tsSystem", col);
  // host is the scroll area's inner widget; each group is parented to it and then added to col.
  QWidget* host = col->parentWidget();

  auto* grpOptionsMain = MakeGroup(host, "grpOptionsMain", QStringLiteral("Система"));
  auto* mainLay = new QGridLayout(grpOptionsMain);
  // The first check spans both grid columns. Row 1 pairs a label with the platform combo, whose
  // minimum contents length of 18 characters keeps it from shrinking to its empty width.
  mainLay->addWidget(MakeCheck(grpOptionsMain, "chkAutoSelSys", QStringLiteral("Автовыбор систем"), true), 0, 0, 1, 2);
  mainLay->addWidget(MakeLabel(grpOptionsMain, "lblDefaultSystem", QStringLiteral("Система по умолчанию:")), 1, 0);
  auto* cbbStartPlatform = MakeCombo(grpOptionsMain, "cbbStartPlatform");
  cbbStartPlatform->setMinimumContentsLength(18);
  mainLay->addWidget(cbbStartPlatform, 1, 1);
  mainLay->addWidget(
      MakeCheck(grpOptionsMain, "chkCheckUpdate", QStringLiteral("Проверять обновления программы при запуске")), 2, 0,
      1, 2);
  mainLay->addWidget(MakeCheck(grpOptionsMain, "chkNoOnline", QStringLiteral("Отключить онлайн-функции")), 3, 0, 1, 2);
  // Column 1 takes the spare width, so combos and edits widen with the page while the labels stay
  // narrow.
  mainLay->setColumnStretch(1, 1);
  col->addWidget(grpOptionsMain);

  auto* grpOptions7z = MakeGroup(host, "grpOptions7z", QStringLiteral("Настройки сжатия 7z"));
  auto* zLay = new QFormLayout(grpOptions7z);
  // The block-size and dictionary-size combos share this one list, so both always offer the same
  // powers of two from 1 to 1024.
  const QStringList sizes = numbers({1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024});
  zLay->addRow(MakeLabel(grpOptions7z, "lbl7zCompression", QStringLiteral("Уровень сжатия:")),
               MakeCombo(grpOptions7z, "cbb7zCompression", numbers({1, 2, 3, 4, 5, 6, 7, 8, 9}), 6));
  zLay->addRow(MakeLabel(grpOptions7z, "lbl7zBlockSize", QStringLiteral("Размер блока (Мб):")),
               MakeCombo(grpOptions7z, "cbb7zBlockSize", sizes, 6));
  zLay->addRow(MakeLabel(grpOptions7z, "lbl7zDicSize", QStringLiteral("Размер словаря (Мб):")),
               MakeCombo(grpOptions7z, "cbb7zDictSize", sizes, 6));
  col->addWidget(grpOptions7z);

  auto* grpOptionsPaths = MakeGroup(host, "grpOptionsPaths", QStringLiteral("Пути"));
  auto* pLay = new QGridLayout(grpOptionsPaths);
  pLay->addWidget(MakeLabel(grpOptionsPaths, "lblSysPath", QStringLiteral("Папка ромов для:")), 0, 0);
  // Created empty here; pageShown passes it to SyncPl each time the system sub-page is shown.
  auto* cbbRomsPath = MakeCombo(grpOptionsPaths, "cbbRomsPath");
  cbbRomsPath->setMinimumContentsLength(18);
  pLay->addWidget(cbbRomsPath, 0, 1);
  // The edit spans all three columns below the combo.
  pLay->addWidget(MakeEdit(grpOptionsPaths, "edtRomsPath"), 1, 0, 1, 3);
  auto* lblRomsPathInfo = MakeLabel(grpOptionsPaths, "lblRomsPathInfo",
                                    QStringLiteral("!!! По умолчанию ромы лежат в папке \"ROMs\" !!!"));
  lblRomsPathInfo->setWordWrap(true);
  pLay->addWidget(lblRomsPathInfo, 2, 0, 1, 3);
  pLay->addWidget(MakeLabel(grpOptionsPaths, "lblHex", QStringLiteral("HEX-редактор:")), 3, 0);
  auto* edtHex = MakeEdit(grpOptionsPaths, "edtHex");
  SetTag(edtHex, 1);
  pLay->addWidget(edtHex, 3, 1);
  // The field names a program: offer the file chooser beside it.
  auto* browse = new QToolButton(grpOptionsPaths);
  browse->setText(QStringLiteral("..."));
  pLay->addWidget(browse, 3, 2);
  // edtHex is the connection's context, so the handler goes away if the edit is destroyed. The
  // dialog opens on the window that holds the edit and starts from the current path.
  connect(browse, &QToolButton::clicked, edtHex, [edtHex] {
    const QString f = QFileDialog::getOpenFileName(edtHex->window(), QString(), edtHex->text());
    // A cancelled dialog returns an empty string, which leaves the current path as it was.
    if (!f.isEmpty()) edtHex->setText(f);
  });
  pLay->setColumnStretch(1, 1);
  col->addWidget(grpOptionsPaths);

  auto* grpOptionsUpdEmu = MakeGroup(host, "grpOptionsUpdEmu", QStringLiteral("Обновление эмуляторов"));
  auto* uLay = new QGridLayout(grpOptionsUpdEmu);
  uLay->addWidget(MakeLabel(grpOptionsUpdEmu, "lblEmuUpdExt",
                            QStringLiteral("Не перезаписывать при обновлении файлы с расширениями:")),
                  0, 0);
  // The default ".ini.cfg" writes the extensions run together, with no separator other than their
  // dots.
  auto* edtEmuUpdExt = MakeEdit(grpOptionsUpdEmu, "edtEmuUpdExt", QStringLiteral(".ini.cfg"));
  SetTag(edtEmuUpdExt, 9);
  uLay->addWidget(edtEmuUpdExt, 0, 1);
  uLay->addWidget(MakeCheck(grpOptionsUpdEmu, "chkEmuUpdArch", QStringLiteral("Разрешить смену архитектуры")), 1, 0,
                  1, 2);
  uLay->setColumnStretch(1, 1);
  col->addWidget(grpOptionsUpdEmu);

  // The maintenance commands: created hidden and disabled; the program never offers them.
  auto* grpAdv = MakeGroup(host, "grpAdv", QStringLiteral("Дополнительно"));
  auto* aLay = new QGridLayout(grpAdv);
  aLay->addWidget(MakeButton(grpAdv, "btnMAMEXML", QStringLiteral("XML2MAME")), 0, 0);
  aLay->addWidget(MakeLabel(grpAdv, "lblMAMEXLM", QStringLiteral("0")), 0, 1);
  aLay->addWidget(MakeButton(grpAdv, "btnMame2Cat", QStringLiteral("MAME2CAT")), 1, 0);
  aLay->addWidget(MakeButton(grpAdv, "btnMame2Gamesdb", QStringLiteral("MAME2DB")), 1, 1);
  aLay->addWidget(MakeButton(grpAdv, "btnMameToFly", QStringLiteral("MAME2FLY")), 2, 0);
  aLay->addWidget(MakeButton(grpAdv, "btnUpdateGamesDB", QStringLiteral("Update GamesDB")), 2, 1);
  aLay->addWidget(MakeButton(grpAdv, "btnCheckMusic", QStringLiteral("CheckMusic")), 3, 0);
  // Both calls are needed to make the group usable: showing it alone still leaves every button
  // disabled.
  grpAdv->setEnabled(false);
  grpAdv->hide();
  col->addWidget(grpAdv);
  // Kept for maintenanceGroup(), which gives code outside this class the group without a name
  // lookup.
  m_grpAdv = grpAdv;
  // The trailing stretch keeps the groups at the top when the page is taller than its content.
  col->addStretch(1);
  return page;
}

// Builds tsView: one large grid for language, skin, visible columns, screenshots, list font,
// colour marks and window behaviour, then the extension-highlight group.
QWidget* TabOptions::buildViewPage() {
  QVBoxLayout* col = nullptr;
  QWidget* page = makeOptionsPage(m_tpOptions, "tsView", col);
  QWidget* host = col->parentWidget();

  auto* g = MakeGroup(host, "grpOptionsView", QStringLiteral("Вид"));
  auto* lay = new QGridLayout(g);
  // row counts grid rows. A call that uses row++ closes that row, so calls that use plain row
  // place widgets on the row that the next row++ closes.
  int row = 0;
  lay->addWidget(MakeLabel(g, "lblLang", QStringLiteral("Язык:")), row, 0);
  // The combo spans columns 1 to 3, which leaves column 0 for labels across the whole grid.
  lay->addWidget(MakeCombo(g, "cbbLang"), row++, 1, 1, 3);
  lay->addWidget(MakeLabel(g, "lblSkin", QStringLiteral("Скин:")), row, 0);
  lay->addWidget(MakeCombo(g, "sknSelect"), row++, 1, 1, 3);

  lay->addWidget(MakeLabel(g, "lblColumns", QStringLiteral("Показывать поля:")), row++, 0, 1, 4);
  auto* cols = new QGridLayout;
  // Eight column switches, laid out three per row by the loop below.
  const std::pair<const char*, const char*> columnBoxes[] = {
      {"chkShowYear", "Год"},       {"chkGenre", "Жанр"}, {"chkShowPublisher", "Издатель / разработчик"},
      {"chkShowSize", "Размер"},    {"chkShowByte", "Байты"}, {"chkShowPlayers", "Количество игроков"},
      {"chkRate", "Рейтинг"},       {"chkMyRate", "Свой рейтинг"}};
  int c = 0;
  for (const auto& [name, caption] : columnBoxes) {
    // Index c goes to row c / 3, column c % 3. For example, the sixth box (c = 5) lands at row 1,
    // column 2, and the eight boxes fill rows 0 to 2, with two boxes in the last row.
    cols->addWidget(MakeCheck(g, name, QString::fromUtf8(caption)), c / 3, c % 3);
    ++c;
  }
  lay->addLayout(cols, row++, 0, 1, 4);

  lay->addWidget(MakeCheck(g, "chkShowScr", QStringLiteral("Показывать скриншоты")), row, 0, 1, 2);
  auto* scrRow = new QHBoxLayout;
  scrRow->addWidget(MakeLabel(g, "lblScrCount", QStringLiteral("Количество скриншотов:")));
  scrRow->addWidget(MakeCombo(g, "cbbScrNum", {QStringLiteral("3"), QStringLiteral("6")}, 0));
  scrRow->addStretch(1);
  // The screenshot count takes columns 2 and 3 of the row that chkShowScr shares, since the check
  // spans only columns 0 and 1.
  lay->addLayout(scrRow, row++, 2, 1, 2);

  lay->addWidget(MakeLabel(g, "lblFontName", QStringLiteral("Шрифт списка:")), row, 0);
  // The list holds every font family installed on the system.
  auto* cbbFontName = MakeCombo(g, "cbbFontName", QFontDatabase::families());
  // Verdana is put at the top when it is missing, so the setCurrentText below always finds and
  // selects it instead of leaving the first family selected.
  if (cbbFontName->findText(QStringLiteral("Verdana")) < 0) cbbFontName->insertItem(0, QStringLiteral("Verdana"));
  cbbFontName->setCurrentText(QStringLiteral("Verdana"));
  cbbFontName->setMinimumContentsLength(14);
  lay->addWidget(cbbFontName, row, 1);
  // The font-size spinner and the bold switch share the font row, in columns 2 and 3.
  lay->addWidget(MakeSpin(g, "edtFontSize", 6, 24, 8, 4), row, 2);
  lay->addWidget(MakeCheck(g, "chkFontBold", QStringLiteral("Жирный")), row++, 3);

  // Each entry gives one row: a check box with its caption, a colour combo and a bold check.
  // colorIndex is passed to MakeColorCombo as it stands.
  const struct {
    const char *check, *caption, *color, *bold;
    int colorIndex;
  } marks[] = {
      {"chkMarkUncompressColor", "Цвет несжатых файлов:", "cbbMarkUncompressColor", "chkMarkUncompressBold", 1},
      {"chkN8HL", "Цвет неподдерживаемых мапперов Everdrive N8:", "cbbN8Colors", "chkN8HLBold", 1},
      {"chkMarkLaunched", "Цвет ранее запущенных игр:", "cbbMarkLaunchedColor", "chkMarkLaunchedBold", 0},
  };
  // Rows are filled in array order, so chkMarkLaunched gets the last row the loop fills.
  for (const auto& m : marks) {
    lay->addWidget(MakeCheck(g, m.check, QString::fromUtf8(m.caption)), row, 0, 1, 2);
    auto* box = MakeColorCombo(g, m.color, m.colorIndex);
    box->setEnabled(false);  // follows its check box
    lay->addWidget(box, row, 2);
    lay->addWidget(MakeCheck(g, m.bold, QStringLiteral("Жирный")), row++, 3);
  }
  auto* btnLaunchedClean = MakeToolButton(g, "btnLaunchedClean", QString());
  btnLaunchedClean->setIcon(StandardIcon(QStyle::SP_DialogResetButton));
  btnLaunchedClean->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // row - 1 is the row of the last mark entry, chkMarkLaunched, so the clean button sits in column
  // 4 at the end of that row. It is the only widget in that column.
  lay->addWidget(btnLaunchedClean, row - 1, 4);

  const std::pair<const char*, const char*> more[] = {
      {"chkHideOnTaskBar", "Скрывать программу с панели задач"},
      {"chkMaxOnStart", "Полный экран после запуска"},
      {"chkAutoSizeCol", "Автоширина 1-й колонки"},
      {"chkArtProp", "Показывать обложки и скриншоты пропорционально"},
      {"chkShowSpecHints", "Показывать информацию о системе при наведении мыши"},
  };
  // Each of these switches takes a full-width row of its own.
  for (const auto& [name, caption] : more) lay->addWidget(MakeCheck(g, name, QString::fromUtf8(caption)), row++, 0, 1, 4);
  // Column 1, which holds the combos, takes the spare width.
  lay->setColumnStretch(1, 1);
  col->addWidget(g);

  // Highlight rules for file extensions.
  auto* grpExtColor = MakeGroup(host, "grpExtColor", QStringLiteral("Подсветка"));
  auto* eLay = new QGridLayout(grpExtColor);
  eLay->addWidget(MakeEdit(grpExtColor, "edtExtColor"), 0, 0);
  eLay->addWidget(MakeColorCombo(grpExtColor, "cbbExtColorColor", 1), 0, 1);
  // The caption "B" in a bold font makes a compact bold toggle for the rule being entered.
  auto* chkExtColorBold = MakeCheck(grpExtColor, "chkExtColorBold", QStringLiteral("B"));
  {
    // The font is copied, changed and set back, because QWidget::font() returns a value, not a
    // reference.
    QFont f = chkExtColorBold->font();
    f.setBold(true);
    chkExtColorBold->setFont(f);
  }
  eLay->addWidget(chkExtColorBold, 0, 2);
  auto* btnExtColor = MakeToolButton(grpExtColor, "btnExtColor", QString());
  btnExtColor->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // ShowExtColorAddButton gives the button its face; nothing else about the button is set here.
  ShowExtColorAddButton(btnExtColor);
  eLay->addWidget(btnExtColor, 0, 3);
  auto* lbExtColor = new QListWidget(grpExtColor);
  lbExtColor->setObjectName(QStringLiteral("lbExtColor"));
  lbExtColor->setMaximumHeight(110);
  // The custom policy makes the list emit customContextMenuRequested instead of showing a default
  // menu; the connection below answers that signal with pmExtColor.
  lbExtColor->setContextMenuPolicy(Qt::CustomContextMenu);
  eLay->addWidget(lbExtColor, 1, 0, 1, 4);
  eLay->setColumnStretch(0, 1);
  // The menu is made on the page with two items that can be found by name; no actions are
  // connected to them here.
  auto* pmExtColor = MakePopup(page, "pmExtColor");
  MakeItem(pmExtColor, "mnuExtColorEdit", QStringLiteral("Редактировать"));
  MakeItem(pmExtColor, "mnuExtColorDelete", QStringLiteral("Удалить"));
  // The requested position is relative to the list's viewport, so it is mapped from the viewport,
  // not from the list, to global coordinates. pmExtColor is the context, so the connection ends if
  // the menu is destroyed.
  connect(lbExtColor, &QWidget::customContextMenuRequested, pmExtColor, [lbExtColor, pmExtColor](const QPoint& p) {
    // The policy is checked again at request time, so code that switches the list to another
    // policy also turns this menu off.
    if (lbExtColor->contextMenuPolicy() == Qt::CustomContextMenu)
      pmExtColor->popup(lbExtColor->viewport()->mapToGlobal(p));
  });
  col->addWidget(grpExtColor);
  col->addStretch(1);
  return page;
}

// Builds tsSearch: one column of log and search switches, with the clear button below them.
QWidget* TabOptions::buildSearchPage() {
  QVBoxLayout* col = nullptr;
  QWidget* page = makeOptionsPage(m_tpOptions, "tsSearch", col);
  auto* g = MakeGroup(col->parentWidget(), "grpOptionsSearchLog", QStringLiteral("Поиск / Журнал"));
  auto* lay = new QVBoxLayout(g);
  const std::pair<const char*, const char*> boxes[] = {
      {"chkLogSearch", "Вести журнал поиска"},
      {"chkLogSearchADD", "Автовыпадение списка"},
      {"chkLogSearchAC", "Автодополнение"},
      {"chkLogSearchSep", "Отдельно по системам"},
      {"chkNoSearchSecret", "Не искать секреты"},
      {"chkStepSearch", "Пошаговый поиск"},
      {"chkClearSearch", "Очищать строку поиска при смене системы"},
  };
  for (const auto& [name, caption] : boxes) lay->addWidget(MakeCheck(g, name, QString::fromUtf8(caption)));
  // Stretch 0 and left alignment keep the button at its natural width instead of spanning the
  // group.
  lay->addWidget(MakeButton(g, "btnCleanSearch", QStringLiteral("Очистить журнал")), 0, Qt::AlignLeft);
  col->addWidget(g);
  col->addStretch(1);
  return page;
}

// Builds tsCatalog: three switches and the region-order combo.
QWidget* TabOptions::buildCatalogPage() {
  QVBoxLayout* col = nullptr;
  QWidget* page = makeOptionsPage(m_tpOptions, "tsCatalog", col);
  auto* g = MakeGroup(col->parentWidget(), "grpOptionsCatalog", QStringLiteral("Каталог"));
  auto* lay = new QGridLayout(g);
  lay->addWidget(MakeCheck(g, "chkCatShowAllSys", QStringLiteral("Показывать все системы в режиме каталога")), 0, 0,
                 1, 2);
  lay->addWidget(MakeCheck(g, "chkCatExpand", QStringLiteral("Всегда раскрывать каталог")), 1, 0, 1, 2);
  lay->addWidget(
      MakeCheck(g, "chkCatAutoOnScroll", QStringLiteral("Подгонять ширину колонок при прокрутке списка")), 2, 0, 1, 2);
  lay->addWidget(MakeLabel(g, "lblCatRegSort", QStringLiteral("Порядок отображения регионов:")), 3, 0);
  // The six items are all the orderings of the three regions, and each item's text is what the
  // user sees.
  lay->addWidget(MakeCombo(g, "cbbCatRegSort",
                           {QStringLiteral("US,EU,JP"), QStringLiteral("US,JP,EU"), QStringLiteral("EU,US,JP"),
                            QStringLiteral("EU,JP,US"), QStringLiteral("JP,EU,US"), QStringLiteral("JP,US,EU")},
                           0),
                 3, 1);
  // The stretch goes to the empty column 2, so the label and combo keep their natural widths and
  // the spare space stays to their right.
  lay->setColumnStretch(2, 1);
  col->addWidget(g);
  col->addStretch(1);
  return page;
}

// Builds tsXMPP in this order: chat options, aria2 command lines, proxy settings, then YouTube
// search and player options.
QWidget* TabOptions::buildOnlinePage() {
  QVBoxLayout* col = nullptr;
  QWidget* page = makeOptionsPage(m_tpOptions, "tsXMPP", col);
  QWidget* host = col->parentWidget();

  auto* grpOptionsXMPP = MakeGroup(host, "grpOptionsXMPP", QStringLiteral("Онлайн"));
  auto* xLay = new QGridLayout(grpOptionsXMPP);
  xLay->addWidget(MakeCheck(grpOptionsXMPP, "chkBalloon",
                            QStringLiteral("Открывать окно приватных сообщений вместо уведомлений")),
                  0, 0, 1, 3);
  xLay->addWidget(MakeCheck(grpOptionsXMPP, "chkXMPPSound", QStringLiteral("Отключить звуки сообщений")), 1, 0, 1, 3);
  xLay->addWidget(MakeLabel(grpOptionsXMPP, "lblXMPPBlockSize", QStringLiteral("Размер блока:")), 2, 0);
  // The block sizes double at each step, from 4096 to 262144.
  xLay->addWidget(MakeCombo(grpOptionsXMPP, "cbbXMPPBlockSize",
                            numbers({4096, 8192, 16384, 32768, 65536, 131072, 262144}), 3),
                  2, 1);
  xLay->setColumnStretch(2, 1);
  col->addWidget(grpOptionsXMPP);

  auto* grpOptionsAria2 = MakeGroup(host, "grpOptionsAria2", QStringLiteral("Загрузка Aria2"));
  auto* aLay = new QGridLayout(grpOptionsAria2);
  // A plain QLabel with no object name, so unlike the labels from MakeLabel it cannot be found by
  // name.
  aLay->addWidget(new QLabel(QStringLiteral("HTTP:"), grpOptionsAria2), 0, 0);
  auto* edtAria2HttpCmd = MakeEdit(grpOptionsAria2, "edtAria2HttpCmd", QStringLiteral("-j 16 -s 16 -x 16 -k 1M"));
  SetTag(edtAria2HttpCmd, 3);
  aLay->addWidget(edtAria2HttpCmd, 0, 1);
  // Each default button sits in column 2 beside its edit; in this file, its object name is its
  // only link to that edit.
  aLay->addWidget(defaultButton(grpOptionsAria2, "btnAria2HttpCmdDef"), 0, 2);
  aLay->addWidget(MakeLabel(grpOptionsAria2, "lblAria2Torrent", QStringLiteral("Торрент:")), 1, 0);
  auto* edtAria2TorrentCmd =
      MakeEdit(grpOptionsAria2, "edtAria2TorrentCmd", QStringLiteral("--seed-time=0 --file-allocation=none"));
  SetTag(edtAria2TorrentCmd, 4);
  aLay->addWidget(edtAria2TorrentCmd, 1, 1);
  aLay->addWidget(defaultButton(grpOptionsAria2, "btnAria2TorrentCmdDef"), 1, 2);
  auto* lblAria2CmdHelp = MakeLabel(grpOptionsAria2, "lblAria2CmdHelp", QStringLiteral("aria2c --help"));
  // With external links turned off, clicking a link in this label emits linkActivated instead of
  // opening a browser.
  lblAria2CmdHelp->setTextFormat(Qt::RichText);
  lblAria2CmdHelp->setOpenExternalLinks(false);
  aLay->addWidget(lblAria2CmdHelp, 2, 1);
  aLay->setColumnStretch(1, 1);
  col->addWidget(grpOptionsAria2);

  auto* grpOptionsProxy = MakeGroup(host, "grpOptionsProxy", QStringLiteral("Прокси"));
  auto* pLay = new QGridLayout(grpOptionsProxy);
  pLay->addWidget(MakeCheck(grpOptionsProxy, "chkProxyEnable", QStringLiteral("Включить")), 0, 0, 1, 2);
  auto* lblProxyHost = MakeLabel(grpOptionsProxy, "lblProxyHost", QStringLiteral("Хост:"));
  auto* edtProxyHost = MakeEdit(grpOptionsProxy, "edtProxyHost");
  SetTag(edtProxyHost, 5);
  auto* lblProxyPort = MakeLabel(grpOptionsProxy, "lblProxyPort", QStringLiteral("Порт:"));
  auto* edtProxyPort = MakeSpin(grpOptionsProxy, "edtProxyPort", 1, 65535, 3128, 12);
  auto* chkProxyAuth = MakeCheck(grpOptionsProxy, "chkProxyAuth", QStringLiteral("Аутентификация"));
  auto* lblProxyUsername = MakeLabel(grpOptionsProxy, "lblProxyUsername", QStringLiteral("Логин:"));
  auto* edtProxyUsername = MakeEdit(grpOptionsProxy, "edtProxyUsername");
  SetTag(edtProxyUsername, 11);
  auto* lblProxyPassword = MakeLabel(grpOptionsProxy, "lblProxyPassword", QStringLiteral("Пароль:"));
  auto* edtProxyPassword = MakeEdit(grpOptionsProxy, "edtProxyPassword");
  SetTag(edtProxyPassword, 12);
  // Password echo mode hides the typed text in the field.
  edtProxyPassword->setEchoMode(QLineEdit::Password);
  // The widgets are created first and placed afterwards, so the loop below can disable them
  // through the same pointers. That loop includes chkProxyAuth, so only chkProxyEnable and the
  // save button start enabled.
  pLay->addWidget(lblProxyHost, 1, 0);
  pLay->addWidget(edtProxyHost, 1, 1);
  pLay->addWidget(lblProxyPort, 1, 2);
  pLay->addWidget(edtProxyPort, 1, 3);
  pLay->addWidget(chkProxyAuth, 2, 0, 1, 2);
  pLay->addWidget(lblProxyUsername, 3, 0);
  pLay->addWidget(edtProxyUsername, 3, 1);
  pLay->addWidget(lblProxyPassword, 3, 2);
  pLay->addWidget(edtProxyPassword, 3, 3);
  pLay->addWidget(MakeButton(grpOptionsProxy, "btnProxySave", QStringLiteral("Сохранить")), 4, 3);
  // Column 1, holding the host and user edits, takes the spare width.
  pLay->setColumnStretch(1, 1);
  // The proxy fields follow their check boxes; both start unticked.
  for (QWidget* w : std::initializer_list<QWidget*>{lblProxyHost, edtProxyHost, lblProxyPort, edtProxyPort,
                                                    chkProxyAuth, lblProxyUsername, edtProxyUsername,
                                                    lblProxyPassword, edtProxyPassword})
    w->setEnabled(false);
  col->addWidget(grpOptionsProxy);

  auto* grpOptionsYouTube = MakeGroup(host, "grpOptionsYouTube", QStringLiteral("Параметры поиска YouTube"));
  auto* yLay = new QGridLayout(grpOptionsYouTube);
  // row counts grid rows as on the view page; each row++ closes a row.
  int row = 0;
  yLay->addWidget(MakeLabel(grpOptionsYouTube, "lblYouTubeSearchOptions", QStringLiteral("Поле поиска:")), row, 0);
  // The default is kept as literal text, including %NAME% and %PL%; nothing in this file replaces
  // them.
  auto* edtYouTubeSearchOptions = MakeEdit(grpOptionsYouTube, "edtYouTubeSearchOptions", QStringLiteral("%NAME% %PL%"));
  SetTag(edtYouTubeSearchOptions, 7);
  yLay->addWidget(edtYouTubeSearchOptions, row++, 1, 1, 2);
  yLay->addWidget(MakeLabel(grpOptionsYouTube, "lblYouTubeUrlOptions", QStringLiteral("Параметры URL:")), row, 0);
  auto* edtYouTubeUrlOptions = MakeEdit(grpOptionsYouTube, "edtYouTubeUrlOptions");
  SetTag(edtYouTubeUrlOptions, 8);
  yLay->addWidget(edtYouTubeUrlOptions, row++, 1, 1, 2);
  // The result-count label, the combo and the trailing label form one row that spans all three
  // columns.
  auto* results = new QHBoxLayout;
  results->addWidget(MakeLabel(grpOptionsYouTube, "lblYouTubeResults", QStringLiteral("Показывать")));
  results->addWidget(MakeCombo(grpOptionsYouTube, "cbbYouTubeResults", numbers({6, 9, 12, 15, 18}), 2));
  results->addWidget(MakeLabel(grpOptionsYouTube, "lblYouTubeResults2", QStringLiteral("результатов поиска")));
  results->addStretch(1);
  yLay->addLayout(results, row++, 0, 1, 3);
  yLay->addWidget(MakeLabel(grpOptionsYouTube, "lblYouTubePlayListID", QStringLiteral("ID плейлиста:")), row, 0);
  auto* edtYouTubePlayListID =
      MakeEdit(grpOptionsYouTube, "edtYouTubePlayListID", QStringLiteral("PLkestrelvaultretrogames"));
  SetTag(edtYouTubePlayListID, 10);
  yLay->addWidget(edtYouTubePlayListID, row++, 1, 1, 2);
  yLay->addWidget(new QLabel(QStringLiteral("yt-dlp:"), grpOptionsYouTube), row, 0);
  auto* edtYouTubeYTDLPFormat =
      MakeEdit(grpOptionsYouTube, "edtYouTubeYTDLPFormat", QStringLiteral("bestvideo[height<=1080]+bestaudio/best"));
  SetTag(edtYouTubeYTDLPFormat, 2);
  // This edit takes only column 1 so its default button fits in column 2, unlike the search and
  // URL edits, which span both columns.
  yLay->addWidget(edtYouTubeYTDLPFormat, row, 1);
  yLay->addWidget(defaultButton(grpOptionsYouTube, "btnYTDLPDef"), row++, 2);
  yLay->addWidget(new QLabel(QStringLiteral("mpv:"), grpOptionsYouTube), row, 0);
  auto* edtYouTubeMPVOptions = MakeEdit(
      grpOptionsYouTube, "edtYouTubeMPVOptions",
      QStringLiteral("cache=yes,demuxer-max-bytes=157286400,demuxer-max-back-bytes=20971520,cache-initial=50,"
                     "cache-secs=60"));
  SetTag(edtYouTubeMPVOptions, 1);
  yLay->addWidget(edtYouTubeMPVOptions, row, 1);
  yLay->addWidget(defaultButton(grpOptionsYouTube, "btnMPVDef"), row++, 2);
  auto* tools = new QHBoxLayout;
  tools->addWidget(MakeButton(grpOptionsYouTube, "btnYouTubeDLUpdate", QStringLiteral("yt-dlp"), 0));
  tools->addWidget(MakeButton(grpOptionsYouTube, "btnUpdateVLC", QStringLiteral("libmpv"), 1));
  // The runtime installer exists only on Windows.
  auto* btnVisualC = MakeButton(grpOptionsYouTube, "btnVisualC", QStringLiteral("Visual C++"), 2);
  // The button is hidden but still placed in the row, so showing it later puts it between the
  // other tool buttons and the stretch.
  btnVisualC->hide();
  tools->addWidget(btnVisualC);
  tools->addStretch(1);
  // The tools row spans all three grid columns.
  yLay->addLayout(tools, row++, 0, 1, 3);
  yLay->setColumnStretch(1, 1);
  col->addWidget(grpOptionsYouTube);
  col->addStretch(1);
  return page;
}

// Returns false both when the box is missing and when it is unticked.
bool TabOptions::thumbsShown() const {
  auto* chk = findChild<QCheckBox*>(QStringLiteral("chkShowScr"));
  return chk && chk->isChecked();
}

int TabOptions::thumbCount() const {
  auto* num = findChild<QComboBox*>(QStringLiteral("cbbScrNum"));
  // && binds tighter than ?:, so this reads (the combo exists and its trimmed text is "3") ? 3 :
  // 6. A missing combo or any other text, such as "6", gives 6.
  return num && num->currentText().trimmed() == QLatin1String("3") ? 3 : 6;
}

void TabOptions::pageShown() {
  // Only the system sub-page triggers the refresh. currentWidget is checked for null first,
  // because an empty tab widget has no current widget.
  if (m_tpOptions->currentWidget() && m_tpOptions->currentWidget()->objectName() == QLatin1String("tsSystem")) {
    // findChild returns null if no cbbRomsPath exists; the pointer is passed to SyncPl exactly as
    // found.
    SyncPl(services()->windowWidget(), findChild<QComboBox*>(QStringLiteral("cbbRomsPath")));
  }
}

}  // namespace kv
