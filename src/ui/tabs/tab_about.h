#pragma once
// TabAbout (tsAbout): what the program is, the links to its maker (home
// page, e-mail, social page, video channel, two donation pages) and the
// maker's page grpDonationAlerts, shown in online mode only. Owned by tpMain;
// main thread only.
#include "ui/tabs/tab_page.h"

class QUrl;

namespace kv {

class TabAbout final : public TabPage {
  Q_OBJECT
 public:
  explicit TabAbout(WindowServices* services);
  void pageShown() override;

  // The address behind the about picture of that Tag (0..5); empty otherwise.
  static QUrl AboutAddress(int tag);
  // The maker's page shown on the page in online mode.
  static QUrl MakerPage();

 private:
  void imgAboutClick();
};

}  // namespace kv
