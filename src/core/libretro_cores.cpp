/*
 * Turns the build server's core index and the INFO description files into rows of retroarchcores,
 * lists installed and downloadable cores, and installs cores and description files. Each server
 * name must pass IsSafeCoreFileName or CoreBaseName before it becomes a path. A download goes to a
 * .part file that is renamed into place only when complete. Unpacking goes to a staging folder,
 * and only a checked file replaces an old one. StoreCoreIndex skips cores whose description is
 * missing from INFO, and AvailableCores compares the file dates that InstallCore sets.
 */
#include "core/libretro_cores.h"

#include "core/durable_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>
#include <QUuid>
#include <cstdio>

#include "core/archive.h"
#include "core/database.h"
#include "core/file_utils.h"
#include "core/http_client.h"
#include "core/path_no_case.h"

namespace kv {

namespace {

// The value of a description line `key = "value"`, quotes removed, trimmed.
QString infoValue(const QString& line, const QString& key) {
  // For key corename and line `corename = "Nestopia"`, the text after the key becomes `=
  // "Nestopia"` once trimmed, then ` "Nestopia"`, then `Nestopia`. Every quote is removed,
  // including quotes inside the value.
  QString v = line.mid(key.size());
  v = v.trimmed();
  if (v.startsWith(QLatin1Char('='))) v.remove(0, 1);
  v.remove(QLatin1Char('"'));
  return v.trimmed();
}

// Matches the strftime('%d.%m.%Y') of AvailableCores, so installed and server dates compare as
// equal strings.
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

}  // namespace

int RetroArchPL2ID(const QString& systemId) {
  static const QHash<QString, int> kIds = {
      {QStringLiteral("atari_2600"), 13},       {QStringLiteral("atari_5200"), 28},
      {QStringLiteral("atari_7800"), 29},       {QStringLiteral("atari_jaguar"), 30},
      {QStringLiteral("atari_lynx"), 31},       {QStringLiteral("3do"), 9},
      {QStringLiteral("3ds"), 20},              {QStringLiteral("commodore_64"), 21},
      {QStringLiteral("zx_spectrum"), 12},      {QStringLiteral("dreamcast"), 18},
      {QStringLiteral("game_boy"), 16},         {QStringLiteral("game_boy_advance"), 4},
      {QStringLiteral("gamecube"), 19},         {QStringLiteral("mame"), 23},
      {QStringLiteral("mega_drive"), 6},        {QStringLiteral("dos"), 24},
      {QStringLiteral("master_system"), 14},    {QStringLiteral("nes"), 1},
      {QStringLiteral("nintendo_64"), 3},       {QStringLiteral("nds"), 5},
      {QStringLiteral("sega_saturn"), 7},       {QStringLiteral("virtual_boy"), 32},
      {QStringLiteral("pc_engine"), 15},        {QStringLiteral("super_nes"), 2},
      {QStringLiteral("playstation"), 8},       {QStringLiteral("playstation_portable"), 26},
      {QStringLiteral("playstation2"), 11},     {QStringLiteral("msx"), 25},
      {QStringLiteral("fb_alpha"), 27},         {QStringLiteral("commodore_amiga"), 36},
      {QStringLiteral("atari_st"), 37},
  };
  // The match is exact and case-sensitive. An unlisted or empty id gives 0, which StoreCoreIndex
  // and InstalledCores treat as no platform.
  return kIds.value(systemId, 0);
}

bool IsSafeCoreFileName(const QString& name) {
  static const QRegularExpression kSafe(QStringLiteral("^[A-Za-z0-9_+][A-Za-z0-9_+.\\-]{0,199}$"));
  // The regular expression alone would accept "a..b". The extra test refuses any "..".
  return kSafe.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

QString CoreBaseName(const QString& file) {
  QString base = file;
  // "nestopia_libretro.so.zip" loses ".zip", then the last dot at 17 cuts it to
  // "nestopia_libretro". A name without a dot stays whole. A leading dot (dot 0) is not cut, but
  // such a name then fails the safe check.
  if (base.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) base.chop(4);
  const int dot = base.lastIndexOf(QLatin1Char('.'));
  if (dot > 0) base.truncate(dot);
  return IsSafeCoreFileName(base) ? base : QString();
}

TRetroCoreParam GetCoreParam(const QString& infoDir, const QString& file) {
  TRetroCoreParam p;
  const QString base = CoreBaseName(file);
  if (base.isEmpty()) return p;
  p.dll = base + kCoreSuffix;
  // Descriptions the user copied in keep whatever case their names had.
  QFile f(FindEntryNoCase(infoDir, base + QStringLiteral(".info")));
  // No matching file, or one that cannot be opened, leaves only dll set.
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return p;
  bool haveName = false, haveVer = false, haveSys = false;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith(QLatin1Char('#'))) continue;
    // "key = value": the key is what stands before the first blank or "=".
    const QString key = line.section(QRegularExpression(QStringLiteral("[ =]")), 0, 0);
    // Only the first line of each key counts. Lines with leading blanks give an empty key and are
    // ignored.
    if (!haveName && key == QLatin1String("corename")) {
      p.cname = infoValue(line, key);
      haveName = true;
    } else if (!haveVer && key == QLatin1String("display_version")) {
      p.cver = infoValue(line, key);
      haveVer = true;
    } else if (!haveSys && key == QLatin1String("systemid")) {
      p.cpl = infoValue(line, key);
      haveSys = true;
    }
  }
  return p;
}

int ExecutableWidth(const QString& path) {
  // e_ident: the magic "\x7fELF", then EI_CLASS (1: 32-bit, 2: 64-bit).
  // A regular file only (through a link): opening a named pipe would wait
  // for a writer.
  if (!QFileInfo(path).isFile()) return 0;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray head = f.read(5);
  if (head.size() < 5 || !head.startsWith("\x7f" "ELF")) return 0;
  // Any class byte other than 1 or 2 counts as unknown.
  switch (head.at(4)) {
    case 1: return 32;
    case 2: return 64;
    default: return 0;
  }
}

QString RetroArchIs64(const QString& emulatorExe) {
  const int width = emulatorExe.isEmpty() ? 0 : ExecutableWidth(emulatorExe);
  // Width 0 (no path, unreadable, not ELF) falls back to the pointer size of this program.
  const bool is64 = width != 0 ? width == 64 : sizeof(void*) == 8;
  return is64 ? QStringLiteral("1") : QStringLiteral("0");
}

QString RetroArchCoresPath(const QString& build) {
  // Any build other than "1" counts as 32-bit. The processor family comes from this program's own
  // compilation.
  const bool is64 = build == QLatin1String("1");
#if defined(__aarch64__) || defined(__arm__)
  const char* arch = is64 ? "aarch64" : "armhf";
#else
  const char* arch = is64 ? "x86_64" : "i686";
#endif
  return QStringLiteral("/nightly/linux/") + QLatin1String(arch) + QStringLiteral("/latest/");
}

QVector<CoreIndexEntry> ParseCoreIndex(const QString& text) {
  QVector<CoreIndexEntry> out;
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    // Trimming drops a trailing "\r". The first field is the date, the second is skipped, and a
    // fourth or later field is ignored.
    const QStringList f = raw.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() < 3) continue;
    if (!IsSafeCoreFileName(f.at(2)) || CoreBaseName(f.at(2)).isEmpty()) continue;
    out.append({f.at(0), f.at(2)});
  }
  return out;
}

int StoreCoreIndex(Database& db, const QString& indexText, const QString& infoDir, const QString& build) {
  const QVector<CoreIndexEntry> entries = ParseCoreIndex(indexText);
  // An empty or unreadable index returns before the DELETE, so the old rows of the build stay.
  if (entries.isEmpty()) return 0;
  int stored = 0;
  db.BeginTrans();
  try {
    // Deleting and inserting share one transaction. An exception rolls it back and is rethrown, so
    // the table keeps either the old rows or all the new ones. build "1" gives x64 1, and "0"
    // gives 0.
    db.exec(QStringLiteral("DELETE FROM retroarchcores WHERE x64 = ?"), {build.toInt()});
    for (const CoreIndexEntry& e : entries) {
      const TRetroCoreParam p = GetCoreParam(infoDir, e.archive);
      const int id = RetroArchPL2ID(p.cpl);
      // A core whose description is missing or names an unlisted system is left out and not
      // counted.
      if (id == 0 || p.dll.isEmpty()) continue;
      db.exec(QStringLiteral("INSERT INTO retroarchcores(name,dll,ver,date,platform,x64)VALUES(?,?,?,?,?,?)"),
              {p.cname, p.dll, p.cver, e.date, id, build.toInt()});
      ++stored;
    }
    db.CommitTrans();
  } catch (...) {
    db.Rollback();
    throw;
  }
  return stored;
}

QVector<InstalledCore> InstalledCores(const QString& coresDir, const QString& infoDir, int platform) {
  QVector<InstalledCore> out;
  const QFileInfoList files =
      QDir(coresDir).entryInfoList({QStringLiteral("*") + kCoreSuffix}, QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& fi : files) {
    const TRetroCoreParam p = GetCoreParam(infoDir, fi.fileName());
    // Files without a corename, or whose system is not the asked platform, are left out.
    if (p.cname.isEmpty() || RetroArchPL2ID(p.cpl) != platform) continue;
    out.append({p.cname, fi.fileName(), fi.lastModified().toString(kDateFormat)});
  }
  return out;
}

QVector<AvailableCore> AvailableCores(Database& db, const QString& build, int platform,
                                      const QVector<InstalledCore>& installed) {
  QVector<AvailableCore> out;
  const ResultTablePtr t = db.query(
      QStringLiteral("SELECT name,dll,strftime('%d.%m.%Y', date) FROM retroarchcores WHERE x64 = ? AND platform = ? "
                     "ORDER BY id"),
      {build.toInt(), platform});
  for (int r = 0; r < t->rowCount(); ++r) {
    const QString name = t->text(r, 0);
    const QString date = t->text(r, 2);
    bool same = false;
    for (const InstalledCore& c : installed)
      if (c.name.compare(name, Qt::CaseInsensitive) == 0 && c.date == date) same = true;
    // A core installed under another date is still offered.
    if (!same) out.append({name, t->text(r, 1), date});
  }
  return out;
}

bool GetRetroArchCore(const QString& url, const QString& file, const CoreProgress& progress, QString* error) {
  // The body goes to a new file beside the target and takes its name only
  // when the whole reply arrived.
  const QString part = file + QStringLiteral(".part");
  QFile out(part);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (error) *error = out.errorString();
    return false;
  }
  HttpRequest req;
  req.url = url;
  req.sink = &out;
  // The lambda hands the counts on in CoreProgress's order, received first. It captures progress
  // by reference, which holds because perform returns before this function does.
  if (progress) req.progress = [&progress](qint64 total, qint64 received) { return progress(received, total); };
  HttpReply reply;
  {
    std::shared_ptr<HttpClient> client = SharedHttpClient();
    reply = client->perform(req);
  }
  out.close();
  if (!reply.ok() || out.error() != QFileDevice::NoError || out.size() == 0) {
    // When the reply succeeded, a file error or zero bytes are both reported as "empty file".
    if (error) *error = reply.ok() ? QStringLiteral("empty file") : reply.errorText();
    out.remove();
    return false;
  }
  // std::rename replaces an existing target in one step, so readers see the old file or the
  // complete new one.
  if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData()) != 0) {
    if (error) *error = QStringLiteral("rename failed");
    out.remove();
    return false;
  }
  return true;
}

CoreInstall InstallCore(const QString& url, const QString& tempDir, const QString& coresDir, const QString& dll,
                        const QDate& date, const CoreProgress& progress, QString* error) {
  // The dll name is checked before it is joined to any path, and it must carry the core ending.
  if (!IsSafeCoreFileName(dll) || !dll.endsWith(kCoreSuffix)) return CoreInstall::BadName;
  QDir().mkpath(tempDir);
  QDir().mkpath(coresDir);
  const QString zip = withSlash(tempDir) + dll + QStringLiteral(".zip");
  // The download's reason does not reach error. Only the result tells of the failure.
  if (!GetRetroArchCore(url, zip, progress)) return CoreInstall::DownloadFailed;
  // Unpacked beside the cores (same file system), so that the new core
  // takes the old one's place in one rename.
  const QString staging = withSlash(coresDir) + QStringLiteral(".install-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces);
  ExtractRequest request;
  // Only a file at the archive's top level named exactly dll is taken.
  request.select = [&dll](const ArchiveItem& item) { return !item.isDir() && item.name == dll; };
  const ArchiveResult r = ExtractArchive(zip, staging, request);
  if (!r.ok() && error) *error = r.said;
  const QString fresh = staging + QLatin1Char('/') + dll;
  const QFileInfo fi(fresh);
  // A link, an empty file or a missing file counts as a failed unpack, and the installed core
  // stays.
  bool ok = r.ok() && fi.isFile() && !fi.isSymLink() && fi.size() > 0;
  if (ok) {
    QFile f(fresh);
    if (f.open(QIODevice::ReadWrite)) {
      // The midnight time makes InstalledCores list the same dd.mm.yyyy that the server row shows,
      // so AvailableCores stops offering it. If the file cannot be opened, the time is left as it
      // was.
      f.setFileTime(QDateTime(date, QTime(0, 0, 0)), QFileDevice::FileModificationTime);
      f.close();
    }
    // The unpacked core is on the disk; the rename that replaces the old
    // one reaches it before the call returns.
    ok = RenameDurably(fresh, withSlash(coresDir) + dll);
  }
  // Staging and zip are removed on every path after the download.
  QDir(staging).removeRecursively();
  QFile::remove(zip);
  return ok ? CoreInstall::Installed : CoreInstall::UnpackFailed;
}

InfoUpdate UpdateCoreInfo(const QString& url, const QString& tempDir, const QString& infoDir,
                          const CoreProgress& progress, QString* error) {
  QDir().mkpath(tempDir);
  const QString zip = withSlash(tempDir) + QStringLiteral("info.zip");
  if (!GetRetroArchCore(url, zip, progress)) return InfoUpdate::DownloadFailed;
  // Unpacked first and checked, then put in place of the old files.
  const QString staging = withSlash(tempDir) + QStringLiteral("info-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  ExtractRequest request;
  request.select = [](const ArchiveItem& item) {
    // Only top-level files with safe names are unpacked. Subfolders and anything else in the
    // archive are skipped.
    return !item.isDir() && !item.name.contains(QLatin1Char('/')) && IsSafeCoreFileName(item.name);
  };
  const ArchiveResult r = ExtractArchive(zip, staging, request);
  QFile::remove(zip);
  if (!r.ok()) {
    if (error) *error = r.said;
    QDir(staging).removeRecursively();
    return InfoUpdate::UnpackFailed;
  }
  QDir().mkpath(infoDir);
  // The old descriptions are cleared only after the new ones unpacked without error.
  if (!ClearDir(infoDir, false)) {
    QDir(staging).removeRecursively();
    return InfoUpdate::ClearFailed;
  }
  bool ok = true;
  for (const QString& name : QDir(staging).entryList(QDir::Files))
    ok = QFile::rename(staging + QLatin1Char('/') + name, withSlash(infoDir) + name) && ok;
  QDir(staging).removeRecursively();
  return ok ? InfoUpdate::Updated : InfoUpdate::UnpackFailed;
}

// CoreArgument("x_libretro.so") gives -L "%EMU%/CORES/x_libretro.so", and CoreOfArgument reads
// back "x_libretro.so" from it.
QString CoreArgument(const QString& dll) { return QStringLiteral("-L \"%EMU%/CORES/") + dll + QLatin1Char('"'); }

QString CoreOfArgument(const QString& arguments) {
  // The capture excludes "/" and quotes, so a core named under a subfolder gives no match. Only
  // the first match counts.
  static const QRegularExpression kCore(QStringLiteral("-L \"%EMU%/CORES/([^\"/]+)\""));
  const QRegularExpressionMatch m = kCore.match(arguments);
  return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace kv
