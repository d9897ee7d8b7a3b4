#pragma once
// TabPlatforms (tsPlatforms): the platforms the user works with, one check
// box chkChoose<code> and one picture imgSys<code> per platform, grouped in
// the collapsible category panels of ctgSystems. Owned by tpMain; main thread.
#include <vector>

#include "ui/tabs/tab_page.h"

namespace kv {

class TabPlatforms final : public TabPage {
  Q_OBJECT
 public:
  explicit TabPlatforms(TMainForm* form);

  // The category panels, in their order, with the platform ids each holds.
  struct Category {
    const char* name;
    const char* title;
    std::vector<int> ids;
  };
  static const std::vector<Category>& Categories();
};

}  // namespace kv
