#pragma once
// The check every offer from a chat peer goes through before anything is
// shown, asked or written: a file offer's name and the size it gives (as
// the raw text of the offer), a game offer's names. Names and sizes are
// judged by the program's one check of what comes from outside
// (core/outside_names.h); a backslash, which other systems take for a
// folder separator, is refused too. Free functions, any thread.
#include <QString>
#include <QStringView>
#include <optional>

namespace kv {

// Why an offer of name (and, for a file, of the size given as text; a
// missing size is passed as an empty text) cannot be taken, in the user's
// language; empty when it can. limit is the largest file this side can take.
QString OfferFault(const QString& name, std::optional<QStringView> size = std::nullopt, qint64 limit = 0);

// A refusal's text from a peer, made safe to show: characters that change
// how text reads are dropped and the text is cut short.
QString ShownRefusalText(const QString& text);

}  // namespace kv
