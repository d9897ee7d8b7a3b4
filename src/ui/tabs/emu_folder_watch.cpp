#include "ui/tabs/emu_folder_watch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include "core/globals.h"

namespace kv {

namespace {
// mkdir -p and ln -s come as several events: one refresh once they settle.
constexpr int kSettleMs = 250;
}  // namespace

EmuFolderWatch::EmuFolderWatch(QObject* parent)
    : QObject(parent), m_watcher(new QFileSystemWatcher(this)), m_settle(new QTimer(this)) {
  m_settle->setSingleShot(true);
  m_settle->setInterval(kSettleMs);
  connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, qOverload<>(&QTimer::start));
  connect(m_settle, &QTimer::timeout, this, &EmuFolderWatch::changed);
}

void EmuFolderWatch::watch(const QString& sectionCode) {
  const QString emu = AppDir() + QStringLiteral("EMU");
  QStringList wanted;
  if (QFileInfo(emu).isDir()) {
    wanted << emu;
    for (const QString& sub : {QStringLiteral("MULTI"), sectionCode})
      if (!sub.isEmpty() && QFileInfo(emu + QLatin1Char('/') + sub).isDir()) wanted << emu + QLatin1Char('/') + sub;
  } else {
    // Until EMU/ is made, its making is what there is to see.
    QString app = AppDir();
    if (app.endsWith(QLatin1Char('/'))) app.chop(1);
    wanted << app;
  }
  const QStringList now = m_watcher->directories();
  QStringList gone, added;
  for (const QString& d : now)
    if (!wanted.contains(d)) gone << d;
  for (const QString& d : wanted)
    if (!now.contains(d)) added << d;
  if (!gone.isEmpty()) m_watcher->removePaths(gone);
  if (!added.isEmpty()) m_watcher->addPaths(added);
}

}  // namespace kv
