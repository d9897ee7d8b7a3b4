#pragma once
// SharedLibrary: a system library opened by its soname when the program
// first needs it (dlopen) rather than at start-up, and its entry points
// resolved by name into the caller's table. Opened libraries stay mapped for
// the life of the process (RTLD_NODELETE): libcurl, SDL2 and libmpv leave
// threads and caches behind that would point into an unmapped library. The
// caller keeps the table; this object only opens and resolves. Any thread.
#include <QString>
#include <QStringList>

#include <mutex>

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

// A table of entry points (Api) of one library, filled once for the
// process by the first get(), under a lock; later calls only read it. fill
// resolves the entry points from the opened library; setUp, when given,
// runs once they are all found and returns its failure text (empty when it
// succeeded). A failed open is not retried. Any thread.
template <typename Api>
class LibraryTable final {
 public:
  using Fill = void (*)(SharedLibrary& lib, Api& api);
  using SetUp = QString (*)(const Api& api);
  LibraryTable(const char* soname, QString loadFailedText, Fill fill, SetUp setUp = nullptr)
      : m_soname(soname), m_loadFailedText(std::move(loadFailedText)), m_fill(fill), m_setUp(setUp) {}

  // The table, or nullptr with the reason in error.
  const Api* get(QString* error) {
    std::call_once(m_once, [this] { load(); });
    if (m_ok) return &m_api;
    if (error) *error = m_error;
    return nullptr;
  }

 private:
  void load() {
    SharedLibrary lib(m_soname, m_loadFailedText);
    m_fill(lib, m_api);
    m_error = lib.error();
    // A library that opened but lacks an entry point stays mapped, unused.
    if (m_error.isEmpty() && m_setUp) m_error = m_setUp(m_api);
    m_ok = m_error.isEmpty();
  }

  const char* m_soname;
  QString m_loadFailedText;
  Fill m_fill;
  SetUp m_setUp;
  std::once_flag m_once;
  Api m_api;
  bool m_ok = false;
  QString m_error;
};

}  // namespace kv
