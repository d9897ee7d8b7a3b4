#include "ui/tabs/tab_page.h"

namespace kv {

TabPage::TabPage(TMainForm* form, const char* name) : m_form(form) { setObjectName(QLatin1String(name)); }

}  // namespace kv
