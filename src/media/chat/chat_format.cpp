/*
 * Builds the HTML of chat lines and reads it back. Room and private message bodies carry a checked
 * colour word, an optional addressee and the text, and the parsers split them again. Lines pass
 * their text through XMPPPrepareHTML, which escapes it, turns smiles and tags into markup and
 * links the first web address. ClassifyChatLink reads back the anchors those lines carry.
 */
#include "media/chat/chat_format.h"

#include <QRegularExpression>
#include <algorithm>
#include <QUrl>

#include "core/file_utils.h"
#include "core/globals.h"
#include "core/text_utils.h"

namespace kv {

namespace {

// Escaped text with the program's own formatting turned into markup.
QString formatEscaped(const QString& plain) {
  // Escaping comes first, so only the replacements below make markup. CRLF is replaced before a
  // lone newline so that it gives one break and no stray carriage return.
  QString s = plain.toHtmlEscaped();
  s.replace(kCrLf, QStringLiteral(" <br>"));
  s.replace(QLatin1Char('\n'), QStringLiteral(" <br>"));
  const QStringList& codes = SmileCodes();
  // Codes are matched in escaped form because s is already escaped (">:o" as "&gt;:o"), and code n
  // becomes image n. codes.at needs the list to hold kSmileCount entries.
  for (int n = 1; n <= kSmileCount; ++n) {
    const QString code = codes.at(n - 1).toHtmlEscaped();
    if (s.contains(code))
      s.replace(code, QStringLiteral("<img src=\"") + SmileImageName(n) + QStringLiteral("\">"));
  }
  static const std::pair<const char*, const char*> tags[] = {{"[b]", "<b>"}, {"[/b]", "</b>"}, {"[i]", "<i>"},
                                                             {"[/i]", "</i>"}, {"[u]", "<u>"}, {"[/u]", "</u>"}};
  // Square brackets survive escaping, so the tags are still found here, and an unclosed tag is
  // turned into markup all the same.
  for (const auto& [from, to] : tags) s.replace(QLatin1String(from), QLatin1String(to));
  return s;
}

// The first web link of the text: from the first "http" to the next blank;
// only an http or https address with a host counts.
QString firstWebLink(const QString& text) {
  const int start = text.indexOf(QLatin1String("http"));
  if (start < 0) return {};
  int end = start;
  while (end < text.size() && !text.at(end).isSpace()) ++end;
  const QString link = text.mid(start, end - start).trimmed();
  const QUrl url(link, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
    return {};
  return link;
}

}  // namespace

const QStringList& SmileCodes() {
  static const QStringList codes = {
      QStringLiteral("*BYE*"),      QStringLiteral("*DONT_KNOW*"), QStringLiteral(":-P"),
      QStringLiteral(":'("),        QStringLiteral("*DRINK*"),     QStringLiteral("*OK*"),
      QStringLiteral("*BRAVO*"),    QStringLiteral("*ROFL*"),      QStringLiteral("*NO*"),
      QStringLiteral(">:o"),        QStringLiteral("*HOSPITAL*"),  QStringLiteral("*YES*"),
      QStringLiteral("*LAZY*"),     QStringLiteral("*FRIEND*"),    QStringLiteral("*db*"),
      QStringLiteral(":-)"),        QStringLiteral(":-("),         QStringLiteral("=-O"),
      QStringLiteral(":-D"),        QStringLiteral("*THUMBS UP*"), QStringLiteral("*worthy*"),
      QStringLiteral("]:->"),       QStringLiteral("%)"),          QStringLiteral("*DANCE*"),
      QStringLiteral("*SCRATCH*"),  QStringLiteral("*drink drunk*"), QStringLiteral("*HELP*"),
      QStringLiteral("*SORRY*"),    QStringLiteral("*eat licklips*"),
  };
  return codes;
}

// Numbers are 1-based like the image names (3 gives image "kvsmile:s3.gif"), and any number
// outside 1..kSmileCount gives an empty string.
QString XMPPSmileIntToStr(int i) {
  if (i < 1 || i > kSmileCount) return {};
  return SmileCodes().at(i - 1);
}

QString SmileImageName(int n) { return QStringLiteral("kvsmile:s%1.gif").arg(n); }

QString ColourWord(const QString& word) {
  // " red " gives "RED", while "#ff0000" or an empty word gives "BLACK".
  static const QRegularExpression letters(QStringLiteral("^[A-Za-z]{1,20}$"));
  const QString w = word.trimmed();
  if (!letters.match(w).hasMatch()) return QStringLiteral("BLACK");
  return w.toUpper();
}

QString XMPPPrepareHTML(const QString& text) {
  // Decoded once, before escaping: what the peer wrote as "&lt;b&gt;" is
  // shown as "<b>", never turned into markup.
  const QString plain = DecodeHtmlEntities(text);
  const QString link = firstWebLink(plain);
  if (link.isEmpty()) return formatEscaped(plain);
  const QString href = QUrl(link, QUrl::StrictMode).toString(QUrl::FullyEncoded).toHtmlEscaped();
  const QString anchor = QStringLiteral("<a href=\"") + href + QStringLiteral("\" title=\"") + link.toHtmlEscaped() +
                         QStringLiteral("\">") + link.left(35).toHtmlEscaped() + QStringLiteral("</a>");
  // Each piece is formatted alone, so the link is never touched by smile or tag replacement. Every
  // occurrence of the link becomes the same anchor, with the encoded URL as href and its text cut
  // to 35 characters.
  const QStringList parts = plain.split(link);
  QStringList html;
  html.reserve(parts.size());
  for (const QString& p : parts) html << formatEscaped(p);
  return html.join(anchor);
}

QString RoomMessageBody(const QString& me, const QString& colour, const QString& toUser, const QString& typed) {
  const QString name = me.toHtmlEscaped();
  QString addr = QStringLiteral(":");
  // The addressee marker is a raw ">" here, and ParseRoomMessage accepts it as well as the "&gt;"
  // that RoomLineHtml writes.
  if (!toUser.isEmpty())
    addr = QStringLiteral("<font size=\"-3\">></font><b>") + toUser.toHtmlEscaped() + QStringLiteral("</b>:");
  return QStringLiteral("<a href=\"#") + name + QStringLiteral("\"><font color=\"") + ColourWord(colour) +
         QStringLiteral("\"><b>") + name + QStringLiteral("</b></font></a>") + addr + QLatin1Char(' ') +
         StripTags(typed);
}

RoomMessage ParseRoomMessage(const QString& body) {
  // Group 1 is the colour, group 2 the addressee (empty after a plain ":") and group 3 the text
  // after one optional blank. The text may span lines.
  static const QRegularExpression form(
      QStringLiteral("^<a href=\"#[^\"]*\"><font color=\"([^\"]*)\"><b>.*?</b></font></a>"
                     "(?::|<font size=\"-3\">(?:>|&gt;)</font><b>(.*?)</b>:) ?(.*)$"),
      QRegularExpression::DotMatchesEverythingOption);
  RoomMessage m;
  const QRegularExpressionMatch match = form.match(body);
  // A body of any other form is all text, with no colour or addressee.
  if (!match.hasMatch()) {
    m.text = body;
    return m;
  }
  // The peer's colour is checked again. The addressee was escaped when built, so it is decoded
  // here, and the text is left for XMPPPrepareHTML to decode.
  m.colour = ColourWord(match.captured(1));
  m.toUser = DecodeHtmlEntities(match.captured(2));
  m.text = match.captured(3);
  return m;
}

QString RoomLineHtml(const QString& nick, const RoomMessage& message) {
  const QString name = nick.toHtmlEscaped();
  // The href holds the percent-encoded nick, which ClassifyChatLink decodes back.
  const QString target = QString::fromLatin1(QUrl::toPercentEncoding(nick));
  QString addr = QStringLiteral(":");
  if (!message.toUser.isEmpty())
    addr = QStringLiteral("<font size=\"-3\">&gt;</font><b>") + message.toUser.toHtmlEscaped() + QStringLiteral("</b>:");
  return QStringLiteral("<a href=\"#") + target + QStringLiteral("\"><font color=\"") + ColourWord(message.colour) +
         QStringLiteral("\"><b>") + name + QStringLiteral("</b></font></a>") + addr + QLatin1Char(' ') +
         XMPPPrepareHTML(message.text);
}

QString PrivateMessageBody(const QString& colour, const QString& text, bool toOwnClient) {
  // "red" and "hi" give "RED#hi" for the program's own client and plain "hi" for any other.
  return toOwnClient ? ColourWord(colour) + QLatin1Char('#') + text : text;
}

PrivateMessage ParsePrivateMessage(const QString& body, bool fromOwnClient) {
  PrivateMessage m;
  m.text = body;
  if (!fromOwnClient) return m;
  // Only the first "#" splits, so "RED#a#b" gives RED and "a#b". A body without a "#" keeps its
  // whole text and no colour.
  const int hash = body.indexOf(QLatin1Char('#'));
  if (hash < 0) return m;
  m.colour = ColourWord(body.left(hash));
  // Everything after the colour is the text, "#" included.
  m.text = body.mid(hash + 1);
  return m;
}

QString PrivateLineHtml(const QString& name, const QString& colour, const QString& text) {
  return QStringLiteral("<font color=\"") + ColourWord(colour) + QStringLiteral("\"><b>") + name.toHtmlEscaped() +
         QStringLiteral("</b></font>: ") + XMPPPrepareHTML(text) + QStringLiteral("<br />") + kCrLf;
}

QString ChatPageHtml(const QString& fragment, int fontSize) {
  // The font size is clamped to 1..4: 7 gives 4 and 0 gives 1.
  return QStringLiteral(
             "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\">\r\n"
             "<style type=\"text/css\">\r\nbody { font-family: Verdana; font-size: 10pt; margin: 2; padding: 2; }\r\n"
             "</style></head>\r\n<body>\r\n<font size=\"%1\">\r\n")
             .arg(std::clamp(fontSize, 1, 4)) +
         fragment + QStringLiteral("\r\n</font>\r\n</body>\r\n</html>");
}

ChatLink ClassifyChatLink(const QString& url) {
  ChatLink link;
  // A "#" link is a name: it is percent-decoded and has every "#" removed, and an empty result is
  // no link.
  if (url.startsWith(QLatin1Char('#'))) {
    link.kind = ChatLink::Kind::Name;
    link.value = QUrl::fromPercentEncoding(url.mid(1).toUtf8());
    link.value.remove(QLatin1Char('#'));
    if (link.value.isEmpty()) link.kind = ChatLink::Kind::None;
    return link;
  }
  // Anything else is a web link only when it is a valid strict http or https URL with a host. It
  // is returned fully encoded, and every other link comes back as a default ChatLink.
  const QUrl u(url, QUrl::StrictMode);
  const QString scheme = u.scheme().toLower();
  if (u.isValid() && !u.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
    link.kind = ChatLink::Kind::Web;
    link.value = u.toString(QUrl::FullyEncoded);
  }
  return link;
}

}  // namespace kv
