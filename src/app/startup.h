#pragma once
// The program's entry point: the single instance, the app folder and the
// archive tool, then an AppSession around the event loop. Main thread only.
#include <QString>
#include <QStringList>

namespace kv {

class TMainForm;

// The program's entry point; returns the process exit code.
int Main(int argc, char** argv);

// The outcome of the early steps, for tests.
enum class EarlyExit : int { None, SecondInstance, MissingArchiveTool };

}  // namespace kv
