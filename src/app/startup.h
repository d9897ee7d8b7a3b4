#pragma once
// The start-up sequence: from launch to the event loop, in the program's
// fixed order. Steps that other parts of the program own are called through
// hooks that those parts set before Main runs. Main thread only.
#include <QString>
#include <QStringList>
#include <functional>

namespace kv {

class TMainForm;

struct StartupHooks {
  std::function<void(TMainForm*)> createMusic;       // the game-music player
  std::function<void(TMainForm*)> setLangStrings;    // language menu and texts
  std::function<void(TMainForm*)> readParams;        // settings into the controls
  std::function<void(TMainForm*)> startOnline;       // HTTP pool, chat, first heartbeat
  std::function<void(TMainForm*)> firstTick;         // game list, update check
  std::function<void(TMainForm*)> closeSequence;     // frees what the hooks made
};
StartupHooks& startupHooks();

// The program's entry point; returns the process exit code.
int Main(int argc, char** argv);

// The outcome of the early steps, for tests.
enum class EarlyExit : int { None, SecondInstance, MissingArchiveTool };

}  // namespace kv
