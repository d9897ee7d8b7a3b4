/*
 * Switches the calling thread's character-type locale to C.UTF-8 unless its codeset already reads
 * UTF-8, and puts the previous locale back on destruction.
 */
#include "core/utf8_locale.h"

#include <cstring>
#include <langinfo.h>

namespace kv {

Utf8LocaleScope::Utf8LocaleScope() {
  const char* cs = nl_langinfo(CODESET);
  if (cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0)) return;
  m_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (m_locale) m_previous = uselocale(m_locale);
}

Utf8LocaleScope::~Utf8LocaleScope() {
  if (!m_locale) return;
  uselocale(m_previous);
  freelocale(m_locale);
}

}  // namespace kv
