#pragma once
// TWin7TaskProgressBar: mirrors the main progress bar on the program's
// launcher entry. The state logic lives here; what reaches the desktop goes
// through a backend (a null one by default). Owned by the start-up, used on
// the main thread only.
#include <cstdint>
#include <memory>

namespace kv {

enum class TTaskBarProgressStyle : std::uint8_t {
  tbpsNone,
  tbpsIndeterminate,
  tbpsNormal,
  tbpsError,
  tbpsPaused
};

// The desktop side. Flags are those of the taskbar states: 0, 1, 2, 4, 8.
class TaskbarBackend {
 public:
  virtual ~TaskbarBackend() = default;
  virtual void setState(std::uint32_t window, int flag) = 0;
  virtual void setValue(std::uint32_t window, std::uint64_t value, std::uint64_t max) = 0;
};

// Does nothing: desktops without a progress-capable launcher.
class NullTaskbarBackend final : public TaskbarBackend {
 public:
  void setState(std::uint32_t, int) override {}
  void setValue(std::uint32_t, std::uint64_t, std::uint64_t) override {}
};

int TaskbarStateFlag(TTaskBarProgressStyle s);

class TWin7TaskProgressBar final {
 public:
  // backend may be null (nothing is sent); handle 0 means no window.
  TWin7TaskProgressBar(std::uint32_t handle, std::unique_ptr<TaskbarBackend> backend);
  ~TWin7TaskProgressBar();

  int Max() const { return glMax; }
  int Min() const { return glMin; }
  int Progress() const { return glValue; }
  bool Marquee() const { return glMarquee; }
  bool Visible() const { return glVisible; }
  TTaskBarProgressStyle Style() const { return glStyle; }

  void setMax(int v);
  void setProgress(int v);
  void setMarquee(bool v);
  void setStyle(TTaskBarProgressStyle s);
  void setVisible(bool v);

 private:
  bool live() const { return m_backend && glHandle != 0; }

  std::uint32_t glHandle = 0;
  std::uint8_t glMin = 0;
  int glMax = 100;
  int glValue = 0;
  TTaskBarProgressStyle glStyle = TTaskBarProgressStyle::tbpsNone;
  bool glVisible = false;
  bool glMarquee = false;
  std::unique_ptr<TaskbarBackend> m_backend;
};

}  // namespace kv
