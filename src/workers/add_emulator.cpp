#include "workers/add_emulator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>
#include <cstdio>

#include "core/archive.h"
#include "core/aria2.h"
#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/durable_files.h"
#include "core/emulator_catalog.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/run_on_main.h"
#include "core/server_urls.h"
#include "core/whole_file.h"

namespace kv {

namespace {

const QString kMulti = QStringLiteral("MULTI");

QString Quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

QString Elapsed() { return SecondsToTime(ElapsedTicks / 10); }

// Moves a file or folder; across file systems a file is copied and removed.
bool MovePath(const QString& from, const QString& to) {
  if (QDir().rename(from, to)) return true;
  if (QFileInfo(from).isFile()) return CopyFileWhole(from, to) && QFile::remove(from);
  return false;
}

// Server path of a name: one percent-encoded component.
QString UrlComponent(const QString& name) { return QString::fromLatin1(QUrl::toPercentEncoding(name)); }

// Why an install or update failed: the job's error code (1 no folder of the
// emulator's name in the archive, 2 unpacking or moving failed, 3 download
// failed), the reason in the user's language and the detail for the error
// log. Code 0: no failure.
struct EmuFailure {
  int code = 0;
  QString reason;
  QString detail;
};

QString ArchiveUnpackFailure(const QString& archiveName) {
  return LangStr(992, QStringLiteral("the archive \"%S%\" could not be unpacked")).replace(QLatin1String("%S%"), archiveName);
}

QString FolderWriteFailure(const QString& dir) {
  return LangStr(993, QStringLiteral("the folder \"%S%\" could not be written")).replace(QLatin1String("%S%"), dir);
}

// Unpacks an emulator's archive into a work folder in TEMP and moves only its
// top folder named after the emulator to dir: whatever else the archive holds
// (another emulator's folder, stray files) never reaches EMU. The work folder
// goes in every case, so a failure leaves nothing behind.
EmuFailure UnpackEmulator(const QString& archive, const QString& name, const QString& dir) {
  const QString archiveName = QFileInfo(archive).fileName();
  QDir().mkpath(TempDir());
  QTemporaryDir work(TempDir() + QStringLiteral("/emu-unpack-XXXXXX"));
  if (!work.isValid()) return {2, FolderWriteFailure(TempDir()), QStringLiteral("no work folder in ") + TempDir()};
  Bar2Max(100);
  const ArchiveResult r = ExtractArchive(archive, work.path());
  Bar2Pos(0);
  // A damaged archive or a full disk is said in the archive code's words.
  if (!r.ok() || AbortFlag)
    return {2, r.said.isEmpty() ? ArchiveUnpackFailure(archiveName) : r.said,
            archiveName + QStringLiteral(" could not be unpacked: ") + r.error};
  const QFileInfo top(work.path() + QLatin1Char('/') + name);
  if (!top.isDir() || top.isSymLink())
    return {1,
            LangStr(991, QStringLiteral("the archive \"%S1%\" holds no folder \"%S2%\""))
                .replace(QLatin1String("%S1%"), archiveName)
                .replace(QLatin1String("%S2%"), name),
            archiveName + QStringLiteral(" holds no folder ") + Quoted(name)};
  // An existing folder is never replaced or merged into.
  if (QFileInfo::exists(dir) || QFileInfo(dir).isSymLink() || !QDir().mkpath(QFileInfo(dir).absolutePath()) ||
      !QDir().rename(top.filePath(), dir))
    return {2, FolderWriteFailure(dir), QStringLiteral("cannot write ") + dir};
  return {};
}

}  // namespace

bool CarryOverEmulatorFiles(const QString& oldFolder, const QString& newFolder) {
  // The user's own files (battery saves, save states, screenshots, anything
  // the emulator wrote) come along; where the new version ships a file of
  // the same path, the new one stays. Folders, empty ones too, are kept.
  bool ok = true;
  const QDir base(oldFolder);
  QStringList entries;
  QDirIterator it(oldFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) entries << it.next();
  for (const QString& path : entries) {
    const QFileInfo info(path);
    const QString target = newFolder + QLatin1Char('/') + base.relativeFilePath(path);
    if (info.isDir() && !info.isSymLink()) {
      if (!QFileInfo(target).isDir() && !QDir().mkpath(target)) ok = false;
      continue;
    }
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) continue;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !MovePath(path, target)) {
      AddErr(QStringLiteral("TAddEmulator: cannot carry ") + path + QStringLiteral(" over to ") + target,
             QStringLiteral("error"));
      ok = false;
    }
  }
  return ok;
}

namespace {

}  // namespace

TAddEmulator::TAddEmulator(AddEmulatorOptions options, AddEmulatorView view)
    : m_o(std::move(options)), m_view(std::move(view)) {}

void TAddEmulator::run() { Execute(); }

void TAddEmulator::Set_btnDel(bool enabled) {
  if (m_view.setButtonsEnabled) runOnMain([&] { m_view.setButtonsEnabled(enabled); });
}

void TAddEmulator::ShowEmulators() {
  if (m_view.showEmulators) runOnMain([&] { m_view.showEmulators(m_o.platform); });
}

void TAddEmulator::Execute() {
  try {
    m_pl = EmuSectionCode(m_o.platform);
    if (m_o.th_btn == QLatin1String("btnEmuAdd"))
      installOrUpdate(false);
    else if (m_o.th_btn == QLatin1String("btnEmuUpd"))
      installOrUpdate(true);
    else if (m_o.th_btn == QLatin1String("btnEmuDel"))
      deleteEmulator();
    else if (m_o.th_btn == QLatin1String("btnEmuBIOS"))
      installBios();
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("TAddEmulator.Execute"), e, LangStr(1550, QStringLiteral("The emulator could not be installed")));
    ShowControls(true);
    Set_btnDel(true);
    ShowEmulators();
  }
  if (m_view.finished) runOnMain([&] { m_view.finished(); });
  // The failure's one box comes once the job has ended, so the tab's
  // buttons are back behind it.
  if (!m_failText.isEmpty()) ShowMsg(m_failText, LangStr(163, QStringLiteral("ERROR")), MB_ICONERROR);
}

void TAddEmulator::installOrUpdate(bool update) {
  if (!OneBeat(true) || !m_o.webHasItems || m_o.webSelected.isEmpty()) return;
  m_name = m_o.webSelected;
  // The name becomes a folder and a file name: one component, nothing else.
  // Nothing is downloaded for it, so the one message says what happened
  // (not a failed download); the error log keeps the technical line.
  if (!IsSafeEmuName(m_name)) {
    AddErr(QStringLiteral("TAddEmulator.Execute: ") + LangStr(1100, QStringLiteral("refused emulator name")) + QLatin1Char(' ') + Quoted(m_name), QStringLiteral("error"));
    m_error = 3;
    const QString refused = LangStr(740, QStringLiteral("The emulator name \"%S%\" sent by the server is not a valid "
                                                        "folder name: nothing was downloaded"))
                                .replace(QLatin1String("%S%"), m_name);
    sMsg(refused);
    m_failText = refused;
    return;
  }
  const QString t = update ? LangStr(334, QStringLiteral("Update emulator")) : LangStr(418, QStringLiteral("Install emulator"));
  if (ShowMsg(t + QLatin1Char(' ') + Quoted(m_name) + QStringLiteral(" ?"), t + QStringLiteral(" ?"), MB_YESNO) != IDYES)
    return;

  const bool multi = IsMultiSystemEmu(m_name);
  if (multi) m_pl = kMulti;
  const QString dir = EmuFolder(m_pl, m_name);
  QString emupathOld;
  if (update) {
    m_un = m_o.installedSelected;
    if (!IsSafeEmuName(m_un)) return;
    emupathOld = EmuFolder(m_pl, m_un);
    const QString q = LangStr(333, QStringLiteral("Update emulator \"%S1%\" to \"%S2%\""))
                          .replace(QLatin1String("%S1%"), m_un)
                          .replace(QLatin1String("%S2%"), m_name);
    if (ShowMsg(q, LangStr(334, QStringLiteral("Update emulator")) + QStringLiteral(" ?"), MB_YESNO | MB_ICONQUESTION) !=
        IDYES)
      return;
  }

  AbortFlag = false;
  ShowControls(false);
  // A second click on a job button while this job runs would start a second
  // download of the same archive.
  Set_btnDel(false);
  const QString h =
      (update ? LangStr(335, QStringLiteral("Updating emulator: \"%S1%\" to \"%S2%\""))
                    .replace(QLatin1String("%S1%"), m_un)
                    .replace(QLatin1String("%S2%"), m_name)
              : LangStr(336, QStringLiteral("Installing emulator: \"%S%\"")).replace(QLatin1String("%S%"), m_name)) +
      QStringLiteral("\r\n");
  InfoTitle(h, true);
  m_archive = TempDir() + QLatin1Char('/') + m_name + QStringLiteral(".7z");
  m_error = 0;
  EmuFailure failure;

  if (QFileInfo(dir).isDir()) {
    if (update) {
      FinishUpgrade(multi);
    } else {
      m_o.th_beb = false;
      FinishInstall(multi);
    }
  } else {
    InfoTitle(h + QLatin1Char(' ') + LangStr(337, QStringLiteral("downloading")) + QStringLiteral(" ... "), true);
    QDir().mkpath(TempDir());
    const QString url =
        MakerServerUrl() + QStringLiteral("/emu/") + UrlComponent(m_name) + QStringLiteral(".7z");
    QString notReceived;
    const bool got = GetHttpFileAria2(url, TempDir(), m_name + QStringLiteral(".7z"), true, &notReceived);
    if (AbortFlag) {
      QFile::remove(m_archive);
      InfoTitle(LangStr(307, QStringLiteral("Canceled by user")), true);
    } else if (!got) {
      // The reason in the user's words: a full disk is named as such.
      failure = {3,
                 (notReceived == NoSpaceText()
                      ? LangStr(1169, QStringLiteral("the download of \"%S%\" failed: %R%"))
                            .replace(QLatin1String("%R%"), notReceived)
                      : LangStr(990, QStringLiteral("the download of \"%S%\" failed or was cut short")))
                     .replace(QLatin1String("%S%"), m_name + QStringLiteral(".7z")),
                 QStringLiteral("download failed: ") + url + QStringLiteral(" (") + notReceived + QLatin1Char(')')};
      m_error = failure.code;
    } else {
      InfoTitle(h + QLatin1Char(' ') + LangStr(98, QStringLiteral("Extracting")).toLower() + QStringLiteral(" ... "), true);
      failure = UnpackEmulator(m_archive, m_name, dir);
      m_error = failure.code;
      if (m_error != 0) {
        QFile::remove(m_archive);
      } else if (!update) {
        FinishInstall(multi);
      } else {
        InfoTitle(h + QLatin1Char(' ') + LangStr(338, QStringLiteral("rewrite configuration")) + QStringLiteral(" ... "), true);
        RewriteCFG(emupathOld, dir, m_un, m_name, m_o.updExt);
        if (m_name.toLower().contains(QLatin1String("retroarch"))) {
          const QString cores = dir + QStringLiteral("/cores");
          if (QFileInfo::exists(cores)) ClearDir(cores, true);
          MovePath(emupathOld + QStringLiteral("/cores"), cores);
        }
        if (QFileInfo(emupathOld + QStringLiteral("/bios")).isDir())
          MovePath(emupathOld + QStringLiteral("/bios"), dir + QStringLiteral("/bios"));
        const bool carried = CarryOverEmulatorFiles(emupathOld, dir);
        FinishUpgrade(multi);
        // The old version goes away while the user carries on, but only once
        // every file of the user's is in the new folder.
        if (carried)
          QThreadPool::globalInstance()->start([emupathOld] { ClearDir(emupathOld, true); });
        else
          AddLog(QStringLiteral("TAddEmulator: ") +
                 LangStr(1101, QStringLiteral("some files could not be carried over; %S% is kept"))
                     .replace(QLatin1String("%S%"), Quoted(emupathOld)));
      }
    }
  }
  // The headline and the status bar still show the last step
  // ("extracting ..."): a failure replaces both, and its line in the panel's
  // log keeps the panel open on it. The reason is said in words; the error
  // log has the technical detail besides.
  if (m_error != 0 && !AbortFlag) {
    const QString heading = LangStr(339, QStringLiteral("Emulator not received"));
    const QString line = heading + QStringLiteral(": ") + failure.reason;
    InfoTitle(line, true);
    AddLogInfo(line, false, false, true);
    if (!failure.detail.isEmpty()) AddErr(QStringLiteral("TAddEmulator: ") + failure.detail, QStringLiteral("error"));
    QString reason = failure.reason;
    if (!reason.isEmpty()) reason[0] = reason[0].toUpper();
    m_failText = heading + QStringLiteral("\r\n") + reason;
  }
  Set_btnDel(true);
  ShowEmulators();
  ShowControls(true);
  if (update && m_view.selectInstalled) runOnMain([&] { m_view.selectInstalled(m_name); });
}

void TAddEmulator::FinishInstall(bool multi) {
  if (multi && MainDB)
    MainDB->exec(QStringLiteral("INSERT INTO multiemuls(name,platform)VALUES(?,?)"), {m_name, m_o.platform});
  QFile::remove(m_archive);
  QString s1, biosFailure;
  if (m_o.th_beb) {
    s1 = QStringLiteral("+ BIOS");
    biosFailure = GetEmuBios(m_o.platform, m_name, multi);
  }
  QString done;
  if (biosFailure.isEmpty()) {
    done = LangStr(331, QStringLiteral("Emulator %S1% \"%S2%\" successfully installed %S3%"))
               .replace(QLatin1String("%S1%"), s1)
               .replace(QLatin1String("%S2%"), m_name)
               .replace(QLatin1String("%S3%"), Elapsed());
  } else {
    // The emulator is in place and works without its BIOS: the one message
    // says both.
    done = LangStr(963, QStringLiteral("Emulator \"%S1%\" installed %S2%; %S3%"))
               .replace(QLatin1String("%S1%"), m_name)
               .replace(QLatin1String("%S2%"), Elapsed())
               .replace(QLatin1String("%S3%"), biosFailure);
    if (!AbortFlag) m_failText = done;
  }
  InfoTitle(done, true);
}

void TAddEmulator::FinishUpgrade(bool multi) {
  const QString dir = EmuFolder(m_pl, m_name);
  if (!QFileInfo::exists(dir)) MovePath(EmuFolder(m_pl, m_un), dir);
  if (multi) {
    if (MainDB) MainDB->exec(QStringLiteral("UPDATE multiemuls SET name = ? WHERE name = ?"), {m_name, m_un});
    // The settings are changed in the open settings object: the program
    // writes that object back at shut-down, which would undo an edit of the
    // file behind its back.
    if (SettingsIni) {
      RenameEmulatorInSettings(*SettingsIni, m_un, m_name);
      SettingsIni->UpdateFile();
    }
  }
  QFile::remove(m_archive);
  InfoTitle(LangStr(332, QStringLiteral("Emulator \"%S1%\" successfully upgraded to \"%S2%\" %S3%"))
           .replace(QLatin1String("%S1%"), m_un)
           .replace(QLatin1String("%S2%"), m_name)
           .replace(QLatin1String("%S3%"), Elapsed()),
            true);
}

void TAddEmulator::deleteEmulator() {
  if (!m_o.installedHasItems || m_o.installedSelected.isEmpty()) return;
  const QString name = m_o.installedSelected;
  if (!IsSafeEmuName(name)) {
    AddLog(QStringLiteral("TAddEmulator.Execute: ") + LangStr(1100, QStringLiteral("refused emulator name")) + QLatin1Char(' ') + Quoted(name));
    return;
  }
  if (ShowMsg(LangStr(419, QStringLiteral("Delete emulator")) + QLatin1Char(' ') + Quoted(name) + QStringLiteral(" ?"),
              LangStr(419, QStringLiteral("Delete emulator ?")), MB_YESNO) != IDYES)
    return;
  // A STOP of an earlier job must not stop this one.
  AbortFlag = false;
  Set_btnDel(false);
  InfoTitle(LangStr(340, QStringLiteral("Emulator \"%S%\" is deleteding")).replace(QLatin1String("%S%"), name) +
                QStringLiteral(" ..."),
            true);
  const bool multi = IsMultiSystemEmu(name);
  QString pl = m_pl;
  int rows = 0;
  if (multi) {
    const QString stray = EmuFolder(m_pl, name);
    if (QFileInfo::exists(stray)) ClearDir(stray, true);
    pl = kMulti;
    if (MainDB) {
      MainDB->exec(QStringLiteral("DELETE FROM multiemuls WHERE platform = ? AND name = ?"), {m_o.platform, name});
      rows = MainDB->query(QStringLiteral("SELECT name FROM multiemuls WHERE name = ?"), {name})->rowCount();
    }
  }
  const QString folder = EmuFolder(pl, name);
  const bool keep = multi && rows > 0;
  if (!keep) ClearDir(folder, true);
  if (!QFileInfo::exists(folder) || keep) {
    InfoTitle(LangStr(342, QStringLiteral("Emulator \"%S%\" successfully deleted")).replace(QLatin1String("%S%"), name),
              true);
  } else {
    ShowMsg(LangStr(341, QStringLiteral("Emulator \"%S%\" has not been completely removed!%N%It is probably currently "
                                        "in use.%N%Exit the emulator and try uninstalling again."))
                .replace(QLatin1String("%S%"), name)
                .replace(QLatin1String("%N%"), QStringLiteral("\r\n")),
            LangStr(163, QStringLiteral("ERROR")), MB_ICONERROR);
  }
  Set_btnDel(true);
  ShowEmulators();
}

void TAddEmulator::installBios() {
  if (!m_o.installedHasItems || m_o.installedSelected.isEmpty()) return;
  const QString name = m_o.installedSelected;
  const QString t = LangStr(420, QStringLiteral("Install BIOS for emulator"));
  if (ShowMsg(t + QLatin1Char(' ') + Quoted(name) + QStringLiteral(" ?"), t + QStringLiteral(" ?"), MB_YESNO) != IDYES)
    return;
  AbortFlag = false;
  ShowControls(false);
  Set_btnDel(false);
  const QString failure = GetEmuBios(m_o.platform, name, IsMultiSystemEmu(name));
  // The headline and the status line already say how it ended; a stop is
  // no error.
  if (!failure.isEmpty() && !AbortFlag) m_failText = failure;
  ShowControls(true);
  Set_btnDel(true);
  ShowEmulators();
}

namespace {

// The BIOS texts name the emulator.
QString BiosText(QString text, const QString& name) { return text.replace(QLatin1String("%S%"), name); }

// Moves an unpacked BIOS tree into the emulator's folder b. Every name is
// checked first (a folder where a file goes, or a file where a folder goes,
// refuses the whole pack before anything moves); the files are synced
// before they are renamed in and their folders after. When a move fails all
// the same, what this call made is taken out again. Returns the path that
// could not be written, or a null string.
QString MoveBiosTree(const QString& unpacked, const QString& b) {
  const QDir base(unpacked);
  QStringList dirs, files;
  QDirIterator it(unpacked, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    if (info.isSymLink()) continue;  // a link could point anywhere: not installed
    (info.isDir() ? dirs : files) << base.relativeFilePath(path);
  }
  auto target = [&](const QString& rel) { return b + QLatin1Char('/') + rel; };
  if (const QFileInfo bi(b); (bi.exists() || bi.isSymLink()) && (!bi.isDir() || bi.isSymLink())) return b;
  for (const QString& rel : std::as_const(dirs)) {
    const QFileInfo t(target(rel));
    if ((t.exists() || t.isSymLink()) && (!t.isDir() || t.isSymLink())) return target(rel);
  }
  for (const QString& rel : std::as_const(files)) {
    const QFileInfo t(target(rel));
    if (t.isSymLink() || (t.exists() && !t.isFile())) return target(rel);
  }
  if (!SyncTree(unpacked)) return unpacked;
  QStringList madeDirs, madeFiles;
  auto undo = [&] {
    for (auto f = madeFiles.crbegin(); f != madeFiles.crend(); ++f) QFile::remove(*f);
    for (auto d = madeDirs.crbegin(); d != madeDirs.crend(); ++d) QDir().rmdir(*d);
  };
  // b itself and the folders above it that do not exist yet, then the
  // pack's folders, each after the folder that holds it.
  QStringList wanted;
  for (QString d = b; !QFileInfo::exists(d); d = QFileInfo(d).absolutePath()) wanted.prepend(d);
  dirs.sort();
  for (const QString& rel : std::as_const(dirs)) wanted << target(rel);
  for (const QString& d : std::as_const(wanted)) {
    if (QFileInfo(d).isDir()) continue;
    if (!QDir().mkdir(d)) {
      undo();
      return d;
    }
    madeDirs << d;
  }
  QSet<QString> folders;
  for (const QString& rel : std::as_const(files)) {
    const QString to = target(rel);
    const bool existed = QFileInfo::exists(to);
    // rename(2) replaces a file of the same name in one step.
    if (::rename(QFile::encodeName(unpacked + QLatin1Char('/') + rel).constData(), QFile::encodeName(to).constData()) != 0) {
      undo();
      return to;
    }
    if (!existed) madeFiles << to;
    folders.insert(QFileInfo(to).absolutePath());
  }
  for (const QString& d : std::as_const(madeDirs)) folders.insert(QFileInfo(d).absolutePath());
  for (const QString& f : std::as_const(folders)) SyncFolder(f);
  return {};
}

}  // namespace

QString TAddEmulator::GetEmuBios(int platform, const QString& name, bool multi) {
  QString failure;
  try {
    if (!IsSafeEmuName(name)) {
      AddErr(QStringLiteral("TAddEmulator.GetEmuBios: ") + LangStr(1100, QStringLiteral("refused emulator name")) + QLatin1Char(' ') + Quoted(name), QStringLiteral("error"));
      failure = BiosText(LangStr(962, QStringLiteral("BIOS for \"%S%\" not installed: \"%S2%\" could not be written")), name)
                    .replace(QLatin1String("%S2%"), name);
      InfoTitle(failure, true);
      return failure;
    }
    const QString c = PlatformCode(platform).toLower();
    // The folder keeps the letter case the emulator was installed with; only
    // the archive name is in lower case.
    QString b = EmuFolder(multi ? kMulti : EmuSectionCode(platform), name);
    static const QSet<int> kInFolder = {1, 3, 15, 18, 27, 31, 36};
    if (!kInFolder.contains(platform)) b += QStringLiteral("/bios");
    const QString lower = name.toLower();
    QString a;
    if (lower.contains(QLatin1String("mednafen"))) {
      a = QStringLiteral("mednafen.7z");
      b = EmuFolder(kMulti, name);
    } else if (lower.contains(QLatin1String("nulldc"))) {
      a = c + QStringLiteral("_nulldc.7z");
    } else if (lower.contains(QLatin1String("retroarch"))) {
      a = QStringLiteral("RetroArchPak.7z");
      b = EmuFolder(kMulti, name);
    } else if (lower.contains(QLatin1String("bizhawk"))) {
      a = QStringLiteral("BizHawkPak.7z");
      b = EmuFolder(kMulti, name);
    } else {
      a = c + QStringLiteral(".7z");
    }
    InfoTitle(BiosText(LangStr(328, QStringLiteral("Downloading BIOS for \"%S%\"")), name), true);
    // The archive and what it unpacks to stay in a work folder of TEMP until
    // the whole pack is there: a failure leaves nothing in the emulator's
    // folder, and the work folder goes in every case.
    QDir().mkpath(TempDir());
    QTemporaryDir work(TempDir() + QStringLiteral("/bios-XXXXXX"));
    const QString archive = work.path() + QLatin1Char('/') + a;
    const QString url = MakerServerUrl() + QStringLiteral("/bios/") + UrlComponent(a);
    QString why;  // for the error log
    if (!work.isValid()) {
      why = QStringLiteral("no work folder in ") + TempDir();
      failure = BiosText(LangStr(960, QStringLiteral("BIOS for \"%S%\" not received: the download failed")), name);
    } else if (QString notReceived; !GetHttpFileAria2(url, work.path(), a, true, &notReceived) ||
                                      !QFileInfo(archive).isFile()) {
      if (AbortFlag) {
        failure = LangStr(307, QStringLiteral("Canceled by user"));
      } else {
        why = QStringLiteral("download failed: ") + url;
        // The reason in the user's words: a full disk is named as such.
        failure = notReceived.isEmpty()
                      ? BiosText(LangStr(960, QStringLiteral("BIOS for \"%S%\" not received: the download failed")), name)
                      : BiosText(LangStr(1170, QStringLiteral("BIOS for \"%S%\" not received: %R%")), name)
                            .replace(QLatin1String("%R%"), notReceived);
      }
    } else {
      InfoTitle(BiosText(LangStr(329, QStringLiteral("Installing BIOS for \"%S%\"")), name), true);
      const QString unpacked = work.path() + QStringLiteral("/unpacked");
      Bar2Max(100);
      const ArchiveResult r = ExtractArchive(archive, unpacked);
      Bar2Pos(0);
      if (!r.ok() || AbortFlag) {
        if (AbortFlag) {
          failure = LangStr(307, QStringLiteral("Canceled by user"));
        } else {
          why = a + QStringLiteral(" could not be unpacked: ") + r.error;
          // A damaged archive or a full disk is said in the archive code's words.
          failure = r.said.isEmpty()
                        ? BiosText(LangStr(994, QStringLiteral("BIOS for \"%S%\" not installed: its archive \"%S2%\" "
                                                               "could not be unpacked")),
                                   name)
                              .replace(QLatin1String("%S2%"), a)
                        : BiosText(LangStr(995, QStringLiteral("BIOS for \"%S%\" not installed: %R%")), name)
                              .replace(QLatin1String("%R%"), r.said);
        }
      } else if (const QString refused = MoveBiosTree(unpacked, b); !refused.isNull()) {
        why = QStringLiteral("cannot write ") + refused;
        failure = BiosText(LangStr(962, QStringLiteral("BIOS for \"%S%\" not installed: \"%S2%\" could not be written")), name)
                      .replace(QLatin1String("%S2%"), refused);
      }
    }
    if (!why.isEmpty()) {
      // The failure in words in the panel's log (which keeps the panel open
      // on its headline), and one line in the error log: the same words
      // with the detail after them.
      AddLogInfo(failure);
      AddErr(failure + QStringLiteral(" (TAddEmulator.GetEmuBios: ") + why + QLatin1Char(')'), QStringLiteral("error"));
    }
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TAddEmulator.GetEmuBios: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
    failure = BiosText(LangStr(961, QStringLiteral("BIOS for \"%S%\" not installed: its archive could not be unpacked")), name);
  }
  InfoTitle(failure.isEmpty() ? BiosText(LangStr(330, QStringLiteral("BIOS for \"%S%\" successfully installed")), name) : failure, true);
  return failure;
}

void RewriteCFG(const QString& oldFolder, const QString& newFolder, const QString& oldName, const QString& newName,
                const QString& ext) {
  try {
    // ".ini.cfg" -> {"ini", "cfg"}: whole extensions, so "x.in" is not taken for ".ini".
    QSet<QString> exts;
    for (const QString& e : ext.toLower().split(QLatin1Char('.'), Qt::SkipEmptyParts)) exts.insert(e.trimmed());
    if (exts.isEmpty() || !QFileInfo(oldFolder).isDir()) return;
    const QDir base(oldFolder);
    QStringList files;
    QDirIterator it(oldFolder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    for (const QString& path : files) {
      const QString suffix = QFileInfo(path).suffix().toLower();
      if (suffix.isEmpty() || !exts.contains(suffix)) continue;
      // Only the part below the emulator's folder is renamed: the app
      // folder's own path may hold the old name too.
      QString rel = base.relativeFilePath(path);
      if (!oldName.isEmpty()) rel.replace(oldName, newName);
      const QString target = newFolder + QLatin1Char('/') + rel;
      QDir().mkpath(QFileInfo(target).absolutePath());
      if (QFileInfo::exists(target)) QFile::remove(target);
      if (!MovePath(path, target)) AddLog(QStringLiteral("RewriteCFG: ") + LangStr(1102, QStringLiteral("cannot move %S1% to %S2%"))
                                                        .replace(QLatin1String("%S1%"), path)
                                                        .replace(QLatin1String("%S2%"), target));
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("RewriteCFG"), e, LangStr(1533, QStringLiteral("The emulator's settings file could not be written")));
  }
}

void RenameEmulatorInSettings(IniFile& ini, const QString& oldName, const QString& newName) {
  if (oldName.isEmpty() || oldName == newName) return;
  static const QStringList kSuffixes = {QStringLiteral("_Exe"), QStringLiteral("_Cmd"), QStringLiteral("_CDExt")};
  for (const QString& section : ini.ReadSections()) {
    if (!section.startsWith(QLatin1String("lvEmu"), Qt::CaseInsensitive)) continue;
    if (ini.ReadString(section, QStringLiteral("Name")).compare(oldName, Qt::CaseInsensitive) == 0)
      ini.WriteString(section, QStringLiteral("Name"), newName);
    for (const QString& suffix : kSuffixes) {
      const QString oldKey = oldName + suffix;
      if (!ini.ValueExists(section, oldKey)) continue;
      const QString value = ini.ReadString(section, oldKey);
      ini.DeleteKey(section, oldKey);
      ini.WriteString(section, newName + suffix, value);
    }
  }
}

}  // namespace kv
