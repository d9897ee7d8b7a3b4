#pragma once
// Game-list filter queries: the SQL conditions of the filter bar (release
// date, publisher, genre, NES mapper, PRG and CHR size, file size and the
// search text) and the value lists that fill the filter combo boxes, each
// computed under the other filters so that it offers only values that still
// give rows.
//
// The builders are pure functions over a FilterState that the main window
// copies from its controls on the main thread. Every value that comes from
// the user or from the catalogue is a bound parameter of an SqlCondition;
// where a query has to be SQL text (GamesSQL, FilesFilterSQL),
// SqlCondition::inlined() writes the values as single-quoted literals.
// The value lists and the two lookups query MainDB and are safe from any
// thread; they report their failures through AddLog.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/database.h"

namespace kv {

// A piece of SQL with the values of its "?" marks, in order.
struct SqlCondition {
  QString sql;
  SqlParams params;

  bool isEmpty() const { return sql.isEmpty(); }
  SqlCondition& operator+=(const SqlCondition& other);
  // Appends text with one bound value.
  SqlCondition& append(const QString& text, const QVariant& value);
  SqlCondition& append(const QString& text);
  // The SQL with every "?" replaced by its value as a literal: text in single
  // quotes with inner quotes doubled (NUL characters dropped), numbers as
  // numbers, a null value as NULL.
  QString inlined() const;
};

SqlCondition operator+(SqlCondition a, const SqlCondition& b);

// One value as an SQL literal, the way inlined() writes it.
QString SqlLiteral(const QVariant& value);

// State of one filter combo box: the selected item (0 = "All", no condition)
// and its text.
struct FilterCombo {
  int index = 0;
  QString text;
  bool active() const { return index > 0; }
};

// The filter bar as the window shows it, copied on the main thread.
struct FilterState {
  int platform = 0;          // image index of the selected cbbPlatform item: 0 All Systems, -1 none
  bool catalogView = false;  // rbCat is checked
  FilterCombo day, month, year, publisher, genre;
  FilterCombo mapper, prg, chr;  // cbbNESMapper, cbbNESPRG, cbbNESCHR
  QString search;                // cbbSearch text
};

// The filter combo box whose condition BuildFilterSQL appends.
enum class FilterBox : std::uint8_t {
  Date,       // cbbDateYear with cbbDateMonth and cbbDateDay
  Publisher,  // cbbPublisher
  Genre,      // cbbGenre
};

// Appends the condition of one filter box on [table].[column] to where.
// Publisher and genre: item 1 "Empty", item 2 "Data", a higher item a LIKE
// match of its text; the date box: day, month and year conditions.
SqlCondition BuildFilterSQL(SqlCondition where, const FilterState& s, FilterBox box,
                            const QString& table, const QString& column);

// The stored mapper value of a mapper list item: "256" for item 1
// ("UNKNOWN"), "255" for item 2 ("UNIF"), else the number in "[n] board".
QString MapperValue(const FilterCombo& mapper);

// The NES mapper, PRG and CHR conditions on [games].[info]; empty unless the
// NES platform is selected outside the catalogue view.
SqlCondition NesFilterSQL(const FilterState& s);

// The LIKE pattern of a search text: trimmed, blanks and "*" become "%",
// wrapped in "%" ("super mario" gives %super%mario%).
QString SearchPatternValue(const QString& text);
// The same pattern as a quoted literal ('%super%mario%').
QString SearchPattern(const QString& text);

// The search condition of a text over name columns: ";" separates
// alternatives, "-word" excludes names holding word. Without exclusions an
// alternative matches when any column matches; with exclusions every column
// must match the inclusions and none the exclusions. Empty for a blank text.
// A "-" with nothing after it, or with wildcards only, excludes nothing.
// Letter case does not matter, Cyrillic included.
SqlCondition SearchSQL(const QString& text, const QStringList& nameColumns);
// One ";"-separated alternative of a search text as LIKE patterns
// (SearchPatternValue): the inclusion words joined, empty without any, and
// one pattern per excluded word.
struct SearchAlternative {
  QString inclusion;
  QStringList exclusions;
};
// The alternatives of a search text, blank ones left out.
QVector<SearchAlternative> ParseSearch(const QString& text);

// SQLite's LIKE without ESCAPE on UTF-8 text: "%" any run, "_" one
// character, ASCII letters without regard to case, other bytes as they are.
bool LikeMatch(QByteArrayView pattern, QByteArrayView text);

// The condition of SearchSQL over the two name columns (the game's name and
// the file's name) evaluated in memory, with SQL's rules for null names, so
// that a list can be narrowed without a query. Immutable; any thread.
class SearchMatcher final {
 public:
  enum class Truth : std::uint8_t { False, True, Null };
  // A name as the matcher reads it: its UTF-8 bytes (a null view for a null
  // name) and, for a name with other than ASCII letters, its lower-cased
  // UTF-8 (LowerName), against which patterns with such letters match.
  struct Name {
    QByteArrayView utf8;
    QByteArrayView lower;
  };

  explicit SearchMatcher(const QString& text);
  bool isEmpty() const { return m_alternatives.empty(); }
  // Whether a pattern needs the lower-cased names.
  bool needsLower() const { return m_needsLower; }
  // True when the search condition is true for a row with these names.
  bool matches(const Name& game, const Name& file) const;
  // True when it is true for the game with one of its n files (the archive
  // view's rows); the game's name is tested once.
  bool matchesAny(const Name& game, const Name* files, int n) const;
  // The lower-cased UTF-8 of a name; empty (null) for a pure ASCII name.
  static QByteArray LowerName(QByteArrayView utf8);

 private:
  struct Pattern {
    QByteArray utf8;
    bool ascii = true;
    // "%a%b%" without "_": its pieces in lower case, found one after the
    // other; empty for any other pattern, which goes through LikeMatch.
    std::vector<QByteArray> pieces;
  };
  struct Alternative {
    bool hasInclusion = false;
    Pattern inclusion;
    std::vector<Pattern> exclusions;
  };
  static Truth like(const Pattern& p, const Name& n);
  bool matchesOne(const Name& game, const Name& file) const;
  std::vector<Alternative> m_alternatives;
  bool m_needsLower = false;
};

// The search condition of cbbSearch for the value lists: on [catalog].[name]
// in the catalogue view, else on [games].[name].
SqlCondition GetSearch(const FilterState& s);
// The catalogue view's search: each alternative whole (no exclusions) on
// [catalog].[name] or [catalog].[cname].
SqlCondition CatalogSearchSQL(const QString& text);

// A parsed size filter text (edtSize).
struct SizeFilter {
  enum class Kind : std::uint8_t {
    None,      // empty text: no condition
    Size,      // a valid size
    NotASize,  // the list must stay as it is; error says why
  };
  Kind kind = Kind::None;
  QString op;  // "=", "<=" or ">="
  qint64 bytes = 0;
  QString error;
};

// Reads "[<|>]<integer>[b|kb|mb]", blanks ignored, any letter case:
// "<128kb" is at most 131072 bytes, ">1mb" at least 1048576, "100" exactly
// 100. Anything else (a fraction, an operator that is not first, a number
// too large) is not a size.
SizeFilter ParseSizeFilter(const QString& text);
// " AND [games].[size] <op> ?" for a valid size, else empty.
SqlCondition SizeFilterSQL(const SizeFilter& size);

// The value lists of the filter combo boxes, fixed items first. A failing
// query is reported through AddLog under the list's name and leaves the list
// as far as it was filled.
QStringList GetYear(const FilterState& s);
// withFixed: "All", "Empty", "Data" first (the filter bar's list); without
// them for the game editor.
QStringList GetGenre(const FilterState& s, bool withFixed);
QStringList GetPublisher(const FilterState& s);

struct NesValueLists {
  QStringList mappers;  // "All", "UNKNOWN", "UNIF", then "[n] board"
  QStringList prg;      // "All", then the PRG sizes
  QStringList chr;      // "All", then the CHR sizes
};
// The three NES lists; nullopt unless NES is selected outside the catalogue
// view (the lists then stay as they are).
std::optional<NesValueLists> GetNesMapper(const FilterState& s);

struct FilterValueLists {
  QStringList years, publishers, genres;
  std::optional<NesValueLists> nes;
};
// Every list of the filter bar, in the order year, publisher, genre, NES.
FilterValueLists GetInfo(const FilterState& s);
// The same lists for a new platform (no filter but the platform set) taken
// from the year, publisher and genre columns of rows already read: one row
// for every game of the platform with a file. Any other state reads them
// as GetInfo does.
FilterValueLists GetInfoFromRows(const FilterState& s, const ResultTable& rows, int yearCol, int publisherCol,
                                 int genreCol);
// Works out, on any thread, the year, publisher and genre lists that
// GetInfoFromRows is going to take from these rows' columns, so that it
// finds them made while the rows live (the start-up does this beside its
// read of the first list). Only the last rows given are kept.
void PrepareInfoFromRows(const ResultTablePtr& rows, int yearCol, int publisherCol, int genreCol);

// True when games_7z has no row of the platform. False when the query fails.
bool PlatformEmpty(int platform);
// games_7z.name of the game id, or empty.
QString GetGameName(const QString& id);

// Compares two items as integers (<0, 0, >0); sorts lists of numbers.
int CompareNumericItems(const QString& a, const QString& b);

// The board-name lookup of the ROM header unit: "[" + number + "] " + board
// name. Installed at start-up; without it an item is "[" + number + "] ".
using MapperNameFn = QString (*)(const QString& number);
void SetNesMapperNameFn(MapperNameFn fn);
QString NesMapperItemText(const QString& number);

}  // namespace kv
