#pragma once
// The one check for every path that arrives from outside the program: a
// member of an archive, a name sent by a server or by a chat peer. Such a
// path may only name something inside the folder it is put in: "..",
// absolute paths, drive letters, "\" used as a separator, links and device
// nodes are refused, and so are names that disguise what they are or are too
// long (see OutsidePathFault). Pure functions, safe from any thread.
#include <QString>

namespace kv {

// What an archive member (or a received entry) is.
enum class MemberKind : int { File, Directory, Symlink, Hardlink, Device, Other };

// The member path made relative and clean ("a/./b/" -> "a/b"), or an empty
// text when the path is refused. why (when given) receives the reason.
QString CleanMemberPath(const QString& path, QString* why = nullptr);

// True when a member of this kind may be written to disk at all.
bool IsSafeMemberKind(MemberKind kind);

// Both checks at once.
bool IsSafeMember(const QString& path, MemberKind kind, QString* why = nullptr);

// folder + "/" + the clean member path, or an empty text when refused.
QString MemberTarget(const QString& folder, const QString& path, QString* why = nullptr);

// First component of a clean member path ("Game/disc.cue" -> "Game").
QString FirstMemberComponent(const QString& cleanPath);

}  // namespace kv
