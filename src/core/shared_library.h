#pragma once
// SharedLibrary: a system library opened by its soname when the program
// first needs it (dlopen) rather than at start-up, and its entry points
// resolved by name into the caller's table. Opened libraries stay mapped for
// the life of the process (RTLD_NODELETE): libcurl, SDL2 and libmpv leave
// threads and caches behind that would point into an unmapped library. The
// caller keeps the table; this object only opens and resolves. Any thread.
#include <QString>
#include <QStringList>

namespace kv {

class SharedLibrary final {
 public:
  // Opens soname now; loadFailedText (with the loader's reason) is the error
  // when it can't be opened.
  SharedLibrary(const char* soname, const QString& loadFailedText);

  bool isOpen() const { return m_lib != nullptr; }
  // Sets slot to the entry point name, or to nullptr and notes it missing.
  template <typename F>
  void resolve(F& slot, const char* name) {
    slot = reinterpret_cast<F>(symbol(name));
    if (!slot) m_missing << QLatin1String(name);
  }
  // Empty when the library opened and every entry point asked for was found;
  // otherwise the reason, as the program reports it.
  QString error() const;

 private:
  void* symbol(const char* name) const;

  void* m_lib = nullptr;
  QString m_openError;
  QStringList m_missing;
};

}  // namespace kv
