#pragma once
// Options of the window that act on other parts of the program: the
// compression of new archives from the 7-Zip combo boxes, and what offline
// mode switches off. Main thread only.

class QWidget;

namespace kv {

struct CompressionSettings;

// The compression settings as cbb7zDictSize, cbb7zCompression and
// cbb7zBlockSize show them (their texts; "64", "7" and "64" when a box is
// missing or shows no number).
CompressionSettings ReadCompressionSettings(const QWidget* root);

// Offline: the online page is hidden; the online catalogue link, the
// emulator install, update, list-refresh and BIOS buttons and the cover,
// back-cover and screenshot download options are disabled, and the
// catalogue order is the local catalogue. Online: they are enabled again.
void ApplyOnlineMode(QWidget* root, bool online);

}  // namespace kv
