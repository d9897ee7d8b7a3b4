/*
 * Keeps one guarded pointer per SecondaryWindow kind in a function-local array, one slot for each
 * of the enum's eight values. QPointer empties a slot when its window is destroyed, so lookups and
 * the list skip dead windows.
 */
#include "ui/secondary_windows.h"

#include <QPointer>
#include <QWidget>
#include <array>

namespace kv {

namespace {
std::array<QPointer<QWidget>, 8>& registry() {
  static std::array<QPointer<QWidget>, 8> windows;
  return windows;
}
}  // namespace

void RegisterSecondaryWindow(SecondaryWindow kind, QWidget* window) {
  // Registering a kind again replaces the earlier window in its slot.
  registry()[static_cast<std::size_t>(kind)] = window;
}

QWidget* SecondaryWindowOf(SecondaryWindow kind) { return registry()[static_cast<std::size_t>(kind)].data(); }

QList<QWidget*> SecondaryWindows() {
  QList<QWidget*> out;
  for (const auto& w : registry())
    if (w) out << w.data();
  return out;
}

}  // namespace kv
