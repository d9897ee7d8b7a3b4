/*
 * Plays short WAV sounds through SDL without blocking the caller. SDL audio is brought up lazily
 * under a mutex the first time a sound is played. Each sound then gets a device of its own, opened
 * with the file's own format, and a detached thread closes that device once its queue has drained.
 * g_playing counts the sounds whose device is still open, and WaitForSounds polls it.
 */
#include "media/sound_player.h"

#include <SDL.h>

#include <QFile>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/catalog_write_error.h"
#include "core/lang.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "media/sdl_library.h"

namespace kv {
namespace {

std::mutex g_initMutex;
// Becomes true only after a successful init; a failed init leaves it false, so the next sound
// tries again.
bool g_audioReady = false;
std::atomic<int> g_playing{0};

// SDL's entry points once its audio is up, else nullptr.
const SdlApi* ensureAudio() {
  std::lock_guard lock(g_initMutex);
  const SdlApi* sdl = Sdl();
  if (!sdl) return nullptr;
  if (!g_audioReady) g_audioReady = sdl->InitSubSystem(SDL_INIT_AUDIO) == 0;
  return g_audioReady ? sdl : nullptr;
}

// Maps the sound to its file's base name; any value outside the enum falls back to "err".
const char* soundName(ProgramSound s) {
  switch (s) {
    case ProgramSound::Msg: return "msg";
    case ProgramSound::Send: return "send";
    case ProgramSound::Err: return "err";
  }
  return "err";
}

}  // namespace

bool PlayWavFile(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  // The whole file is read into memory because SDL decodes it from there through RWFromConstMem.
  const QByteArray data = f.readAll();
  const SdlApi* sdl = ensureAudio();
  if (!sdl) return false;
  SDL_AudioSpec spec{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  SDL_RWops* rw = sdl->RWFromConstMem(data.constData(), static_cast<int>(data.size()));
  // With freesrc set to 1, SDL closes the stream itself, so rw is never freed here.
  if (!sdl->LoadWAV_RW(rw, 1, &spec, &buffer, &length)) return false;
  // The WAV's own spec is the desired format, and no changes are allowed, so SDL converts to the
  // hardware format if it has to.
  const SDL_AudioDeviceID dev = sdl->OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
  if (dev == 0) {
    sdl->FreeWAV(buffer);
    return false;
  }
  sdl->QueueAudio(dev, buffer, length);
  // QueueAudio has copied the samples, so the decoded buffer can be freed before playback starts.
  sdl->FreeWAV(buffer);
  sdl->PauseAudioDevice(dev, 0);
  // The count goes up before the thread starts, so WaitForSounds already sees this sound.
  ++g_playing;
  // The device is closed once the sound has played out; nobody waits for it.
  std::thread([dev, sdl] {
    // The wait is capped at 600 polls of 10 ms, about 6 s; the extra 50 ms after it lets the last
    // chunk handed to the hardware play before the device closes.
    for (int i = 0; i < 600 && sdl->GetQueuedAudioSize(dev) > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sdl->CloseAudioDevice(dev);
    --g_playing;
  }).detach();
  return true;
}

bool XMPPPlaySound(ProgramSound sound) {
  try {
    // chkXMPPSound ticked means "no message sounds".
    if (SettingsIni && SettingsIni->ReadBool(QStringLiteral("settings"), QStringLiteral("chkXMPPSound"), false))
      return false;
    const QString file = AppDir() + QStringLiteral("SND/") + QLatin1String(soundName(sound)) + QStringLiteral(".wav");
    if (!QFile::exists(file)) return false;
    return PlayWavFile(file);
  } catch (const std::exception& e) {
    // Any exception is reported with the localised text and counts as nothing played.
    ReportError(QStringLiteral("XMPPPLaySound"), e, LangStr(1529, QStringLiteral("The sound could not be played")));
    return false;
  }
}

// The timeout counts sleeps rather than wall time, so the default 5000 allows up to 500 polls of
// 10 ms.
void WaitForSounds(int timeoutMs) {
  for (int waited = 0; g_playing.load() > 0 && waited < timeoutMs; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace kv
