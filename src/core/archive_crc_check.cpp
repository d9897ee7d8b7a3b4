// The last check of an extraction before its files take their places: each
// file in the work folder is read back from the disk and its CRC-32 compared
// with the one the 7z headers keep for its member. The archive library
// checks the CRC of what it decodes; this checks what actually stands on the
// disk, whoever wrote it (the library or 7zz).
#include <QFile>
#include <QHash>
#include <zlib.h>

#include <memory>

#include "core/archive_internal.h"
#include "core/lang.h"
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
