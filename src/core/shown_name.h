#pragma once
// A name from outside the program as the user's lines may quote it: a name
// refused for what it hides must not hide it in the very line that tells
// of it (a right-to-left override would turn the rest of the line around,
// a line feed would forge a line of its own). Free functions, any thread.
#include <QString>

namespace kv {

// name with every character that IsDisguisingChar refuses written as
// "<U+XXXX>", and cut (with "…") past a length a line can carry.
QString ShownName(const QString& name);

// text with every character that IsDisguisingChar refuses (a whole
// character, also one outside the basic plane) written as "?", cut to max
// characters with "…": a peer's name or words as one short line quotes them.
QString MaskedText(const QString& text, qsizetype max);

// Why a file name the user keeps in a ROM folder cannot be catalogued (it
// disguises itself: see IsDisguisingChar, or it is blank); empty when it
// can. The length of the user's own names is the disk's business.
QString DisguisedNameFault(const QString& name);

}  // namespace kv
