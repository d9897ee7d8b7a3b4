#include "support/gl_driver.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <string>

namespace kv::test {

namespace {

// The multiarch folder of the C library this process runs with, such as
// /usr/lib/x86_64-linux-gnu: Mesa's drivers lie in its dri/ folder.
std::string libraryFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&std::fopen), &info) || !info.dli_fname) return {};
  std::string lib = info.dli_fname;  // e.g. /lib/x86_64-linux-gnu/libc.so.6
  const auto slash = lib.rfind('/');
  if (slash == std::string::npos) return {};
  lib.resize(slash);
  const auto arch = lib.rfind('/');
  return arch == std::string::npos ? std::string() : "/usr/lib" + lib.substr(arch);
}

}  // namespace

bool KeepGlDriverLoaded() {
  static void* const driver = [] {
    const std::string path = libraryFolder() + "/dri/swrast_dri.so";
    // RTLD_NODELETE: the later dlclose of Mesa's own loader leaves it mapped.
    void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NODELETE);
    if (!h) std::fprintf(stderr, "%s: %s\n", path.c_str(), dlerror());
    return h;
  }();
  return driver != nullptr;
}

}  // namespace kv::test
