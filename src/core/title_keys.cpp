#include "core/title_keys.h"

#include <QtConcurrent/QtConcurrentRun>

#include "core/code_texts.h"

namespace kv {

namespace {

QHash<QString, QString> makeKeys(const QStringList& texts) {
  QHash<QString, QString> keys;
  keys.reserve(texts.size());
  for (const QString& t : texts)
    if (!keys.contains(t)) keys.insert(t, NormalizeTitle(t));
  return keys;
}

}  // namespace

TitleKeys::~TitleKeys() = default;

void TitleKeys::start(QStringList texts) {
  clear();
  m_job = QtConcurrent::run(makeKeys, std::move(texts));
}

void TitleKeys::clear() {
  // A job still running works on its own copy of the texts: it may finish
  // unheard (the pool waits for it when the program ends).
  m_job = {};
  m_keys.clear();
}

QString TitleKeys::keyOf(const QString& text) {
  if (m_job.isValid()) {
    m_keys = m_job.result();  // nothing was kept before it: start() cleared
    m_job = {};
  }
  auto it = m_keys.constFind(text);
  if (it == m_keys.constEnd()) it = m_keys.insert(text, NormalizeTitle(text));
  return it.value();
}

}  // namespace kv
