#pragma once
// Utf8LocaleScope: for its lifetime the calling thread converts characters
// as UTF-8. libarchive converts member names through the C library's
// character set of the calling thread; without a UTF-8 locale non-ASCII
// names come back empty. The switch is per thread, so other threads are not
// disturbed. Put one on the stack around libarchive calls.
#include <clocale>

namespace kv {

class Utf8LocaleScope final {
 public:
  Utf8LocaleScope();
  ~Utf8LocaleScope();
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  locale_t m_locale = static_cast<locale_t>(nullptr);
  locale_t m_previous = static_cast<locale_t>(nullptr);
};

}  // namespace kv
