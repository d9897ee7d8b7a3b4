#include "workers/extract_rom.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include "core/catalog_write_error.h"
#include "core/roms_path.h"
#include "core/feedback.h"
#include "core/filter_sql.h"
#include "core/game_log.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/member_path.h"
#include "core/platforms.h"
#include "workers/reserved_thread.h"

namespace kv {
namespace {

constexpr qint64 kPanelMinBytes = 10485760;  // 10 MiB
constexpr int kWaitStepMs = 100;

std::mutex g_currentMutex;
quint64 g_currentSerial = 0;
QString g_currentResult;

// Platforms whose extraction never opens the progress panel.
bool quietPlatform(int p) { return (p >= 12 && p <= 16) || p == 21 || p == 25 || (p >= 28 && p <= 32); }

QString notFoundText(const QString& what) {
  return LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QStringLiteral("%S%"), what);
}

}  // namespace

bool ExtractRomRequest::done() const {
  std::lock_guard lock(m_mutex);
  return m_done;
}

QString ExtractRomRequest::result() const {
  std::lock_guard lock(m_mutex);
  return m_result;
}

void ExtractRomRequest::finish(const QString& result) {
  {
    std::lock_guard lock(m_mutex);
    m_result = result;
    m_done = true;
  }
  std::lock_guard lock(g_currentMutex);
  if (g_currentSerial != m_serial) return;
  g_currentResult = result;
  ExtractRomDone = true;
}

std::shared_ptr<ExtractRomRequest> NewExtractRomRequest() {
  std::lock_guard lock(g_currentMutex);
  ExtractRomDone = false;
  g_currentResult.clear();
  return std::make_shared<ExtractRomRequest>(++g_currentSerial);
}

QString ExtractRomResult() {
  std::lock_guard lock(g_currentMutex);
  return g_currentResult;
}

TExtractRom::TExtractRom(ExtractRomOptions options, std::shared_ptr<ExtractRomRequest> request)
    : m_options(std::move(options)), m_request(std::move(request)) {
  setAutoDelete(true);
}

void TExtractRom::run() {
  QString result;
  try {
    result = work();
  } catch (const std::exception& ex) {
    ShowControls(true);
    // The status line says how the extraction ended, not that it runs.
    const QString failed = LangStr(300, QStringLiteral("Can not extract")) + m_what;
    ReportError(QStringLiteral("TExtractRom"), ex, failed);
    sMsg(failed);
    result.clear();
  }
  m_request->finish(result);
}

QString TExtractRom::work() {
  const GameFile& g = m_options.game;
  const QString& name = g.name;
  // The name comes from the catalogue and from archive listings: it may only
  // name something inside the target folder.
  QString why;
  const QString target = MemberTarget(m_options.dir, name, &why);
  if (target.isEmpty()) {
    AddLog(GameFailureText(GameJob::Unpack, g.platform, name, why));
    return {};
  }

  const QString code = PlatformCode(g.platform);
  romspath = GetRomsPath(g.platform);
  bool b = m_options.b && g.archived;

  const QString gameName = GetGameName(g.id);
  QString source;
  if (g.single)
    source = PathNoCase(romspath, name);
  else if (g.archived)
    source = PathNoCase(romspath, gameName + QStringLiteral(".7z"));
  else
    source = PathNoCase(romspath, gameName) + QLatin1Char('/') + name;  // the folder in any letters

  // A file that is not in an archive is used where it is: nothing to extract.
  if (!g.archived) return source;
  const QString what = QStringLiteral(" [") + code + QStringLiteral("] ") + name;
  m_what = what;
  InfoTitle(LangStr(98, QStringLiteral("Extracting")) + what, true);

  bool panel = false;
  if (b && !quietPlatform(g.platform)) {
    // A missing archive is reported below with its path.
    const QFileInfo fi(source);
    if (fi.isFile() && fi.size() >= kPanelMinBytes) {
      ShowControls(false);
      panel = true;
    }
  }

  QString result;
  if (QFileInfo(source).isFile()) {
    Bar2Max(100);
    QVector<ArchiveItem> items;
    ArchiveResult r = ListArchive(source, items);
    QString chosen;  // the member (or, for a disc game, the top folder) to extract
    const bool disc = IsDiscPlatform(g.platform);
    if (r.ok()) {
      // An exact match wins over one that differs in letter case only.
      for (const ArchiveItem& item : items) {
        if (!disc && item.isDir()) continue;
        const QString clean = CleanMemberPath(item.name);
        const QString subject = disc ? FirstMemberComponent(clean) : clean;
        if (subject == name) {
          chosen = subject;
          break;
        }
        if (chosen.isEmpty() && subject.compare(name, Qt::CaseInsensitive) == 0) chosen = subject;
      }
      if (chosen.isEmpty()) {
        r = {ArchiveStatus::Failed, notFoundText(name) + QStringLiteral(" (") + source + QLatin1Char(')'), {}};
      } else {
        ExtractRequest req;
        if (disc) {
          req.select = [chosen](const ArchiveItem& item) {
            return FirstMemberComponent(CleanMemberPath(item.name)) == chosen;
          };
          // The folder is named as the catalogue names it.
          req.outputName = [chosen, name](const QString& clean) { return name + clean.mid(chosen.size()); };
        } else {
          req.select = [chosen](const ArchiveItem& item) {
            return !item.isDir() && CleanMemberPath(item.name) == chosen;
          };
          req.outputName = [name](const QString&) { return name; };
        }
        // A copy to start the game from, read once: the archive stays the
        // game, so the copy is neither read back nor synced.
        req.durable = false;
        // What an earlier start left in the folder is used again only when
        // it is this archive's member: other archives hold files of the same
        // name ("Disc 1.cue", "game.nes"), and a damaged archive must fail
        // here rather than start another game's copy.
        if (!HoldsExtractedCopy(source, m_options.dir, req)) r = ExtractArchive(source, m_options.dir, req);
      }
    }
    Bar2Pos(0);
    if (r.ok() && QFileInfo::exists(target))
      result = target;
    else if (r.status == ArchiveStatus::Failed)
      AddLog(GameFailureText(GameJob::Unpack, g.platform, name, r.error));
  } else {
    AddLog(notFoundText(source));
  }
  // The status line says how the extraction ended, not that it runs; with
  // the panel open its headline says it too.
  const QString outcome = AbortFlag        ? LangStr(307, QStringLiteral("Canceled by user"))
                          : result.isEmpty() ? LangStr(300, QStringLiteral("Can not extract")) + what
                                             : LangStr(975, QStringLiteral("Extracted")) + what;
  if (panel) {
    InfoTitle(outcome, true);
    ShowControls(true);
  } else {
    sMsg(outcome);
  }
  return result;
}

QString ExtractRom(const GameFile& game, const QString& dir, bool showProgress) {
  auto request = NewExtractRomRequest();
  try {
    ExtractRomOptions options{game, dir, showProgress};
    StartOnReservedThread(new TExtractRom(std::move(options), request));

    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      if (request->done() || AbortFlag) loop.quit();
    });
    tick.start(kWaitStepMs);
    if (!request->done() && !AbortFlag) loop.exec();
    return request->result();
  } catch (const std::exception& ex) {
    ShowControls(true);
    ReportError(QStringLiteral("ExtractRom"), ex, LangStr(1549, QStringLiteral("The game could not be extracted")));
    return {};
  }
}

}  // namespace kv
