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

QVector<TSync::DirEntry> TSync::readLevel(const QString& folder, qint64* countFiles, QString& error) {
  // What readdir gives, kept small so that the sort moves little: the
  // names' bytes in one buffer. The entries are made once, in name order,
  // at the end, so that their names lie in memory in the order the scan
  // meets them.
  struct Found {
    size_t offset;  // of the name in names, which ends with a NUL
    qint64 size;
    bool dir;
    bool regular;
  };
  std::vector<Found> found;
  std::string names;
  bool ascii = true;
  QByteArray native = QFile::encodeName(folder);
  while (native.size() > 1 && native.endsWith('/')) native.chop(1);
  // A folder that cannot be read says nothing about what it holds: the
  // caller must not take it for an empty one.
  const auto failed = [&](int err) {
    error = QStringLiteral("cannot read folder \"") + folder + QStringLiteral("\": ") +
            QString::fromLocal8Bit(std::strerror(err));
    return QVector<TSync::DirEntry>();
  };
  std::unique_ptr<DIR, DirCloser> d(opendir(native.constData()));
  if (!d) return failed(errno);
  for (;;) {
    errno = 0;
    dirent* de = readdir(d.get());
    if (!de) {
      if (errno != 0) return failed(errno);
      break;
    }
    if (isDotName(de->d_name)) continue;
    Found e{names.size(), -1, false, false};
    for (const char* c = de->d_name; *c; ++c) {
      if (static_cast<unsigned char>(*c) >= 0x80) ascii = false;
      names.push_back(*c);
    }
    names.push_back('\0');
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
  const auto bytesOf = [&](const Found& f) { return names.data() + f.offset; };
  QVector<TSync::DirEntry> out(static_cast<qsizetype>(found.size()));
  if (ascii) {
    // Bytes of ASCII names sort as their characters do.
    std::sort(found.begin(), found.end(),
              [&](const Found& a, const Found& b) { return std::strcmp(bytesOf(a), bytesOf(b)) < 0; });
    for (size_t i = 0; i < found.size(); ++i) {
      TSync::DirEntry& e = out[static_cast<qsizetype>(i)];
      e.name = QString::fromLatin1(bytesOf(found[i]));
      e.dir = found[i].dir;
      e.regular = found[i].regular;
      e.size = found[i].size;
    }
    return out;
  }
  // Other names sort as the program compares them, by UTF-16 code units.
  std::vector<std::pair<QString, size_t>> decoded;
  decoded.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) decoded.emplace_back(QFile::decodeName(bytesOf(found[i])), i);
  std::sort(decoded.begin(), decoded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < decoded.size(); ++i) {
    TSync::DirEntry& e = out[static_cast<qsizetype>(i)];
    const Found& f = found[decoded[i].second];
    e.name = std::move(decoded[i].first);
    e.dir = f.dir;
    e.regular = f.regular;
    e.size = f.size;
  }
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
