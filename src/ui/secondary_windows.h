#pragma once
// The secondary windows that exist at the moment. Each window's creator
// registers it right after creating it (and calls its text setter); the
// entry clears itself when the window is destroyed. The language routines
// and the showing and hiding of the main window from the tray use it. Main
// thread only.
#include <QList>
#include <cstdint>

class QWidget;

namespace kv {

enum class SecondaryWindow : std::uint8_t {
  Extract,      // TExtractForm
  RetroArch,    // TRetroArchForm
  MultiGame,    // TMultiGameForm
  Edit,         // TEditForm
  XMPPPrivate,  // TXMPPPrivateForm
  DOSBox,       // TDOSBoxForm
  Rate,         // TRateForm
  Mednafen,     // TMednafen
};

void RegisterSecondaryWindow(SecondaryWindow kind, QWidget* window);
// The window of that kind while it exists, else null.
QWidget* SecondaryWindowOf(SecondaryWindow kind);
// Every secondary window that exists.
QList<QWidget*> SecondaryWindows();

}  // namespace kv
