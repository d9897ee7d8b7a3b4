/*
 * Builds the music page: a vertical splitter with the player group above the playlist group. The
 * player group puts a 120 by 120 poster beside the title, author and info labels. Under them come
 * a time line, a row of five 32 by 32 image buttons with the volume bar, and the track list. The
 * playlist is a two-column list whose pop-up menu has a single delete item.
 */
#include "ui/tabs/tab_music.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/image_lists.h"
#include "ui/widgets/image_label.h"

namespace kv {

TabMusic::TabMusic(WindowServices* services) : TabPage(services, "tsMusic") {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* split = new QSplitter(Qt::Vertical, this);
  outer->addWidget(split);

  auto* grpMusicControl = MakeGroup(split, "grpMusicControl", QStringLiteral("Музыка"));
  auto* lay = new QVBoxLayout(grpMusicControl);
  auto* head = new QHBoxLayout;
  auto* imgMusicPoster = MakeImage(grpMusicControl, "imgMusicPoster", 0);
  imgMusicPoster->setCursor(Qt::ArrowCursor);
  imgMusicPoster->setFixedPictureSize(120, 120);
  imgMusicPoster->setFrameShape(QFrame::StyledPanel);
  head->addWidget(imgMusicPoster);
  auto* info = new QVBoxLayout;
  auto* lblMusicSongInfo = MakeLabel(grpMusicControl, "lblMusicSongInfo", QString());
  {
    // The font is copied, made bold and set back, because a widget's font is read as a value. Only
    // the title label is bold.
    QFont f = lblMusicSongInfo->font();
    f.setBold(true);
    lblMusicSongInfo->setFont(f);
  }
  lblMusicSongInfo->setWordWrap(true);
  info->addWidget(lblMusicSongInfo);
  auto* lblMusicAuth = MakeLabel(grpMusicControl, "lblMusicAuth", QString());
  lblMusicAuth->setWordWrap(true);
  info->addWidget(lblMusicAuth, 1);
  info->addWidget(MakeLabel(grpMusicControl, "lblMusicInfo", QString()));
  head->addLayout(info, 1);
  lay->addLayout(head);
  lay->addWidget(MakeTrackBar(grpMusicControl, "tbMusicTimeLine", 0, 180, 0));

  auto* buttons = new QHBoxLayout;
  // Each entry pairs a control name with a picture index. The value -1 means no indexed picture,
  // so the stop button gets its picture in the block below instead.
  const std::pair<const char*, int> pictures[] = {{"imgMusicPrev", 36}, {"imgMusicPause", 20}, {"imgMusicStop", -1},
                                                  {"imgMusicNext", 35}, {"imgMusicAddPlaylist", 13}};
  for (const auto& [name, picture] : pictures) {
    auto* img = MakeImage(grpMusicControl, name);
    img->setFixedPictureSize(32, 32);
    if (picture >= 0) SetImageIndex(img, picture);
    buttons->addWidget(img);
  }
  {
    // The stop button is found again by name, so this text must match its array entry. It gets the
    // style's standard stop icon at the same 32 by 32 size.
    auto* stop = FindNamedAs<ImageLabel>(grpMusicControl, QStringLiteral("imgMusicStop"));
    stop->setImage(StandardIcon(QStyle::SP_MediaStop), QSize(32, 32));
  }
  buttons->addStretch(1);
  // Range 0 to 100, starting at the top value.
  auto* tbMusicVol = MakeTrackBar(grpMusicControl, "tbMusicVol", 0, 100, 100);
  tbMusicVol->setMaximumWidth(160);
  buttons->addWidget(tbMusicVol);
  lay->addLayout(buttons);
  lay->addWidget(MakeReportList(grpMusicControl, "lvMusicTrackList", {}), 1);

  auto* grpMusicPlayList = MakeGroup(split, "grpMusicPlayList", QStringLiteral("Плейлист"));
  auto* plLay = new QVBoxLayout(grpMusicPlayList);
  auto* lvMusicPlayList =
      MakeReportList(grpMusicPlayList, "lvMusicPlayList", {QStringLiteral("Название"), QStringLiteral("Трек")});
  lvMusicPlayList->setContextMenuPolicy(Qt::CustomContextMenu);
  plLay->addWidget(lvMusicPlayList);
  auto* pmMusicPlayList = MakePopup(this, "pmMusicPlayList");
  MakeItem(pmMusicPlayList, "mnuMusicPlayListDel", QStringLiteral("Удалить"));
  // The menu is the connection's context, so the connection ends if the menu is destroyed. The
  // point from the signal is mapped through the list's viewport to screen coordinates.
  connect(lvMusicPlayList, &QWidget::customContextMenuRequested, pmMusicPlayList,
          [lvMusicPlayList, pmMusicPlayList](const QPoint& p) {
            pmMusicPlayList->popup(lvMusicPlayList->viewport()->mapToGlobal(p));
          });
  // The player group gets three parts of the height to the playlist's two.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
}


}  // namespace kv
