#pragma once
// The game of the current view as the list or tree holds it: a row of the
// game or file list, a catalogue entry or a collection node. What the art
// panel shows and what the game start takes.
#include <QString>

namespace kv {

struct SelectedGame {
  enum class View : int { Archives, Files, Favourites, Catalog, Collections };
  View view = View::Files;
  int platform = 0;       // image index of the row or node
  QString id;             // TListRec.id / node ID ("P…" for a collection itself)
  QString name;           // caption of the row / node name
  bool archived = false;  // TListRec.b: the file lies in a 7-Zip archive
  bool single = false;    // a single file lying directly in the ROM folder
  QString region;         // catalogue node's region
};

}  // namespace kv
