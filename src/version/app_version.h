#pragma once
// The program's version, as shown in the window's captions and the About
// page, compared with the update server's and carried in the single-instance
// lock's name. It comes from one object of its own (app_version.cpp), so a
// build under another version differs from the program by that object alone.
#include <QString>

namespace kv {

// The version text, e.g. "1.60"; fixed when the program is linked.
extern const char kAppVersionText[];

// A plain character array is ready before any constructor runs, so this copy
// is sound in every static initialiser.
inline const QString AppVersion = QString::fromLatin1(kAppVersionText);

}  // namespace kv
