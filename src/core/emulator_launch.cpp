#include "core/emulator_launch.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <exception>

#include "core/archive.h"
#include "core/catalog_write_error.h"
#include "core/dosbox_conf.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/path_no_case.h"
#include "core/roms_path.h"

namespace kv {

namespace {

QString withoutSlash(QString folder) {
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  return folder;
}

// A value that begins an argument must not look like a switch.
QString notASwitch(const QString& value) {
  return value.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + value : value;
}

// One left-to-right pass over text: at each position the longest variable
// name that matches is replaced by its value and the scan goes on after the
// name, so nothing a value brings in is ever replaced. romVar, when given,
// takes part in the same pass; a ROM value at the very start of the text is
// kept from reading as a switch.
QString substituteOnce(const QString& text, QVector<CommandVar> vars, const CommandVar* romVar) {
  if (romVar) vars.append(*romVar);
  std::stable_sort(vars.begin(), vars.end(),
                   [](const CommandVar& a, const CommandVar& b) { return a.name.size() > b.name.size(); });
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    const CommandVar* hit = nullptr;
    if (text.at(i) == QLatin1Char('%')) {
      for (const CommandVar& v : vars)
        if (!v.name.isEmpty() && QStringView(text).mid(i).startsWith(v.name)) {
          hit = &v;
          break;
        }
    }
    if (!hit) {
      out += text.at(i++);
      continue;
    }
    const bool isRom = romVar && hit->name == romVar->name;
    out += (isRom && out.isEmpty()) ? notASwitch(hit->value) : hit->value;
    i += hit->name.size();
  }
  return out;
}

bool isWindowsProgram(const QString& program) {
  const QString suffix = QFileInfo(program).suffix().toLower();
  return suffix == QLatin1String("exe") || suffix == QLatin1String("bat");
}

// Wine hands a batch file to its command interpreter, which reads these
// characters again in the joined command line: an argument holding one of
// them could start a second command.
bool batchWouldReread(const QString& arg) {
  static const QString kSpecial = QStringLiteral("&|<>^%\"\r\n");
  for (const QChar c : arg)
    if (kSpecial.contains(c)) return true;
  return false;
}

QString notFoundFileText(const QString& path) {
  return LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QStringLiteral("%S%"), path);
}

}  // namespace

QVector<CommandVar> CommandVariables(const QString& group, const QString& romsFolder, const QString& emulator) {
  const QString app = AppDir();
  return {
      {kVarApp, withoutSlash(app)},
      {kVarDos, withoutSlash(ResolvePathNoCase(app + QStringLiteral("UTILS/DOS")))},
      {kVarDosCnf, DosBoxConfPath()},
      {kVarEmu, app + QStringLiteral("EMU/") + group + QLatin1Char('/') + emulator},
      {kVarRp, withSlash(romsFolder)},
  };
}

QString ExpandDosBoxVars(const QString& text, const QString& group, const QString& romsFolder,
                         const QString& emulator) {
  try {
    return substituteOnce(text, CommandVariables(group, romsFolder, emulator), nullptr);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ExpandDosBoxVars"), e);
    return text;
  }
}

QStringList SplitArguments(const QString& text) { return QProcess::splitCommand(text); }

QStringList EmulatorArguments(const QString& cmd, const QString& romPath, const QString& group,
                              const QString& romsFolder, const QString& emulator) {
  const QVector<CommandVar> vars = CommandVariables(group, romsFolder, emulator);
  const CommandVar rom{kVarRom, romPath};
  QStringList args;
  for (const QString& a : SplitArguments(cmd)) args << substituteOnce(a, vars, &rom);
  if (romPath.isEmpty() || cmd.contains(kVarRom)) return args;
  if (cmd.endsWith(QLatin1Char('=')) && !args.isEmpty())
    args.last() += romPath;
  else
    args << notASwitch(romPath);
  return args;
}

// A start that failed: the user reads said (the caller's sentence naming
// what was started, or the general one naming the program) with the reason
// in the user's words after it; LOG/error.log gets the same with the
// system's words in brackets.
void reportNotStarted(const QString& said, const QString& program, const QString& reason, const QString& detail) {
  QString sentence = said.isEmpty() ? LangStr(1493, QStringLiteral("The program %S% could not be started"))
                                          .replace(QLatin1String("%S%"), QFileInfo(program).fileName())
                                    : said;
  if (!reason.isEmpty()) sentence += QStringLiteral(": ") + reason;
  ReportFailureText(sentence, FailureLogLine(QStringLiteral("Run"), sentence, detail));
}

RunResult Run(const QString& program, const QStringList& arguments, const QString& said) {
  RunResult result;
  try {
    const QFileInfo fi(program);
    if (program.isEmpty() || !fi.isFile()) {
      ShowMsg(notFoundFileText(program), LangStr(60, QStringLiteral("File not found")), MB_ICONERROR);
      result.status = RunStatus::ProgramMissing;
      return result;
    }
    result.workingFolder = fi.absolutePath();
    result.program = fi.absoluteFilePath();
    result.arguments = arguments;

    if (isWindowsProgram(program)) {
      if (fi.suffix().compare(QLatin1String("bat"), Qt::CaseInsensitive) == 0 &&
          std::any_of(arguments.begin(), arguments.end(), batchWouldReread)) {
        reportNotStarted(said, program,
                         LangStr(1496, QStringLiteral("a batch file cannot be given these arguments safely")),
                         result.program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        result.status = RunStatus::Refused;
        return result;
      }
      const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
      if (wine.isEmpty()) {
        reportNotStarted(said, program,
                         LangStr(1495, QStringLiteral("wine is needed to start a Windows program and is not installed")),
                         result.program);
        result.status = RunStatus::NeedsWine;
        return result;
      }
      result.arguments.prepend(result.program);
      result.program = wine;
    }

    QProcess process;
    process.setProgram(result.program);
    process.setArguments(result.arguments);
    process.setWorkingDirectory(result.workingFolder);
    // Detached: the emulator runs in its own session and outlives nothing of
    // ours; startDetached returns once the program image is running.
    if (!process.startDetached(&result.pid)) {
      reportNotStarted(said, program, {},
                       result.program +
                           (process.errorString().isEmpty() ? QString() : QStringLiteral(": ") + process.errorString()));
      result.status = RunStatus::Failed;
      return result;
    }
    result.status = RunStatus::Started;
  } catch (const std::exception& e) {
    reportNotStarted(said, program, {}, QString::fromUtf8(e.what()));
    result.status = RunStatus::Failed;
  }
  return result;
}

QString GetISO(const QString& folder, const QString& extensions) {
  try {
    const QString base = withSlash(folder);
    const QDir dir(base);
    for (const QString& ext : extensions.split(QLatin1Char(';'))) {
      if (ext.trimmed().isEmpty()) continue;
      // Name filters match without regard to case unless told otherwise,
      // so "GAME.CUE" is found for "cue".
      const QStringList hits = dir.entryList(QStringList{QStringLiteral("*.") + ext},
                                             QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
      if (!hits.isEmpty()) return (base + hits.first()).trimmed();
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("GetISO"), e);
  }
  return {};
}

QString GetCDVDStruct(const QString& text, int platform, const QString& name, const QString& subFolder,
                      bool fromArchive) {
  QString result = text;
  try {
    const QString base = GetRomsPath(platform);
    if (fromArchive) {
      QString archive = FindEntryNoCase(base, name + QStringLiteral(".7z"));
      if (archive.isEmpty() || !QFileInfo(archive).isFile()) {
        if (archive.isEmpty()) archive = base + name + QStringLiteral(".7z");
        ShowMsg(notFoundFileText(archive), LangStr(162, QStringLiteral("File not found")), MB_ICONERROR);
        return result;
      }
      QVector<ArchiveItem> items;
      const ArchiveResult listed = ListArchive(archive, items);
      if (!listed.ok()) {
        AddLog(QStringLiteral("GetCDVDStruct: ") + listed.error);
        return result;
      }
      for (const ArchiveItem& item : items) {
        if (item.isDir()) continue;
        QString path = item.name;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const int slash = path.indexOf(QLatin1Char('/'));
        if (slash < 0) continue;
        if (path.left(slash).compare(subFolder, Qt::CaseInsensitive) == 0)
          result.prepend(path.mid(slash + 1) + QLatin1Char('\n'));
      }
      return result;
    }

    const QString folder = base + name + QLatin1Char('/') + subFolder;
    if (!QFileInfo(folder).isDir()) {
      ShowMsg(LangStr(262, QStringLiteral("Folder \"%S%\" not found")).replace(QStringLiteral("%S%"), folder),
              LangStr(263, QStringLiteral("Folder not found")), MB_ICONERROR);
      return result;
    }
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& e : entries) result.prepend(e + QLatin1Char('\n'));
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("GetCDVDStruct"), e);
  }
  return result;
}

QString BoolToText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

bool TextToBool(const QString& s) { return s == QLatin1String("true"); }

}  // namespace kv
