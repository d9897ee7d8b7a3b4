#pragma once
// TabOnline (tsOnline): the chat room — the message page, the user list,
// the input with its formatting buttons and smiley panel, and the account
// group for log-in and registration. Owns the roster menu pmXMPP. Hidden in
// offline mode. Owned by tpMain; main thread only.
#include "ui/tabs/tab_page.h"

class QTextBrowser;

namespace kv {

class TabOnline final : public TabPage {
  Q_OBJECT
 public:
  explicit TabOnline(WindowServices* services);
  // The room's message page (wbXMPPMessages).
  QTextBrowser* messageView() const { return m_messageView; }

 private:
  QTextBrowser* m_messageView = nullptr;
};

}  // namespace kv
