#pragma once
// SharedText: a text value that several threads read and write (the proxy
// settings, the output of the last tool run). Each read returns a copy taken
// under the value's own lock. Owned by whoever declares it; any thread.
#include <QString>
#include <mutex>

namespace kv {

class SharedText final {
 public:
  SharedText() = default;
  SharedText(const SharedText&) = delete;
  SharedText& operator=(const SharedText&) = delete;

  SharedText& operator=(const QString& value) {
    std::lock_guard lock(m_mutex);
    m_value = value;
    return *this;
  }
  QString get() const {
    std::lock_guard lock(m_mutex);
    return m_value;
  }
  operator QString() const { return get(); }  // NOLINT: reads like the plain string it replaces
  bool isEmpty() const { return get().isEmpty(); }

 private:
  mutable std::mutex m_mutex;
  QString m_value;
};

}  // namespace kv
