// The clients lent for requests: the shared clients of single requests
// (an idle one or a new one, a few idle ones kept for their connections)
// and the pool of ten for the download tasks.
#include "core/http_client.h"

#include <utility>

#include "core/http_internal.h"

namespace kv {

HttpPool HttpClientPool;

namespace {

// The shared clients: a request borrows an idle one (or a new one when all
// are busy) and gives it back when done, so a request that stalls holds up
// no other. A few idle clients are kept for their open connections; clients
// of an older generation (before the proxy changed) are dropped on return.
constexpr size_t kMaxIdleShared = 4;
std::mutex g_sharedMutex;
std::vector<std::unique_ptr<HttpClient>> g_idleShared;
quint64 g_sharedGeneration = 0;

}  // namespace

void http_internal::DropIdleSharedClients() {
  std::lock_guard lock(g_sharedMutex);
  g_idleShared.clear();
  ++g_sharedGeneration;
}

// ---- The shared client ---------------------------------------------------

std::shared_ptr<HttpClient> SharedHttpClient() {
  std::unique_ptr<HttpClient> client;
  quint64 generation = 0;
  {
    std::lock_guard lock(g_sharedMutex);
    generation = g_sharedGeneration;
    if (!g_idleShared.empty()) {
      client = std::move(g_idleShared.back());
      g_idleShared.pop_back();
    }
  }
  if (!client) client = std::make_unique<HttpClient>(SharedClientOptions());
  return std::shared_ptr<HttpClient>(client.release(), [generation](HttpClient* c) {
    // A client that is not kept is deleted after the lock is released
    // (back outlives lock).
    std::unique_ptr<HttpClient> back(c);
    std::lock_guard lock(g_sharedMutex);
    if (generation == g_sharedGeneration && g_idleShared.size() < kMaxIdleShared)
      g_idleShared.push_back(std::move(back));
  });
}

void InitHttpClient() {
  std::lock_guard lock(g_sharedMutex);
  if (g_idleShared.empty()) g_idleShared.push_back(std::make_unique<HttpClient>(SharedClientOptions()));
}

// ---- The pool ------------------------------------------------------------

HttpPool::Lease::Lease(Lease&& other) noexcept { *this = std::move(other); }

HttpPool::Lease& HttpPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    m_pool = std::exchange(other.m_pool, nullptr);
    m_client = std::move(other.m_client);
    m_index = std::exchange(other.m_index, -1);
    m_generation = other.m_generation;
  }
  return *this;
}

HttpPool::Lease::~Lease() { release(); }

void HttpPool::Lease::release() {
  if (m_pool && m_client) m_pool->giveBack(m_index, m_generation);
  m_pool = nullptr;
  m_client.reset();
  m_index = -1;
}

void HttpPool::build(const HttpClientOptions& options) {
  std::vector<Slot> fresh(kSize);
  for (auto& s : fresh) s.client = std::make_shared<HttpClient>(options);
  {
    std::lock_guard lock(m_mutex);
    m_slots.swap(fresh);
    ++m_generation;
  }
  m_free.notify_all();
  // The old clients are released here; a lent one lives on in its lease.
}

void HttpPool::clear() {
  std::vector<Slot> old;
  {
    std::lock_guard lock(m_mutex);
    m_slots.swap(old);
    ++m_generation;
  }
  m_free.notify_all();
}

bool HttpPool::isBuilt() const {
  std::lock_guard lock(m_mutex);
  return !m_slots.empty();
}

HttpPool::Lease HttpPool::acquire(int preferred) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_slots.empty()) return {};
    const int n = static_cast<int>(m_slots.size());
    const int first = ((preferred % n) + n) % n;
    for (int k = 0; k < n; ++k) {
      const int i = (first + k) % n;
      if (!m_slots[i].lent) {
        m_slots[i].lent = true;
        Lease lease;
        lease.m_pool = this;
        lease.m_client = m_slots[i].client;
        lease.m_index = i;
        lease.m_generation = m_generation;
        return lease;
      }
    }
    m_free.wait(lock);
  }
}

void HttpPool::giveBack(int index, quint64 generation) {
  {
    std::lock_guard lock(m_mutex);
    if (generation != m_generation || index < 0 || index >= static_cast<int>(m_slots.size())) return;
    m_slots[index].lent = false;
  }
  m_free.notify_one();
}

int HttpPool::lentCount() const {
  std::lock_guard lock(m_mutex);
  int n = 0;
  for (const auto& s : m_slots) n += s.lent ? 1 : 0;
  return n;
}

int HttpPool::connectionsOpened() const {
  std::lock_guard lock(m_mutex);
  int n = 0;
  for (const auto& s : m_slots) n += s.client->connectionsOpened();
  return n;
}

void InitHttpPool() { HttpClientPool.build(PoolClientOptions()); }

void FreeHttpPool() { HttpClientPool.clear(); }

}  // namespace kv
