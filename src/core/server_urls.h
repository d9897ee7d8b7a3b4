#pragma once
// Base addresses of the web services the program talks to, and the trust
// store the HTTP layer and the download tools use. Each address is a key of
// [settings] with a default, so tests and users can point it elsewhere.
// Pure routines, safe from any thread (they read the settings file, whose
// methods lock).
#include <QString>

namespace kv {

enum class WebService : int {
  Maker,        // the maker's server: updates, emulators, BIOS, art, music, upload
  VideoSite,    // the video site's pages
  VideoImages,  // the video site's thumbnail server
  Libretro,     // the libretro build server
  ImageSearch,  // the image search of the game editor
  Translator,   // the online translator of the codes tab
  WebSearch,    // the web search of the category tree's menu
};

// The [settings] key that holds a service's base address.
QString ServiceUrlKey(WebService service);
// The built-in base address of a service.
QString DefaultServiceUrl(WebService service);
// The base address from the settings (default when unset), without a
// trailing "/": callers append paths that start with "/".
QString ServiceUrl(WebService service);
// ServiceUrl(WebService::Maker).
QString MakerServerUrl();

// The environment variable that may name an extra CA certificate file (PEM)
// trusted by the HTTP layer and the download tools besides the system store.
inline constexpr const char* kExtraCaEnv = "KV_EXTRA_CA";
// A PEM bundle of the system's CAs plus the extra CA file, made once per
// content of that file in the program's TEMP folder; empty when the variable
// is unset, the file is unreadable or the app folder is not known yet (the
// system store alone is used then). Made again when TEMP was emptied.
QString CaBundleWithExtra();
// Removes every bundle CaBundleWithExtra made; for the program's end, once
// no transfer uses them (the process ends without running destructors).
void RemoveCaBundles();

}  // namespace kv
