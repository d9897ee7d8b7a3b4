#pragma once
// What switching a platform on or off changes in the main window: its entry
// in the five platform selectors (cbbPlatform, cbbStartPlatform,
// cbbYouTubePlaylist, cbbRomsPath, cbbEmuSys, where the paired platforms
// NES/FDS, GEN/SCD and PCE/TCD share one emulator entry), its box on the
// database tab and its picture on the platforms tab. Free functions on the
// main thread over the controls under the window passed in.
class QWidget;

namespace kv {

// The platform whose emulator entry a platform shares (NES 1 and FDS 34,
// GEN 6 and SCD 10, PCE 15 and TCD 33); 0 for none.
int EmuPairOf(int platform);
// Adds (on) or removes (off) the platform's entries, never twice, and lets
// the database box and the picture follow. The emulator entry of a pair
// goes only when both platforms of the pair are off.
void SwitchPlatform(QWidget* root, int platform, bool on);

}  // namespace kv
