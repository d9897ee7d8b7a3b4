/*
 * Keeps the emulator catalogue in the emuls table and answers which emulators a platform can use.
 * UpdateEmuls and UpdateEmulsAsync allow one reload at a time through g_updating. A reload fetches
 * the list over HTTP, parses it with ParseEmulsList, and replaces the table in one transaction
 * unless the stored version already matches. The outcome is reported on the main thread, where a
 * registered handler learns of a successful update. The other functions combine the emuls and
 * multiemuls tables, the EMU folders under the app folder and the settings file to list
 * catalogued, installed and unlisted emulators, and to choose the update button's state.
 */
#include "core/emulator_catalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <atomic>
#include <mutex>

#include "core/catalog_db.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/member_path.h"
#include "core/platforms.h"
#include "core/run_on_main.h"
#include "core/server_urls.h"

namespace kv {

namespace {

// g_handlerMutex guards g_reloaded. SetEmulsReloadedHandler replaces the handler from any thread,
// and reportReload copies it under the lock before calling it.
std::mutex g_handlerMutex;
std::function<void(const QString&, bool)> g_reloaded;

// SqlStr's rule as a bound value: trimmed, NULL when empty.
QVariant LiteralValue(const QString& s) {
  // Blank or all-space text is bound as SQL NULL, and anything else is bound trimmed, so " zsnes "
  // is stored as "zsnes".
  const QString t = s.trimmed();
  return t.isEmpty() ? QVariant() : QVariant(t);
}

}  // namespace

EmulsList ParseEmulsList(const QString& reply) {
  EmulsList list;
  QStringList lines;
  // Lines are split on LF with a trailing CR dropped, and blank lines are skipped. CRLF replies
  // and trailing newlines therefore parse alike.
  for (QString line : reply.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (!line.trimmed().isEmpty()) lines << line;
  }
  // The version line and at least one more line are required.
  if (lines.size() < 2) {
    list.error = QStringLiteral("the list has fewer than two lines");
    return list;
  }
  // Every line, the version line included, needs exactly eight |-separated fields with an integer
  // platform in the second. The first error stops parsing and leaves valid false, with the rows
  // read so far still in the list.
  for (int i = 0; i < lines.size(); ++i) {
    const QStringList f = lines[i].split(QLatin1Char('|'));
    if (f.size() != 8) {
      list.error = QStringLiteral("line %1 has %2 fields instead of 8").arg(i + 1).arg(f.size());
      return list;
    }
    bool ok = false;
    const int platform = f[1].trimmed().toInt(&ok);
    if (!ok) {
      list.error = QStringLiteral("line %1 has no platform number").arg(i + 1);
      return list;
    }
    // The first line must have platform -1 and a non-blank first field, which becomes
    // list.version. It is also kept in rows, so ReplaceEmuls stores it and StoredEmulsVersion
    // reads it back.
    if (i == 0 && (platform != -1 || f[0].trimmed().isEmpty())) {
      list.error = QStringLiteral("the first line is not the version line");
      return list;
    }
    list.rows.append({f[0], platform, f[2], f[3], f[4], f[5], f[6], f[7]});
  }
  list.version = lines[0].split(QLatin1Char('|'))[0].trimmed();
  list.valid = true;
  return list;
}

QString StoredEmulsVersion() {
  // The version is the name of the platform -1 row written by ReplaceEmuls. Without a database or
  // without that row the result is "0", so any fetched version other than "0" counts as new.
  if (!MainDB) return QStringLiteral("0");
  const ResultTablePtr t = MainDB->query(QStringLiteral("SELECT name FROM emuls WHERE platform = -1"));
  return t->isEmpty() ? QStringLiteral("0") : t->text(0, 0);
}

void ReplaceEmuls(const EmulsList& list) {
  if (!MainDB) throw DatabaseError(QStringLiteral("no database"));
  // The replacement is a batch of its own: begun without the connection's
  // lock held, so that while another job's batch is open this thread waits
  // for it to end instead of joining it (and committing or rolling back that
  // job's work with its own). It serves no window events meanwhile.
  MainDB->BeginTrans();
  try {
    // The connection's recursive mutex is held across the delete, every insert and the commit, so
    // no other thread's statements fall between them. The lock ends with the try block, so
    // Rollback runs without it.
    std::lock_guard<std::recursive_mutex> lock(MainDB->mutex());
    MainDB->exec(QStringLiteral("DELETE FROM emuls"));
    // Every text field goes through LiteralValue, so blank fields are stored as NULL. platform is
    // bound as the parsed integer.
    for (const EmulsRow& r : list.rows)
      MainDB->exec(QStringLiteral("INSERT INTO emuls(name,platform,cmd,ext,hook,url,multi,exe)"
                                  "VALUES(?,?,?,?,?,?,?,?)"),
                   {LiteralValue(r.name), r.platform, LiteralValue(r.cmd), LiteralValue(r.ext),
                    LiteralValue(r.hook), LiteralValue(r.url), LiteralValue(r.multi), LiteralValue(r.exe)});
    MainDB->CommitTrans();
  } catch (...) {
    // Any failure, whether from a statement or from the commit, rolls the batch back and is
    // rethrown for reloadEmuls to record.
    MainDB->Rollback();
    throw;
  }
}

void SetEmulsReloadedHandler(std::function<void(const QString&, bool)> handler) {
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  g_reloaded = std::move(handler);
}

QString EmulsCaption(const QString& version) {
  // The caption is the LangStr text followed by " v." and the version; with the fallback text and
  // version 12 it reads "Emulators v.12".
  return LangStr(248, QStringLiteral("Emulators")) + QStringLiteral(" v.") + version;
}

namespace {

// Set while a reload runs. Both entry points claim it with exchange, so a second caller sees true
// and gets Failed without fetching anything.
std::atomic<bool> g_updating{false};

struct ReloadOutcome {
  EmulsUpdate result = EmulsUpdate::Failed;
  QString version;
  QString details;  // why it failed, for the log
};

// The network and database part of the reload, on the calling thread.
ReloadOutcome reloadEmuls() {
  ReloadOutcome out;
  const QString url = MakerServerUrl() + QStringLiteral("/update/emuls.php");
  try {
    // Any exception from the request, the parsing or the database ends as Failed, with its message
    // in details.
    const HttpReply reply = SharedHttpClient()->get(url);
    if (!reply.ok()) {
      out.details = url + QStringLiteral(": ") + reply.errorText();
      return out;
    }
    const EmulsList list = ParseEmulsList(QString::fromUtf8(reply.body));
    if (!list.valid) {
      out.details = url + QStringLiteral(": ") + list.error;
      return out;
    }
    out.version = list.version;
    // Equal version strings skip the write entirely, so an unchanged list touches no rows. The
    // comparison is exact text.
    if (StoredEmulsVersion() == list.version) {
      out.result = EmulsUpdate::Current;
      return out;
    }
    ReplaceEmuls(list);
    out.result = EmulsUpdate::Updated;
  } catch (const std::exception& e) {
    out.result = EmulsUpdate::Failed;
    out.details = QString::fromUtf8(e.what());
  }
  return out;
}

// Tells the user, on the main thread. A failure, whatever its cause, is one
// message in the interface's language; what went wrong goes to the log.
void reportReload(const ReloadOutcome& o, bool silent) {
  const QString title = LangStr(247, QStringLiteral("Updating available emulators"));
  // silent only suppresses the message boxes. A failure is still logged, and an update still calls
  // the handler and sMsg.
  switch (o.result) {
    case EmulsUpdate::Failed:
      AddErr(QStringLiteral("UpdateEmuls: ") + o.details, QStringLiteral("error"));
      if (!silent)
        ShowMsg(LangStr(252, QStringLiteral("Update error")) + QStringLiteral(" (CODE:1)"), title, MB_ICONERROR);
      return;
    case EmulsUpdate::Current:
      if (!silent) ShowMsg(LangStr(251, QStringLiteral("Your version is current")), title, MB_ICONINFORMATION);
      return;
    case EmulsUpdate::Updated: {
      // The handler is copied under the mutex and called after the lock is released. A handler
      // that calls SetEmulsReloadedHandler therefore does not deadlock on the non-recursive
      // g_handlerMutex.
      std::function<void(const QString&, bool)> handler;
      {
        std::lock_guard<std::mutex> lock(g_handlerMutex);
        handler = g_reloaded;
      }
      if (handler) handler(o.version, silent);
      if (!silent)
        ShowMsg(LangStr(249, QStringLiteral("Successfull updated")) + QStringLiteral(" v.") + o.version, title,
                MB_ICONINFORMATION);
      sMsg(LangStr(250, QStringLiteral("Emulators updated")) + QStringLiteral(" v.") + o.version);
      return;
    }
  }
}

}  // namespace

namespace {

// Exceptions thrown while reporting are logged here rather than propagated into runOnMain or
// postToMain.
void reportOnMain(const ReloadOutcome& outcome, bool silent) {
  try {
    reportReload(outcome, silent);
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("UpdateEmuls: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

}  // namespace

EmulsUpdate UpdateEmuls(bool silent) {
  // One reload at a time; a second request meanwhile is refused.
  if (g_updating.exchange(true)) return EmulsUpdate::Failed;
  ReloadOutcome outcome;
  {
    // Reset clears g_updating when this block ends, whether or not it throws. The flag therefore
    // drops before the report runs, and a new reload may start while the report is still showing.
    struct Reset {
      ~Reset() { g_updating = false; }
    } reset;
    // The calling thread does the network and database work itself; only the report moves to the
    // main thread.
    outcome = reloadEmuls();
  }
  runOnMain([&] { reportOnMain(outcome, silent); });
  return outcome.result;
}

void UpdateEmulsAsync(bool silent, QObject* context, std::function<void(EmulsUpdate)> done) {
  QPointer<QObject> guard(context);
  // hasContext tells "no context given" apart from "context destroyed". done runs when no context
  // was given, or only while the QPointer still holds the context.
  const bool hasContext = context != nullptr;
  auto finish = [silent, guard, hasContext, done](const ReloadOutcome& outcome, bool report) {
    // Queued, not waited for: the pool thread never blocks on the main
    // thread, so it cannot hold up the program's end.
    postToMain([=] {
      if (report) reportOnMain(outcome, silent);
      if (done && (!hasContext || guard)) done(outcome.result);
    });
  };
  // A refused request reports nothing and hands done the default outcome, Failed, through the same
  // queued path.
  if (g_updating.exchange(true)) {
    finish(ReloadOutcome{}, false);
    return;
  }
  // The reload runs on a global pool thread. finish is copied into the task together with silent,
  // done and the guard it captured.
  QThreadPool::globalInstance()->start([finish] {
    ReloadOutcome outcome;
    {
      struct Reset {
        ~Reset() { g_updating = false; }
      } reset;
      outcome = reloadEmuls();
    }
    // Reset has already cleared g_updating before finish queues the report and the callback.
    finish(outcome, true);
  });
}

QString EmuSectionCode(int platform) {
  // Three platform codes use another platform's section: SCD uses GEN, TCD uses PCE and FDS uses
  // NES. Every other code is its own. EmuSection and InstalledEmulators build on this.
  const QString code = PlatformCode(platform);
  if (code == QLatin1String("SCD")) return QStringLiteral("GEN");
  if (code == QLatin1String("TCD")) return QStringLiteral("PCE");
  if (code == QLatin1String("FDS")) return QStringLiteral("NES");
  return code;
}

QString EmuSection(int platform) { return QStringLiteral("lvEmu") + EmuSectionCode(platform); }

QString DefaultEmulator(int platform) {
  // Empty when no settings file is loaded or the section has no Name.
  return SettingsIni ? SettingsIni->ReadString(EmuSection(platform), QStringLiteral("Name")) : QString();
}

bool IsSafeEmuName(const QString& name) {
  // Accepted only when non-empty, free of both slash kinds and of control characters, and
  // unchanged by CleanMemberPath.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return false;
  for (const QChar c : name)
    if (c.category() == QChar::Other_Control) return false;
  return CleanMemberPath(name) == name;
}

QString EmuFolder(const QString& group, const QString& name) {
  // Plain concatenation under AppDir. IsMultiSystemEmu and IsLocalMultiEmu check the name with
  // IsSafeEmuName before building this path.
  return AppDir() + QStringLiteral("EMU/") + group + QLatin1Char('/') + name;
}

bool IsMultiSystemEmu(const QString& name) {
  // True for a local MULTI folder, or for a platform 0 catalogue row whose name matches after both
  // sides are trimmed and lowered.
  if (IsSafeEmuName(name) && QFileInfo(EmuFolder(QStringLiteral("MULTI"), name)).isDir()) return true;
  if (!MainDB) return false;
  const ResultTablePtr t = MainDB->query(
      QStringLiteral("SELECT name FROM emuls WHERE platform = 0 AND TRIM(LOWER(name)) = ?"),
      {name.trimmed().toLower()});
  return !t->isEmpty();
}

QStringList CatalogEmulators(int platform) {
  QStringList names;
  if (!MainDB) return names;
  // Returns platform rows plus multi-system rows whose multi field contains !N!. Platform 5
  // matches "!3!5!" but not "!15!".
  const ResultTablePtr t = MainDB->query(
      QStringLiteral("SELECT name FROM emuls WHERE platform = ? OR (platform = 0 AND multi LIKE ?) ORDER BY name"),
      {platform, QStringLiteral("%!") + QString::number(platform) + QStringLiteral("!%")});
  for (int i = 0; i < t->rowCount(); ++i) names << t->text(i, 0);
  return names;
}

QStringList NotInstalledEmulators(const QStringList& catalog, const QStringList& installed) {
  QStringList out;
  for (const QString& name : catalog) {
    bool found = false;
    for (const QString& inst : installed)
      if (inst.startsWith(name, Qt::CaseInsensitive)) {
        found = true;
        break;
      }
    if (!found) out << name;
  }
  return out;
}

QStringList InstalledEmulators(int platform) {
  QStringList names;
  const QDir dir(AppDir() + QStringLiteral("EMU/") + EmuSectionCode(platform));
  // Lists files as well as folders, hidden and system entries included, then the multiemuls rows
  // for the platform. Duplicates are not removed.
  if (dir.exists())
    names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  if (MainDB) {
    const ResultTablePtr t =
        MainDB->query(QStringLiteral("SELECT name FROM multiemuls WHERE platform = ?"), {platform});
    for (int i = 0; i < t->rowCount(); ++i) names << t->text(i, 0);
  }
  return names;
}

QStringList UnlistedMultiEmulators() {
  QStringList names;
  const QDir dir(AppDir() + QStringLiteral("EMU/MULTI"));
  if (!dir.exists()) return names;
  QSet<QString> known;
  if (MainDB) {
    // Keeps MULTI folders with safe names that no platform 0 row names, compared trimmed and
    // lowercased.
    const ResultTablePtr t = MainDB->query(QStringLiteral("SELECT name FROM emuls WHERE platform = 0"));
    for (int i = 0; i < t->rowCount(); ++i) known.insert(t->text(i, 0).trimmed().toLower());
  }
  for (const QString& n : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
    if (IsSafeEmuName(n) && !known.contains(n.trimmed().toLower())) names << n;
  return names;
}

QStringList AvailableEmulators(int platform, const QStringList& installed) {
  QStringList names = CatalogEmulators(platform);
  // Catalogue names come first, then unlisted MULTI folders not already present (ignoring case).
  // Installed ones are then removed by prefix.
  for (const QString& n : UnlistedMultiEmulators())
    if (!names.contains(n, Qt::CaseInsensitive)) names << n;
  return NotInstalledEmulators(names, installed);
}

bool IsLocalMultiEmu(const QString& name) {
  return IsSafeEmuName(name) && QFileInfo(EmuFolder(QStringLiteral("MULTI"), name)).isDir();
}

UpdButtonState EmuUpdButtonState(bool installedHasItems, bool webHasItems, const QString* installed,
                                 const QString* web, bool allowArchChange, bool online) {
  // The button is hidden unless both lists have items. When either current item is missing, the
  // button is left as it is.
  if (!installedHasItems || !webHasItems) return UpdButtonState::Hide;
  if (!installed || !web) return UpdButtonState::Unchanged;
  auto marker = [](const QString& n) {
    if (n.contains(QLatin1String("x64"))) return QStringLiteral("x64");
    if (n.contains(QLatin1String("x86"))) return QStringLiteral("x86");
    return QString();
  };
  auto base = [](const QString& n) {
    const int blank = n.indexOf(QLatin1Char(' '));
    // base is the lowercased name up to its first space, so "dosbox x64" and "dosbox 0.74" share
    // the base dosbox.
    return (blank < 0 ? n : n.left(blank)).trimmed();
  };
  const QString a = installed->toLower(), b = web->toLower();
  if (base(a) != base(b)) return UpdButtonState::Hide;
  // When the x64/x86 markers differ, the button shows only if an architecture change is allowed
  // and the program is online; otherwise being online is enough. "mame x86" against "mame x64"
  // with allowArchChange false is hidden.
  const bool show = marker(a) != marker(b) ? allowArchChange && online : online;
  return show ? UpdButtonState::Show : UpdButtonState::Hide;
}

}  // namespace kv
