#pragma once
// SyncIndex: the synchroniser's hash index over a platform's names. Its
// entries sit in one vector and its slots in another, so that loading and
// recording 100,000 games and files costs no allocation per entry, and a
// lookup goes by a hash and an equality the caller gives (a name as a view,
// without a copy). Owned by one TSync and used on its thread; a filled
// index may be read by several threads as long as nobody inserts.
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kv {

// Names as the catalogue compares them: a name of ASCII characters is kept
// as it is and compared with its ASCII letters folded; any other name is
// held in the user's lower case (see TSync::NameKey).
inline char16_t foldAscii(char16_t u) { return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u + 32) : u; }

inline size_t foldedNameHash(QStringView s, size_t seed = 0) {
  size_t h = seed ^ 0xcbf29ce484222325ULL;
  for (QChar c : s) h = (h ^ foldAscii(c.unicode())) * 0x100000001b3ULL;
  return h ^ (h >> 29);
}

inline bool foldedNameEqual(QStringView a, QStringView b) {
  const qsizetype n = a.size();
  if (n != b.size()) return false;
  const QChar* x = a.constData();
  const QChar* y = b.constData();
  for (qsizetype i = 0; i < n; ++i)
    if (x[i] != y[i] && foldAscii(x[i].unicode()) != foldAscii(y[i].unicode())) return false;
  return true;
}

inline size_t mixHash(size_t h, quint64 v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

template <typename Entry>
class SyncIndex {
 public:
  // Room for n entries without a rehash.
  void reserve(size_t n) {
    m_entries.reserve(n);
    size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    if (cap > m_slots.size()) rehash(cap);
  }
  size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  void clear() {
    std::vector<Entry>().swap(m_entries);
    std::vector<Slot>().swap(m_slots);
  }
  // The first entry inserted with this hash for which eq(entry) holds.
  template <typename Eq>
  Entry* find(size_t hash, Eq&& eq) {
    return const_cast<Entry*>(std::as_const(*this).find(hash, std::forward<Eq>(eq)));
  }
  template <typename Eq>
  const Entry* find(size_t hash, Eq&& eq) const {
    if (m_slots.empty()) return nullptr;
    const quint32 h = fold(hash);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = m_slots[i];
      if (s.index == 0) return nullptr;
      if (s.hash == h && eq(m_entries[s.index - 1])) return &m_entries[s.index - 1];
    }
  }
  // Adds an entry (the caller knows it is not there yet); pointers to
  // entries are valid until the next insert.
  Entry& insert(size_t hash, Entry e) {
    if ((m_entries.size() + 1) * 2 > m_slots.size()) rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
    m_entries.push_back(std::move(e));
    place(fold(hash), static_cast<quint32>(m_entries.size()));
    return m_entries.back();
  }
  const std::vector<Entry>& entries() const { return m_entries; }
  // The i-th entry inserted, for a change of what is not its key.
  Entry& entryAt(size_t i) { return m_entries[i]; }

 private:
  struct Slot {
    quint32 hash = 0;
    quint32 index = 0;  // entry + 1; 0: free
  };
  // Spreads every bit of the hash over the slot number, so that names
  // that differ in a digit or two do not crowd into neighbouring slots.
  static quint32 fold(size_t h) {
    quint64 x = h;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<quint32>(x);
  }
  void place(quint32 h, quint32 index) {
    const size_t mask = m_slots.size() - 1;
    size_t i = h & mask;
    while (m_slots[i].index != 0) i = (i + 1) & mask;
    m_slots[i] = Slot{h, index};
  }
  void rehash(size_t cap) {
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(cap, Slot{});
    for (const Slot& s : old)
      if (s.index != 0) place(s.hash, s.index);
  }
  std::vector<Entry> m_entries;
  std::vector<Slot> m_slots;
};

}  // namespace kv
