#pragma once
// WBLoadHTML: shows an HTML fragment (cheat codes, secrets) in a text browser
// as a whole page styled with the current skin's colours. The browser runs
// no scripts and loads nothing remote; its links are the program's to handle.
// Main thread only.
#include <QString>
#include <functional>

#include "core/text_utils.h"

class QTextBrowser;

namespace kv {

// The skin code sets this while a skin is active; without it the page uses
// the plain colours (white, light grey, black, maroon, blue).
void SetHtmlColorsProvider(std::function<HtmlPageColors()> provider);
HtmlPageColors CurrentHtmlColors();

void WBLoadHTML(QTextBrowser* browser, const QString& fragment);

}  // namespace kv
