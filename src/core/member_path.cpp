#include "core/member_path.h"

#include <QStringList>

#include "core/lang.h"
#include "core/outside_names.h"

namespace kv {
namespace {

// Paths at or beyond this many bytes make the disk writer fall back to
// changing the process's working folder, which no thread of ours may do.
constexpr int kMaxTargetBytes = 4000;

QString refuse(QString* why, const QString& reason) {
  if (why) *why = reason;
  return {};
}

}  // namespace

QString CleanMemberPath(const QString& path, QString* why) {
  if (path.isEmpty()) return refuse(why, LangStr(1066, QStringLiteral("empty name")));
  if (path.contains(QChar(0))) return refuse(why, LangStr(1067, QStringLiteral("NUL in name")));
  if (path.contains(QLatin1Char('\\'))) return refuse(why, LangStr(1068, QStringLiteral("backslash in name")));
  if (path.startsWith(QLatin1Char('/'))) return refuse(why, LangStr(1069, QStringLiteral("absolute path")));
  QStringList parts;
  for (const QString& part : path.split(QLatin1Char('/'))) {
    if (part.isEmpty() || part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) return refuse(why, LangStr(1070, QStringLiteral("\"..\" in path")));
    parts << part;
  }
  if (parts.isEmpty()) return refuse(why, LangStr(1066, QStringLiteral("empty name")));
  // Checked on the clean form, so that "./c:x" is refused as "c:x" is and
  // every accepted path comes back unchanged when it is cleaned again.
  const QString& first = parts.first();
  if (first.size() >= 2 && first.at(1) == QLatin1Char(':') && first.at(0).isLetter() && first.at(0).unicode() < 128)
    return refuse(why, LangStr(1071, QStringLiteral("drive letter")));
  QString clean = parts.join(QLatin1Char('/'));
  // A name that hides what it is (the right-to-left override in
  // "evil" U+202E "sen.exe" shows it as "evilexe.nes"; an invisible or a
  // control character) or that is too long for the program's own files is
  // refused like one that leaves the folder.
  if (const QString fault = OutsidePathFault(clean); !fault.isEmpty()) return refuse(why, fault);
  if (why) why->clear();
  return clean;
}

bool IsSafeMemberKind(MemberKind kind) { return kind == MemberKind::File || kind == MemberKind::Directory; }

bool IsSafeMember(const QString& path, MemberKind kind, QString* why) {
  if (!IsSafeMemberKind(kind)) {
    if (why)
      *why = kind == MemberKind::Symlink    ? LangStr(1064, QStringLiteral("symbolic link"))
             : kind == MemberKind::Hardlink ? LangStr(1072, QStringLiteral("hard link"))
             : kind == MemberKind::Device   ? LangStr(1073, QStringLiteral("device node"))
                                            : LangStr(1065, QStringLiteral("special file"));
    return false;
  }
  return !CleanMemberPath(path, why).isEmpty();
}

QString MemberTarget(const QString& folder, const QString& path, QString* why) {
  const QString clean = CleanMemberPath(path, why);
  if (clean.isEmpty() || folder.isEmpty()) {
    if (folder.isEmpty() && why) *why = LangStr(1074, QStringLiteral("no folder"));
    return {};
  }
  QString target = folder;
  if (!target.endsWith(QLatin1Char('/'))) target += QLatin1Char('/');
  target += clean;
  if (target.toUtf8().size() >= kMaxTargetBytes) return refuse(why, LangStr(1075, QStringLiteral("path too long")));
  return target;
}

QString FirstMemberComponent(const QString& cleanPath) {
  const int slash = cleanPath.indexOf(QLatin1Char('/'));
  return slash < 0 ? cleanPath : cleanPath.left(slash);
}

}  // namespace kv
