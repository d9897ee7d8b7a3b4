#pragma once
// SettingsHandlers: the shared handlers of the option controls of the main
// window. Each writes its control's value into [settings] of the open
// settings file the moment the user changes it (never while the settings
// are being loaded: ParamsLoaded) and applies what the option changes at
// once: proxy, search history, list font and columns, colour marks,
// screenshots, language; the options that take effect only after a restart
// ask for one. Options of parts it does not own (the video player, the
// chat) are written here and announced by signals that the root connects
// to those parts. It works on the option controls under the window's root
// widget. Created and connected by TMainForm; main thread only.
#include <QObject>
#include <QString>

class QCheckBox;
class QComboBox;
class QWidget;

namespace kv {

class SettingsHandlers final : public QObject {
  Q_OBJECT
 public:
  // root: the main window (the parent of this object).
  explicit SettingsHandlers(QWidget* root);

  // Attaches the handlers to every option control of the window.
  void connectControls();

  void chk_Click(QCheckBox* box);
  void cbbSelect(QComboBox* combo);
  void edtChange(QWidget* field);
  void edtRomsPathChange();
  void btnSet_Click(QObject* button);

 Q_SIGNALS:
  // The restart question was answered Yes: the settings are to reach the
  // disk and the program to start again.
  void restartRequested();
  // The language of that index in the language list was chosen.
  void languageChosen(int index);
  // The list columns follow the view options (reselect: the archive view's
  // selected game is selected again).
  void columnsChanged(bool reselect);
  // The archive view's selected game is selected again (its file list rebuilt).
  void reselectRequested();
  // The search box's history is to be shown again.
  void searchHistoryChanged();
  // The game and file lists are to be drawn again.
  void listsRepaint();
  // Options of the video player and the chat, for their objects.
  void videoAspectRatioChosen(int index);
  void chatBlockSizeChosen(const QString& text);
  void chatColorChosen(int index);
  void chatFontSizeChanged(int size);

 private:
  void restartQuestion(QCheckBox* box);
  void applySearchBox();
  void applyProxy();
  template <typename T>
  T* named(const char* name) const;

  QWidget* m_root;
};

}  // namespace kv
