#pragma once
// DeferredIcon: an icon whose pictures are made when it is first drawn or
// measured, not when it is handed to a control. Building the window hands
// out hundreds of icons for pages and items not shown yet; each is read from
// its files or drawn only if it ever shows. Main thread only, as QIcon.
#include <QIcon>
#include <QSize>
#include <functional>

namespace kv {

// make gives the icon; it runs at most once. An icon with a natural size (a
// single picture of that size) answers how large it draws without making it.
QIcon DeferredIcon(std::function<QIcon()> make, QSize natural = {});

}  // namespace kv
