// The program's archive routines on games: unpacking an archive into a
// folder (filtered by the catalogue), packing a file or folder, and renaming
// a game's file inside or outside its archive.
#include "core/archive.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <functional>
#include <stdexcept>

#include "core/archive_internal.h"
#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/filter_sql.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/member_path.h"
#include "core/platforms.h"
#include "core/shown_name.h"
#include "core/roms_path.h"

namespace kv {

using namespace archive_internal;

namespace {

constexpr int kMaxPathChars = 260;

QString fileNameWithoutExt(const QString& path) { return ChangeExt(QFileInfo(path).fileName(), QString()); }

}  // namespace

namespace archive_internal {

QString notFoundText(const QString& what) {
  return LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QStringLiteral("%S%"), what);
}

}  // namespace archive_internal

// ---- the program's archive routines ---------------------------------------------

bool DecompressArchive(const QString& archivePath, const QString& dest) {
  return DecompressArchive(archivePath, dest, ExtractRequest{});
}

bool DecompressArchive(const QString& archivePath, const QString& dest, const ExtractRequest& request,
                       QString* error, QString* said) {
  Bar2Max(100);
  const ArchiveResult r = ExtractArchive(archivePath, dest, request);
  Bar2Pos(0);
  if (r.status == ArchiveStatus::Failed) {
    // A caller that takes the reason reports it with its own words.
    if (error)
      *error = r.error;
    else
      AddLogFailure(r.said.isEmpty() ? LangStr(1440, QStringLiteral("Archive \"%S%\" could not be extracted"))
                                           .replace(QStringLiteral("%S%"), archivePath)
                                     : r.said,
                    QStringLiteral("DecompressArchive: ") + dest + QStringLiteral("; ") + r.error);
    if (said) *said = r.said.isEmpty() ? r.error : r.said;
    return false;
  }
  return r.ok() && !AbortFlag;
}

bool CompressArchive(const QString& source, const QString& archivePath) {
  return CompressArchive(source, archivePath, nullptr);
}

bool CompressArchive(const QString& source, const QString& archivePath, QString* error) {
  Bar2Max(100);
  ArchiveResult r;
  const QFileInfo fi(source);
  if (isRealDir(source) || fi.isDir()) {
    // The folder's content at every level, without the folder itself.
    const QStringList names =
        QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList kept;
    for (const QString& n : names) {
      if (AbortFlag) break;
      if (!n.trimmed().isEmpty()) kept << n;
    }
    r = AbortFlag ? cancelled() : CreateArchive(archivePath, source, kept, GetCompressionSettings());
  } else {
    r = CreateArchive(archivePath, fi.absolutePath(), {fi.fileName()}, GetCompressionSettings());
  }
  Bar2Pos(0);
  if (r.status == ArchiveStatus::Failed) {
    // A caller that takes the reason reports it with its own words.
    if (error)
      *error = r.error;
    else
      AddLogFailure(LangStr(1441, QStringLiteral("Archive \"%S%\" could not be made")).replace(QStringLiteral("%S%"), archivePath),
                    QStringLiteral("CompressArchive: ") + r.error);
    return false;
  }
  return r.ok() && !AbortFlag;
}

bool IsN8Mapper(int mapper) {
  static const QSet<int> set = [] {
    QSet<int> s;
    const char* const ranges =
        "0-5,7,9-13,15-16,18-19,21-26,28,31-34,36,38,40-42,47-48,57-58,61,64-80,82,85-97,99,101,107,"
        "112-113,115,118-119,133,137-141,146-148,150-152,154,158,164,168,178,180,182,184-185,188-189,"
        "191,193,196,200-203,205-207,211-212,219-220,227,231-232,234,240-243,245-246";
    for (const QString& part : QString::fromLatin1(ranges).split(QLatin1Char(','))) {
      const QStringList ends = part.split(QLatin1Char('-'));
      const int lo = ends.first().toInt(), hi = ends.last().toInt();
      for (int m = lo; m <= hi; ++m) s.insert(m);
    }
    return s;
  }();
  return set.contains(mapper);
}

bool ExtractAllToFolder(const QString& archivePath, const QString& destIn, const QString& gameId, int platform,
                        const TCFG& cfg, const QString& finalDest, QString* error) {
  const auto noSlash = [](const QString& f) { return f.endsWith(QLatin1Char('/')) && f.size() > 1 ? f.chopped(1) : f; };
  const QString dest = noSlash(destIn);
  // The files' paths as they will be once in place.
  const QString measured = finalDest.isEmpty() ? dest : noSlash(finalDest);
  if (!QFileInfo(archivePath).isFile()) {
    ShowMsg(notFoundText(archivePath), LangStr(60, QStringLiteral("File not found")), MB_ICONERROR);
    if (error) *error = notFoundText(archivePath);
    return false;
  }
  const auto report = [error](const QString& msg) {
    Bar2Pos(0);
    AddLogInfo(QStringLiteral("ExtractAllToFolder: ") + msg, false, true);
    if (error) *error = msg;
    return false;
  };
  try {
    Bar2Max(100);
    QVector<ArchiveItem> items;
    if (auto r = ListArchive(archivePath, items); !r.ok()) return report(r.error);

    for (const ArchiveItem& item : items) {
      // A member the path check refuses fails the game, as in a move: left
      // out silently, it would make the game look extracted whole.
      QString why;
      if (!IsSafeMember(item.name, item.kind, &why))
        return report(LangStr(1051, QStringLiteral("unsafe member refused")) + QStringLiteral(" (") + why +
                      QStringLiteral("): ") + ShownName(item.name));
      const QString clean = CleanMemberPath(item.name);
      const QString path = measured + QLatin1Char('/') + (clean.isEmpty() ? item.name : clean);
      if (path.size() > kMaxPathChars) {
        const QString exceeded = LangStr(264, QStringLiteral("File name exceeded"));
        ShowMsg(exceeded + QStringLiteral(" > 260: ") + kCrLf + path + kCrLf + QString::number(path.size()),
                exceeded + QLatin1Char(' ') + fileNameWithoutExt(archivePath), MB_ICONERROR);
        if (error) *error = exceeded + QStringLiteral(" > 260: ") + path;
        return false;
      }
    }

    // What stays is decided against the catalogue before anything is
    // written: a member the filter leaves out is never extracted, so a file
    // of that name already in the folder is never replaced and removed.
    QStringList kept;
    QSet<QString> keptSet;
    bool filtered = false;
    const bool disc = platform > 0 && IsDiscPlatform(platform);
    if (platform > 0) {
      if (!MainDB) return report(QStringLiteral("no database"));
      filtered = true;
      // One query for the whole archive; the first row of a name (in name
      // order) decides, as a walk over the rows would. The rows are found by
      // the archive's id ("+platform" keeps the platform's name index out).
      const auto rows = MainDB->query(
          QStringLiteral("SELECT name,SUBSTR(info,0,INSTR(info,'|')) FROM games WHERE +platform = ? AND id_z7 = ?") +
              cfg.filter + QStringLiteral(" ORDER BY name"),
          {platform, gameId.trimmed().toLongLong()});
      QHash<QString, QString> mapperOf;
      // Members whose names differ in letter case alone are one row of the
      // catalogue: that row decides for each of them.
      QHash<QString, QString> mapperOfLower;
      for (int i = 0; i < rows->rowCount(); ++i) {
        const QString n = rows->text(i, 0);
        if (!mapperOf.contains(n)) mapperOf.insert(n, rows->text(i, 1));
        if (!mapperOfLower.contains(n.toLower())) mapperOfLower.insert(n.toLower(), rows->text(i, 1));
      }
      // A disc game is its top folder; folders below it belong to it.
      QStringList considered;
      QSet<QString> seen;
      for (const ArchiveItem& item : items) {
        const QString clean = CleanMemberPath(item.name);
        if (disc) {
          if (!item.isDir() && !clean.contains(QLatin1Char('/'))) continue;
          const QString top = FirstMemberComponent(clean);
          if (!seen.contains(top)) {
            seen.insert(top);
            considered << top;
          }
        } else if (!item.isDir()) {
          considered << clean;
        }
      }
      for (const QString& member : considered) {
        if (AbortFlag) return false;
        // The catalogue names a member by its whole path in the archive
        // ("Disk B/sub/B.nes"), as the game start finds it.
        bool stays = false;
        const QString* mapperText = nullptr;
        if (const auto it = mapperOf.constFind(member); it != mapperOf.constEnd())
          mapperText = &it.value();
        else if (const auto low = mapperOfLower.constFind(member.toLower()); low != mapperOfLower.constEnd())
          mapperText = &low.value();
        if (mapperText) {
          stays = true;
          if (cfg.b.value(4) && platform == 1) {
            bool ok = false;
            const int mapper = mapperText->trimmed().toInt(&ok);
            if (!ok) return report(QStringLiteral("'") + *mapperText + QStringLiteral("' is not a valid integer value"));
            stays = IsN8Mapper(mapper);
          }
        }
        if (stays) {
          kept << member;
          keptSet.insert(member);
        }
      }
    }

    ExtractRequest request;
    if (filtered) {
      request.select = [&](const ArchiveItem& item) {
        const QString clean = CleanMemberPath(item.name);
        if (disc) {
          // Loose files beside the disc folders are no game's: they stay.
          if (!item.isDir() && !clean.contains(QLatin1Char('/'))) return true;
          return keptSet.contains(FirstMemberComponent(clean));
        }
        return item.isDir() || keptSet.contains(clean);
      };
    }
    const ArchiveResult r = ExtractArchive(archivePath, dest, request);
    Bar2Pos(0);
    if (r.status == ArchiveStatus::Cancelled) return false;
    if (!r.ok()) return report(r.error);
    // A stop during the extraction leaves the kept files incomplete:
    // nothing of it is moved and the extraction does not count as done.
    if (AbortFlag) return false;

    if (kept.size() == 1 && cfg.b.value(1) && cfg.b.value(2)) {
      const QString from = MemberTarget(dest, kept.first());
      const QString to = QFileInfo(dest).absolutePath() + QLatin1Char('/') + QFileInfo(kept.first()).fileName();
      QString why;
      if (from.isEmpty() || !moveNoReplace(from, to, &why)) return report(why);
      QDir().rmdir(dest);
    }

    if (cfg.b.value(0) && cfg.n > 0 && kept.size() - 1 > cfg.n) {
      const QString prefix = cfg.b.value(2) ? QString() : fileNameWithoutExt(archivePath) + QStringLiteral(" - ");
      int k = 0, j = 0;
      QString folder;
      for (const QString& member : kept) {
        if (AbortFlag) break;
        const QString from = MemberTarget(dest, member);
        if (from.isEmpty() || !isRealFile(from)) continue;
        if (j % cfg.n == 0) {
          ++k;
          folder = dest + QLatin1Char('/') + prefix + QString::number(k);
          QDir().mkpath(folder);
        }
        QString why;
        if (!moveNoReplace(from, folder + QLatin1Char('/') + QFileInfo(member).fileName(), &why))
          return report(why);
        ++j;
      }
    }
    return !AbortFlag;
  } catch (const std::exception& ex) {
    return report(QString::fromUtf8(ex.what()));
  }
}

namespace {

// "File "X" was not renamed", with the archive's fault after it when the
// archive routines named one in the user's language.
QString notRenamed(const QString& name, const QString& said = {}) {
  const QString text = LangStr(1143, QStringLiteral("File \"%S%\" was not renamed")).replace(QStringLiteral("%S%"), name);
  return said.isEmpty() ? text : text + QStringLiteral(": ") + said;
}

}  // namespace

QString RenameItem(const GameFile& item, int x, int y, bool archiveView) {
  try {
    const QString oldName = item.name;
    const int platform = item.platform;
    const bool disc = IsDiscPlatform(platform);
    const QString roms = GetRomsPath(platform);

    RenamePrompt prompt;
    prompt.title = LangStr(85, QStringLiteral("Rename")) + QStringLiteral(": ") + oldName;
    prompt.name = oldName;
    prompt.renameCaption = LangStr(85, QStringLiteral("Rename"));
    prompt.cancelCaption = LangStr(87, QStringLiteral("Cancel"));
    prompt.x = x;
    prompt.y = y;

    const auto existsMessage = [] {
      ShowMsg(LangStr(226, QStringLiteral("File already exists!")) + kCrLf +
                  LangStr(227, QStringLiteral("Set a different file name.")),
              LangStr(228, QStringLiteral("File exists")), MB_ICONWARNING);
    };

    for (;;) {
      QString text = oldName;
      if (!AskRename(prompt, text)) return {};
      const QString newName = text.trimmed();
      if (newName == oldName) return {};
      // Names differ here in their letters' case too: "paddletest.NES" and
      // "PaddleTest.nes" are two names on this file system.
      const bool caseOnly = newName.compare(oldName, Qt::CaseInsensitive) == 0;
      if (newName.isEmpty()) {
        ShowMsg(LangStr(230, QStringLiteral("Field \"Name\" must be filled")), LangStr(231, QStringLiteral("Enter a name")),
                MB_ICONWARNING);
        continue;
      }
      // "." and ".." would name the folder itself or its parent.
      if (HasBadChars(newName) || CleanMemberPath(newName) != newName) {
        const QString invalid = LangStr(70, QStringLiteral("Invalid characters"));
        ShowMsg(invalid + QStringLiteral(": * | \\ / : \" < > ?"), invalid, MB_ICONWARNING);
        continue;
      }
      const QString gameName = GetGameName(item.id);
      // Puts the file's old name back; false when that failed too.
      std::function<bool()> undo;

      if (item.archived) {
        const QString archivePath = PathNoCase(roms, gameName + QStringLiteral(".7z"));
        if (!QFileInfo(archivePath).isFile()) {
          ShowMsg(notFoundText(archivePath), LangStr(162, QStringLiteral("File not found")), MB_ICONERROR);
          continue;
        }
        QVector<ArchiveItem> members;
        if (auto r = ListArchive(archivePath, members); !r.ok()) {
          AddLogFailure(notRenamed(oldName, r.said), QStringLiteral("RenameItem: ") + r.error);
          return {};
        }
        // A disc game is its top folder: compare whole first components.
        const auto subjectOf = [disc](const QString& member) {
          const QString clean = CleanMemberPath(member);
          return disc ? FirstMemberComponent(clean) : clean;
        };
        const auto matches = [&](const QString& member, const QString& name) {
          return subjectOf(member).compare(name, Qt::CaseInsensitive) == 0;
        };
        // The file itself is no collision for another letter case of its
        // name; another member of that name is.
        bool collision = false;
        for (const auto& m : members)
          collision = collision || (matches(m.name, newName) && !(caseOnly && subjectOf(m.name) == oldName));
        if (collision) {
          existsMessage();
          continue;
        }
        // The member of exactly this name, or of this name in other letters.
        bool exact = false;
        for (const auto& m : members) exact = exact || subjectOf(m.name) == oldName;
        QList<QPair<QString, QString>> renames;
        for (const auto& m : members) {
          if (exact ? subjectOf(m.name) != oldName : !matches(m.name, oldName)) continue;
          const QString clean = CleanMemberPath(m.name);
          const int slash = clean.indexOf(QLatin1Char('/'));
          const QString renamed = disc && slash >= 0 ? newName + clean.mid(slash) : newName;
          renames << qMakePair(clean, renamed);
        }
        if (renames.isEmpty()) {
          ShowMsg(notFoundText(oldName), LangStr(162, QStringLiteral("File not found")), MB_ICONERROR);
          continue;
        }
        InfoTitle(LangStr(224, QStringLiteral("Rename")) + kCrLf + oldName + kCrLf + LangStr(774, QStringLiteral("in")) + kCrLf + newName,
                  false);
        ShowControls(false);
        const ArchiveResult r = RenameArchiveMembers(archivePath, renames);
        ShowControls(true);
        if (!r.ok()) {
          AddLogFailure(notRenamed(oldName, r.said), QStringLiteral("RenameItem: ") + r.error);
          return {};
        }
        undo = [archivePath, renames] {
          QList<QPair<QString, QString>> back;
          for (const auto& [from, to] : renames) back << qMakePair(to, from);
          const ArchiveResult u = RenameArchiveMembers(archivePath, back);
          if (!u.ok()) AddErr(QStringLiteral("RenameItem: ") + u.error, QStringLiteral("error"));
          return u.ok();
        };
      } else {
        // A game's folder renamed to other letters on disk is still its folder.
        const QString base = item.single ? roms : PathNoCase(roms, gameName) + QLatin1Char('/');
        const QString oldPath = base + oldName;
        const QString newPath = base + newName;
        // Another letter case of the name is taken only by another file.
        if (existsNoFollow(newPath) && !(caseOnly && sameEntry(oldPath, newPath))) {
          existsMessage();
          continue;
        }
        if (!existsNoFollow(oldPath)) {
          ShowMsg(notFoundText(gameName), LangStr(162, QStringLiteral("File not found")), MB_ICONERROR);
          continue;
        }
        if (!(caseOnly ? renameLetterCase(oldPath, newPath) : moveNoReplace(oldPath, newPath))) {
          ShowMsg(LangStr(229, QStringLiteral("File \"%S%\" could not be renamed!")).replace(QStringLiteral("%S%"), oldPath),
                  LangStr(163, QStringLiteral("ERROR")), MB_ICONERROR);
          continue;
        }
        undo = [caseOnly, oldPath, newPath] {
          return caseOnly ? renameLetterCase(newPath, oldPath) : moveNoReplace(newPath, oldPath);
        };
      }

      // The file and its row change together: a row that cannot follow
      // (the catalogue's disk is full) takes the file's new name back.
      try {
        if (!MainDB) throw DatabaseError(QStringLiteral("the catalogue database is not open"));
        MainDB->exec(QStringLiteral("UPDATE games SET name = ? WHERE id_z7 = ? AND [7z] = ? AND name = ? AND platform = ?"),
                     {newName, item.id.trimmed().toLongLong(), item.archived ? 1 : 0, oldName, platform});
      } catch (const std::exception& e) {
        if (!undo())
          AddErr(QStringLiteral("RenameItem: ") + newName + QStringLiteral(" -> ") + oldName, QStringLiteral("error"));
        ReportCatalogWriteFailure(e, notRenamed(oldName));
        return {};
      }
      if (archiveView)
        RefreshListFiles(true);
      else
        RefreshList(true);
      return newName;
    }
  } catch (const std::exception& ex) {
    ShowControls(true);
    AddLogFailure(notRenamed(item.name), QStringLiteral("RenameItem: ") + QString::fromUtf8(ex.what()));
    return {};
  }
}

}  // namespace kv
