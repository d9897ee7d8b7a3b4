#pragma once
// Seeing the order in which a file of the user's is replaced: a test of this
// binary runs as a child under strace (file renames, removals and syncs
// only, with the path of each synced descriptor), and the calls it made are
// checked for the durable order: the new file's data synced, the file
// renamed over its target (the target never removed before), the folder
// synced, and the old form removed only after that. Test thread only.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QVector>
#include <gtest/gtest.h>

#include "support/test_app.h"
#include "support/test_files.h"

namespace kv::test {

struct TracedCall {
  QString name, args;
};

// Runs the test filter of this binary under strace -f with env set to value
// (what tells the child test that it is the child); the calls it made.
inline QVector<TracedCall> RunTestTraced(const QString& filter, const char* env, const QString& value,
                                         const QString& log) {
  QProcess child;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QString::fromLatin1(env), value);
  // The sanitizer build's leak checker cannot run under ptrace; the same
  // code is checked for leaks by the untraced tests.
  const QString asan = e.value(QStringLiteral("ASAN_OPTIONS"));
  e.insert(QStringLiteral("ASAN_OPTIONS"),
           asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
  child.setProcessEnvironment(e);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QStringLiteral("strace"),
              {"-f", "-o", log, "-qq", "-y", "-e", "trace=rename,renameat,renameat2,unlink,unlinkat,fsync,fdatasync",
               "--", QCoreApplication::applicationFilePath(), "--gtest_filter=" + filter});
  EXPECT_TRUE(child.waitForStarted());
  EXPECT_TRUE(child.waitForFinished(scaledTimeout(180000)));
  EXPECT_EQ(child.exitCode(), 0) << "the traced child test failed";
  QVector<TracedCall> calls;
  // "1234 name(args) = result" with -f; a call another thread interrupted
  // comes as "1234 name(args <unfinished ...>" and "1234 <... name
  // resumed>rest"; failed calls count as not made.
  static const QRegularExpression line(QStringLiteral(R"(^(?:(\d+)\s+)?(.*)$)"));
  static const QRegularExpression call(QStringLiteral(R"(^(\w+)\((.*)\)\s+= 0)"));
  static const QRegularExpression resumed(QStringLiteral(R"(^<\.\.\. \w+ resumed>(.*)$)"));
  QHash<QString, QString> pending;
  for (const QString& l : QString::fromUtf8(readFile(log)).split('\n')) {
    const auto m = line.match(l);
    if (!m.hasMatch()) continue;
    QString text = m.captured(2);
    if (text.endsWith(QLatin1String(" <unfinished ...>"))) {
      pending[m.captured(1)] = text.chopped(17);
      continue;
    }
    if (const auto r = resumed.match(text); r.hasMatch()) text = pending.take(m.captured(1)) + r.captured(1);
    const auto c = call.match(text);
    if (c.hasMatch()) calls.push_back({c.captured(1), c.captured(2)});
  }
  QFile::remove(log);
  return calls;
}

// What is wrong with the replacement of target in calls (empty when nothing
// is): no rename onto it; target removed before it; when newData, no sync
// of the renamed file before it; no sync of target's folder after it; or
// oldForm (when given) removed before that folder sync.
inline QString ReplacementFault(const QVector<TracedCall>& calls, const QString& target, bool newData,
                                const QString& oldForm = {}) {
  const QString t = QRegularExpression::escape(QDir::cleanPath(target));
  const QRegularExpression renameOnto(QStringLiteral(R"re("([^"]+)", (?:AT_FDCWD(?:<[^>]*>)?, )?"%1"(?:,|$))re").arg(t));
  const QRegularExpression removed(QStringLiteral("\"%1\"").arg(t));
  int renamed = -1;
  QString from;
  for (int i = 0; i < calls.size() && renamed < 0; ++i) {
    if (calls[i].name.startsWith(QLatin1String("unlink")) && removed.match(calls[i].args).hasMatch())
      return QStringLiteral("the target was removed before the rename: ") + calls[i].args;
    if (calls[i].name.startsWith(QLatin1String("rename"))) {
      const auto m = renameOnto.match(calls[i].args);
      if (m.hasMatch()) {
        renamed = i;
        from = m.captured(1);
      }
    }
  }
  if (renamed < 0) return QStringLiteral("nothing was renamed onto the target");
  if (newData) {
    const QRegularExpression synced(QStringLiteral("^\\d+<%1>$").arg(QRegularExpression::escape(from)));
    bool seen = false;
    for (int i = 0; i < renamed && !seen; ++i)
      seen = calls[i].name.startsWith(QLatin1String("f")) && synced.match(calls[i].args).hasMatch();
    if (!seen) return QStringLiteral("the new file was not synced before the rename: ") + from;
  }
  const QRegularExpression folder(
      QStringLiteral("^\\d+<%1>$").arg(QRegularExpression::escape(QFileInfo(target).absolutePath())));
  int folderSynced = -1;
  for (int i = renamed + 1; i < calls.size() && folderSynced < 0; ++i)
    if (calls[i].name.startsWith(QLatin1String("f")) && folder.match(calls[i].args).hasMatch()) folderSynced = i;
  if (folderSynced < 0) return QStringLiteral("the folder was not synced after the rename");
  if (!oldForm.isEmpty()) {
    const QRegularExpression old(QStringLiteral("\"%1\"").arg(QRegularExpression::escape(QDir::cleanPath(oldForm))));
    for (int i = 0; i < folderSynced; ++i)
      if (calls[i].name.startsWith(QLatin1String("unlink")) && old.match(calls[i].args).hasMatch())
        return QStringLiteral("the old form was removed before the folder was synced");
  }
  return {};
}

}  // namespace kv::test
