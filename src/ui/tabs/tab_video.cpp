/*
 * Builds the video tab: a fixed-height scroll box whose content widget starts empty, and a
 * playlist group holding a platform combo, two icon-only tool buttons and a flat, header-less tree
 * view with a right-click pop-up menu. The code finds these widgets again by object name, so the
 * names set here must not change; setPlaylistModel, for one, looks up lvYouTubePlaylist that way.
 * The view shows no rows until setPlaylistModel gives it a model. pageShown emits firstShown on
 * the first call only, and shown on every call.
 */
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
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/form_builder.h"

namespace kv {

TabVideo::TabVideo(WindowServices* services) : TabPage(services, "tsYouTube") {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);

  // Thumbnails of the last search: three per row, 91 pixels a row.
  auto* scrlbxYouTubePlayList = new QScrollArea(this);
  scrlbxYouTubePlayList->setObjectName(QStringLiteral("scrlbxYouTubePlayList"));
  scrlbxYouTubePlayList->setWidgetResizable(true);
  auto* thumbs = new QWidget(scrlbxYouTubePlayList);
  thumbs->setObjectName(QStringLiteral("scrlbxYouTubePlayListContent"));
  // The panels are placed by the video object, 156 x 91 pixels apart.
  scrlbxYouTubePlayList->setWidget(thumbs);
  // 12 / 3 is integer division and gives 4, so the box is 4 × 91 = 364 pixels high, which is four
  // rows.
  scrlbxYouTubePlayList->setFixedHeight(12 / 3 * 91);
  outer->addWidget(scrlbxYouTubePlayList);

  auto* grpYouTubePlaylist = MakeGroup(this, "grpYouTubePlaylist", QStringLiteral("Плейлист YouTube"));
  auto* lay = new QVBoxLayout(grpYouTubePlaylist);
  auto* bar = new QHBoxLayout;
  bar->addWidget(MakeLabel(grpYouTubePlaylist, "lblYouTubePlaylistSystem", QStringLiteral("Система:")));
  auto* cbbYouTubePlaylist = MakeCombo(grpYouTubePlaylist, "cbbYouTubePlaylist");
  cbbYouTubePlaylist->setMinimumContentsLength(10);
  bar->addWidget(cbbYouTubePlaylist, 1);
  // Each entry gives a button's object name and its standard icon. The loop keeps no pointer to
  // the buttons it creates.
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
  // Download and stop are pictures of one list.
  SetImageIndex(grpYouTubePlaylist->findChild<QWidget*>(QStringLiteral("btnYouTubeDownloadAll")), 32, ImageList::Other);
  lay->addLayout(bar);
  // A view over the playlist model: one row per entry of table youtube,
  // the play button of each row drawn by a delegate in column 1.
  auto* lvYouTubePlaylist = new QTreeView(grpYouTubePlaylist);
  lvYouTubePlaylist->setObjectName(QStringLiteral("lvYouTubePlaylist"));
  lvYouTubePlaylist->setRootIsDecorated(false);
  lvYouTubePlaylist->setUniformRowHeights(true);
  lvYouTubePlaylist->setAllColumnsShowFocus(true);
  // No user action starts an edit. Editing can only begin when the code calls it.
  lvYouTubePlaylist->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvYouTubePlaylist->setHeaderHidden(true);
  lvYouTubePlaylist->setIconSize(QSize(24, 24));
  // With a custom policy, right-clicks emit customContextMenuRequested, which is handled by the
  // connection below.
  lvYouTubePlaylist->setContextMenuPolicy(Qt::CustomContextMenu);
  lay->addWidget(lvYouTubePlaylist, 1);
  outer->addWidget(grpYouTubePlaylist, 1);

  auto* pmYouTube = MakePopup(this, "pmYouTube");
  MakeItem(pmYouTube, "mnuYouTubePLDelete", QStringLiteral("Удалить"));
  MakeItem(pmYouTube, "mnuYouTubePLEdit", QStringLiteral("Редактировать"));
  MakeItem(pmYouTube, "mnuYouTubeLink", QStringLiteral("Добавить ссылку из буфера"));
  MakeItem(pmYouTube, "mnuYouTubeSimilar", QStringLiteral("Найти другие видео"));
  // pmYouTube is the context object, so the connection ends when the menu is destroyed.
  connect(lvYouTubePlaylist, &QWidget::customContextMenuRequested, pmYouTube,
          [lvYouTubePlaylist, pmYouTube](const QPoint& p) {
            // For a scroll-area view, the point arrives in viewport coordinates, so the viewport
            // maps it to the global position.
            pmYouTube->popup(lvYouTubePlaylist->viewport()->mapToGlobal(p));
          });
}

void TabVideo::pageShown() {
  // m_shownOnce never resets, so firstShown fires only once for the page's lifetime.
  if (!m_shownOnce) {
    m_shownOnce = true;
    Q_EMIT firstShown();
  }
  Q_EMIT shown();
}

void TabVideo::setPlaylistModel(QAbstractItemModel* model, QAbstractItemDelegate* playButtons) {
  auto* list = findChild<QTreeView*>(QStringLiteral("lvYouTubePlaylist"));
  list->setModel(model);
  // The delegate draws column 1 only. The view does not take ownership of it.
  list->setItemDelegateForColumn(1, playButtons);
  // These settings come after setModel because the header's sections come from the model's
  // columns. With two columns, the title column takes all the remaining width and the button
  // column stays 40 pixels wide.
  list->header()->setStretchLastSection(false);
  list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list->header()->setSectionResizeMode(1, QHeaderView::Fixed);
  list->header()->resizeSection(1, 40);
}

}  // namespace kv
