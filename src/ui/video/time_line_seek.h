#pragma once
// TimeLineSeek: the mouse on the player's position slider (tbMPVTimeLine).
// A press anywhere on the slider holds the handle down under the mouse
// (sliderPressed: the user seeks, the player's tick leaves the slider
// alone); moving with the button held drags it; the release lets it go
// (sliderReleased: the player seeks there). Owned by the slider; main thread.
#include <QObject>

class QSlider;

namespace kv {

class TimeLineSeek final : public QObject {
 public:
  explicit TimeLineSeek(QSlider* slider);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The slider's value under the x position (in the slider's coordinates).
  int valueAt(int x) const;

  QSlider* m_slider;
  bool m_down = false;
};

}  // namespace kv
