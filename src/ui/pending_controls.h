#pragma once
// The controls of the main window whose work the program does not do yet:
// each stays disabled, with its hint, until the part of the program behind
// it is built and connected. The window disables them once it has wired
// every part. Main thread only.
#include <QString>
#include <vector>

class QWidget;

namespace kv {

struct PendingControl {
  const char* name;  // object name of the button or menu item
  const char* part;  // what it waits for
};

// Every pending control, by name.
const std::vector<PendingControl>& PendingControls();
// Disables them under root (buttons, menu items).
void DisablePendingControls(QWidget* root);

}  // namespace kv
