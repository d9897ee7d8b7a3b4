/*
 * Builds the error log's sentences about one game and hands each to AddErr under the log name
 * "error". A sentence is picked by the job or the repair outcome from the language strings, then
 * `filled` puts the game's platform-tagged shown name in place of %S1% and the reason in place of
 * %S2%. `GameFailureText` gives the sentence that `LogGameFailure` writes. `LogMoveRepair` adds
 * its own fixed reason and an optional detail.
 */
#include "core/game_log.h"

#include "core/feedback.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/shown_name.h"

namespace kv {

namespace {

QString errorLog() { return QStringLiteral("error"); }

QString filled(const QString& text, const QString& game, const QString& reason) {
  // One pass over the sentence: a "%S2%" inside a game's name stays as it is.
  QString out;
  for (qsizetype i = 0; i < text.size();) {
    // Near the end of the text, mid returns fewer than four characters, so no marker matches
    // there. A lone "%" is copied one character at a time by the last branch.
    if (text.mid(i, 4) == QLatin1String("%S1%")) {
      out += game;
      i += 4;
    } else if (text.mid(i, 4) == QLatin1String("%S2%")) {
      out += reason;
      i += 4;
    } else {
      out += text.at(i++);
    }
  }
  return out;
}

}  // namespace

QString GameLogName(int platform, const QString& game) {
  // A name from an archive may hide what it is: the line quotes it
  // without acting it out.
  return QStringLiteral("[") + PlatformCode(platform) + QStringLiteral("] ") + ShownName(game);
}

QString GameFailureText(GameJob job, int platform, const QString& game, const QString& reason) {
  QString text;
  switch (job) {
    case GameJob::Move: text = LangStr(1200, QStringLiteral("The game %S1% was not moved: %S2%")); break;
    case GameJob::Extract: text = LangStr(1201, QStringLiteral("The game %S1% was not extracted: %S2%")); break;
    case GameJob::Unpack:
      text = LangStr(1202, QStringLiteral("The game %S1% was not taken out of its archive: %S2%"));
      break;
  }
  // A blank reason becomes the language's "ERROR" word, so the sentence never ends on a bare
  // colon.
  const QString why = reason.trimmed().isEmpty() ? LangStr(163, QStringLiteral("ERROR")) : reason.trimmed();
  return filled(text, GameLogName(platform, game), why);
}

void LogGameFailure(GameJob job, int platform, const QString& game, const QString& reason) {
  AddErr(GameFailureText(job, platform, game, reason), errorLog());
}

void LogMoveRepair(MoveRepair outcome, int platform, const QString& game, const QString& detail) {
  QString text, reason;
  switch (outcome) {
    case MoveRepair::Finished:
      text = LangStr(1203, QStringLiteral("The move of the game %S1% that an earlier run left unfinished was completed: %S2%"));
      reason = LangStr(1204, QStringLiteral("its new copy stood whole in place"));
      break;
    case MoveRepair::RolledBack:
      text = LangStr(1205, QStringLiteral("The move of the game %S1% that an earlier run left unfinished was undone: %S2%"));
      reason = LangStr(1206, QStringLiteral("its new copy was not whole in place, so the game keeps its earlier form"));
      break;
    // Left sets no fixed reason, so its sentence ends with the detail alone, or with nothing.
    case MoveRepair::Left:
      text = LangStr(1207, QStringLiteral("The move of the game %S1% that an earlier run left unfinished could not be "
                                          "completed or undone now; the next start tries again: %S2%"));
      break;
  }
  // Finished with detail " disk full " gives "its new copy stood whole in place (disk full)". Left
  // with the same detail gives just "disk full".
  if (!detail.trimmed().isEmpty()) reason = reason.isEmpty() ? detail.trimmed() : reason + QStringLiteral(" (") + detail.trimmed() + QLatin1Char(')');
  AddErr(filled(text, GameLogName(platform, game), reason), errorLog());
}

}  // namespace kv
