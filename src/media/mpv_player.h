#pragma once
// MpvPlayer: one libmpv player instance. The library is opened at the first
// playback (dlopen), not at start-up, once per process, and its entry points
// are resolved by name; a missing library or entry point is reported, never
// fatal. Every
// command goes to the player as an argument array, so titles with quotes,
// apostrophes or Cyrillic letters reach it unchanged. Owned by the video
// object of the main window; main thread only.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace kv {

struct MpvApi;

class MpvPlayer final {
 public:
  MpvPlayer();
  ~MpvPlayer();
  MpvPlayer(const MpvPlayer&) = delete;
  MpvPlayer& operator=(const MpvPlayer&) = delete;

  // Opens the library unless it is open; false (with the reason in error)
  // when it or one of its entry points is missing.
  bool LoadLib(QString* error = nullptr);
  bool libLoaded() const { return m_api != nullptr; }
  // Ends the instance (if any) and makes a new, uninitialised one.
  bool create();
  // The options of a new instance, before initialize().
  bool SetOption(const QString& name, const QString& value);
  bool SetOptionInt64(const QString& name, qint64 value);
  bool initialize();
  // Ends the instance; the library stays loaded.
  void destroy();
  bool hasHandle() const { return m_handle != nullptr; }

  bool SetProperty(const QString& name, const QString& value);
  bool GetPropertyBool(const QString& name);
  double GetPropertyDouble(const QString& name);
  QString GetPropertyStr(const QString& name);
  // One command as its argument array ("loadfile", path); 0 or libmpv's error.
  int SetCommand(const QStringList& args);
  // Reads the player's pending events; the text of the error that ended the
  // last load when one did, else empty.
  QString takeLoadError();
  // libmpv's text for an error code.
  QString errorText(int code) const;

 private:
  const MpvApi* m_api = nullptr;
  void* m_handle = nullptr;
};

// The user's player options text: blanks removed, items split at ",", each
// at its first "="; "%TEMP%" in a value becomes the temporary folder as it
// stands (the player would keep quote characters as part of the value). An
// item without "=" becomes a flag set to "yes".
std::vector<std::pair<QString, QString>> ParseUserOptions(const QString& text, const QString& tempDir);

}  // namespace kv
