/*
 * Turns a selected game into a running emulator. StartGame gets the playable path from the MAME
 * info column or from ExtractRom into the temp folder, and hands text files to the desktop. For
 * other games it reads the emulator, command and CD extensions from the [lvEmu<section>] settings,
 * patches a few emulator command lines, resolves folder games to a disc image, checks that the
 * program exists, runs it and raises the run counter. Each refusal sets a StartOutcome, posts a
 * status message and returns early. ChooseInstalledEmulator writes the platform's Name and _Exe
 * keys, which StartGame reads later.
 */
#include "ui/game_start/game_start.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <exception>

#include "core/catalog_write_error.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/emulator_catalog.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "workers/extract_rom.h"

namespace kv {

namespace {

// Platform ids that get their own handling below; they are compared with game.platform as plain
// numbers.
constexpr int kSegaCD = 10;
constexpr int kNeoGeoCD = 27;
constexpr int kPS3 = 35;

// Without a settings file every setting reads as empty, so an empty emulator name later ends the
// start as EmulatorMissing.
QString readSetting(const QString& section, const QString& key) {
  return SettingsIni ? SettingsIni->ReadString(section, key) : QString();
}

// The suffix keeps its dot and is lower-cased, so "Game.NFO" gives ".nfo"; a name without any dot
// gives an empty string.
QString lowerSuffix(const QString& name) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

// A start that was refused leaves this on the status line, never the name
// of the game started before it.
QString notStarted(const QString& what) {
  return LangStr(1020, QStringLiteral("Not started: %S%")).replace(QStringLiteral("%S%"), what);
}

bool openAsText(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

// The MAME set name (or file) stored for the game.
QString mamePath(const SelectedGame& game) {
  // The name is compared case-insensitively, and the first row's info column is taken; if the
  // query returns nothing, the result is an empty string and StartGame ends with NoPath.
  const ResultTablePtr t = MainDB->query(
      QStringLiteral("SELECT info FROM games WHERE id_z7 = ? AND LOWER(name) = ?"),
      {game.id, game.name.toLower()});
  return (t && !t->isEmpty()) ? t->text(0, 0) : QString();
}

// The UPDATE matches the file name of the started path, not game.name; afterwards only the list
// that shows the counter is refreshed.
void countRun(const SelectedGame& game, const QString& path) {
  MainDB->exec(QStringLiteral("UPDATE games SET runs = runs + 1 WHERE id_z7 = ? AND name = ?"),
               {game.id, QFileInfo(path).fileName()});
  switch (game.view) {
    case SelectedGame::View::Archives: RefreshListFiles(true); break;
    case SelectedGame::View::Files:
    case SelectedGame::View::Favourites: RefreshList(true); break;
    default: break;  // the tree views show no counter
  }
}

}  // namespace

QString EmulatorSectionCode(const QString& code) {
  if (code == QLatin1String("SCD")) return QStringLiteral("GEN");
  if (code == QLatin1String("TCD")) return QStringLiteral("PCE");
  if (code == QLatin1String("FDS")) return QStringLiteral("NES");
  return code;
}

bool IsTextGameFile(const QString& name) {
  static const QStringList kText = {QStringLiteral(".nfo"), QStringLiteral(".txt"), QStringLiteral(".ini"),
                                    QStringLiteral(".cfg")};
  return kText.contains(lowerSuffix(name));
}

StartReport StartGame(const SelectedGame& game, const QString& menuEmulator) {
  StartReport r;
  // Reset before any work, so a flag left set by an earlier operation does not carry into this
  // start.
  AbortFlag = false;
  try {
    const int platform = game.platform;
    const QString code = PlatformCode(platform);
    const bool text = IsTextGameFile(game.name);

    QString path;
    if (platform == kMame) {
      path = mamePath(game);
    } else {
      // A text file is always opened from a fresh copy.
      if (const QString copy = MemberTarget(TempDir(), game.name); text && !copy.isEmpty()) QFile::remove(copy);
      GameFile file;
      file.name = game.name;
      file.platform = platform;
      file.id = game.id;
      file.archived = game.archived;
      file.single = game.single;
      // For non-MAME games the playable path comes from ExtractRom into TempDir(); an empty result
      // is handled just below.
      path = ExtractRom(file, TempDir(), true);
    }
    r.path = path;
    // trimmed() makes a path of spaces count as missing too; r.path already holds the path, so the
    // caller can still show it.
    if (path.trimmed().isEmpty()) {
      sMsg(LangStr(173, QStringLiteral("I can not take a name")) + QStringLiteral(": [") + code + QStringLiteral("] ") +
           game.name);
      ShowMsg(LangStr(173, QStringLiteral("I can not take a name")), LangStr(163, QStringLiteral("ERROR")),
              MB_ICONERROR);
      r.outcome = StartOutcome::NoPath;
      return r;
    }

    // Text files stop here without any emulator; the outcome is OpenedAsText whatever openUrl
    // returns.
    if (text) {
      sMsg(LangStr(174, QStringLiteral("Open")) + QLatin1Char(' ') + code + QStringLiteral(": ") + path);
      openAsText(path);
      r.outcome = StartOutcome::OpenedAsText;
      return r;
    }

    // Some platform codes share another code's section, e.g. code "SCD" reads its emulator from
    // [lvEmuGEN].
    const QString section = EmulatorSectionCode(code);
    const QString iniSection = QStringLiteral("lvEmu") + section;
    r.section = section;
    // An emulator picked from the menu overrides the section's Name; _CDExt and _Cmd are keyed by
    // emulator name, so each emulator keeps its own settings.
    const QString emulator =
        menuEmulator.isEmpty() ? readSetting(iniSection, QStringLiteral("Name")) : menuEmulator;
    r.emulator = emulator;
    QString cdext = readSetting(iniSection, emulator + QStringLiteral("_CDExt"));
    QString cmd = readSetting(iniSection, emulator + QStringLiteral("_Cmd"));

    const QString lowEmu = emulator.toLower();
    // Quirks are matched by a substring of the lower-cased emulator name, and a switch is added
    // only when the command lacks it, so a switch the user typed is not doubled.
    if (lowEmu.contains(QLatin1String("fusion")) && platform == kSegaCD &&
        !cmd.toLower().contains(QLatin1String("-scd")))
      cmd += QStringLiteral(" -scd");
    // For MAME, the set name from mamePath becomes a full archive path: <MAME roms
    // folder><name>.zip.
    if (lowEmu.contains(QLatin1String("retroarch")) && platform == kMame)
      path = GetRomsPath(kMame) + path + QStringLiteral(".zip");
    if (lowEmu.contains(QLatin1String("retroarch")) && platform == kNeoGeoCD &&
        cmd.toLower().contains(QLatin1String("fbneo_libretro.")) &&
        !cmd.toLower().contains(QLatin1String("--subsystem neocd")))
      cmd += QStringLiteral(" --subsystem neocd");
    // The USRDIR subfolder is what the folder step below searches for an image.
    if (platform == kPS3) path += QStringLiteral("/PS3_GAME/USRDIR");

    // A folder path is replaced by the image GetISO finds inside it, using the emulator's CD
    // extensions, or kDefaultCDExt when none are set.
    if (QFileInfo(path).isDir()) {
      if (cdext.trimmed().isEmpty()) cdext = kDefaultCDExt;
      path = GetISO(path, cdext);
      if (path.isEmpty()) {
        sMsg(LangStr(175, QStringLiteral("Not found files with extensions")) + QLatin1Char(' ') + cdext +
             QStringLiteral(": [") + code + QStringLiteral("] ") + game.name);
        ShowMsg(LangStr(175, QStringLiteral("Not found files with extensions")) + QLatin1Char(' ') + cdext,
                LangStr(176, QStringLiteral("Not found")), MB_ICONWARNING);
        r.outcome = StartOutcome::NoDiscImage;
        return r;
      }
    }
    // Refreshed so the report names the path after the rewrites above.
    r.path = path;
    if (path.trimmed().isEmpty()) {
      sMsg(LangStr(183, QStringLiteral("ExtractRom or GetISO did not return data")) + QStringLiteral(": [") + code +
           QStringLiteral("] ") + game.name);
      AddLog(LangStr(183, QStringLiteral("ExtractRom or GetISO did not return data")));
      r.outcome = StartOutcome::NoData;
      return r;
    }
    // MAME is exempt because its path may be a set name rather than a file on disk.
    if (!QFileInfo(path).isFile() && platform != kMame) {
      sMsg(LangStr(162, QStringLiteral("File not found")) + QStringLiteral(": ") + path);
      AddLog(LangStr(162, QStringLiteral("File not found")) + QStringLiteral(": \n") + path);
      r.outcome = StartOutcome::FileMissing;
      return r;
    }

    sMsg(LangStr(179, QStringLiteral("Launch")) + QLatin1Char(' ') + section + QStringLiteral(": [") + emulator +
         QStringLiteral("] ") + path);

    // Multi-system emulators live under EMU/MULTI, others under EMU/<section>; the program name is
    // the _Exe value that ChooseInstalledEmulator stores.
    const QString group = IsMultiSystemEmu(emulator) ? QStringLiteral("MULTI") : section;
    const QString exe = AppDir() + QStringLiteral("EMU/") + group + QLatin1Char('/') + emulator + QLatin1Char('/') +
                        readSetting(iniSection, emulator + QStringLiteral("_Exe"));
    r.exe = exe;
    // Both an unnamed emulator and a missing program end here, with a warning that points to the
    // Emulators tab.
    if (emulator.isEmpty() || !QFileInfo(exe).isFile()) {
      const QString title = LangStr(180, QStringLiteral("Emulator not found"));
      sMsg(title + QStringLiteral(": ") + exe);
      ShowMsg(title + QStringLiteral(": \n") + exe + QLatin1Char('\n') +
                  LangStr(181, QStringLiteral("It may have been removed or not yet installed")) +
                  QStringLiteral(".\n") +
                  LangStr(182, QStringLiteral("Use the tab \"Emulators\" to install the emulator")),
              title, MB_ICONWARNING);
      r.outcome = StartOutcome::EmulatorMissing;
      return r;
    }

    // Run receives a ready error text that names the emulator and the game.
    r.arguments = EmulatorArguments(cmd.trimmed(), path, group, GetRomsPath(platform), emulator);
    r.run = Run(exe, r.arguments,
                LangStr(1494, QStringLiteral("The emulator %E% could not be started for the game %G%"))
                    .replace(QLatin1String("%E%"), emulator)
                    .replace(QLatin1String("%G%"), game.name));
    // A refused start replaces the "Launch" status with notStarted, so the status line never shows
    // the game as running.
    if (!r.run.started()) {
      sMsg(notStarted(path));
      r.outcome = StartOutcome::RunFailed;
      return r;
    }
    // Set before countRun, so an exception from the counter update or the list refresh still
    // reports Started.
    r.outcome = StartOutcome::Started;
    countRun(game, path);
  } catch (const std::exception& e) {
    ShowControls(true);
    // notStarted is shown only when the emulator never started, with the path if one was found and
    // otherwise the game's name.
    if (r.outcome != StartOutcome::Started) sMsg(notStarted(r.path.isEmpty() ? game.name : r.path));
    ReportError(QStringLiteral("btnPlayClick"), e,
                LangStr(1473, QStringLiteral("The game could not be started: %S%")).replace(QLatin1String("%S%"), game.name));
    r.outcome = r.outcome == StartOutcome::Started ? StartOutcome::Started : StartOutcome::Error;
  }
  return r;
}

// confVisible depends only on the name and platform, so it is returned even when the emulator is
// not installed.
EmulatorChoice ChooseInstalledEmulator(int platform, const QString& emulator) {
  EmulatorChoice c;
  const QString code = PlatformCode(platform);
  const QString low = emulator.toLower();
  c.confVisible = low.contains(QLatin1String("mednafen")) || low.contains(QLatin1String("retroarch")) ||
                  (platform == 24 && low.contains(QLatin1String("dosbox"))) ||
                  (platform == kMame && low.contains(QLatin1String("mame")));
  c.group = IsMultiSystemEmu(emulator) ? QStringLiteral("MULTI") : code;
  const QString folder = AppDir() + QStringLiteral("EMU/") + c.group + QLatin1Char('/') + emulator;
  // Returns with installed false and nothing written when the name is empty, the folder under
  // EMU/<group> is absent, or no settings file is loaded.
  if (emulator.isEmpty() || !QFileInfo(folder).isDir() || !SettingsIni) return c;
  c.installed = true;
  const QString section = QStringLiteral("lvEmu") + code;
  // Writing Name makes this emulator the one StartGame uses when no menu emulator is given.
  SettingsIni->WriteString(section, QStringLiteral("Name"), emulator);

  const QString exeKey = emulator + QStringLiteral("_Exe");
  const QString storedExe = SettingsIni->ReadString(section, exeKey);
  // Entries are sorted by name, and hidden files are included.
  const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QString& e : entries) {
    const QString ext = lowerSuffix(e);
    // Native emulators carry no extension: an executable file counts too.
    if (ext == QLatin1String(".exe") || ext == QLatin1String(".bat") || QFileInfo(folder + QLatin1Char('/') + e).isExecutable())
      c.programs << e;
  }
  // A stored _Exe that is no longer in the folder gives -1 here, which lets the catalogue row or
  // the first program decide below.
  c.selected = storedExe.isEmpty() ? -1 : c.programs.indexOf(storedExe);
  c.cmd = SettingsIni->ReadString(section, emulator + QStringLiteral("_Cmd"));
  c.cdext = SettingsIni->ReadString(section, emulator + QStringLiteral("_CDExt"));

  if (MainDB) {
    // The first matching emuls row, generic (platform 0) or platform-specific, only fills blanks:
    // an unchosen program, or an empty command or empty CD extensions.
    const ResultTablePtr t = MainDB->query(
        QStringLiteral("SELECT cmd,hook,ext,exe FROM emuls WHERE (platform = 0 OR platform = ?) AND LOWER(name) = ?"),
        {platform, low});
    if (t && !t->isEmpty()) {
      if (c.selected < 0) c.selected = c.programs.indexOf(t->text(0, QStringLiteral("exe")));
      if (c.cmd.trimmed().isEmpty() && !t->text(0, QStringLiteral("cmd")).isEmpty())
        c.cmd = t->text(0, QStringLiteral("cmd"));
      if (c.cdext.trimmed().isEmpty() && !t->text(0, QStringLiteral("ext")).isEmpty())
        c.cdext = t->text(0, QStringLiteral("ext"));
    }
  }
  // -1 remains only when the folder holds no program at all.
  if (c.selected < 0 && !c.programs.isEmpty()) c.selected = 0;
  // The choice is written back under _Exe so the next start launches it.
  if (c.selected >= 0) SettingsIni->WriteString(section, exeKey, c.programs.at(c.selected));
  return c;
}

}  // namespace kv
