#include "workers/mame_list_filter.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "core/globals.h"
#include "core/lang.h"

namespace kv {

namespace {

constexpr qsizetype kBlock = 1 << 20;
// How often a read that waits for data looks at the stop flag.
constexpr int kStopCheckMs = 100;

bool isNameEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

bool startsWith(const QByteArray& b, qsizetype at, const char* s) {
  const qsizetype n = static_cast<qsizetype>(std::strlen(s));
  return b.size() - at >= n && std::memcmp(b.constData() + at, s, static_cast<size_t>(n)) == 0;
}

// The first byte of what, from from on, or -1.
qsizetype find(const QByteArray& b, qsizetype from, const char* what) { return b.indexOf(what, from); }

// The children of a game that the import reads.
bool isReadChild(QByteArrayView name) {
  return name == "description" || name == "year" || name == "manufacturer" || name == "genre" || name == "cloneof";
}

}  // namespace

MameListFilter::MameListFilter(QFile* file) : m_fd(file->handle()) {}

bool MameListFilter::fill() {
  if (m_pos > 0) {
    m_in.remove(0, m_pos);
    m_pos = 0;
  }
  const qsizetype old = m_in.size();
  m_in.resize(old + kBlock);
  // A list from a pipe whose writer pauses would hold the read, and a stop
  // with it: the read waits only for data that is there, and a stop ends
  // the list here.
  for (;;) {
    if (AbortFlag) {
      m_in.resize(old);
      return false;
    }
    pollfd ready{m_fd, POLLIN, 0};
    const int r = ::poll(&ready, 1, kStopCheckMs);
    if (r > 0 || (r < 0 && errno != EINTR)) break;
  }
  ssize_t n;
  do {
    n = ::read(m_fd, m_in.data() + old, static_cast<size_t>(kBlock));
  } while (n < 0 && errno == EINTR);
  m_in.resize(old + (n > 0 ? n : 0));
  if (old == 0 && n > 0 && !m_rootSeen && m_out.isEmpty()) {
    // A list in UTF-16 or UTF-32 is not byte-compatible with the tags
    // looked for here: it goes through as it stands.
    const uchar* u = reinterpret_cast<const uchar*>(m_in.constData());
    const qsizetype k = qMin<qsizetype>(m_in.size(), 4);
    bool wide = m_in.size() >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF));
    for (qsizetype i = 0; i < k; ++i) wide = wide || u[i] == 0;
    if (wide) m_raw = true;
  }
  return n > 0;
}

qint64 MameListFilter::readData(char* data, qint64 maxSize) {
  while (m_outPos >= m_out.size()) {
    m_out.clear();
    m_outPos = 0;
    if (m_eof || !m_fault.isEmpty()) return 0;
    if (!fill()) {
      // The end of the file: what is left (an unfinished construct) goes
      // on as it stands, for the reader to judge.
      m_eof = true;
      pass(m_pos, m_in.size());
      m_pos = m_in.size();
      continue;
    }
    scan();
  }
  const qint64 n = qMin<qint64>(maxSize, m_out.size() - m_outPos);
  std::memcpy(data, m_out.constData() + m_outPos, static_cast<size_t>(n));
  m_outPos += n;
  return n;
}

void MameListFilter::pass(qsizetype from, qsizetype to) {
  if (to > from) m_out.append(m_in.constData() + from, to - from);
}

void MameListFilter::advance(qsizetype to, bool keep) {
  const char* b = m_in.constData();
  const auto lines = std::count(b + m_pos, b + to, '\n');
  m_line += lines;
  if (keep)
    pass(m_pos, to);
  else if (lines > 0)
    m_out.append(static_cast<qsizetype>(lines), '\n');  // the reader's line numbers stay the file's
  m_pos = to;
}

void MameListFilter::goRaw() {
  m_raw = true;
  pass(m_pos, m_in.size());
  m_pos = m_in.size();
}

void MameListFilter::scan() {
  while (m_pos < m_in.size()) {
    if (m_raw) {
      goRaw();
      return;
    }
    if (!construct() || !m_fault.isEmpty()) return;
  }
}

bool MameListFilter::construct() {
  const char* b = m_in.constData();
  const qsizetype n = m_in.size();
  const bool outside = !m_rootSeen || m_stack.isEmpty();  // prolog or epilog
  if (b[m_pos] != '<') {
    const void* lt = std::memchr(b + m_pos, '<', static_cast<size_t>(n - m_pos));
    const qsizetype end = lt ? static_cast<const char*>(lt) - b : n;
    advance(end, m_keepDepth >= 0 || outside);
    return true;
  }
  // "<!" begins a comment, a CDATA section or a declaration: wait until its
  // kind can be told.
  if (n - m_pos < 9 && n - m_pos > 1 && b[m_pos + 1] == '!') return false;
  if (n - m_pos < 2) return false;
  if (startsWith(m_in, m_pos, "<!--")) {
    const qsizetype end = find(m_in, m_pos + 4, "-->");
    if (end < 0) return false;
    advance(end + 3, outside || m_keepDepth >= 0);
    return true;
  }
  if (startsWith(m_in, m_pos, "<![CDATA[")) {
    const qsizetype end = find(m_in, m_pos + 9, "]]>");
    if (end < 0) return false;
    advance(end + 3, m_keepDepth >= 0 || outside);
    return true;
  }
  if (b[m_pos + 1] == '!') {
    // The document type declaration, with its internal subset.
    if (m_rootSeen) {
      goRaw();
      return true;
    }
    char quote = 0;
    int brackets = 0;
    qsizetype i = m_pos + 2;
    for (; i < n; ++i) {
      const char c = b[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        break;
      }
    }
    if (i >= n) return false;
    advance(i + 1, true);
    return true;
  }
  if (b[m_pos + 1] == '?') {
    const qsizetype end = find(m_in, m_pos + 2, "?>");
    if (end < 0) return false;
    advance(end + 2, outside || m_keepDepth >= 0);
    return true;
  }
  if (b[m_pos + 1] == '/') {
    const void* gt = std::memchr(b + m_pos, '>', static_cast<size_t>(n - m_pos));
    if (!gt) return false;
    return endTag(static_cast<const char*>(gt) - b);
  }
  // A start tag: its end is the first ">" outside a quoted value.
  char quote = 0;
  qsizetype i = m_pos + 1;
  for (; i < n; ++i) {
    const char c = b[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '>') {
      break;
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
  }
  if (i >= n) return false;
  return startTag(i, b[i - 1] == '/');
}

bool MameListFilter::startTag(qsizetype end, bool emptyTag) {
  const char* b = m_in.constData();
  qsizetype e = m_pos + 1;
  while (e < end && !isNameEnd(b[e])) ++e;
  const QByteArrayView name(b + m_pos + 1, e - m_pos - 1);
  if (m_rootSeen && m_stack.isEmpty()) {
    goRaw();  // a second root element: the reader reports it
    return true;
  }
  m_rootSeen = true;
  const int depth = static_cast<int>(m_stack.size()) + 1;
  bool keep = true;
  if (m_dropDepth >= 0) {
    keep = false;
  } else if (m_keepDepth >= 0 || depth == 1) {
    keep = true;
  } else if (depth == 2) {
    keep = name == "game" || name == "machine";
    if (!keep && !emptyTag) m_dropDepth = depth;
  } else if (depth == 3) {
    keep = isReadChild(name);
    if (!emptyTag) (keep ? m_keepDepth : m_dropDepth) = depth;
  }
  if (!emptyTag) m_stack.append({name.toByteArray(), m_line + 1});
  advance(end + 1, keep);
  return true;
}

bool MameListFilter::endTag(qsizetype end) {
  const char* b = m_in.constData();
  qsizetype e = m_pos + 2;
  while (e < end && !isNameEnd(b[e])) ++e;
  const QByteArrayView name(b + m_pos + 2, e - m_pos - 2);
  if (m_stack.isEmpty()) {
    goRaw();  // an end tag after the root: the reader reports it
    return true;
  }
  if (QByteArrayView(m_stack.last().name) != name) {
    // The open element may be one the reader never sees: the filter
    // reports the fault itself, and the reader gets no more of the file.
    m_fault = LangStr(777, QStringLiteral("line %N%: the end tag </%S1%> does not close <%S2%>, opened on line %N2%"))
                  .replace(QLatin1String("%N2%"), QString::number(m_stack.last().line))
                  .replace(QLatin1String("%N%"), QString::number(m_line + 1))
                  .replace(QLatin1String("%S1%"), QString::fromUtf8(name.toByteArray()))
                  .replace(QLatin1String("%S2%"), QString::fromUtf8(m_stack.last().name));
    return true;
  }
  const int depth = static_cast<int>(m_stack.size());
  m_stack.removeLast();
  bool keep = true;
  if (m_dropDepth >= 0) {
    keep = false;
    if (depth == m_dropDepth) m_dropDepth = -1;
  } else if (depth == m_keepDepth) {
    m_keepDepth = -1;
  }
  advance(end + 1, keep);
  return true;
}

}  // namespace kv
