#pragma once
// The naming rules of the video feature: where a video's local copy lies,
// the video id of a watch address, the next free screenshot number, and
// whether a playing source is a given file. Pure routines, any thread.
#include <QString>

namespace kv {

// AppDir + "VIDEOS/" + platform code + "/" + the title cleaned for a file
// name, transliterated and without leading dots + ".mkv" (a video of no
// platform directly in VIDEOS); the file in other letter case when one
// stands there.
QString VideoLocalPath(int platform, const QString& title);
// The text after "watch?v=" up to the first "&"; other text unchanged.
QString GetCode(const QString& u);
// The watch page's path "/watch?v=" + id.
QString WatchPath(const QString& code);
// The smallest k from 0 for which folder + k + ".jpg" does not exist in
// any letter case.
int FirstFreeShotNumber(const QString& folder);
// Both name the same file: whole, cleaned paths compared, not substrings.
bool SameFile(const QString& a, const QString& b);

}  // namespace kv
