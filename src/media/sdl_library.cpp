/*
 * Resolves, once per process, the SDL2 entry points the program calls: the audio subsystem and
 * device, WAV loading from memory, queued audio, and the audio streams that SndfileStream uses to
 * convert rate and channels.
 */
#include "media/sdl_library.h"

#include "core/shared_library.h"
#include "core/lang.h"

namespace kv {

const SdlApi* Sdl(QString* error) {
  // Built only once, even under concurrent first calls. The failure message is fixed in the
  // language of that first call. The versioned soname is what SDL2 runtime packages install, so no
  // development symlink is needed.
  static LibraryTable<SdlApi> table("libSDL2-2.0.so.0", LangStr(1118, QStringLiteral("Load SDL2 library failed")),
                                    [](SharedLibrary& lib, SdlApi& a) {
                                      // Every function called through SdlApi must be resolved
                                      // here, by its C name, into the matching field.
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
                                    });
  return table.get(error);
}

}  // namespace kv
