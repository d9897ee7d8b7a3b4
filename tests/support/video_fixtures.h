#pragma once
// Fixtures of the video tests: a few-second video made by ffmpeg, and a
// stand-in yt-dlp that behaves by the address it is given.
#include <QString>

namespace kv::test {

// Makes (once per path) a small Matroska video of the given seconds with a
// picture from ffmpeg's lavfi source (a test pattern, or e.g. "color=c=red"
// for one solid colour) and a tone; false when ffmpeg failed.
bool makeTestVideo(const QString& path, double seconds = 2.0, const QString& picture = QStringLiteral("testsrc"));

// Writes an executable stand-in yt-dlp at path. By the address it gets:
//   "...ok..."    prints progress lines "[download]  n% of ...", copies
//                 source to its -o target;
//   "...error..." prints "ERROR: ..." and exits 1;
//   "...sleep..." prints one progress line and sleeps until stopped.
// Each run appends its arguments ("|"-joined) and $http_proxy to log.
// With -U it prints "Latest version" and exits.
void writeStandInYtDlp(const QString& path, const QString& source, const QString& log);

}  // namespace kv::test
