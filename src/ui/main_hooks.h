#pragma once
// What the main window asks of the other parts of the program. The shell
// and its pages call these at the moments the window's own handlers reach
// work that another part owns (art display, codes lookup, the video and
// music objects, the chat, the settings reader); each part
// sets its hook at start-up. An unset hook means that part is not there and
// the step is skipped. Set on the main thread before the window is shown.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QComboBox;
class QTextBrowser;
class QUrl;

namespace kv {

class TMainForm;

// The game of the current view as the list or tree holds it: a row of the
// game or file list, a catalogue entry or a collection node.
struct SelectedGame {
  enum class View : int { Archives, Files, Favourites, Catalog, Collections };
  View view = View::Files;
  int platform = 0;      // image index of the row or node
  QString id;            // TListRec.id / node ID ("P…" for a collection itself)
  QString name;          // caption of the row / node name
  bool archived = false; // TListRec.b: the file lies in a 7-Zip archive
  bool single = false;   // a single file lying directly in the ROM folder
  QString region;        // catalogue node's region
};

struct MainFormHooks {
  // Page changes of tpMain.
  std::function<void()> showCurrentArt;             // tsMain: art of the selection
  std::function<void()> syncPlatformToEmulators;    // tsEmuls: follow cbbPlatform
  std::function<void(QComboBox*)> syncPlatformCombo;  // a page's platform list follows cbbPlatform
  std::function<void()> searchSecret;               // tsGameGenie: codes of the current game
  std::function<void()> videoPageShown;             // tsYouTube: thumbnails and playlist
  std::function<void()> musicPageShown;             // tsMusic: playlist and current song
  std::function<void()> chatPageShown;              // tsOnline
  // First showing of the window: skin colours of the platform panels, video object.
  std::function<void()> formFirstShown;
  // Skin chosen from the menu or the selector: store it, rebuild the menu.
  std::function<void(const QString&)> skinChanged;
  // Profile switch: before the settings file is replaced (list columns
  // removed), the settings reader for the new file, and after it (columns
  // rebuilt, profiles menu, game list refilled).
  std::function<void()> profileSwitching;
  std::function<void()> readParams;
  std::function<void(const QString&)> profileSwitched;
  // A click on a balloon message of a private chat message.
  std::function<void()> togglePrivateMessages;
  // Starts a program detached (the restart); returns whether it started.
  std::function<bool(const QString& program, const QStringList& args)> startDetached;
  // Opens an address with the desktop (about links).
  std::function<bool(const QUrl& url)> openUrl;
  // Loads a web page into a view (the about page); unset: a link is shown.
  std::function<void(QTextBrowser* view, const QUrl& url)> loadWebPage;

  // Game list and tree -> art page and game start. The list sets
  // selectedGame (the selection of the current view, none when empty); the
  // art page sets gameSelected (called by the list after each selection
  // change) and startGame (double-click, Enter, "Open in emulator" items;
  // an empty emulator means the platform's default).
  std::function<std::optional<SelectedGame>()> selectedGame;
  std::function<void(const SelectedGame&)> gameSelected;
  std::function<void(const QString& emulator)> startGame;
};

MainFormHooks& mainFormHooks();

}  // namespace kv
