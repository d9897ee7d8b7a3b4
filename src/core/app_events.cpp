#include "core/app_events.h"

namespace kv {

AppEvents& appEvents() {
  static AppEvents* events = new AppEvents;  // lives until the process ends
  return *events;
}

}  // namespace kv
