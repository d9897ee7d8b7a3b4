#pragma once
// SyncNames: the names of the catalogue rows the synchroniser loads, kept
// as UTF-16 in large blocks that never move, each name handed out as a
// QString that points into its block (QString::fromRawData) rather than
// one allocation per name: a platform of 100,000 games and files costs a
// few blocks instead of 200,000 small strings. A name that is not ASCII
// is decoded the usual way. The strings handed out (and their copies) are
// valid while the SyncNames that made them, or the one they were moved
// into, lives; anything that changes such a string gets a copy of its own.
// Owned by one TSync for its whole run and used on its thread; the strings
// may be read by other threads.
#include <QString>
#include <cstddef>
#include <memory>
#include <vector>

namespace kv {

class SyncNames final {
 public:
  // The UTF-8 bytes as a string.
  QString add(const char* utf8, size_t n) {
    if (!utf8) return {};
    if (n == 0) return QString::fromUtf8(utf8, 0);
    const auto* b = reinterpret_cast<const unsigned char*>(utf8);
    unsigned char high = 0;
    for (size_t i = 0; i < n; ++i) high |= b[i];
    if ((high & 0x80) != 0 || n > kBlock) return QString::fromUtf8(utf8, static_cast<qsizetype>(n));
    if (m_blocks.empty() || kBlock - m_used < n) {
      m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(kBlock));
      m_used = 0;
    }
    char16_t* out = m_blocks.back().get() + m_used;
    for (size_t i = 0; i < n; ++i) out[i] = b[i];
    m_used += n;
    return QString::fromRawData(reinterpret_cast<const QChar*>(out), static_cast<qsizetype>(n));
  }
  // Takes the other's blocks (their strings stay valid).
  void adopt(SyncNames&& other) {
    for (auto& block : other.m_blocks) m_blocks.push_back(std::move(block));
    other.m_blocks.clear();
    other.m_used = 0;
    m_used = kBlock;  // the next name starts a block of its own
  }

 private:
  static constexpr size_t kBlock = size_t(1) << 16;  // characters
  std::vector<std::unique_ptr<char16_t[]>> m_blocks;
  size_t m_used = 0;  // characters used of the last block
};

}  // namespace kv
