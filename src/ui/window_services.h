#pragma once
// WindowServices: the few services of the main window that its parts may
// use. A page or controller gets this when the window creates it, together
// with the objects it works with, and asks the window for nothing else: it
// never looks at another page's controls; what it wants done elsewhere it
// sends out as a signal that the window connects. TMainForm implements it;
// main thread only.
#include <QString>

class QSystemTrayIcon;
class QWidget;

namespace kv {

class MainFeedback;

class WindowServices {
 public:
  // The main window: the parent of dialogs, and the root the window-wide
  // routines (platform lists, list columns, fonts) work under.
  virtual QWidget* windowWidget() = 0;
  // The progress panel, message boxes and the status line.
  virtual MainFeedback* feedback() const = 0;
  // Status bar panel 0.
  virtual void setStatusText(const QString& text) = 0;
  virtual QString statusText() const = 0;
  // The object name of the current page of tpMain ("tsMain" …).
  virtual QString currentPageName() const = 0;
  // Makes the page with that object name the current page.
  virtual void showPage(const QString& name) = 0;
  // Whether a skin draws the window (the list colours come from it).
  virtual bool skinActive() const = 0;
  // Holds back the next hint for ms milliseconds.
  virtual void pauseHints(int ms) = 0;
  virtual QSystemTrayIcon* trayIcon() const = 0;
  // Puts a widget at the right end of the status bar (it is owned there).
  virtual void addStatusWidget(QWidget* widget) = 0;
  // Shows and raises the window, or hides it (to the tray).
  virtual void ShowMainWindow(bool show) = 0;
  // A real exit of the program.
  virtual void ExitProgram() = 0;

 protected:
  ~WindowServices() = default;
};

}  // namespace kv
