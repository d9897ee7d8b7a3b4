#pragma once
// Writing a file whole. Every file the program writes (settings, INI files,
// journals, configurations, covers, downloads) goes through here: the new
// content is written under the program's temporary name beside its place,
// each write's count compared with its length, the file synced and closed,
// then renamed over the old file and the folder synced. Any failure (a short
// write, a full disk, a failed sync or close) removes the temporary file and
// leaves the old file byte for byte; the reason is kept in the user's
// language, a full disk named as such. Any thread; one object per writer.
#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace kv {

class WholeFileWriter final {
 public:
  // permissions: the new file's mode; none keeps the old file's mode, or the
  // usual one for a new file.
  explicit WholeFileWriter(QString path, QFileDevice::Permissions permissions = {});
  ~WholeFileWriter();
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  // Creates the temporary file. False with the reason kept.
  bool open();
  // Appends size bytes; false (and every later call false) unless every byte
  // was written.
  bool write(const char* data, qint64 size);
  bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
  // Syncs, closes and renames the temporary file over path, then syncs the
  // folder. False leaves path as it was and removes the temporary file.
  bool commit();
  // Removes the temporary file; path stays as it was.
  void cancel();

  bool failed() const { return m_error != 0 || !m_errorText.isEmpty(); }
  qint64 written() const { return m_written; }
  const QString& path() const { return m_path; }
  // The temporary file while it is open: a caller may read it back before
  // commit (to check what was written).
  const QString& tempPath() const { return m_temp; }
  // errno of the failed call (0 when the failure had none).
  int error() const { return m_error; }
  // Why the write failed, in the user's language.
  QString errorText() const;
  // Marks the writer failed with the caller's own reason (a check of the
  // content that failed); commit then refuses.
  void fail(const QString& reason);

 private:
  bool failWith(int error);

  QString m_path;
  QString m_temp;
  QFileDevice::Permissions m_permissions;
  int m_fd = -1;
  qint64 m_written = 0;
  int m_error = 0;
  QString m_errorText;
  bool m_done = false;
};

// Writes data as the whole content of path (see WholeFileWriter). False
// leaves path as it was; *error gets the reason in the user's language.
bool WriteFileWhole(const QString& path, const QByteArray& data, QString* error = nullptr,
                    QFileDevice::Permissions permissions = {});
// Copies the regular file from over to whole (see WholeFileWriter): every
// byte read is written, and the copy's size is the source's. A new file
// takes the source's mode, a replaced one keeps its own. False leaves to as
// it was.
bool CopyFileWhole(const QString& from, const QString& to, QString* error = nullptr);

}  // namespace kv
