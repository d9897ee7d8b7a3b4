/*
 * Creates inputs for the video tests. ffmpeg renders a short clip from its built-in lavfi sources,
 * and a shell script written to disk plays yt-dlp, acting on the last argument it gets and copying
 * a given file to its -o target.
 */
#include "support/video_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "support/test_app.h"

namespace kv::test {

bool makeTestVideo(const QString& path, double seconds, const QString& picture) {
  // An existing file is reused without checking it, so each path is rendered once.
  if (QFileInfo::exists(path)) return true;
  QDir().mkpath(QFileInfo(path).path());
  const QString t = QString::number(seconds);
  QProcess p;
  // The picture source gets its options after "=" or, when it already has options, after ":".
  // Example: "testsrc" becomes "testsrc=size=160x120:rate=10:duration=2", and "color=c=red"
  // becomes "color=c=red:size=…". -shortest ends the output with the shorter of picture and tone.
  p.start(QStringLiteral("ffmpeg"),
          {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
           picture + (picture.contains(QLatin1Char('=')) ? QLatin1Char(':') : QLatin1Char('=')) +
               QStringLiteral("size=160x120:rate=10:duration=") + t,
           QStringLiteral("-f"),
           QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=") + t,
           QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("mp2"),
           QStringLiteral("-shortest"), path});
  return p.waitForFinished(scaledTimeout(60000)) && p.exitCode() == 0 && QFileInfo::exists(path);
}

void writeStandInYtDlp(const QString& path, const QString& source, const QString& log) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  // The script takes the last argument as the address and the one after "-o" as the output path.
  // Progress lines end in a carriage return, as repeated updates on one line. Paths are put inside
  // single quotes in the script.
  const QByteArray script = R"SH(#!/bin/sh
LOG=')SH" + log.toUtf8() + R"SH('
SRC=')SH" + source.toUtf8() + R"SH('
{ printf '%s|' "$@"; printf ' proxy=%s\n' "$http_proxy"; } >> "$LOG"
out=""; url=""; prev=""
for a in "$@"; do
  [ "$prev" = "-o" ] && out="$a"
  [ "$a" = "-U" ] && { echo "Latest version: stand-in"; exit 0; }
  prev="$a"; url="$a"
done
case "$url" in
  *error*) echo "[youtube] $url: Downloading webpage"; echo "ERROR: [youtube] unavailable video" >&2; exit 1 ;;
  *sleep*) echo "[download]   1.0% of 10.00MiB at 1.00MiB/s ETA 00:10"; exec sleep 1000 ;;
esac
for p in 5.0 37.5 80.2 100.0; do
  printf '[download]  %s%% of 1.00MiB at 1.00MiB/s ETA 00:01\r' "$p"
  sleep 0.1
done
echo
mkdir -p "$(dirname "$out")" && cp "$SRC" "$out"
echo "[Merger] Merging formats into \"$out\""
)SH";
  f.write(script);
  f.close();
  // Only the owner may run or change the script.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace kv::test
