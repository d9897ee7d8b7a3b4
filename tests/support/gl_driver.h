#pragma once
// Keeps Mesa's software GL driver loaded for the rest of the test process.
// The player's GPU output loads the driver with each GL context and unloads
// it with the last one; the driver's CPU detection keeps a block in one of
// its own statics (the L3 cache masks it finds on AMD processors), so once
// the driver is gone the block shows as a leak whose frame lies in no
// module, which no suppression can name. Kept loaded, the block stays
// reachable through the driver's static and a report names the driver.
// For the window tests that play video under a real X server.

namespace kv::test {

// True when the driver is loaded and will stay so.
bool KeepGlDriverLoaded();

}  // namespace kv::test
