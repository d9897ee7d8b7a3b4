// The controls of the codes tab, as the window lays them out.
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/lang.h"
#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/image_lists.h"
#include "ui/tabs/tab_codes.h"

namespace kv {

// Creates every widget of the page with an object name, so the handlers' FindNamed lookups can
// reach them. The widgets used most are stored in members at the end, and the constructor runs
// this before anything reads those members.
void TabCodes::buildControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  // The splitter stacks the list half above the code half; their share of height is set at the
  // end.
  auto* split = new QSplitter(Qt::Vertical, this);
  outer->addWidget(split);

  // The list half.
  auto* grpGGList = MakeGroup(split, "grpGGList", QStringLiteral("Коды и секреты"));
  auto* listLay = new QVBoxLayout(grpGGList);
  auto* top = new QHBoxLayout;
  // Item 0 is the codes mode that codesMode tests for, and item 1 is the secrets mode.
  auto* cbbGGType = MakeCombo(grpGGList, "cbbGGType", {QStringLiteral("Коды"), QStringLiteral("Секреты")}, 1);
  // The list is left empty here; pageShown fills it with platforms on the first showing.
  auto* cbbGGPlatform = MakeCombo(grpGGList, "cbbGGPlatform");
  cbbGGPlatform->setMinimumContentsLength(14);
  top->addWidget(cbbGGType);
  top->addWidget(cbbGGPlatform, 1);
  listLay->addLayout(top);
  auto* searchRow = new QHBoxLayout;
  auto* edtGGSearch = MakeEdit(grpGGList, "edtGGSearch");
  auto* btnGGSearch = MakeToolButton(grpGGList, "btnGGSearch", QString());
  btnGGSearch->setToolButtonStyle(Qt::ToolButtonIconOnly);
  btnGGSearch->setIcon(StandardIcon(QStyle::SP_FileDialogContentsView));
  searchRow->addWidget(edtGGSearch, 1);
  searchRow->addWidget(btnGGSearch);
  listLay->addLayout(searchRow);
  auto* tvGGList = new QTreeWidget(grpGGList);
  tvGGList->setObjectName(QStringLiteral("tvGGList"));
  tvGGList->setHeaderHidden(true);
  tvGGList->setUniformRowHeights(true);
  // No user action opens an in-place editor on a node.
  tvGGList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // With a custom policy the tree emits customContextMenuRequested, which opens pmGG below.
  tvGGList->setContextMenuPolicy(Qt::CustomContextMenu);
  listLay->addWidget(tvGGList, 1);
  // The label starts hidden. The fills and nodesDeleted show it in the tree's place with Loading
  // or Empty.
  auto* lblGGLoad = MakeLabel(grpGGList, "lblGGLoad", QStringLiteral("Пусто"));
  lblGGLoad->setAlignment(Qt::AlignCenter);
  lblGGLoad->hide();
  listLay->addWidget(lblGGLoad);

  // The code half: the page, the edit panels of the editor and the buttons.
  auto* grpGGCode = MakeGroup(split, "grpGGCode", QStringLiteral("Код"));
  auto* codeLay = new QVBoxLayout(grpGGCode);
  auto* wbGG = MakeWebView(grpGGCode, "wbGG");
  wbGG->setContextMenuPolicy(Qt::CustomContextMenu);
  codeLay->addWidget(wbGG, 1);

  // The name and text fields start hidden below the page.
  auto* spnlGGEdit = MakePanel(grpGGCode, "spnlGGEdit");
  auto* editLay = new QFormLayout(spnlGGEdit);
  editLay->setContentsMargins(0, 0, 0, 0);
  editLay->addRow(MakeLabel(spnlGGEdit, "lblGGName", QStringLiteral("Имя:")), MakeEdit(spnlGGEdit, "edtGGName"));
  editLay->addRow(MakeLabel(spnlGGEdit, "lblGGText", QStringLiteral("Текст:")), MakeMemo(spnlGGEdit, "mmoGGText"));
  spnlGGEdit->hide();
  codeLay->addWidget(spnlGGEdit);

  // The code's format, region, serial, CRC, code and note fields also start hidden.
  auto* spnlGGCode = MakePanel(grpGGCode, "spnlGGCode");
  auto* codeForm = new QGridLayout(spnlGGCode);
  codeForm->setContentsMargins(0, 0, 0, 0);
  auto* cbbGGFormat = MakeCombo(spnlGGCode, "cbbGGFormat",
                                {QStringLiteral("AR"), QStringLiteral("AR1"), QStringLiteral("AR2"),
                                 QStringLiteral("AR12"), QStringLiteral("AR34"), QStringLiteral("ARM"),
                                 QStringLiteral("ARMRA"), QStringLiteral("CB"), QStringLiteral("CB1"),
                                 QStringLiteral("CB7"), QStringLiteral("GENIE"), QStringLiteral("GKO"),
                                 QStringLiteral("GS"), QStringLiteral("GS3"), QStringLiteral("PAR"),
                                 QStringLiteral("PHYS"), QStringLiteral("R12"), QStringLiteral("RAW"),
                                 QStringLiteral("XP"), QStringLiteral("XPFX")},
                                10);
  auto* cbbGGRegion = MakeCombo(spnlGGCode, "cbbGGRegion",
                                {QStringLiteral("USA"), QStringLiteral("Japan"), QStringLiteral("Europe"),
                                 QStringLiteral("USA, Japan"), QStringLiteral("World Wide")},
                                0, true);
  codeForm->addWidget(MakeLabel(spnlGGCode, "lblGGFormat", QStringLiteral("Формат:")), 0, 0);
  codeForm->addWidget(cbbGGFormat, 0, 1);
  codeForm->addWidget(MakeLabel(spnlGGCode, "lblGGRegion", QStringLiteral("Регион:")), 0, 2);
  codeForm->addWidget(cbbGGRegion, 0, 3);
  codeForm->addWidget(MakeLabel(spnlGGCode, "lblGGSerial", QStringLiteral("Серийный номер:")), 1, 0);
  codeForm->addWidget(MakeEdit(spnlGGCode, "edtGGSerial"), 1, 1);
  codeForm->addWidget(new QLabel(QStringLiteral("CRC:"), spnlGGCode), 1, 2);
  codeForm->addWidget(MakeEdit(spnlGGCode, "edtGGCRC"), 1, 3);
  codeForm->addWidget(MakeLabel(spnlGGCode, "lblGGCode", QStringLiteral("Код:")), 2, 0, Qt::AlignTop);
  codeForm->addWidget(MakeMemo(spnlGGCode, "mmoGGCode"), 2, 1, 1, 3);
  codeForm->addWidget(MakeLabel(spnlGGCode, "lblGGinfo", QStringLiteral("Примечание:")), 3, 0, Qt::AlignTop);
  codeForm->addWidget(MakeMemo(spnlGGCode, "mmoGGInfo"), 3, 1, 1, 3);
  spnlGGCode->hide();
  codeLay->addWidget(spnlGGCode);

  auto* bar = new QHBoxLayout;
  auto* btnAddGG = MakeToolButton(grpGGCode, "btnAddGG", QString());
  auto* btnEditGG = MakeToolButton(grpGGCode, "btnEditGG", QString());
  auto* btnDelGG = MakeToolButton(grpGGCode, "btnDelGG", QString());
  for (auto* b : {btnAddGG, btnEditGG, btnDelGG}) b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // SearchSecret reads index 13 on this button as the editor being closed, so the add button must
  // start with it.
  SetImageIndex(btnAddGG, 13);
  SetImageIndex(btnEditGG, 15);
  btnDelGG->setIcon(StandardIcon(QStyle::SP_TrashIcon));
  auto* btnTranslate = MakeToolButton(grpGGCode, "btnTranslate", QString());
  btnTranslate->setToolButtonStyle(Qt::ToolButtonIconOnly);
  SetImageIndex(btnTranslate, 16);
  // The EN button renders the node again in its original text.
  auto* btnTranslateOrig = MakeToolButton(grpGGCode, "btnTranslateOrig", QStringLiteral("EN"));
  bar->addWidget(btnAddGG);
  bar->addWidget(btnEditGG);
  bar->addWidget(btnDelGG);
  bar->addStretch(1);
  bar->addWidget(btnTranslate);
  bar->addWidget(btnTranslateOrig);
  codeLay->addLayout(bar);
  // The list half gets three parts of the spare height and the code half two.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);

  // The tree's menu and the copy menu of the page views.
  auto* pmGG = MakePopup(this, "pmGG");
  // The title item is the menu's default action; pmGGPopup sets its text to the selected game's
  // name each time the menu opens.
  auto* mnuGGTitle = MakeItem(pmGG, "mnuGGTitle", LangStr(484, QStringLiteral("Title")));
  pmGG->setDefaultAction(mnuGGTitle);
  pmGG->addSeparator();
  MakeItem(pmGG, "mnuGGAdd", QStringLiteral("Добавить"), 0);
  MakeItem(pmGG, "mnuGGEdit", QStringLiteral("Редактировать"), 1);
  MakeItem(pmGG, "mnuGGDel", QStringLiteral("Удалить"), 2);
  auto* pmWBClip = MakePopup(this, "pmWBClip");
  // Copy and translate stay hidden until pmWBClipPopup finds selected text.
  MakeItem(pmWBClip, "mnuGGCopy", QStringLiteral("Копировать"), 0)->setVisible(false);
  MakeItem(pmWBClip, "mnuTranslate", QStringLiteral("Перевести"), 1)->setVisible(false);
  // Scroll areas report the menu point in viewport coordinates, so it is mapped from the viewport
  // to the screen. Each menu is its connection's context, so the connection ends with the menu.
  connect(tvGGList, &QWidget::customContextMenuRequested, pmGG,
          [tvGGList, pmGG](const QPoint& p) { pmGG->popup(tvGGList->viewport()->mapToGlobal(p)); });
  connect(wbGG, &QWidget::customContextMenuRequested, pmWBClip,
          [wbGG, pmWBClip](const QPoint& p) { pmWBClip->popup(wbGG->viewport()->mapToGlobal(p)); });
  // connectControls and the handlers reach the widgets through these members, so buildControls
  // must run before them.
  m_tvGGList = tvGGList;
  m_cbbGGType = cbbGGType;
  m_cbbGGPlatform = cbbGGPlatform;
  m_edtGGSearch = edtGGSearch;
  m_btnGGSearch = btnGGSearch;
  m_lblGGLoad = lblGGLoad;
  m_wbGG = wbGG;
  m_pmGG = pmGG;
  m_pmWBClip = pmWBClip;
}

}  // namespace kv
