#pragma once
// The maker's art upload form for tests: a "/upload.php" route for the
// HTTPS fixture that checks each multipart form (reg, back only for a back
// cover, name, platform, userfile with its file name and a JPEG body) and
// records it. It answers "1" for a good form and "0" for a bad one.
#include <httplib.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

#include "support/https_fixture.h"

namespace kv::test {

struct UploadRecord {
  QString reg, back, name, platform, fileName;
  qint64 size = 0;
  bool good = false;
};

class UploadPhp {
 public:
  HttpsFixture::Routes routes() {
    auto self = m_state;
    return [self](httplib::Server& s) {
      s.Post("/upload.php", [self](const httplib::Request& req, httplib::Response& res) {
        UploadRecord r;
        auto field = [&](const char* n) {
          auto it = req.files.find(n);
          return it == req.files.end() ? QString() : QString::fromStdString(it->second.content);
        };
        r.reg = field("reg");
        r.back = field("back");
        r.name = field("name");
        r.platform = field("platform");
        auto file = req.files.find("userfile");
        const bool hasFile = file != req.files.end() && !file->second.filename.empty();
        if (hasFile) {
          r.fileName = QString::fromStdString(file->second.filename);
          r.size = static_cast<qint64>(file->second.content.size());
        }
        const bool jpeg = hasFile && file->second.content.size() > 2 &&
                          static_cast<unsigned char>(file->second.content[0]) == 0xFF &&
                          static_cast<unsigned char>(file->second.content[1]) == 0xD8;
        const bool backOk = r.back.isEmpty() ? !r.fileName.contains(QLatin1String("_BACK"))
                                             : r.back == QLatin1String("_BACK") && r.fileName.contains(QLatin1String("_BACK"));
        r.good = !r.reg.isEmpty() && !r.name.isEmpty() && !r.platform.isEmpty() && jpeg && backOk &&
                 req.files.size() == (r.back.isEmpty() ? 4u : 5u);
        {
          std::lock_guard lock(self->mutex);
          self->records.push_back(r);
        }
        res.set_content(r.good ? "1" : "0", "text/plain");
      });
    };
  }
  std::vector<UploadRecord> records() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->records;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<UploadRecord> records;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace kv::test
