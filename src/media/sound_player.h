#pragma once
// The program's short sounds: "msg" (a message sent), "send" (a private
// message received) and "err" (an error report), played from SND/<name>.wav
// without waiting, unless message sounds are switched off (chkXMPPSound).
// Safe from any thread; the sound plays on a device of its own.
#include <QString>

namespace kv {

enum class ProgramSound : int { Msg = 0, Send = 1, Err = 2 };

// Plays the sound; returns false when nothing was played (switched off,
// file missing, no audio device).
bool XMPPPlaySound(ProgramSound sound);
// Plays any WAV file without waiting; false when it cannot be played.
bool PlayWavFile(const QString& file);
// Waits until every sound started so far has finished (shut-down, tests).
void WaitForSounds(int timeoutMs = 5000);

}  // namespace kv
