#pragma once
// Stands in for the desktop while it lives: the addresses the program asks
// the desktop to open (files, folders, web pages) are recorded, not opened.
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace kv::test {

class UrlRecorder final : public QObject {
  Q_OBJECT
 public:
  UrlRecorder() {
    for (const char* s : {"file", "http", "https", "mailto"})
      QDesktopServices::setUrlHandler(QLatin1String(s), this, "open");
  }
  ~UrlRecorder() override {
    for (const char* s : {"file", "http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(QLatin1String(s));
  }
  QList<QUrl> urls;

 public Q_SLOTS:
  void open(const QUrl& url) { urls << url; }
};

}  // namespace kv::test
