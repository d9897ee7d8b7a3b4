// The last check of an extraction before its files take their places: each
// file in the work folder is read back from the disk and its CRC-32 compared
// with the one the 7z headers keep for its member. The archive library
// checks the CRC of what it decodes; this checks what actually stands on the
// disk, whoever wrote it (the library or 7zz). The same comparison tells
// whether a file already in a folder is a given archive's member.
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "core/archive_internal.h"
#include "core/lang.h"
#include "core/member_path.h"
#include "core/sevenzip_reader.h"

namespace kv::archive_internal {

namespace {

// libarchive ends a folder's name with "/", the headers do not; both give
// the same name in one normal form or the other.
QString comparable(const QString& name) {
  const QString n = name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
  return n.normalized(QString::NormalizationForm_C);
}

bool crcOfFile(const QString& path, quint32& crc) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  constexpr qint64 kChunk = 1 << 20;
  const std::unique_ptr<char[]> buffer(new char[kChunk]);
  uLong sum = crc32(0L, Z_NULL, 0);
  for (;;) {
    const qint64 got = f.read(buffer.get(), kChunk);
    if (got < 0) return false;
    if (got == 0) break;
    sum = crc32_z(sum, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<z_size_t>(got));
  }
  crc = static_cast<quint32>(sum);
  return true;
}

}  // namespace

ArchiveResult checkStagedCrcs(const QString& archivePath, const QVector<ArchiveItem>& items,
                              const std::vector<char>& chosen, const QStringList& staged) {
  SevenZipReader headers;
  // Not a 7z archive (or one whose headers only the library reads): the
  // library's own checks while it read the members are all there is.
  if (!headers.openHeaders(archivePath)) return {};
  const std::vector<SevenZipMember>& members = headers.members();
  // The listing the extraction used is matched to the headers member by
  // member; where it differs, by name, for names found once.
  std::vector<const SevenZipMember*> ofItem(static_cast<size_t>(items.size()), nullptr);
  bool inOrder = members.size() == static_cast<size_t>(items.size());
  for (int i = 0; inOrder && i < items.size(); ++i)
    inOrder = comparable(members[static_cast<size_t>(i)].name) == comparable(items[i].name);
  if (inOrder) {
    for (int i = 0; i < items.size(); ++i) ofItem[static_cast<size_t>(i)] = &members[static_cast<size_t>(i)];
  } else {
    QHash<QString, int> seen;
    for (size_t m = 0; m < members.size(); ++m) seen[comparable(members[m].name)] += 1;
    QHash<QString, const SevenZipMember*> byName;
    for (const SevenZipMember& m : members)
      if (seen.value(comparable(m.name)) == 1) byName.insert(comparable(m.name), &m);
    for (int i = 0; i < items.size(); ++i) ofItem[static_cast<size_t>(i)] = byName.value(comparable(items[i].name));
  }
  // Of two members written to one path the later one stands there.
  QHash<QString, int> lastAt;
  for (int i = 0; i < items.size(); ++i)
    if (chosen[static_cast<size_t>(i)] && !items[i].isDir() && !staged[i].isEmpty()) lastAt.insert(staged[i], i);
  for (auto it = lastAt.constBegin(); it != lastAt.constEnd(); ++it) {
    const SevenZipMember* m = ofItem[static_cast<size_t>(it.value())];
    if (!m || m->isDir || !m->crcDefined) continue;
    quint32 crc = 0;
    if (!crcOfFile(it.key(), crc)) return failed(UnpackFailedText(archivePath, LangStr(1025, QStringLiteral("cannot read back")) + QLatin1Char(' ') + it.key()));
    if (crc != m->crc) return failedSaying(DamagedArchiveText(archivePath));
  }
  return {};
}

}  // namespace kv::archive_internal

namespace kv {

bool HoldsExtractedCopy(const QString& archivePath, const QString& dest, const ExtractRequest& request) {
  using namespace archive_internal;
  SevenZipReader headers;
  if (!headers.openHeaders(archivePath)) return false;
  int files = 0;
  for (const SevenZipMember& m : headers.members()) {
    // The request chooses by the names the archive library gives, which
    // are in the composed form.
    ArchiveItem item;
    item.name = comparable(m.name);
    item.kind = m.isDir ? MemberKind::Directory : MemberKind::File;
    item.size = static_cast<qint64>(std::min<quint64>(m.size, quint64(INT64_MAX)));
    if (request.select && !request.select(item)) continue;
    QString out = CleanMemberPath(item.name);
    if (request.outputName && !out.isEmpty()) out = CleanMemberPath(request.outputName(out));
    const QString target = out.isEmpty() ? QString() : MemberTarget(dest, out);
    if (target.isEmpty()) return false;
    if (m.isDir) {
      if (!isRealDir(target)) return false;
      continue;
    }
    ++files;
    if (!isRealFile(target) || QFileInfo(target).size() != item.size) return false;
    // A file with bytes but no CRC in the headers cannot be told apart
    // from another of its size.
    if (!m.crcDefined) {
      if (m.size != 0) return false;
      continue;
    }
    quint32 crc = 0;
    if (!crcOfFile(target, crc) || crc != m.crc) return false;
  }
  return files > 0;
}

}  // namespace kv
