/*
 * Ties the art page's widgets, found by object name, to the art routines and to the asynchronous
 * loader. A selection stores the game, resets imgArt's tag and calls showArt, which picks a
 * routine by the game's view and passes the resulting ArtDisplay to apply. apply sets the buttons
 * and the thumbnail tags, then hands the display to m_loader, whose imageReady results become
 * pixmaps and remembered file names. imgArt's tag holds the index of the picture shown, and the
 * cover toggle's tag chooses which face the next press loads.
 */
#include "ui/art/art_panel.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QPixmap>
#include <exception>

#include "core/catalog_write_error.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/game_start/game_start.h"
#include "ui/image_lists.h"
#include "ui/tabs/tab_page.h"
#include "ui/widgets/image_label.h"

namespace kv {

namespace {

using View = SelectedGame::View;

}  // namespace

// A widget that is not found stays null, and each later use checks for null, so a page without
// that control skips its part.
ArtPanel::ArtPanel(TabPage* page) : QObject(page), m_page(page), m_loader(this) {
  setObjectName(QStringLiteral("artPanel"));
  m_imgArt = FindNamedAs<ImageLabel>(page, QStringLiteral("imgArt"));
  // Each thumbnail's click passes the label itself; imgScrClick then copies that label's tag into
  // imgArt.
  for (int i = 0; i < kThumbSlots; ++i) {
    m_thumbs[static_cast<size_t>(i)] = FindNamedAs<ImageLabel>(page, QStringLiteral("imgScr") + QString::number(i));
    if (auto* t = m_thumbs[static_cast<size_t>(i)])
      connect(t, &ImageLabel::clicked, this, [this, t] { imgScrClick(t); });
  }
  m_prev = FindNamedAs<QAbstractButton>(page, QStringLiteral("btnImgPrev"));
  m_next = FindNamedAs<QAbstractButton>(page, QStringLiteral("btnImgNext"));
  m_posterBack = FindNamedAs<QAbstractButton>(page, QStringLiteral("btnPosterBack"));
  m_play = FindNamedAs<QAbstractButton>(page, QStringLiteral("btnPlay"));
  m_youTube = FindNamedAs<QAbstractButton>(page, QStringLiteral("btnYouTube"));
  for (QAbstractButton* b : {m_prev, m_next})
    if (b) connect(b, &QAbstractButton::clicked, this, [this, b] { btnImgClick(b); });
  if (m_posterBack) connect(m_posterBack, &QAbstractButton::clicked, this, &ArtPanel::btnPosterBackClick);
  if (m_play) connect(m_play, &QAbstractButton::clicked, this, [this] { btnPlayClick(); });
  connect(&m_loader, &ArtLoader::imageReady, this, &ArtPanel::imageReady);
}

std::optional<SelectedGame> ArtPanel::currentGame() const { return m_game; }

bool ArtPanel::artVisible() const { return m_page->isShownPage(); }

// artTag is -1 without imgArt; without a choice source, ThumbChoice's defaults stay in the
// options.
ArtPanelOptions ArtPanel::options() const {
  ArtPanelOptions o;
  o.artTag = m_imgArt ? Tag(m_imgArt) : -1;
  if (m_thumbChoice) {
    const ThumbChoice c = m_thumbChoice();
    o.thumbCount = c.count;
    o.showThumbs = c.show;
  }
  const std::optional<SelectedGame> g = currentGame();
  o.catalogView = g && g->view == View::Catalog;
  return o;
}

void ArtPanel::updateBoxes() {
  // The boxes are given in device pixels, so a 200×150 label at a ratio of 2 asks the loader for
  // 400×300.
  const qreal dpr = m_imgArt ? m_imgArt->devicePixelRatioF() : 1.0;
  if (m_imgArt) m_loader.setArtBox(m_imgArt->size() * dpr, ArtScale::Fit);
  if (m_thumbs[0]) m_loader.setThumbBox(m_thumbs[0]->size() * dpr, ArtScale::Stretch);
}

void ArtPanel::selectGame(const std::optional<SelectedGame>& game) {
  m_game = game;
  // Tag -1 sends the next showArt back to the cover; btnPlay is enabled only while something is
  // selected.
  if (m_imgArt) SetTag(m_imgArt, -1);
  if (m_play) m_play->setEnabled(game.has_value());
  showArt(false);
}

void ArtPanel::showArt(bool useTag) {
  const std::optional<SelectedGame> g = currentGame();
  // Nothing is shown without a selection or while the page is hidden.
  if (!g || !artVisible()) return;
  const ArtPanelOptions opt = options();
  ArtDisplay d;
  switch (g->view) {
    case View::Catalog: d = ShowArtCat(g->platform, g->name, g->region, useTag, opt); break;
    case View::Collections: d = ShowArtMG(g->platform, g->id, g->name, useTag, opt); break;
    default:
      // Every view other than Catalog and Collections goes to ShowArt, and only Archives sets its
      // flag.
      d = ShowArt({g->platform, g->id, g->name}, g->view == View::Archives, useTag, opt);
      break;
  }
  apply(d);
}

void ArtPanel::apply(const ArtDisplay& d) {
  // A display that was not shown leaves every control as it was.
  if (!d.shown) return;
  if (m_prev) m_prev->setEnabled(d.prevEnabled);
  if (m_next) m_next->setEnabled(d.nextEnabled);
  if (d.resetCoverToggle && m_posterBack) {
    // Tag 1 here makes SetCoverButton turn the toggle to tag 0 with the back-cover caption, so the
    // next press loads the back.
    SetTag(m_posterBack, 1);
    SetCoverButton();
  }
  if (d.posterBackEnabled && m_posterBack) m_posterBack->setEnabled(*d.posterBackEnabled);
  if (d.playEnabled && m_play) m_play->setEnabled(*d.playEnabled);
  if (d.youTubeEnabled && m_youTube) m_youTube->setEnabled(*d.youTubeEnabled);
  if (d.thumbsApply) {
    // SetScrGrid is given the row size kept from the last call and returns the one to keep.
    m_scrRow = SetScrGrid(d.thumbs.rowVisible, m_scrRow);
    if (m_thumbs[0]) {
      // The first thumbnail row collapses when there is nothing to show in it.
      for (int i = 0; i < 3; ++i)
        if (auto* t = m_thumbs[static_cast<size_t>(i)]) t->setVisible(d.thumbs.rowVisible);
    }
    // Only slots marked Show get a new tag; the others keep the tag they had.
    for (int i = 0; i < kThumbSlots; ++i) {
      const ThumbSlot& s = d.thumbs.cells[static_cast<size_t>(i)];
      if (s.action == ThumbSlot::Action::Show && m_thumbs[static_cast<size_t>(i)])
        SetTag(m_thumbs[static_cast<size_t>(i)], s.tag);
    }
  }
  // The boxes are refreshed just before loading, so a resized label gets pictures at its current
  // size.
  updateBoxes();
  m_loader.show(d);
}

void ArtPanel::imageReady(const ArtImage& image) {
  // A null image clears the label and its remembered file name.
  const QPixmap pixmap = image.image.isNull() ? QPixmap() : QPixmap::fromImage(image.image);
  if (image.slot == kArtSlot) {
    m_artFile = image.image.isNull() ? QString() : image.file;
    if (m_imgArt) m_imgArt->setImage(pixmap);
  } else if (image.slot >= 0 && image.slot < kThumbSlots) {
    auto* t = m_thumbs[static_cast<size_t>(image.slot)];
    m_thumbFiles[static_cast<size_t>(image.slot)] = image.image.isNull() ? QString() : image.file;
    if (t) {
      t->setImage(pixmap);
      if (!image.image.isNull()) SetTag(t, image.tag);
    }
  }
  emit imageShown(image.slot);
}

void ArtPanel::btnImgClick(QObject* sender) {
  try {
    if (!m_imgArt || !sender) return;
    bool useTag = true;
    // A sender tagged 0 steps back: from index 2 to 1 the tag is used; from 0 to -1 useTag turns
    // false and the cover is shown. Any other sender steps forward.
    if (Tag(sender) == 0) {
      SetTag(m_imgArt, Tag(m_imgArt) - 1);
      useTag = Tag(m_imgArt) >= 0;
      if (!useTag) SetTag(m_imgArt, -1);
    } else {
      // After a forward step there is something to go back to, so btnPrev is enabled.
      if (m_prev && !m_prev->isEnabled()) m_prev->setEnabled(true);
      SetTag(m_imgArt, Tag(m_imgArt) + 1);
    }
    showArt(useTag);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("btnImgClick"), e, LangStr(1525, QStringLiteral("The pictures could not be shown")));
  }
}

void ArtPanel::imgScrClick(QObject* sender) {
  if (!m_imgArt || !sender) return;
  SetTag(m_imgArt, Tag(sender));
  showArt(true);
}

void ArtPanel::btnPosterBackClick() {
  try {
    if (!m_posterBack || !artVisible()) return;
    const std::optional<SelectedGame> g = currentGame();
    if (!g) return;
    // Tag 0 means the toggle currently offers the back cover.
    const bool toBack = Tag(m_posterBack) == 0;
    QString root = QStringLiteral("BASE");
    QString game;
    QString base = toBack ? QStringLiteral("POS_BACK") : QStringLiteral("POS");
    switch (g->view) {
      case View::Collections:
        game = ArtGameName(g->id, g->platform);
        break;
      case View::Catalog:
        root = QStringLiteral("CAT");
        game = CleanFileName(g->name);
        // For the catalogue, the region names the file: region "EUR" gives EUR_BACK.jpg for the
        // back, and an empty region gives POS or POS_BACK.
        base = (g->region.trimmed().isEmpty() ? QStringLiteral("POS") : g->region.trimmed()) +
               (toBack ? QStringLiteral("_BACK") : QString());
        break;
      default:
        game = g->view == View::Archives ? g->name : ArtGameName(g->id, g->platform);
        // MAME game names are cleaned before they are used as a folder name.
        if (g->platform == kMame) game = CleanFileName(game);
        break;
    }
    updateBoxes();
    // The path is AppDir/IMAGES/<root>/<platform code>/<game>/<base>.jpg.
    m_loader.LoadArtImage(AppDir() + QStringLiteral("IMAGES/") + root + QLatin1Char('/') + PlatformCode(g->platform) +
                          QLatin1Char('/') + game + QLatin1Char('/') + base + QStringLiteral(".jpg"));
    // The toggle flips after loading, so its caption offers the other face.
    SetCoverButton();
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("btnPosterBackClick"), e, LangStr(1525, QStringLiteral("The pictures could not be shown")));
  }
}

// Alternates the toggle between tag 0 and tag 1, setting the caption and the image index to match
// the new state.
void ArtPanel::SetCoverButton() {
  if (!m_posterBack) return;
  if (Tag(m_posterBack) == 0) {
    m_posterBack->setToolTip(LangStr(222, QStringLiteral("Show cover")));
    SetTag(m_posterBack, 1);
    SetImageIndex(m_posterBack, 14);
  } else {
    m_posterBack->setToolTip(LangStr(223, QStringLiteral("Show back cover")));
    SetTag(m_posterBack, 0);
    SetImageIndex(m_posterBack, 56);
  }
}

// Only emits the request; the window answers by calling startGame.
void ArtPanel::btnPlayClick(const QString& emulator) { Q_EMIT startRequested(emulator); }

void ArtPanel::startGame(const std::optional<SelectedGame>& game, const QString& emulator) {
  // A second request while the extraction wait runs is dropped.
  if (m_starting) return;
  m_starting = true;
  if (m_play) m_play->setEnabled(false);
  // The abort flag is cleared, so this start begins without an abort still pending.
  AbortFlag = false;
  if (game) StartGame(*game, emulator);
  if (m_play) m_play->setEnabled(true);
  m_starting = false;
}

}  // namespace kv
