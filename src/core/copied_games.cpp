#include "core/copied_games.h"

namespace kv {

QStringList CopiedGameIds;

}  // namespace kv
