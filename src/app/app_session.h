#pragma once
// AppSession: the program's start-up from the settings file to the shown
// window, in its fixed order, and the close sequence that frees the global
// objects. Main runs one around the event loop; the tests that drive the
// program's window run the same one. Main thread only; AppDir must be set.
#include <memory>

namespace kv {

class Database;
class TMainForm;

class AppSession final {
 public:
  // Reads the profile's settings file, creates the semaphore, the folder
  // tree and the main window.
  AppSession();
  // Runs the close sequence unless close() already did.
  ~AppSession();
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;

  TMainForm& form() { return *m_form; }

  // Opens the databases, loads the language and the settings into the
  // window, goes online when allowed, arms the start-up timer (whose first
  // tick fills the game list) and shows the window. Throws on a fatal error.
  void start();
  // The close sequence: the stop flag, a bounded wait for running workers,
  // then the global objects in their fixed order.
  void close();

 private:
  // The first game list, read while the window is built; MainDB takes it
  // over once it is open.
  std::unique_ptr<Database> m_readAhead;
  std::unique_ptr<TMainForm> m_form;
  bool m_closed = false;
};

}  // namespace kv
