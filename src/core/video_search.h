#pragma once
// Reading the video site's search and playlist pages: the search text of a
// game, the query sent to the site, the results and playlist entries found
// in a page, and the size a thumbnail is scaled to. Pure routines, safe
// from any thread; the video object (TYouTube) calls them on the main thread.
#include <QList>
#include <QSize>
#include <QString>

namespace kv {

// One video found on a page.
struct VideoHit {
  QString id;
  QString title;     // cleaned for use as a file name
  QString imageUrl;  // the thumbnail's address
};

// The game name cut before the first "(" (or, without one, the first "["),
// trimmed; a name that begins with the bracket stays whole.
QString ShortGameName(const QString& name);
// The site's query form of a text: blanks become "+", "&" becomes "%26".
QString QueryText(const QString& text);
// The value of "%PL%" for a platform: its code, a pattern of its names, or
// its display name.
QString PlatformPattern(int pl);
// The query of a game search: the template (default "%NAME% %PL%") with the
// title and the platform pattern put in, runs of blanks made one and none
// left at the ends, in query form, and the extra URL options appended
// unchanged.
QString TemplateQuery(const QString& tmpl, const QString& title, int pl, const QString& urlOptions);

// The results of a search page, at most limit of them. A page without
// results, or whose result blocks are cut off or lack an id, title or
// picture, gives fewer (or no) hits, never a half-filled one.
QList<VideoHit> ParseResultsPage(const QString& page, int limit);
// The entries of a playlist page; the pictures come from imageBase
// ("/vi/" + id + "/mqdefault.jpg"). ok is false when the page lacks the
// playlist block or it is not valid JSON.
QList<VideoHit> ParsePlaylistPage(const QString& page, const QString& imageBase, bool* ok = nullptr);
// The size a picture of size s is scaled to so that it fits 150 x 84.
QSize ThumbSize(QSize s);

}  // namespace kv
