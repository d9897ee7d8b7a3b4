#pragma once
// ForEachChunk: a "parallel for" over the indexes [0, n): chunks of
// `chunk` indexes are handed out in order to up to maxThreads threads (the
// calling thread is one of them), and the call returns when every chunk is
// done. work(begin, end) must touch only what belongs to its indexes; it
// may return early (a stop), which ends that thread's share.
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kv {

template <class Work>
void ForEachChunk(qsizetype n, qsizetype chunk, unsigned maxThreads, Work work) {
  std::atomic<qsizetype> next{0};
  const auto run = [&] {
    for (;;) {
      const qsizetype begin = next.fetch_add(chunk);
      if (begin >= n) return;
      if (!work(begin, std::min(n, begin + chunk))) return;
    }
  };
  const unsigned threads = std::clamp(std::min(std::thread::hardware_concurrency(), maxThreads), 1u, maxThreads);
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
}

}  // namespace kv
