#pragma once
// The chat's texts: the room and private message formats on the wire, the
// smiley codes, and the HTML that the chat pages show. Every text that came
// from a peer is shown as text: it is entity-decoded once, then escaped, and
// only the program's own formatting ([b] [i] [u], smileys, the first web
// link, line breaks) turns into markup. Pure functions, safe from any thread.
#include <QString>
#include <QStringList>

namespace kv {

inline constexpr int kSmileCount = 29;
// The smiley codes 1..29 in their replacement order.
const QStringList& SmileCodes();
// Smiley code i (1..29); empty outside that range.
QString XMPPSmileIntToStr(int i);
// The page's name of smiley picture N, which the chat pages hold as a local
// resource (never loaded from anywhere).
QString SmileImageName(int n);

// A colour word as the program writes it ("BLACK", "RED"): letters only,
// upper case. Anything else (quotes, blanks, markup) counts as "BLACK".
QString ColourWord(const QString& word);

// Peer text to page HTML: entities decoded, the text escaped, line breaks as
// " <br>", the first http(s) link as a link showing its first 35
// characters, the smiley codes as their pictures, and [b] [/b] [i] [/i] [u]
// [/u] as bold, italic and underline.
QString XMPPPrepareHTML(const QString& text);

// The body of a room message as sent: the sender's name link in its colour,
// ":" or the addressing part for one user, then the typed text with its tags
// removed.
QString RoomMessageBody(const QString& me, const QString& colour, const QString& toUser, const QString& typed);

// What a room message body says, read from the format above; a body in any
// other form is all text, in black, addressed to nobody.
struct RoomMessage {
  QString colour = QStringLiteral("BLACK");
  QString toUser;
  QString text;
};
RoomMessage ParseRoomMessage(const QString& body);

// One room line of the page: the sender's name (a link that quotes the name
// into the input), the addressing part and the text, built by the program
// from the parsed parts, so nothing of the peer's markup survives.
QString RoomLineHtml(const QString& nick, const RoomMessage& message);

// The text of a private message on the wire: "COLOUR#TEXT" to a client of
// this program, the text alone to any other.
QString PrivateMessageBody(const QString& colour, const QString& text, bool toOwnClient);
// Colour and text of a received private message; only a client of this
// program sends the colour part.
struct PrivateMessage {
  QString colour = QStringLiteral("BLACK");
  QString text;
};
PrivateMessage ParsePrivateMessage(const QString& body, bool fromOwnClient);
// One private line of the page and the history: name in its colour, ": ",
// the text, "<br />" and CR LF.
QString PrivateLineHtml(const QString& name, const QString& colour, const QString& text);

// The whole chat page for an HTML fragment at font size 1..4.
QString ChatPageHtml(const QString& fragment, int fontSize);

// The target of a click on a chat page: a name to quote into the input, a
// web link to open outside, or nothing.
struct ChatLink {
  enum class Kind : int { None, Name, Web } kind = Kind::None;
  QString value;
};
ChatLink ClassifyChatLink(const QString& url);

}  // namespace kv
