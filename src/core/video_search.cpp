/*
 * Builds video-site queries from a game name and platform, and pulls hits out of the site's pages.
 * ShortGameName and PlatformPattern feed TemplateQuery. ParseResultsPage cuts hits out of a search
 * page by text markers, ParsePlaylistPage reads a playlist page's embedded JSON, and ThumbSize
 * scales a thumbnail.
 */
#include "core/video_search.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

#include "core/file_utils.h"
#include "core/platforms.h"
#include "core/text_utils.h"

namespace kv {

QString ShortGameName(const QString& name) {
  qsizetype p = name.indexOf(QLatin1Char('('));
  if (p < 0) p = name.indexOf(QLatin1Char('['));
  // p > 0 keeps a name that starts with the bracket whole, and a "(" at position 0 stops the
  // search for "[": "Sonic (USA) [!]" gives "Sonic", while "(Proto) Sonic" stays as it is.
  return p > 0 ? name.left(p).trimmed() : name;
}

QString QueryText(const QString& text) {
  QString s = text;
  // Only blanks and "&" change, so "Tom & Jerry" gives "Tom+%26+Jerry".
  s.replace(QLatin1Char(' '), QLatin1Char('+'));
  s.replace(QLatin1Char('&'), QStringLiteral("%26"));
  return s;
}

QString PlatformPattern(int pl) {
  const QString name = PlatformName(pl);
  // Some platforms give their code, some an alternation pattern of their names, and the rest their
  // display name.
  switch (pl) {
    case 1: case 2: case 3: case 4: case 26: return PlatformCode(pl);
    case 5: return QStringLiteral("(NDS|") + name + QLatin1Char(')');
    case 6: return QStringLiteral("SEGA (Genesis|MegaDrive)");
    case 8: return QStringLiteral("(PS One|PS1|PSX|PlayStation)");
    case 10: return QStringLiteral("(SEGA|MEGA) CD");
    case 14: return QStringLiteral("(SMS|") + name + QLatin1Char(')');
    case 15: return QStringLiteral("(TurboGrafx-16|PC Engine)");
    case 16: return QStringLiteral("(Game Boy|GameBoy)");
    case 19: return QStringLiteral("GameCube");
    case 21: return QStringLiteral("(C64|Commodore 64)");
    case 33: return QStringLiteral("(TurboGrafx|PC Engine) CD");
    case 34: return QStringLiteral("(FDS|") + name + QLatin1Char(')');
    default: return name;
  }
}

// The URL options are appended after the query conversion, so they must already be in URL form.
QString TemplateQuery(const QString& tmpl, const QString& title, int pl, const QString& urlOptions) {
  QString t = tmpl.trimmed();
  if (t.isEmpty()) t = QStringLiteral("%NAME% %PL%");
  t.replace(QStringLiteral("%NAME%"), title);
  t.replace(QStringLiteral("%PL%"), PlatformPattern(pl));
  // An empty part (a video of no platform) leaves no blank behind, which
  // would end the query in a stray "+".
  return QueryText(t.simplified()) + urlOptions.trimmed();
}

QList<VideoHit> ParseResultsPage(const QString& page, int limit) {
  QList<VideoHit> hits;
  if (limit <= 0) return hits;
  // Each block runs lazily from a videoRenderer opening to the first "}}}},". Only a block whose
  // first member is videoId yields an id, and the thumbnail address is cut before its "?sqp="
  // query.
  static const QRegularExpression block(QStringLiteral(R"(\{"videoRenderer":\{"(.*?)\}\}\}\},)"));
  for (auto it = block.globalMatch(page); it.hasNext() && hits.size() < limit;) {
    const QString m = it.next().captured(0);
    VideoHit h;
    h.id = TextBetween(m, QStringLiteral(R"({"videoRenderer":{"videoId":")"), QStringLiteral(R"(","thumbnail")"));
    h.title = CleanFileName(TextBetween(m, QStringLiteral(R"("title":{"runs":[{"text":")"), QStringLiteral(R"("})")));
    h.imageUrl = TextBetween(m, QStringLiteral(R"("thumbnails":[{"url":")"), QStringLiteral("?sqp="));
    // A block that lacks a part is no result.
    if (h.id.isEmpty() || h.title.isEmpty() || h.imageUrl.isEmpty()) continue;
    hits.append(h);
  }
  return hits;
}

QList<VideoHit> ParsePlaylistPage(const QString& page, const QString& imageBase, bool* ok) {
  QList<VideoHit> hits;
  if (ok) *ok = false;
  // The cut text must itself be a JSON object with a playlist member whose contents is an array.
  // ok turns true only then, so an empty array gives ok with no hits.
  const QString block = TextBetween(page, QStringLiteral("\"playlist\":"), QStringLiteral(",\"autoplay\":"));
  if (block.isEmpty()) return hits;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(block.toUtf8(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return hits;
  const QJsonValue contents = doc.object().value(QStringLiteral("playlist")).toObject().value(QStringLiteral("contents"));
  if (!contents.isArray()) return hits;
  if (ok) *ok = true;
  for (const QJsonValue& v : contents.toArray()) {
    const QJsonObject r = v.toObject().value(QStringLiteral("playlistPanelVideoRenderer")).toObject();
    VideoHit h;
    h.id = r.value(QStringLiteral("videoId")).toString();
    h.title = CleanFileName(r.value(QStringLiteral("title")).toObject().value(QStringLiteral("simpleText")).toString()).trimmed();
    // An element without the expected members ends the list there.
    if (h.id.isEmpty() || h.title.isEmpty()) break;
    // The thumbnail address is built from imageBase and the id, not read from the page.
    h.imageUrl = imageBase + QStringLiteral("/vi/") + h.id + QStringLiteral("/mqdefault.jpg");
    hits.append(h);
  }
  return hits;
}

QSize ThumbSize(QSize s) {
  if (s.width() <= 0 || s.height() <= 0) return {};
  // The longer side decides: 1280x720 gives f = 150/1280 and 150x84, and 720x1280 gives f =
  // 84/1280 and 47x84. A side of zero or less gives an empty size.
  const double f = s.height() > s.width() ? 84.0 / s.height() : 150.0 / s.width();
  return {static_cast<int>(std::lround(s.width() * f)), static_cast<int>(std::lround(s.height() * f))};
}

}  // namespace kv
