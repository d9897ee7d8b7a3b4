#pragma once
// The program's look. SkinManager (object "sknMngr") applies a skin: a Qt
// style sheet SKINS/<name>.qss over the Fusion style; no skin is plain
// Fusion. The skin's link colour (a "link-color" comment in the sheet) goes
// into the palette, and links already laid out take it. HintManager (object "sknHints") holds the pause before a tool tip
// shows, which the application style reports to Qt. Both are owned by the
// main window and used on the main thread.
#include <QObject>
#include <QString>
#include <QStringList>

namespace kv {

class HintManager final : public QObject {
  Q_OBJECT
 public:
  explicit HintManager(QObject* parent = nullptr);
  ~HintManager() override;
  // Milliseconds before a tool tip shows.
  int pause() const { return m_pause; }
  void setPause(int ms) { m_pause = ms; }

 private:
  int m_pause = 3000;
};

class SkinManager final : public QObject {
  Q_OBJECT
 public:
  explicit SkinManager(QObject* parent = nullptr);

  // Folder that holds the skins (default AppDir + "SKINS").
  void setSkinsDirectory(const QString& dir) { m_dir = dir; }
  QString skinsDirectory() const;
  // Names of the skins found there (file names without ".qss"), sorted.
  QStringList skinList() const;
  QString skinName() const { return m_name; }
  bool isActive() const { return m_active; }
  // Sets the skin name and switches skins on; an empty name or one without a
  // file switches them off. Returns whether a skin is active afterwards.
  bool setSkin(const QString& name);
  // Back to plain Fusion.
  void switchOff();

 Q_SIGNALS:
  void skinApplied(const QString& name);

 private:
  QString m_dir;
  QString m_name;
  bool m_active = false;
};

// Installs the application style once (Fusion with the hint pause of hints).
void InstallAppStyle(HintManager* hints);

}  // namespace kv
