/*
 * One hook table for the whole process, created on first call.
 */
#include "ui/main_hooks.h"

namespace kv {

MainFormHooks& mainFormHooks() {
  static MainFormHooks hooks;
  return hooks;
}

}  // namespace kv
