/*
 * Carries worker log lines to the main thread's feedback sink. LogLineBatch gathers lines and
 * passes them to AddLogLines once per interval. AddLogLines drops blank lines and shows the rest
 * under one time stamp, either directly or through a queued call.
 */
#include "core/log_line_batch.h"

#include <QTime>

#include "core/feedback.h"
#include "core/run_on_main.h"

namespace kv {

void AddLogLines(const QStringList& lines) {
  QStringList shown;
  shown.reserve(lines.size());
  for (const QString& s : lines)
    if (!s.trimmed().isEmpty()) shown << s;
  if (shown.isEmpty()) return;
  // The sink is looked up when the lines are delivered. With no sink by then, the lines are
  // dropped.
  auto deliver = [shown = std::move(shown)] {
    auto* sink = feedbackSink();
    if (!sink) return;
    // One time for the lines shown together, as AddLogInfo stamps a line
    // when it is shown.
    const QString time = QLatin1Char('[') + LogTimeText(QTime::currentTime()) + QStringLiteral("] ");
    for (const QString& s : shown) sink->addLogLine(time + s, false);
  };
  if (isMainThread())
    deliver();
  else
    postToMain(std::move(deliver));
}

LogLineBatch::LogLineBatch(qint64 intervalMs) : m_intervalMs(intervalMs) { m_clock.start(); }

LogLineBatch::~LogLineBatch() { flush(); }

void LogLineBatch::add(const QString& line) {
  m_lines << line;
  // The interval counts from construction or the last flush, so a quiet worker's lines wait for
  // the next add or flush.
  if (m_clock.elapsed() >= m_intervalMs) flush();
}

void LogLineBatch::flush() {
  // The clock restarts even when nothing is pending, so the next interval begins now.
  m_clock.start();
  if (m_lines.isEmpty()) return;
  QStringList lines;
  lines.swap(m_lines);
  AddLogLines(lines);
}

}  // namespace kv
