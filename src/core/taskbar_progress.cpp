/*
 * Keeps the state of a progress mirror (range, value, style, visibility, marquee) and forwards
 * changes to a TaskbarBackend only while live(), that is, with both a window handle and a backend.
 * Every style change goes through setStyle, which maps the style to its state flag. setVisible and
 * setMarquee are built from setStyle and setProgress, so the order of their calls decides what the
 * backend last receives.
 */
#include "core/taskbar_progress.h"

namespace kv {

int TaskbarStateFlag(TTaskBarProgressStyle s) {
  switch (s) {
    case TTaskBarProgressStyle::tbpsNone: return 0;
    case TTaskBarProgressStyle::tbpsIndeterminate: return 1;
    case TTaskBarProgressStyle::tbpsNormal: return 2;
    case TTaskBarProgressStyle::tbpsError: return 4;
    case TTaskBarProgressStyle::tbpsPaused: return 8;
  }
  return 0;
}

TWin7TaskProgressBar::TWin7TaskProgressBar(std::uint32_t handle,
                                           std::unique_ptr<TaskbarBackend> backend) {
  // With handle 0 the backend argument is dropped here and live() stays false, so every setter
  // afterwards only updates fields.
  if (handle == 0) return;  // no window: nothing is created, fields only
  glHandle = handle;
  m_backend = std::move(backend);
  if (m_backend) m_backend->setState(glHandle, 0);
  glMin = 0;
  glMax = 100;
  glValue = 10;
  // Normal followed by setVisible(false) leaves the style at tbpsNone, hidden, with value 10.
  setStyle(TTaskBarProgressStyle::tbpsNormal);
  setVisible(false);
}

TWin7TaskProgressBar::~TWin7TaskProgressBar() {
  if (m_backend && glHandle != 0) m_backend->setState(glHandle, 0);
}

void TWin7TaskProgressBar::setProgress(int v) {
  if (!live()) return;
  glValue = v;
  // During marquee the value is only stored. Negatives are clamped before the unsigned cast: v =
  // -5 with max 100 sends (0, 100).
  if (!glMarquee)
    m_backend->setValue(glHandle, static_cast<std::uint64_t>(v < 0 ? 0 : v),
                        static_cast<std::uint64_t>(glMax < 0 ? 0 : glMax));
}

void TWin7TaskProgressBar::setMax(int v) {
  glMax = v;
  // Re-sends the stored value against the new maximum.
  setProgress(glValue);
}

void TWin7TaskProgressBar::setStyle(TTaskBarProgressStyle s) {
  if (live()) m_backend->setState(glHandle, TaskbarStateFlag(s));
  glStyle = s;
}

void TWin7TaskProgressBar::setVisible(bool v) {
  if (!v)
    setStyle(TTaskBarProgressStyle::tbpsNone);
  else if (glStyle != TTaskBarProgressStyle::tbpsNormal)
    setStyle(TTaskBarProgressStyle::tbpsNormal);
  glVisible = v;
}

void TWin7TaskProgressBar::setMarquee(bool v) {
  if (v) {
    setStyle(TTaskBarProgressStyle::tbpsIndeterminate);
  } else {
    setStyle(TTaskBarProgressStyle::tbpsNone);
    // Hidden, the bar stays at tbpsNone. Visible, glMarquee is cleared first so that setProgress
    // actually sends the held value before the style returns to Normal.
    if (glVisible) {
      glMarquee = false;
      setProgress(glValue);
      setStyle(TTaskBarProgressStyle::tbpsNormal);
    }
  }
  glMarquee = v;
}

}  // namespace kv
