#pragma once
// A name that comes from a list or a catalogue and is used as one file or
// folder name: it must stay one component of the folder it is put in.
// Pure function, any thread.
#include <QString>

#include "core/member_path.h"

namespace kv {

// True when name is a plain name: not empty, not "." or "..", without "/",
// "\" or a NUL character, and the member-path check keeps it as it is.
inline bool IsSingleComponent(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) return false;
  return CleanMemberPath(name) == name;
}

}  // namespace kv
