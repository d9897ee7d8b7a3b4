#include "media/sdl_library.h"

#include <mutex>

#include "core/shared_library.h"

namespace kv {
namespace {

struct Loaded {
  SdlApi api;
  bool ok = false;
  QString error;
};

Loaded load() {
  Loaded l;
  SharedLibrary lib("libSDL2-2.0.so.0", QStringLiteral("Load SDL2 library failed"));
  SdlApi& a = l.api;
  lib.resolve(a.InitSubSystem, "SDL_InitSubSystem");
  lib.resolve(a.QuitSubSystem, "SDL_QuitSubSystem");
  lib.resolve(a.GetError, "SDL_GetError");
  lib.resolve(a.OpenAudioDevice, "SDL_OpenAudioDevice");
  lib.resolve(a.PauseAudioDevice, "SDL_PauseAudioDevice");
  lib.resolve(a.CloseAudioDevice, "SDL_CloseAudioDevice");
  lib.resolve(a.RWFromConstMem, "SDL_RWFromConstMem");
  lib.resolve(a.LoadWAV_RW, "SDL_LoadWAV_RW");
  lib.resolve(a.FreeWAV, "SDL_FreeWAV");
  lib.resolve(a.QueueAudio, "SDL_QueueAudio");
  lib.resolve(a.GetQueuedAudioSize, "SDL_GetQueuedAudioSize");
  lib.resolve(a.NewAudioStream, "SDL_NewAudioStream");
  lib.resolve(a.FreeAudioStream, "SDL_FreeAudioStream");
  lib.resolve(a.AudioStreamAvailable, "SDL_AudioStreamAvailable");
  lib.resolve(a.AudioStreamFlush, "SDL_AudioStreamFlush");
  lib.resolve(a.AudioStreamPut, "SDL_AudioStreamPut");
  lib.resolve(a.AudioStreamGet, "SDL_AudioStreamGet");
  l.error = lib.error();
  if (!l.error.isEmpty()) return l;  // a library that opened stays mapped but is not used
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
