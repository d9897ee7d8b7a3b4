#include "core/aria2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include "core/archive.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/process_utils.h"
#include "core/server_urls.h"

namespace kv {

namespace {

QString settingText(const char* key, const QString& def) {
  if (!SettingsIni) return def;
  return SettingsIni->ReadString(QStringLiteral("settings"), QLatin1String(key), def).trimmed();
}

// The proxy part of every command line. Without authentication the proxy
// address is an argument as usual; with it, the address and credentials
// reach the tool only through its environment (ProxyToolEnvironment).
void addProxyArguments(QStringList& args) {
  const ProxySettings p = CurrentProxy();
  if (!p.on) return;
  if (!p.hasAuth()) args << QStringLiteral("--all-proxy=") + ProxyUrlWithoutAuth();
  args << QStringLiteral("--no-proxy=localhost,127.0.0.1");
}

void addTrust(QStringList& args) {
  const QString bundle = CaBundleWithExtra();
  if (!bundle.isEmpty()) args << QStringLiteral("--ca-certificate=") + bundle;
}

Aria2Invocation baseInvocation() {
  Aria2Invocation inv;
  inv.program = Aria2ToolPath();
  inv.environment = ProxyToolEnvironment(QProcessEnvironment::systemEnvironment());
  inv.arguments << QStringLiteral("--enable-color=false");
  addProxyArguments(inv.arguments);
  return inv;
}

}  // namespace

QString Aria2HomeDir() { return AppDir() + QStringLiteral("UTILS/") + QLatin1String(kArchWord) + QStringLiteral("/aria2"); }

QString Aria2ToolPath() {
  const QString local = Aria2HomeDir() + QStringLiteral("/aria2c");
  const QFileInfo fi(local);
  if (fi.isFile() && fi.isExecutable()) return local;
  const QString onPath = QStandardPaths::findExecutable(QStringLiteral("aria2c"));
  return onPath.isEmpty() ? local : onPath;
}

bool IsAria2Link(const QString& link) {
  if (link.isEmpty() || link.startsWith(QLatin1Char('-'))) return false;
  for (const QChar c : link)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  if (link.startsWith(QLatin1String("magnet:?"), Qt::CaseInsensitive)) return true;
  const QUrl url(link);
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return url.isValid() && !url.host().isEmpty();
  // A torrent file on disk (a URL of one is covered above).
  if (!scheme.isEmpty() && scheme.size() > 1) return false;
  return link.endsWith(QLatin1String(".torrent"), Qt::CaseInsensitive);
}

Aria2Invocation Aria2FileInvocation(const QString& url, const QString& folder, const QString& fileName) {
  Aria2Invocation inv = baseInvocation();
  inv.arguments << QProcess::splitCommand(settingText("Aria2Http", kAria2HttpDefault));
  addTrust(inv.arguments);
  inv.arguments << QStringLiteral("-d") << folder << QStringLiteral("-o") << fileName << QStringLiteral("--") << url;
  inv.workingDir = folder;
  return inv;
}

Aria2Invocation Aria2PackInvocation(const QString& link) {
  Aria2Invocation inv = baseInvocation();
  if (link.toLower().contains(QLatin1String("https:"))) {
    inv.arguments << QProcess::splitCommand(settingText("Aria2Http", kAria2HttpDefault));
  } else {
    inv.arguments << QProcess::splitCommand(settingText("Aria2Torrent", kAria2TorrentDefault));
    inv.arguments << QStringLiteral("--dht-file-path=") + Aria2HomeDir() + QStringLiteral("/dht.dat");
  }
  addTrust(inv.arguments);
  inv.arguments << QStringLiteral("-d") << AppDir() + QStringLiteral("DOWNLOADS") << QStringLiteral("--") << link;
  inv.workingDir = Aria2HomeDir();
  return inv;
}

Aria2Result RunAria2(const Aria2Invocation& inv, const std::function<void(const QString&)>& onLine) {
  Aria2Result result;
  // Every run ends in "--" and one checked link, whoever built it.
  const int n = static_cast<int>(inv.arguments.size());
  if (n < 2 || inv.arguments.at(n - 2) != QLatin1String("--") || !IsAria2Link(inv.arguments.at(n - 1))) return result;
  QDir().mkpath(inv.workingDir);
  QProcess process;
  // aria2c writes its console through stdio, which a pipe makes
  // block-buffered: its status line of every second would arrive in one lump
  // when the download has ended. stdbuf makes that output line-buffered; it
  // then execs the tool, which keeps the process (and its group) the same.
  static const QString stdbuf = QStandardPaths::findExecutable(QStringLiteral("stdbuf"));
  if (stdbuf.isEmpty()) {
    process.setProgram(inv.program);
    process.setArguments(inv.arguments);
  } else {
    process.setProgram(stdbuf);
    process.setArguments(QStringList{QStringLiteral("-oL"), inv.program} + inv.arguments);
  }
  process.setProcessEnvironment(inv.environment);
  process.setWorkingDirectory(inv.workingDir);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  StartToolInOwnGroup(process);
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted()) return result;
  result.started = true;

  // Whole lines, so that a marker or a status split over two reads is seen.
  OutputLineSplitter splitter([&](const QString& line) {
    if (line.contains(kAria2DoneMarker)) result.markerSeen = true;
    // aria2c names the system's error number of a failed write.
    if (line.contains(QLatin1String("errNum=28 "))) result.noSpace = true;
    if (onLine) onLine(line);
  });
  result.aborted = !ReadToolLines(process, splitter);
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  // Exit code 9: "there was not enough disk space available".
  if (result.exitCode == 9) result.noSpace = true;
  return result;
}

QString Aria2FailureText(const Aria2Result& run) {
  if (run.noSpace) return NoSpaceText();
  if (!run.started) return LangStr(1165, QStringLiteral("the download program could not be started"));
  return LangStr(967, QStringLiteral("the download failed (aria2c exit code %S%)"))
      .replace(QLatin1String("%S%"), QString::number(run.exitCode));
}

bool GetHttpFileAria2(const QString& url, const QString& folder, const QString& fileName, bool showProgress,
                      QString* why) {
  AbortFlag = false;
  bool result = false;
  QString reason;
  const QString target = QDir(folder).filePath(fileName);
  try {
    if (!IsAria2Link(url)) {
      AddLog(QStringLiteral("GetHttpFileAria2: \r\n") + url + QStringLiteral("\r\nRefused link"));
      if (why) *why = LangStr(1166, QStringLiteral("the link is not allowed"));
      return false;
    }
    if (QFileInfo::exists(target)) QFile::remove(target);
    const QString tool = Aria2ToolPath();
    if (!QFileInfo(tool).isFile()) {
      const QString missing = LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QStringLiteral("%S%"), tool);
      AddErr(missing, QStringLiteral("error"));
      if (why) *why = missing;
      return false;
    }
    if (showProgress) {
      Bar1Max(100);
      Bar1Pos(0);
    }
    // One or two characters before the percent sign: 100 % never matches,
    // the completion marker sets it.
    static const QRegularExpression progress(QStringLiteral("\\((.\\d?)\\%\\) CN"));
    const Aria2Result run = RunAria2(Aria2FileInvocation(url, folder, fileName), [&](const QString& line) {
      if (!showProgress) return;
      const auto m = progress.match(line);
      if (m.hasMatch()) {
        bool ok = false;
        const int pos = m.captured(1).toInt(&ok);
        if (ok) Bar1Pos(pos);
      }
      if (line.contains(kAria2DoneMarker)) Bar1Pos(100);
    });
    // Completed by its exit code and marker, and whole on the disk: the
    // file is there and aria2c's control file of an unfinished download is not.
    result = run.completed() && QFileInfo(target).isFile() && !QFileInfo::exists(target + QStringLiteral(".aria2"));
    if (!result) reason = run.completed() ? LangStr(1167, QStringLiteral("the downloaded file is incomplete"))
                                          : Aria2FailureText(run);
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("GetHttpFileAria2: \r\n") + url + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
    reason = QString::fromUtf8(e.what());
  }
  if (why) *why = reason;
  if (!result) {
    // Callers look for the file: a partial one must not pass for a download.
    QFile::remove(target);
    QFile::remove(target + QStringLiteral(".aria2"));
  }
  return result;
}

void ParseAria2Progress(const QString& line, int platform) {
  // Only the status readout "[#gid done/total(n%) ...]" is shown; notices,
  // errors and the summary table are not amounts.
  const QString status = line.trimmed();
  if (!status.startsWith(QLatin1String("[#")) || !status.endsWith(QLatin1Char(']'))) return;
  const int blank = line.indexOf(QLatin1Char(' '));
  if (blank < 0) return;
  const int slash = line.indexOf(QLatin1Char('/'), blank + 1);
  if (slash < 0) return;
  const QString downloaded = line.mid(blank + 1, slash - blank - 1).trimmed();

  QString percent;
  const int open = line.indexOf(QLatin1Char('('), slash + 1);
  const int close = open >= 0 ? line.indexOf(QLatin1Char(')'), open + 1) : -1;
  if (open >= 0 && close > open) percent = line.mid(open + 1, close - open - 1).remove(QLatin1Char('%'));

  auto valueAfter = [&](const QString& key, bool toBracket) {
    const int at = line.indexOf(key);
    if (at < 0) return QString();
    const int from = at + key.size();
    int end = line.indexOf(QLatin1Char(' '), from);
    if (end < 0 && toBracket) end = line.indexOf(QLatin1Char(']'), from);
    if (end < 0) end = line.size();
    return line.mid(from, end - from).trimmed();
  };
  const QString connections = valueAfter(QStringLiteral("CN:"), false);
  const QString seeds = valueAfter(QStringLiteral("SD:"), false);
  const QString speed = valueAfter(QStringLiteral("DL:"), true);

  InfoTitle(LangStr(186, QStringLiteral("Downloading")) + QStringLiteral("\r\n") + PlatformName(platform) +
                QStringLiteral("\r\nDownloaded: ") + downloaded + QStringLiteral(" Connections: ") + connections +
                QStringLiteral(" Seeds: ") + seeds + QStringLiteral(" Speed: ") + speed,
            false);
  if (AllDigits(percent)) Bar1Pos(percent.toInt());
}

}  // namespace kv
