#pragma once
// The texts a user can see in a window, for the language tests: captions,
// hints, titles, list items, placeholders, tabs and column headers, each
// with where it sits. Main thread.
#include <QList>
#include <QString>

class QObject;
class QWidget;

namespace kv::test {

struct ShownText {
  QString place;  // the object's path of names, and which text of it
  QString text;   // as plain text, trimmed
};

// "grpGames/btnSearch text": the names of o and its parents, and what.
QString CaptionPlace(const QObject* o, const QString& what);

// Every non-empty text of window and its children. The items of an editable
// combo box (the user's own input) are left out, and so is an action's hint
// that only repeats its text.
QList<ShownText> WindowTexts(QWidget* window);

}  // namespace kv::test
