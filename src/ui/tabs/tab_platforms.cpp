/*
 * Builds the platform-selection page: an accordion of category panels, each holding an icon and a
 * check box for every platform id, laid out from the static Categories table. A click on either
 * the icon or the box ends in chkChooseClick, which asks before removing a non-empty platform,
 * switches the platform through SwitchPlatform and stores the choice in the settings file under
 * the box's name. Expanding one panel collapses the others. When a skin is active, ApplySkinColors
 * repaints the panels from the application palette.
 */
#include "ui/tabs/tab_platforms.h"

#include <QApplication>
#include <QCheckBox>
#include <QPalette>
#include <QSignalBlocker>
#include <QToolButton>
#include <exception>
#include <QGridLayout>
#include <QVBoxLayout>

#include "core/catalog_write_error.h"
#include "core/feedback.h"
#include "core/filter_sql.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "ui/settings/platform_switch.h"
#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/image_lists.h"
#include "ui/widgets/category_panel.h"
#include "ui/widgets/image_label.h"
#include "ui/window_services.h"

namespace kv {

const std::vector<TabPlatforms::Category>& TabPlatforms::Categories() {
  // Built once, on the first call; the id order in each list is the order in which the platforms
  // appear in their panel.
  static const std::vector<Category> cats = {
      {"cpnlNintendo", "Nintendo", {1, 34, 2, 3, 19, 22, 32, 16, 4, 5, 20}},
      {"cpnlSega", "Sega", {14, 6, 10, 7, 18, 17}},
      {"cpnlSony", "Sony", {8, 11, 35, 26}},
      {"cpnlAtari", "Atari", {13, 28, 29, 30, 31, 37}},
      {"cpnlOthers", "Другие", {9, 12, 15, 33, 21, 36, 25, 27, 23, 24}},
  };
  return cats;
}

TabPlatforms::TabPlatforms(WindowServices* services) : TabPage(services, "tsPlatforms") {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* ctgSystems = new CategoryGroup(this);
  ctgSystems->setObjectName(QStringLiteral("ctgSystems"));
  outer->addWidget(ctgSystems);
  for (const auto& cat : Categories()) {
    auto* panel = new CategoryPanel(ctgSystems);
    panel->setObjectName(QLatin1String(cat.name));
    // Each panel's expansion goes to cpnlExpand, which collapses the sibling panels.
    connect(panel, &CategoryPanel::expanded, this, [this, panel] { cpnlExpand(panel); });
    panel->setTitle(QString::fromUtf8(cat.title));
    ctgSystems->addPanel(panel);
    auto* grid = new QGridLayout(panel->body());
    grid->setContentsMargins(8, 2, 8, 6);
    grid->setHorizontalSpacing(6);
    int cell = 0;
    for (int id : cat.ids) {
      // Object names are built from each id's platform code (imgSys plus the code); imgSysClick
      // relies on this to find the matching chkChoose box.
      const QByteArray code = PlatformCode(id).toLatin1();
      auto* img = MakeImage(panel->body(), ("imgSys" + code).constData(), id);
      img->setFixedPictureSize(40, 32);
      img->setImage(PlatformIcon(id), QSize(32, 32));
      img->setGreyed(true);  // a platform starts switched off
      auto* chk = MakeCheck(panel->body(), ("chkChoose" + code).constData(), PlatformName(id), false, id);
      connect(chk, &QCheckBox::clicked, this, [this, chk] { chkChooseClick(chk); });
      connect(img, &ImageLabel::clicked, this, [this, img] { imgSysClick(img); });
      // Two platforms per row, image then box. For example, cell 3 goes to row 1, with its image
      // in column 2 and its box in column 3.
      const int row = cell / 2, col = (cell % 2) * 2;
      grid->addWidget(img, row, col);
      grid->addWidget(chk, row, col + 1);
      ++cell;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
  }
}

void TabPlatforms::chkChooseClick(QCheckBox* box) {
  if (!box) return;
  try {
    const int id = Tag(box);
    // clicked arrives after the box has toggled, so isChecked already gives the new state.
    const bool on = box->isChecked();
    if (!on && !PlatformEmpty(id)) {
      const int answer =
          ShowMsg(LangStr(609, QStringLiteral("When system is turned off, all its data will be deleted<br>(ROMs, "
                                              "Screenshots, Posters, Videos)")),
                  LangStr(608, QStringLiteral("System is not empty !")), MB_YESNO | MB_ICONWARNING);
      // On a refusal the box is re-ticked with its signals blocked, so listeners to its state do
      // not see the undo; nothing is switched or saved.
      if (answer != IDYES) {
        const QSignalBlocker block(box);
        box->setChecked(true);
        return;
      }
      // Emitted before SwitchPlatform runs.
      Q_EMIT platformRemovalConfirmed(id, PlatformName(id));
    }
    SwitchPlatform(services()->windowWidget(), id, on);
    // Written only once the parameters are loaded and the settings file exists; the key is the
    // box's object name, in the "settings" section.
    if (ParamsLoaded && SettingsIni) SettingsIni->WriteBool(QStringLiteral("settings"), box->objectName(), on);
  } catch (const std::exception& e) {
    // Any std::exception from the steps above is reported here rather than passed up, so the box
    // can be left in its new state.
    ReportError(QStringLiteral("chkClick"), e, LangStr(1479, QStringLiteral("The platform could not be switched on or off")));
  }
}

void TabPlatforms::imgSysClick(ImageLabel* image) {
  if (!image) return;
  try {
    auto* box = findChild<QCheckBox*>(QStringLiteral("chkChoose") + PlatformCode(Tag(image)));
    if (!box) return;
    // setChecked does not emit clicked, so chkChooseClick is called directly to follow the same
    // path as a click on the box.
    box->setChecked(!box->isChecked());
    chkChooseClick(box);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("imgSysClick"), e, LangStr(1479, QStringLiteral("The platform could not be switched on or off")));
  }
}

void TabPlatforms::cpnlExpand(CategoryPanel* panel) {
  // findChildren searches the whole page, so every panel except the expanded one collapses and
  // only one stays open at a time. Collapsed headers get a pointing cursor to show that they can
  // be clicked.
  for (auto* p : findChildren<CategoryPanel*>()) {
    if (p == panel) {
      p->header()->setCursor(Qt::ArrowCursor);
      continue;
    }
    p->setCollapsed(true);
    p->header()->setCursor(Qt::PointingHandCursor);
  }
}

void TabPlatforms::ApplySkinColors() {
  // Without an active skin, the default colours are left unchanged.
  if (!services()->skinActive()) return;
  const QPalette app = QApplication::palette();
  if (auto* ctg = findChild<QWidget*>(QStringLiteral("ctgSystems"))) {
    QPalette p = ctg->palette();
    p.setColor(QPalette::Window, app.color(QPalette::Active, QPalette::Base));
    ctg->setPalette(p);
    ctg->setAutoFillBackground(true);
    const QColor from = app.color(QPalette::Inactive, QPalette::Highlight);
    const QColor to = app.color(QPalette::Active, QPalette::Highlight);
    const QColor font = app.color(QPalette::Active, QPalette::HighlightedText);
    for (auto* panel : ctg->findChildren<CategoryPanel*>()) {
      if (QToolButton* h = panel->header())
        h->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %3; background: qlineargradient("
                                        "x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2); }")
                             .arg(from.name(), to.name(), font.name()));
    }
  }
  // The panels then get the window colours, so their bodies do not show the Base colour that
  // ctgSystems was given behind them.
  for (const char* name : {"cpnlSega", "cpnlSony", "cpnlAtari", "cpnlNintendo", "cpnlOthers"}) {
    auto* panel = findChild<QWidget*>(QLatin1String(name));
    if (!panel) continue;
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, app.color(QPalette::Window));
    p.setColor(QPalette::WindowText, app.color(QPalette::WindowText));
    panel->setPalette(p);
    panel->setAutoFillBackground(true);
  }
}

}  // namespace kv
