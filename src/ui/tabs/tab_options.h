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
  explicit TabOptions(TMainForm* form);
  void pageShown() override;
  QTabWidget* tpOptions() const { return m_tpOptions; }

 private:
  QWidget* buildSystemPage();
  QWidget* buildViewPage();
  QWidget* buildSearchPage();
  QWidget* buildCatalogPage();
  QWidget* buildOnlinePage();

  QTabWidget* m_tpOptions = nullptr;
};

}  // namespace kv
