/*
 * Checks the program's sounds through SDL's disk driver, which writes played samples to a file.
 * With chkXMPPSound true nothing plays and no output file appears. With it false, a sound whose
 * wav is absent returns false, while the error sound plays into the file.
 */
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/ini_file.h"
#include "media/sound_player.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

// SDL writes what it plays into a file: the sound really reaches the device.
TEST(SoundPlayer, PlaysTheErrorSoundUnlessSoundsAreOff) {
  TempAppDir app;
  const QString out = app.path() + QStringLiteral("audio.raw");
  qputenv("SDL_AUDIODRIVER", "disk");
  qputenv("SDL_DISKAUDIOFILE", out.toLocal8Bit());
  qputenv("SDL_DISKAUDIODELAY", "1");
  app.writeFile(QStringLiteral("SND/err.wav"), readSourceFile(QStringLiteral("data/SND/err.wav")));
  IniFile ini(app.path() + QStringLiteral("CFG/p.ini"));
  SettingsIni = &ini;

  ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkXMPPSound"), true);
  EXPECT_FALSE(XMPPPlaySound(ProgramSound::Err));
  EXPECT_FALSE(QFileInfo::exists(out));

  ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkXMPPSound"), false);
  EXPECT_FALSE(XMPPPlaySound(ProgramSound::Msg));  // no msg.wav in this folder
  ASSERT_TRUE(XMPPPlaySound(ProgramSound::Err));
  WaitForSounds();
  // WaitForSounds comes first so the whole sound is in the file before its size is read.
  EXPECT_GT(QFileInfo(out).size(), 4000);
  SettingsIni = nullptr;
}
