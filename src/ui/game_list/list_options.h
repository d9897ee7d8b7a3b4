#pragma once
// ListOptions: the options of the options page that the game list, its two
// menus and the category tree follow — search history and step search,
// fitting the first column, the file list's columns, the own rating, the
// catalogue's systems, expansion and region order, the hex editor. Each is
// read at the moment it is needed, through a reader the window hands in
// when it creates these parts, so the parts never look at the options page
// themselves. A reader left empty reads as off (or as an empty text).
// Main thread only.
#include <QString>
#include <functional>

namespace kv {

struct ListOptions {
  using Flag = std::function<bool()>;
  using Text = std::function<QString()>;

  Flag logSearch;            // keep a search history
  Flag logSearchBySystem;    // one history per system
  Flag clearSearch;          // clear the search box when the system or view changes
  Flag stepSearch;           // narrow the list at each key
  Flag autoSizeFirstColumn;  // fit the first column of the lists to its contents
  Flag showSize;             // the file list's size column
  Flag showBytes;            // sizes in bytes
  Flag showRate;             // the file list's rating column
  Flag ownRating;            // the user's own rating instead of the common one
  Flag catalogAllSystems;    // the catalogue view lists every system
  Flag catalogExpand;        // the catalogue tree opens expanded
  Text catalogRegionOrder;   // the catalogue's region order, "US,EU,JP"
  Text hexEditor;            // the hex editor's program

  static bool on(const Flag& f) { return f && f(); }
  static QString text(const Text& t) { return t ? t() : QString(); }
};

}  // namespace kv
