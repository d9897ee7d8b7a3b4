#include "ui/html_view.h"

#include <QTextBrowser>
#include <exception>

#include "core/feedback.h"

namespace kv {

namespace {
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

void WBLoadHTML(QTextBrowser* browser, const QString& fragment) {
  try {
    if (!browser) return;
    browser->setHtml(BuildHtmlPage(fragment, CurrentHtmlColors()));
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("WBLoadHTML: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace kv
