#pragma once
// ArtPanel: the handlers of the art page (tsMain) — what the selected game,
// catalogue entry or collection node shows in imgArt and the thumbnails,
// previous/next through the cover and the screenshots, the thumbnails'
// clicks, the cover/back-cover toggle and its caption, and the start
// button. Pictures are decoded on the thread pool by its ArtLoader and become
// pixmaps here; a result of an older selection never reaches the screen. How
// many screenshots to show is asked of the source the window sets. Owned by
// the art page; main thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "core/images.h"
#include "ui/game_list/selected_game.h"

class QAbstractButton;

namespace kv {

class ImageLabel;
class TabPage;

class ArtPanel final : public QObject {
  Q_OBJECT
 public:
  explicit ArtPanel(TabPage* page);

  // The screenshot choices of the view options: whether thumbnails show,
  // and three or six of them.
  struct ThumbChoice {
    bool show = true;
    int count = 6;
  };
  // Where the choices are read each time art is shown (the window sets it;
  // without one the defaults above hold).
  void setThumbChoiceSource(std::function<ThumbChoice()> source) { m_thumbChoice = std::move(source); }

  // A new selection of the list or tree: its cover is shown.
  void selectGame(const std::optional<SelectedGame>& game);
  // Shows art for the current view (the page became current, a button).
  void showArt(bool useTag);

  void btnImgClick(QObject* sender);
  void imgScrClick(QObject* sender);
  void btnPosterBackClick();
  void SetCoverButton();
  // btnPlay: asks for the selected game to be started (emulator empty:
  // the default).
  void btnPlayClick(const QString& emulator = {});
  // Starts game in its emulator, btnPlay disabled meanwhile.
  void startGame(const std::optional<SelectedGame>& game, const QString& emulator);

  ArtLoader& loader() { return m_loader; }
  // File behind imgArt and each thumbnail as last delivered (empty: cleared).
  QString artFile() const { return m_artFile; }
  QString thumbFile(int i) const { return m_thumbFiles.at(static_cast<size_t>(i)); }

 Q_SIGNALS:
  // A picture reached the screen.
  void imageShown(int slot);
  // The start button or a start request: the window answers with startGame
  // for the game the current view selects.
  void startRequested(const QString& emulator);

 private:
  std::optional<SelectedGame> currentGame() const;
  bool artVisible() const;
  ArtPanelOptions options() const;
  void apply(const ArtDisplay& display);
  void imageReady(const ArtImage& image);
  void updateBoxes();

  TabPage* m_page;
  std::function<ThumbChoice()> m_thumbChoice;
  ArtLoader m_loader;
  ImageLabel* m_imgArt = nullptr;
  std::array<ImageLabel*, kThumbSlots> m_thumbs{};
  QAbstractButton* m_prev = nullptr;
  QAbstractButton* m_next = nullptr;
  QAbstractButton* m_posterBack = nullptr;
  QAbstractButton* m_play = nullptr;
  QAbstractButton* m_youTube = nullptr;
  std::optional<SelectedGame> m_game;
  bool m_starting = false;
  QString m_artFile;
  std::array<QString, kThumbSlots> m_thumbFiles;
  GridRowSize m_scrRow;
};

}  // namespace kv
