/*
 * Opens a library with dlopen (local, kept mapped once opened) and reports either the open failure
 * with the loader's reason or the entry point names resolve() could not find.
 */
#include "core/shared_library.h"

#include <dlfcn.h>

namespace kv {

SharedLibrary::SharedLibrary(const char* soname, const QString& loadFailedText) {
  m_lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!m_lib) {
    const char* why = dlerror();
    m_openError = loadFailedText + (why ? QStringLiteral(": ") + QString::fromLocal8Bit(why) : QString());
  }
}

void* SharedLibrary::symbol(const char* name) const { return m_lib ? dlsym(m_lib, name) : nullptr; }

QString SharedLibrary::error() const {
  // When the open failed, symbol() gave nullptr to every resolve(), so each name was also noted
  // missing; only the open error is reported.
  if (!m_lib) return m_openError;
  if (!m_missing.isEmpty())
    return QStringLiteral("Some functions failed to load : \r\n") + m_missing.join(QStringLiteral("\r\n"));
  return {};
}

}  // namespace kv
