#pragma once
// TabOnline (tsOnline): the chat room — the message page, the user list,
// the input with its formatting buttons and smiley panel, and the account
// group for log-in and registration. Owns the roster menu pmXMPP. Hidden in
// offline mode. Owned by tpMain; main thread only.
#include "ui/tabs/tab_page.h"

namespace kv {

class TabOnline final : public TabPage {
  Q_OBJECT
 public:
  explicit TabOnline(TMainForm* form);
};

}  // namespace kv
