#pragma once
// Making a replacement durable before the old form goes. A file written
// under a temporary name is synced, renamed into place, and the folder that
// names it synced, so that a power cut after the old form is removed finds
// the new one complete on the disk. Free functions, any thread; each keeps
// errno of the call that failed.
#include <QString>

namespace kv {

// fsync of the file's data and size. Symbolic links are followed.
bool SyncFile(const QString& path);
// fsync of the folder itself: the entries made, renamed or removed in it.
bool SyncFolder(const QString& folder);
// SyncFolder of the folder that holds path.
bool SyncParentFolder(const QString& path);
// Every regular file and folder under root (root included), links not
// followed: what an extraction or a copied tree wrote. A file root is synced
// as a file.
bool SyncTree(const QString& root);
// rename(2) from to to, then the folder of to (and the folder of from when
// it is another one) synced. False when the rename fails; a failed folder
// sync after a rename that took place is reported false too.
bool RenameDurably(const QString& from, const QString& to);
// Puts the file from at to, replacing a file there in one step: moved (when
// move) by a rename after its data is synced, or else copied under a
// temporary name beside to, synced and renamed over to; the folders are
// synced before a moved source that had to be copied is removed. False leaves
// to as it was, and from too unless the rename itself took place.
bool PlaceFileDurably(const QString& from, const QString& to, bool move);

}  // namespace kv
