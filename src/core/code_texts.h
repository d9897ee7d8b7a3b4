#pragma once
// Texts of the codes tab that need no database or screen: the title key that
// makes differently written titles of one game compare equal, the letter-case
// fold that matches the database's LOWER, the rendered page of one cheat
// code, and the reading and use of the online translator's reply. Pure
// functions, safe from any thread.
#include <QString>
#include <optional>

namespace kv {

// Lower-cases a name exactly as the database's LOWER does (the connection
// registers a Unicode-aware LOWER, see database.cpp): QString::toLower. Use it
// wherever a name compared here must match a TRIM(LOWER(column)) in SQL, so
// that "КОНТРА" and "контра" are one name on both sides.
QString FoldName(const QString& name);

// The match key of a game title: A-Z lower-cased, cut before the first "("
// (else "[") unless it stands first, common words and spellings replaced,
// then only 0-9 and a-z kept.
QString NormalizeTitle(const QString& title);

// One cheat code as the page shows it.
struct CodePageData {
  QString serial, crc, hacker, info, code, format, name;
};
// The code's page (an HTML fragment): the centred purpose, the format, the
// serial, CRC and hacker lines when set, the code and the note. Every value
// is shown as text (escaped as numeric references, which the page loader's
// entity decoding leaves alone); "*" in the code and the note starts a new
// line.
QString BuildCodePage(const CodePageData& data, const QString& colour);
// The purpose and the note joined by "|": what the translator gets.
QString CodeTranslateText(const CodePageData& data);

// The translation in the translator's reply: the text of the element after
// name="targetField" up to its "</textarea>", entities decoded, as plain
// text. Nothing when the reply lacks either part.
std::optional<QString> ParseTranslatorReply(const QString& reply);

// The page of a code with its purpose and note translated: the translation
// of CodeTranslateText, split at "|". Nothing when it does not have the parts
// the request had (a note was sent but no "|" came back, or the purpose came
// back empty).
std::optional<CodePageData> TranslatedCode(const CodePageData& data, const QString& translation);

// html with every occurrence of the plain text from, as it appears in the
// text between tags, replaced by the plain text to; tags and attributes are
// never changed. Both texts are escaped before they meet the HTML.
QString ReplaceInHtmlText(const QString& html, const QString& from, const QString& to);

}  // namespace kv
