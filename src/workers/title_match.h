#pragma once
// Title matching for the catalogue jobs: a loose LIKE pattern that picks
// candidate rows of the reference catalogue, the comparison that decides
// whether a catalogue title names a game, the cover region code, and the
// list of columns still to be filled for the game being completed.
//
// Everything here is plain code on values: no widgets, no database access,
// safe from any thread. The fill state (GameFill) is held by the job that
// completes a game (the synchroniser or the scraper) and used on its thread.
#include <QString>
#include <QVariant>
#include <QPair>
#include <QVector>

#include "core/database.h"

namespace kv {

// A statement with its values bound in order, ready for Database::exec.
struct BoundSql {
  QString sql;
  SqlParams params;
  bool isEmpty() const { return sql.isEmpty(); }
};

// The text of a title that the matching compares: trimmed, in lower case,
// and with ignoreBrackets cut at its bracket.
QString TitleMatchText(const QString& title, bool ignoreBrackets);
// Decides whether the catalogue title b names the game a. With
// ignoreBrackets the bracketed tails ("(U) [!]") of both are left out.
bool TitlesMatch(const QString& a, const QString& b, bool ignoreBrackets, int platform);
// Match key of a lower-case title: letters a-z and digits, with articles,
// filler words and spelling variants folded away.
QString NormalizeTitleForMatch(const QString& s, int platform);
// Keeps only "0"-"9" and "a"-"z".
QString KeepTitleChars(const QString& s);
// The title before its bracketed part, trimmed.
QString CutAtBracket(const QString& s);
// LIKE pattern for gamesdb and catalog lookups by LOWER(name), as a quoted
// SQL text ('%c%ntra%').
QString MakeLikePattern(const QString& title, int platform);
// The same pattern unquoted, to be bound as a parameter of "LIKE ?".
QString LikePattern(const QString& title, int platform);
// Two-letter region of a cover from a gamesdb pos (or posb) value.
QString RegionCode(const QString& s);
// Keeps the first n comma-separated items of s.
QString FirstListItems(const QString& s, int n);

// Lower case in the user's locale.
QString UserLower(const QString& s);

// The column assignments collected for one game, written later as one
// UPDATE of games_7z. Values are kept apart from the SQL text and bound when
// the statement runs; text() gives the list as it reads in SQL, for logs.
// Held in a GameFill by the job that completes the game, on its thread.
class SetFieldList final {
 public:
  void clear();
  bool isEmpty() const { return m_fields.isEmpty(); }
  int count() const { return static_cast<int>(m_fields.size()); }

  // column='value' (a text column filled from the catalogue).
  void appendText(const QString& column, const QString& value);
  // column=value with two decimals (the rating).
  void appendRate(const QString& column, double value);
  // column = 1 (pos and mus: art or music is present or queued).
  void appendFlag(const QString& column);

  QString column(int i) const { return m_fields.at(i).column; }
  QVariant value(int i) const { return m_fields.at(i).value; }
  const QVariant& valueRef(int i) const { return m_fields.at(i).value; }
  // The comma-led list: ",year='1987',irate=4.50,pos = 1".
  QString text() const;
  // "UPDATE games_7z SET year = ?,pos = ? WHERE id = ?" with the values and
  // the id bound; empty when nothing is pending.
  BoundSql updateStatement(qint64 id) const;

 private:
  struct Field {
    QString column;
    QVariant value;
    // How the assignment reads in SQL (worked out by text() only).
    enum Kind { Text, Rate, Flag } kind;
  };
  QVector<Field> m_fields;
};

// State of the one game that a catalogue job is completing: the columns
// still to be written and the 0/1 values of its pos and mus columns. Owned
// by the running synchroniser or scraper (one per job, never shared between
// jobs); the download tasks it starts do not touch it.
struct GameFill {
  SetFieldList PendingSetList;
  int GamePos = 0;
  int GameMus = 0;
  // The scraper's flags ("pos", "mus") that wait for a queued download, each
  // with the file that must arrive first.
  QVector<QPair<QString, QString>> awaited;

  void reset() {
    PendingSetList.clear();
    awaited.clear();
    GamePos = 0;
    GameMus = 0;
  }
};

// When the game's value is empty and the catalogue's is not, appends
// column='remote' to list, raises count and returns remote; otherwise
// returns local.
QString AddSetField(SetFieldList& list, const QString& local, const QString& remote,
                    const QString& column, int& count);
// The same for the rating: filled when local is exactly 0 and remote is not.
double AddSetFieldFloat(SetFieldList& list, double local, double remote, const QString& column,
                        int& count);

}  // namespace kv
