#pragma once
// runOnMain: runs a function on the main (GUI) thread and waits for it.
// Called from any thread; a direct call when already on the main thread or
// when no application object exists (tests of plain routines).
#include <functional>

namespace kv {

bool isMainThread();
void runOnMain(const std::function<void()>& fn);
// Queues fn on the main thread without waiting (progress-only updates).
void postToMain(std::function<void()> fn);

template <typename R>
R runOnMainResult(const std::function<R()>& fn) {
  R result{};
  runOnMain([&] { result = fn(); });
  return result;
}

}  // namespace kv
