#pragma once
// TabPage: the base of every page of tpMain. A page builds its own controls,
// owns its pop-up menus and handlers, and does its part of the page-change
// work in pageShown(). It reaches the window only through the services it
// was created with. Owned by tpMain; main thread only.
#include <QWidget>

namespace kv {

class WindowServices;

class TabPage : public QWidget {
  Q_OBJECT
 public:
  TabPage(WindowServices* services, const char* name);
  // The page became the current page of tpMain.
  virtual void pageShown() {}
  WindowServices* services() const { return m_services; }
  // The page is the current page of tpMain.
  bool isCurrentPage() const;
  // The page is on screen: the current page, and the page control holding
  // it is not hidden (the right panel is shown).
  bool isShownPage() const;

 private:
  WindowServices* m_services;
};

}  // namespace kv
