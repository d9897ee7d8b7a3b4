#pragma once
// TabPage: the base of every page of tpMain. A page builds its own controls,
// owns its pop-up menus and handlers, and does its part of the page-change
// work in pageShown(). Owned by tpMain; main thread only.
#include <QWidget>

namespace kv {

class TMainForm;

class TabPage : public QWidget {
  Q_OBJECT
 public:
  TabPage(TMainForm* form, const char* name);
  // The page became the current page of tpMain.
  virtual void pageShown() {}
  TMainForm* form() const { return m_form; }

 private:
  TMainForm* m_form;
};

}  // namespace kv
