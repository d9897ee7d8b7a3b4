/*
 * Maps platform ids, numbered from 1 in the order of kPlatforms, to short codes and display names
 * and back. Ids outside 1..kPlatformCount give empty text, and an unknown code gives 0. A bit mask
 * marks the platforms whose disc images are stored as folders, and PlatformFolderOrder lists the
 * codes in a separate fixed order.
 */
#include "core/platforms.h"

#include <QStringList>
#include <array>

namespace kv {
namespace {

struct PlatformRow {
  const char* code;
  const char* name;
};

// Row i holds id i + 1, so NES is 1 and PSX is 8; inserting a row here renumbers every id after
// it.
constexpr std::array<PlatformRow, kPlatformCount> kPlatforms{{
    {"NES", "Nintendo Entertainment System"},
    {"SNES", "Super Nintendo Entertainment System"},
    {"N64", "Nintendo 64"},
    {"GBA", "Game Boy Advance"},
    {"NDS", "Nintendo DS"},
    {"GEN", "SEGA Megadrive / Genesis / 32x"},
    {"SS", "SEGA Saturn"},
    {"PSX", "SONY PlayStation"},
    {"3DO", "Panasonic 3DO"},
    {"SCD", "SEGA CD"},
    {"PS2", "SONY PlayStation 2"},
    {"ZX", "ZX Spectrum"},
    {"A2600", "Atari 2600"},
    {"SMS", "SEGA Master System"},
    {"PCE", "TurboGrafx-16 / PC Engine"},
    {"GBX", "Game Boy / Game Boy Color"},
    {"GG", "SEGA Game Gear"},
    {"DC", "SEGA Dreamcast"},
    {"GC", "Nintendo GameCube"},
    {"3DS", "Nintendo 3DS"},
    {"C64", "Commodore 64"},
    {"WII", "Nintendo Wii"},
    {"MAME", "MAME"},
    {"DOS", "MS-DOS"},
    {"CV", "ColecoVision"},
    {"PSP", "SONY PlayStation Portable"},
    {"NGCD", "SNK Neo-Geo CD"},
    {"A5200", "Atari 5200"},
    {"A7800", "Atari 7800"},
    {"JAG", "Atari Jaguar"},
    {"LYNX", "Atari Lynx"},
    {"VBOY", "Virtual Boy"},
    {"TCD", "TurboGrafx CD / PC Engine CD"},
    {"FDS", "Famicom Disk System"},
    {"PS3", "SONY PlayStation 3"},
    {"AMIGA", "Commodore Amiga"},
    {"AST", "Atari ST"},
}};

// Bit n set: platform n holds disc images stored as folders.
constexpr std::uint64_t kDiscMask = (1ULL << 7) | (1ULL << 8) | (1ULL << 9) | (1ULL << 10) |
                                    (1ULL << 11) | (1ULL << 18) | (1ULL << 19) | (1ULL << 22) |
                                    (1ULL << 27) | (1ULL << 33);

bool inRange(int id) { return id >= 1 && id <= kPlatformCount; }

}  // namespace

QString PlatformCode(int id) {
  return inRange(id) ? QString::fromLatin1(kPlatforms[id - 1].code) : QString();
}

QString PlatformName(int id) {
  return inRange(id) ? QString::fromLatin1(kPlatforms[id - 1].name) : QString();
}

// Ids serve as bit numbers, so bit 8 is PSX and bit 7 is SS. The range check keeps each shift
// below 64, since shifting a 64-bit value further is undefined; id 0 has no bit set and gives
// false.
bool IsDiscPlatform(int id) {
  return id >= 0 && id < 64 && (kDiscMask & (1ULL << id)) != 0;
}

// A linear, case-insensitive scan: "psx" gives 8, and a code matching no row gives 0, which no
// platform has.
int PlatformIdOfCode(const QString& code) {
  for (int i = 0; i < kPlatformCount; ++i)
    if (code.compare(QLatin1String(kPlatforms[i].code), Qt::CaseInsensitive) == 0) return i + 1;
  return 0;
}

// This order differs from the id order, starting with 3DO and placing PSX eighteenth. It is a
// static built once, so the returned reference stays valid.
const QStringList& PlatformFolderOrder() {
  static const QStringList order = {
      "3DO", "GBA",  "GEN",  "N64", "NDS",   "NES",   "SCD",   "SNES", "SS",
      "ZX",  "A2600", "SMS", "PCE", "GBX",   "GG",    "DC",    "GC",   "PSX",
      "PS2", "3DS",  "C64",  "WII", "MAME",  "DOS",   "CV",    "PSP",  "NGCD",
      "A5200", "A7800", "JAG", "LYNX", "VBOY", "TCD", "FDS",  "PS3",  "AMIGA", "AST"};
  return order;
}

}  // namespace kv
