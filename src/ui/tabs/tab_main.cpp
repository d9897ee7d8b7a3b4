/*
 * Builds the art page: a group holding a grid with the large picture imgArt across three columns,
 * six thumbnails imgScr0 to imgScr5 in two rows of three, and a row of buttons under them. The
 * previous, next, YouTube and start buttons start disabled, and the cover/back-cover toggle starts
 * with tag 0. The ArtPanel is made last, once every control of the page exists. Each time the page
 * is shown, it asks that panel to show the art.
 */
#include "ui/tabs/tab_main.h"

#include <QAction>
#include <QGridLayout>
#include <QPointer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/art/art_panel.h"
#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/image_lists.h"
#include "ui/widgets/image_label.h"

namespace kv {

TabMain::TabMain(WindowServices* services) : TabPage(services, "tsMain") {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* grpMain = MakeGroup(this, "grpMain", QStringLiteral("Обложки / скриншоты"));
  outer->addWidget(grpMain);
  auto* grpLay = new QVBoxLayout(grpMain);
  grpLay->setContentsMargins(4, 4, 4, 4);

  // The art grid: the large picture over three columns, two rows of
  // thumbnails, then the buttons.
  auto* grdMain = MakePanel(grpMain, "grdMain");
  grpLay->addWidget(grdMain);
  auto* grid = new QGridLayout(grdMain);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(4);
  auto* imgArt = MakeImage(grdMain, "imgArt", -1);
  // Tag -1 marks the large picture as the cover. The thumbnails pass their own 0 to 5 to MakeImage
  // instead.
  SetTag(imgArt, -1);  // the cover
  imgArt->setCursor(Qt::ArrowCursor);
  imgArt->setMinimumSize(200, 200);
  imgArt->setFrameShape(QFrame::StyledPanel);
  grid->addWidget(imgArt, 0, 0, 1, 3);
  grid->setRowStretch(0, 1);
  for (int i = 0; i < 6; ++i) {
    const QByteArray name = "imgScr" + QByteArray::number(i);
    auto* thumb = MakeImage(grdMain, name.constData(), i);
    thumb->setKeepAspect(false);
    thumb->setFrameShape(QFrame::StyledPanel);
    thumb->setMinimumSize(60, 50);
    thumb->setMaximumHeight(120);
    // Index i goes to row 1 + i / 3 and column i % 3. For example, i = 4 lands in row 2, column 1,
    // so rows 1 and 2 hold three thumbnails each.
    grid->addWidget(thumb, 1 + i / 3, i % 3);
  }
  // Row 0 takes all spare height through its stretch. These minimums keep the two thumbnail rows
  // at least 60 pixels tall.
  grid->setRowMinimumHeight(1, 60);
  grid->setRowMinimumHeight(2, 60);

  auto* buttons = new QHBoxLayout;
  auto* btnImgPrev = MakeToolButton(grdMain, "btnImgPrev", QStringLiteral("<"), 0);
  auto* btnImgNext = MakeToolButton(grdMain, "btnImgNext", QStringLiteral(">"), 1);
  btnImgPrev->setEnabled(false);
  btnImgNext->setEnabled(false);
  auto* btnPosterBack = MakeToolButton(grdMain, "btnPosterBack", QString());
  btnPosterBack->setToolButtonStyle(Qt::ToolButtonIconOnly);
  SetImageIndex(btnPosterBack, 56);
  btnPosterBack->setToolTip(QStringLiteral("Показать задник"));
  SetTag(btnPosterBack, 0);
  auto* btnYouTube = MakeButton(grdMain, "btnYouTube", QStringLiteral("YouTube"));
  btnYouTube->setEnabled(false);
  auto* btnPlay = MakeButton(grdMain, "btnPlay", QString());
  btnPlay->setIcon(ListIcon(ImageList::Buttons, 20));
  btnPlay->setIconSize(QSize(24, 24));
  btnPlay->setMinimumWidth(90);
  btnPlay->setEnabled(false);
  buttons->addWidget(btnImgPrev);
  buttons->addWidget(btnImgNext);
  buttons->addWidget(btnPosterBack);
  buttons->addStretch(1);
  buttons->addWidget(btnYouTube);
  buttons->addWidget(btnPlay);
  // The button row spans all three columns under the thumbnails. The stretch pushes YouTube and
  // start to the right edge.
  grid->addLayout(buttons, 3, 0, 1, 3);

  m_art = new ArtPanel(this);
}

void TabMain::pageShown() { m_art->showArt(false); }

}  // namespace kv
