#pragma once
// SdlLibrary: the SDL2 audio entry points the program uses, resolved by name
// from the library, which is opened (dlopen) at the first sound, music or
// audio conversion rather than at start-up: SDL2 and what it links (sound
// servers, X11 and Wayland client libraries) are a good part of the shared
// libraries a start would otherwise map before the window shows. Once
// opened it stays mapped for the life of the process (its audio threads and
// the leak checker's stacks need it). Any thread; the first call opens the
// library under a lock, later calls only read the table.
#include <SDL.h>

#include <QString>

namespace kv {

struct SdlApi {
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_GetError) GetError = nullptr;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
  decltype(&SDL_RWFromConstMem) RWFromConstMem = nullptr;
  decltype(&SDL_LoadWAV_RW) LoadWAV_RW = nullptr;
  decltype(&SDL_FreeWAV) FreeWAV = nullptr;
  decltype(&SDL_QueueAudio) QueueAudio = nullptr;
  decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize = nullptr;
  decltype(&SDL_NewAudioStream) NewAudioStream = nullptr;
  decltype(&SDL_FreeAudioStream) FreeAudioStream = nullptr;
  decltype(&SDL_AudioStreamAvailable) AudioStreamAvailable = nullptr;
  decltype(&SDL_AudioStreamFlush) AudioStreamFlush = nullptr;
  decltype(&SDL_AudioStreamPut) AudioStreamPut = nullptr;
  decltype(&SDL_AudioStreamGet) AudioStreamGet = nullptr;
};

// The entry points, opening the library on the first call; nullptr (with
// the reason in error) when the library or one of its entry points is
// missing. A failed open is not retried.
const SdlApi* Sdl(QString* error = nullptr);

}  // namespace kv
