#include "media/sdl_library.h"

#include <dlfcn.h>

#include <QStringList>
#include <mutex>

namespace kv {
namespace {

template <typename F>
void resolve(void* lib, F& slot, const char* name, QStringList& failed) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  if (!slot) failed << QLatin1String(name);
}

struct Loaded {
  SdlApi api;
  bool ok = false;
  QString error;
};

Loaded load() {
  Loaded l;
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib) {
    const char* why = dlerror();
    l.error = QStringLiteral("Load SDL2 library failed") + (why ? QStringLiteral(": ") + QString::fromLocal8Bit(why) : QString());
    return l;
  }
  SdlApi& a = l.api;
  QStringList failed;
  resolve(lib, a.InitSubSystem, "SDL_InitSubSystem", failed);
  resolve(lib, a.QuitSubSystem, "SDL_QuitSubSystem", failed);
  resolve(lib, a.GetError, "SDL_GetError", failed);
  resolve(lib, a.OpenAudioDevice, "SDL_OpenAudioDevice", failed);
  resolve(lib, a.PauseAudioDevice, "SDL_PauseAudioDevice", failed);
  resolve(lib, a.CloseAudioDevice, "SDL_CloseAudioDevice", failed);
  resolve(lib, a.RWFromConstMem, "SDL_RWFromConstMem", failed);
  resolve(lib, a.LoadWAV_RW, "SDL_LoadWAV_RW", failed);
  resolve(lib, a.FreeWAV, "SDL_FreeWAV", failed);
  resolve(lib, a.QueueAudio, "SDL_QueueAudio", failed);
  resolve(lib, a.GetQueuedAudioSize, "SDL_GetQueuedAudioSize", failed);
  resolve(lib, a.NewAudioStream, "SDL_NewAudioStream", failed);
  resolve(lib, a.FreeAudioStream, "SDL_FreeAudioStream", failed);
  resolve(lib, a.AudioStreamAvailable, "SDL_AudioStreamAvailable", failed);
  resolve(lib, a.AudioStreamFlush, "SDL_AudioStreamFlush", failed);
  resolve(lib, a.AudioStreamPut, "SDL_AudioStreamPut", failed);
  resolve(lib, a.AudioStreamGet, "SDL_AudioStreamGet", failed);
  if (!failed.isEmpty()) {
    l.error = QStringLiteral("Some functions failed to load : \r\n") + failed.join(QStringLiteral("\r\n"));
    return l;  // the library stays mapped (RTLD_NODELETE) but is not used
  }
  l.ok = true;
  return l;
}

}  // namespace

const SdlApi* Sdl(QString* error) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.ok) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace kv
