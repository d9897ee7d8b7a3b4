#pragma once
// TitleKeys: the title keys (NormalizeTitle) of the texts a list shows, made
// on the thread pool as soon as the texts are known, so that the first
// search after the list was filled finds them made. A text the list gained
// later (a level loaded on expansion, a renamed entry) gets its key made on
// the spot and kept. The pool job works on its own copy of the texts; the
// object itself is used from one thread (the codes tree: the main thread).
#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>

namespace kv {

class TitleKeys final {
 public:
  TitleKeys() = default;
  ~TitleKeys();
  TitleKeys(const TitleKeys&) = delete;
  TitleKeys& operator=(const TitleKeys&) = delete;

  // Forgets every key and starts making those of texts.
  void start(QStringList texts);
  // Forgets every key.
  void clear();
  // The key of text: waits for the job when it still runs (or runs it here
  // when the pool has not started it yet).
  QString keyOf(const QString& text);

 private:
  QFuture<QHash<QString, QString>> m_job;
  QHash<QString, QString> m_keys;
};

}  // namespace kv
