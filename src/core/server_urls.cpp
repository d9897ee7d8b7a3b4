#include "core/server_urls.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ini_file.h"
#include "core/globals.h"
#include "core/shared_ca_store.h"

namespace kv {

namespace {

struct ServiceRow {
  WebService service;
  const char* key;
  const char* url;
};

// The maker's server has no public host: the reserved ".example" name keeps
// a fresh install from talking to a stranger's machine until it is set.
constexpr ServiceRow kServices[] = {
    {WebService::Maker, "ServerUrl", "https://kestrelvault.example"},
    {WebService::VideoSite, "VideoSiteUrl", "https://www.youtube.com"},
    {WebService::VideoImages, "VideoImagesUrl", "https://i.ytimg.com"},
    {WebService::Libretro, "LibretroUrl", "https://buildbot.libretro.com"},
    {WebService::ImageSearch, "ImageSearchUrl", "https://www.google.com"},
    {WebService::Translator, "TranslatorUrl", "https://www.translate.ru"},
    {WebService::WebSearch, "WebSearchUrl", "https://www.google.com"},
};

const ServiceRow& rowOf(WebService s) {
  for (const auto& r : kServices)
    if (r.service == s) return r;
  return kServices[0];
}

// The system store, as Debian and the other common distributions name it.
QByteArray systemCaBundle() {
  QFile f(QString::fromLocal8Bit(SystemCaBundlePath()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::mutex g_caMutex;
QByteArray g_caHash;
QTemporaryFile* g_caFile = nullptr;
// Earlier bundles stay on disk while the process lives: a transfer that
// started with one may still read it.
std::vector<std::unique_ptr<QTemporaryFile>> g_caFiles;

}  // namespace

QString ServiceUrlKey(WebService service) { return QString::fromLatin1(rowOf(service).key); }

QString DefaultServiceUrl(WebService service) { return QString::fromLatin1(rowOf(service).url); }

QString ServiceUrl(WebService service) {
  QString url = DefaultServiceUrl(service);
  if (SettingsIni) {
    const QString set = SettingsIni->ReadString(QStringLiteral("settings"), ServiceUrlKey(service)).trimmed();
    if (!set.isEmpty()) url = set;
  }
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  return url;
}

QString MakerServerUrl() { return ServiceUrl(WebService::Maker); }

QString CaBundleWithExtra() {
  const QString extra = qEnvironmentVariable(kExtraCaEnv);
  if (extra.isEmpty()) return {};
  QFile f(extra);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray pem = f.readAll();
  if (pem.isEmpty()) return {};

  // The program's own TEMP, which the start empties: a bundle a kill left
  // goes with the next start, never piles up in the system's folder.
  if (AppDir().isEmpty()) return {};
  const QString temp = TempDir();
  std::lock_guard lock(g_caMutex);
  const QByteArray hash = QCryptographicHash::hash(pem, QCryptographicHash::Sha256);
  // Emptying TEMP (at the start, after a sync) takes the bundle too: it is
  // made again for the next transfer.
  if (g_caFile && hash == g_caHash && g_caFile->fileName().startsWith(temp + QLatin1Char('/')) &&
      QFile::exists(g_caFile->fileName()))
    return g_caFile->fileName();

  QDir().mkpath(temp);
  auto file = std::make_unique<QTemporaryFile>(temp + QStringLiteral("/kv-ca-XXXXXX.pem"));
  if (!file->open()) return {};
  QByteArray all = systemCaBundle();
  if (!all.isEmpty() && !all.endsWith('\n')) all += '\n';
  all += pem;
  if (file->write(all) != all.size() || !file->flush()) return {};
  file->close();
  g_caFile = file.get();
  g_caFiles.push_back(std::move(file));
  g_caHash = hash;
  return g_caFile->fileName();
}

void RemoveCaBundles() {
  std::lock_guard lock(g_caMutex);
  g_caFile = nullptr;
  g_caHash.clear();
  // Each QTemporaryFile removes its file as it goes.
  g_caFiles.clear();
}

}  // namespace kv
