#include "ui/tabs/tab_platforms.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QVBoxLayout>

#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/image_lists.h"
#include "ui/widgets/category_panel.h"
#include "ui/widgets/image_label.h"

namespace kv {

const std::vector<TabPlatforms::Category>& TabPlatforms::Categories() {
  static const std::vector<Category> cats = {
      {"cpnlNintendo", "Nintendo", {1, 34, 2, 3, 19, 22, 32, 16, 4, 5, 20}},
      {"cpnlSega", "Sega", {14, 6, 10, 7, 18, 17}},
      {"cpnlSony", "Sony", {8, 11, 35, 26}},
      {"cpnlAtari", "Atari", {13, 28, 29, 30, 31, 37}},
      {"cpnlOthers", "Другие", {9, 12, 15, 33, 21, 36, 25, 27, 23, 24}},
  };
  return cats;
}

TabPlatforms::TabPlatforms(TMainForm* form) : TabPage(form, "tsPlatforms") {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* ctgSystems = new CategoryGroup(this);
  ctgSystems->setObjectName(QStringLiteral("ctgSystems"));
  outer->addWidget(ctgSystems);
  for (const auto& cat : Categories()) {
    auto* panel = new CategoryPanel(ctgSystems);
    panel->setObjectName(QLatin1String(cat.name));
    panel->setTitle(QString::fromUtf8(cat.title));
    ctgSystems->addPanel(panel);
    auto* grid = new QGridLayout(panel->body());
    grid->setContentsMargins(8, 2, 8, 6);
    grid->setHorizontalSpacing(6);
    int cell = 0;
    for (int id : cat.ids) {
      const QByteArray code = PlatformCode(id).toLatin1();
      auto* img = MakeImage(panel->body(), ("imgSys" + code).constData(), id);
      img->setFixedPictureSize(40, 32);
      img->setImage(PlatformIcon(id).pixmap(32, 32));
      img->setGreyed(true);  // a platform starts switched off
      auto* chk = MakeCheck(panel->body(), ("chkChoose" + code).constData(), PlatformName(id), false, id);
      const int row = cell / 2, col = (cell % 2) * 2;
      grid->addWidget(img, row, col);
      grid->addWidget(chk, row, col + 1);
      ++cell;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
  }
}

}  // namespace kv
