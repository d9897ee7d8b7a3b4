/*
 * Holds the page's services and object name. A page is current when the services report that name,
 * and shown when its nearest enclosing QTabWidget is also not hidden.
 */
#include "ui/tabs/tab_page.h"

#include <QTabWidget>

#include "ui/window_services.h"

namespace kv {

TabPage::TabPage(WindowServices* services, const char* name) : m_services(services) {
  setObjectName(QLatin1String(name));
}

bool TabPage::isCurrentPage() const { return m_services && m_services->currentPageName() == objectName(); }

bool TabPage::isShownPage() const {
  if (!isCurrentPage()) return false;
  for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (const auto* tabs = qobject_cast<const QTabWidget*>(w)) return !tabs->isHidden();
  return false;
}

}  // namespace kv
