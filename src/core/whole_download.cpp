#include "core/whole_download.h"

#include <QIODevice>
#include <QImageReader>

#include "core/http_client.h"
#include "core/lang.h"
#include "core/whole_file.h"

namespace kv {
namespace {

// The reply's body straight into a WholeFileWriter: a write that was not
// taken whole answers -1, which ends the transfer at once.
class WriterDevice final : public QIODevice {
 public:
  explicit WriterDevice(WholeFileWriter& writer) : m_writer(writer) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override { return m_writer.write(data, size) ? size : -1; }

 private:
  WholeFileWriter& m_writer;
};

WholeDownload failed(const QString& reason, const QString& detail = {}) {
  WholeDownload d;
  d.outcome = DownloadOutcome::Failed;
  d.reason = reason;
  d.detail = detail;
  return d;
}

}  // namespace

WholeDownload DownloadFileWhole(const QString& url, const QString& file, HttpClient* client, DownloadCheck check) {
  std::shared_ptr<HttpClient> shared;
  if (!client) {
    shared = SharedHttpClient();
    client = shared.get();
  }
  WholeFileWriter writer(file);
  if (!writer.open()) return failed(writer.errorText());
  HttpReply reply;
  {
    WriterDevice sink(writer);
    reply = client->get(url, &sink);
  }
  // The writer's own failure is the reason: the transfer only ended because
  // the file could not take its bytes.
  if (writer.failed()) {
    writer.cancel();
    return failed(writer.errorText(), reply.error);
  }
  if (!reply.ok()) {
    writer.cancel();
    if (!reply.error.isEmpty())
      return failed(LangStr(1160, QStringLiteral("the download was broken off")), reply.error);
    WholeDownload d;
    d.outcome = DownloadOutcome::Refused;
    d.detail = reply.errorText();
    return d;
  }
  if (reply.announced >= 0 && writer.written() != reply.announced) {
    writer.cancel();
    return failed(LangStr(1161, QStringLiteral("the file arrived cut short: %1 of %2 bytes"))
                      .arg(writer.written())
                      .arg(reply.announced));
  }
  if (check == DownloadCheck::Picture) {
    // Read back from the temporary file before it takes the final name.
    QImageReader reader(writer.tempPath());
    if (reader.read().isNull()) {
      const QString why = reader.errorString();
      writer.cancel();
      return failed(LangStr(1162, QStringLiteral("the file is not a readable picture")), why);
    }
  }
  if (!writer.commit()) return failed(writer.errorText());
  WholeDownload d;
  d.outcome = DownloadOutcome::Ok;
  return d;
}

}  // namespace kv
