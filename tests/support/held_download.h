#pragma once
// A download that the test holds half-way: the first half of the bytes is
// sent at once, the rest waits until the test releases it, and the held
// connection then closes. Once released, the file is served whole (with
// ranges). A route for HttpsFixture's extra routes.
#include <QByteArray>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kv::test {

struct HeldDownload {
  QByteArray bytes;
  std::atomic<bool> halfSent{false};
  std::atomic<bool> released{false};
  void route(httplib::Server& s, const std::string& path) {
    s.Get(path, [this](const httplib::Request&, httplib::Response& res) {
      const size_t total = static_cast<size_t>(bytes.size());
      res.set_content_provider(total, "application/octet-stream",
                               [this, total](size_t offset, size_t length, httplib::DataSink& sink) {
                                 const size_t half = released ? total : total / 2;
                                 if (offset < half) {
                                   sink.write(bytes.constData() + offset, std::min(length, half - offset));
                                   return true;
                                 }
                                 halfSent = true;
                                 while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 return false;
                               });
    });
  }
};

}  // namespace kv::test
