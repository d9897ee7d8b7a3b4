#include "ui/image_lists.h"
#include "ui/tabs/tab_video.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/form_builder.h"

namespace kv {

TabVideo::TabVideo(TMainForm* form) : TabPage(form, "tsYouTube") {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);

  // Thumbnails of the last search: three per row, 91 pixels a row.
  auto* scrlbxYouTubePlayList = new QScrollArea(this);
  scrlbxYouTubePlayList->setObjectName(QStringLiteral("scrlbxYouTubePlayList"));
  scrlbxYouTubePlayList->setWidgetResizable(true);
  auto* thumbs = new QWidget(scrlbxYouTubePlayList);
  thumbs->setObjectName(QStringLiteral("scrlbxYouTubePlayListContent"));
  new QGridLayout(thumbs);
  scrlbxYouTubePlayList->setWidget(thumbs);
  scrlbxYouTubePlayList->setFixedHeight(12 / 3 * 91);
  outer->addWidget(scrlbxYouTubePlayList);

  auto* grpYouTubePlaylist = MakeGroup(this, "grpYouTubePlaylist", QStringLiteral("Плейлист YouTube"));
  auto* lay = new QVBoxLayout(grpYouTubePlaylist);
  auto* bar = new QHBoxLayout;
  bar->addWidget(MakeLabel(grpYouTubePlaylist, "lblYouTubePlaylistSystem", QStringLiteral("Система:")));
  auto* cbbYouTubePlaylist = MakeCombo(grpYouTubePlaylist, "cbbYouTubePlaylist");
  cbbYouTubePlaylist->setMinimumContentsLength(10);
  bar->addWidget(cbbYouTubePlaylist, 1);
  const std::pair<const char*, QStyle::StandardPixmap> buttons[] = {
      {"btnYouTubeDefalutPlayList", QStyle::SP_DirHomeIcon},
      {"btnYouTubeDownloadAll", QStyle::SP_ArrowDown},
  };
  for (const auto& [name, icon] : buttons) {
    auto* b = MakeToolButton(grpYouTubePlaylist, name, QString());
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIcon(StandardIcon(icon));
    bar->addWidget(b);
  }
  lay->addLayout(bar);
  auto* lvYouTubePlaylist = MakeReportList(grpYouTubePlaylist, "lvYouTubePlaylist",
                                           {QStringLiteral("Описание"), QString()});
  lvYouTubePlaylist->setHeaderHidden(true);
  lvYouTubePlaylist->header()->setStretchLastSection(false);
  lvYouTubePlaylist->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvYouTubePlaylist->header()->setSectionResizeMode(1, QHeaderView::Fixed);
  lvYouTubePlaylist->header()->resizeSection(1, 40);
  lvYouTubePlaylist->setIconSize(QSize(24, 24));
  lvYouTubePlaylist->setContextMenuPolicy(Qt::CustomContextMenu);
  lay->addWidget(lvYouTubePlaylist, 1);
  outer->addWidget(grpYouTubePlaylist, 1);

  auto* pmYouTube = MakePopup(this, "pmYouTube");
  MakeItem(pmYouTube, "mnuYouTubePLDelete", QStringLiteral("Удалить"));
  MakeItem(pmYouTube, "mnuYouTubePLEdit", QStringLiteral("Редактировать"));
  MakeItem(pmYouTube, "mnuYouTubeLink", QStringLiteral("Добавить ссылку из буфера"));
  MakeItem(pmYouTube, "mnuYouTubeSimilar", QStringLiteral("Найти другие видео"));
  connect(lvYouTubePlaylist, &QWidget::customContextMenuRequested, pmYouTube,
          [lvYouTubePlaylist, pmYouTube](const QPoint& p) {
            pmYouTube->popup(lvYouTubePlaylist->viewport()->mapToGlobal(p));
          });
}


}  // namespace kv
