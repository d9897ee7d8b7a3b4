#pragma once
// TabOptions (tsOptions): the program's options on the inner page control
// tpOptions — system and paths (tsSystem), view (tsView), search and log
// (tsSearch), catalogue (tsCatalog), downloads, chat and video (tsXMPP).
// Owns the pop-up menu pmExtColor. Owned by tpMain; main thread only.
#include "ui/tabs/tab_page.h"

class QTabWidget;

namespace kv {

class TabOptions final : public TabPage {
  Q_OBJECT
 public:
  explicit TabOptions(WindowServices* services);
  void pageShown() override;
  QTabWidget* tpOptions() const { return m_tpOptions; }
  // The group of the maintenance commands (grpAdv) on the system page.
  QWidget* maintenanceGroup() const { return m_grpAdv; }
  // The view page's screenshot choices: chkShowScr, and cbbScrNum's count
  // (3 or 6).
  bool thumbsShown() const;
  int thumbCount() const;

 private:
  QWidget* buildSystemPage();
  QWidget* buildViewPage();
  QWidget* buildSearchPage();
  QWidget* buildCatalogPage();
  QWidget* buildOnlinePage();

  QTabWidget* m_tpOptions = nullptr;
  QWidget* m_grpAdv = nullptr;
};

}  // namespace kv
