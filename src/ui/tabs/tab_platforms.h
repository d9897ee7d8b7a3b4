#pragma once
// TabPlatforms (tsPlatforms): the platforms the user works with, one check
// box chkChoose<code> and one picture imgSys<code> per platform, grouped in
// the collapsible category panels of ctgSystems, of which at most one is
// open. Switching a platform on or off updates the platform selectors and
// stores the choice; switching off a platform that has games asks first
// and, when confirmed, requests the removal of its data. Under a skin the
// panels take the skin's colours. Owned by tpMain; main thread.
#include <vector>

#include "ui/tabs/tab_page.h"

class QCheckBox;

namespace kv {

class CategoryPanel;
class ImageLabel;

class TabPlatforms final : public TabPage {
  Q_OBJECT
 public:
  explicit TabPlatforms(WindowServices* services);

  // The category panels, in their order, with the platform ids each holds.
  struct Category {
    const char* name;
    const char* title;
    std::vector<int> ids;
  };
  static const std::vector<Category>& Categories();

  // A platform box changed by the user (or by its picture).
  void chkChooseClick(QCheckBox* box);
  // A platform picture clicked: its box is inverted.
  void imgSysClick(ImageLabel* image);
  // A category panel opened: every other one closes.
  void cpnlExpand(CategoryPanel* panel);
  // While a skin draws the window, ctgSystems and its panels take the skin's
  // colours (nothing changes without one).
  void ApplySkinColors();

 Q_SIGNALS:
  // The user confirmed that a switched-off platform's data is to go.
  void platformRemovalConfirmed(int platform, const QString& name);
};

}  // namespace kv
