#pragma once

#include <QImage>

namespace kv {

// Draws the chat's smiley number n (1..kSmileCount, in the order of the
// smiley codes) as a 20x20 picture: a face whose eyes, mouth and small sign
// say what its code says. Returns a null image for any other number. Called
// on the main thread by the chat page and the smiley panel.
QImage PaintSmiley(int n);

}  // namespace kv
