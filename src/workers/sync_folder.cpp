// Folder reading for the synchroniser: one pass of readdir per folder
// level, kinds from the directory entries, and the file count of a tree.
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/globals.h"
#include "core/lang.h"
#include "core/temp_names.h"
#include "workers/sync.h"

namespace kv {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

bool isDotName(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// Files of a folder tree, folders not followed through links (as
// CountFilesInDir counts them).
qint64 countTree(const QByteArray& folder) {
  std::unique_ptr<DIR, DirCloser> d(opendir(folder.constData()));
  if (!d) return 0;
  qint64 n = 0;
  while (dirent* de = readdir(d.get())) {
    if (AbortFlag) break;
    if (isDotName(de->d_name)) continue;
    bool dir = de->d_type == DT_DIR;
    if (de->d_type == DT_UNKNOWN) {
      struct stat st {};
      const QByteArray path = folder + '/' + de->d_name;
      dir = lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    n += dir ? countTree(folder + '/' + de->d_name) : 1;
  }
  return n;
}

}  // namespace

QVector<TSync::DirEntry> TSync::listFolder(const QString& folder) {
  QString error;
  QVector<DirEntry> entries = readLevel(folder, nullptr, error);
  if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
  return entries;
}

TSync::FolderListing TSync::readRomFolder(const QString& folder) {
  FolderListing l;
  l.entries = readLevel(folder, &l.files, l.error);
  if (!l.error.isEmpty()) l.files = 0;
  l.read = true;
  return l;
}

namespace {

// What readdir gives of one entry, kept small so that the sort moves
// little: the name's first 16 bytes as two big-endian words (zero-padded),
// which decide most comparisons without a look at the name itself, and the
// name's place in one buffer of every name's bytes.
struct Found {
  quint64 head0;
  quint64 head1;
  quint32 offset;  // of the name in the buffer, which ends it with a NUL
  quint32 length;
  qint64 size;
  bool dir;
  bool regular;
};

quint64 bigEndianWord(const unsigned char* p, size_t n) {
  quint64 w = 0;
  for (size_t i = 0; i < 8; ++i) w = (w << 8) | (i < n ? p[i] : 0u);
  return w;
}

// True when a's name comes before b's in the order of their bytes (as
// strcmp orders them).
bool foundLess(const Found& a, const Found& b, const char* names) {
  if (a.head0 != b.head0) return a.head0 < b.head0;
  if (a.head1 != b.head1) return a.head1 < b.head1;
  // The same first 16 bytes: a name of 16 bytes or fewer is the shorter.
  if (a.length <= 16 || b.length <= 16) return a.length < b.length;
  return std::strcmp(names + a.offset + 16, names + b.offset + 16) < 0;
}

}  // namespace

QVector<TSync::DirEntry> TSync::readLevel(const QString& folder, qint64* countFiles, QString& error) {
  // The names' bytes in one buffer; the entries are made once, in name
  // order, at the end, so that their names lie in memory in the order the
  // scan meets them.
  std::vector<Found> found;
  std::string names;
  unsigned char high = 0;  // the bits of every name's bytes ORed: 0x80 set when some name is not ASCII
  QByteArray native = QFile::encodeName(folder);
  while (native.size() > 1 && native.endsWith('/')) native.chop(1);
  // A folder that cannot be read says nothing about what it holds: the
  // caller must not take it for an empty one.
  const auto failed = [&](int err) {
    error = LangStr(997, QStringLiteral("cannot read folder \"%S%\"")).replace(QLatin1String("%S%"), folder) +
            QStringLiteral(": ") +
            QString::fromLocal8Bit(std::strerror(err));
    return QVector<TSync::DirEntry>();
  };
  std::unique_ptr<DIR, DirCloser> d(opendir(native.constData()));
  if (!d) return failed(errno);
  {
    // The folder's own size is about the bytes of its entries: room for
    // the names without a copy as the buffer grows.
    struct stat st {};
    if (fstat(dirfd(d.get()), &st) == 0 && st.st_size > 0) {
      const auto room = static_cast<size_t>(std::min<qint64>(st.st_size, qint64(64) << 20));
      names.reserve(room);
      found.reserve(room / 32);
    }
  }
  for (;;) {
    errno = 0;
    dirent* de = readdir(d.get());
    if (!de) {
      if (errno != 0) return failed(errno);
      break;
    }
    if (isDotName(de->d_name)) continue;
    const size_t length = std::strlen(de->d_name);
    // A half-written archive or a work folder of the program is no game.
    if (IsProgramTempName(de->d_name, length)) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(de->d_name);
    for (size_t i = 0; i < length; ++i) high |= bytes[i];
    Found e{bigEndianWord(bytes, length),
            length > 8 ? bigEndianWord(bytes + 8, length - 8) : 0,
            static_cast<quint32>(names.size()),
            static_cast<quint32>(length),
            -1,
            false,
            false};
    names.append(de->d_name, length + 1);
    unsigned char type = de->d_type;
    // The entry's path, made only for the entries that need one.
    const auto pathOf = [&] { return native + '/' + de->d_name; };
    if (type == DT_UNKNOWN) {
      const QByteArray path = pathOf();
      struct stat st {};
      if (lstat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) type = DT_DIR;
        else if (S_ISLNK(st.st_mode)) type = DT_LNK;
        else if (S_ISREG(st.st_mode)) {
          type = DT_REG;
          e.size = static_cast<qint64>(st.st_size);
        } else {
          type = DT_FIFO;  // any other kind: never opened
        }
      }
    }
    if (type == DT_DIR) {
      e.dir = true;
      e.size = 0;
      if (countFiles) *countFiles += countTree(pathOf());
    } else {
      if (countFiles) ++*countFiles;
      e.regular = type == DT_REG;
      if (type == DT_LNK) {
        struct stat st {};
        if (stat(pathOf().constData(), &st) == 0) {
          e.dir = S_ISDIR(st.st_mode);
          e.regular = S_ISREG(st.st_mode);
          e.size = e.dir ? 0 : static_cast<qint64>(st.st_size);
        } else {
          e.size = 0;  // a broken link
        }
      }
    }
    found.push_back(e);
  }
  const char* base = names.data();
  QVector<TSync::DirEntry> out;
  out.reserve(static_cast<qsizetype>(found.size()));
  const auto append = [&](const Found& f, QString name) {
    TSync::DirEntry& e = out.emplace_back();
    e.name = std::move(name);
    e.dir = f.dir;
    e.regular = f.regular;
    e.size = f.size;
  };
  if ((high & 0x80) == 0) {
    // Bytes of ASCII names sort as their characters do.
    std::sort(found.begin(), found.end(), [&](const Found& a, const Found& b) { return foundLess(a, b, base); });
    for (const Found& f : found) append(f, QString::fromLatin1(base + f.offset, static_cast<qsizetype>(f.length)));
    return out;
  }
  // Other names sort as the program compares them, by UTF-16 code units.
  std::vector<std::pair<QString, size_t>> decoded;
  decoded.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) decoded.emplace_back(QFile::decodeName(base + found[i].offset), i);
  std::sort(decoded.begin(), decoded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [name, i] : decoded) append(found[i], std::move(name));
  return out;
}

qint64 TSync::entrySize(const QString& path, DirEntry& e) {
  if (e.size < 0) {
    struct stat st {};
    e.size = stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode)
                 ? static_cast<qint64>(st.st_size)
                 : 0;
  }
  return e.size;
}

}  // namespace kv
