/*
 * Holds the version text fixed at build time from KV_APP_VERSION.
 */
#include "version/app_version.h"

#ifndef KV_APP_VERSION
#error "KV_APP_VERSION must name the version this object carries"
#endif

namespace kv {

const char kAppVersionText[] = KV_APP_VERSION;

}  // namespace kv
