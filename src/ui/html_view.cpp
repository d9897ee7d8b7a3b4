/*
 * Keeps one process-wide colours callback, set by the skin code. WBLoadHTML wraps a fragment into
 * a full page with those colours, or with the default HtmlPageColors when no callback is set.
 */
#include "ui/html_view.h"

#include <QTextBrowser>
#include <exception>

#include "core/catalog_write_error.h"
#include "core/lang.h"
#include "core/feedback.h"

namespace kv {

namespace {
// A function-local static, so the callback exists on first use whichever caller comes first.
std::function<HtmlPageColors()>& colorsProvider() {
  static std::function<HtmlPageColors()> provider;
  return provider;
}
}  // namespace

void SetHtmlColorsProvider(std::function<HtmlPageColors()> provider) { colorsProvider() = std::move(provider); }

HtmlPageColors CurrentHtmlColors() {
  const auto& provider = colorsProvider();
  return provider ? provider() : HtmlPageColors{};
}

// A null browser is ignored, and an exception from building or setting the page is reported
// instead of leaving this function.
void WBLoadHTML(QTextBrowser* browser, const QString& fragment) {
  try {
    if (!browser) return;
    browser->setHtml(BuildHtmlPage(fragment, CurrentHtmlColors()));
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("WBLoadHTML"), e, LangStr(1526, QStringLiteral("The page could not be shown")));
  }
}

}  // namespace kv
