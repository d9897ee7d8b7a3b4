/*
 * Reads the archive compression options from their combo boxes and switches the window's
 * online-only controls on or off.
 */
#include "ui/settings/window_options.h"

#include <QComboBox>
#include <QTabWidget>
#include <QWidget>

#include "core/archive.h"
#include "ui/control_kinds.h"

namespace kv {

namespace {

int comboNumber(const QWidget* root, const char* name, int def) {
  auto* c = FindNamedAs<QComboBox>(root, QLatin1String(name));
  if (!c) return def;
  bool ok = false;
  const int v = c->currentText().trimmed().toInt(&ok);
  // Text that is not a positive whole number, such as empty text or "0", gives the default: 64 MB
  // dictionary, level 7, 64 MB solid block.
  return ok && v > 0 ? v : def;
}

}  // namespace

CompressionSettings ReadCompressionSettings(const QWidget* root) {
  CompressionSettings s;
  s.dictionaryMb = comboNumber(root, "cbb7zDictSize", 64);
  s.level = comboNumber(root, "cbb7zCompression", 7);
  s.solidBlockMb = comboNumber(root, "cbb7zBlockSize", 64);
  return s;
}

void ApplyOnlineMode(QWidget* root, bool online) {
  for (const char* n : {"lblCloudLink", "btnEmuAdd", "btnEmuUpd", "btnEmuUpdate", "btnEmuBIOS", "chkPoster",
                        "chkPosterBack", "chkScreen"})
    if (auto* w = FindNamedAs<QWidget>(root, QLatin1String(n))) w->setEnabled(online);
  if (auto* order = FindNamedAs<QComboBox>(root, QStringLiteral("cbbBaseOrder"))) {
    // When offline, the base order is reset to its first entry before the box is locked, and the
    // tsOnline tab is hidden rather than removed.
    if (!online) order->setCurrentIndex(0);
    order->setEnabled(online);
  }
  auto* tp = FindNamedAs<QTabWidget>(root, QStringLiteral("tpMain"));
  auto* page = FindNamedAs<QWidget>(root, QStringLiteral("tsOnline"));
  if (tp && page) tp->setTabVisible(tp->indexOf(page), online);
}

}  // namespace kv
