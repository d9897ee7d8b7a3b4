#pragma once
// The inventory of the main window: every named control, menu, timer and
// pop-up menu the window has, with its kind, the page (or container) it sits
// on and its design-time state. The tests walk it; other parts of the
// program can use it to check for a control before they rely on it.
#include <vector>

#include "ui/control_kinds.h"

namespace kv {

struct InventoryEntry {
  const char* name;
  ControlKind kind;
  // Object name of the page or container the control lies inside;
  // "MainForm" for the window itself.
  const char* page;
  // Design-time state, comma-separated: "on"/"off" (checked), "hidden",
  // "disabled", "stopped" (timer), "#n" (value, position or item index),
  // "=text" (current text; must come last, it may hold commas).
  const char* state;
};

const std::vector<InventoryEntry>& MainFormInventory();

}  // namespace kv
