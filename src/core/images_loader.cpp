// Decoding art off the main thread: the loader hands pictures to the pool and
// delivers only the newest request of each slot.
#include "core/images.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>
#include <QThreadPool>
#include <mutex>

#include "core/feedback.h"

namespace kv {

// ---- Loading off the main thread ------------------------------------------

ArtImage DecodeArtImage(const ArtImageRequest& request) {
  ArtImage result;
  result.slot = request.slot;
  result.tag = request.tag;
  result.file = request.file;
  if (request.file.isEmpty()) return result;
  QImageReader reader(request.file, request.jpegOnly ? QByteArray("jpeg") : QByteArray());
  if (request.jpegOnly) reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  QSize target;
  if (request.box.isValid() && !request.box.isEmpty() && size.isValid()) {
    target = request.scale == ArtScale::Stretch ? request.box
             : request.scale == ArtScale::Fit   ? size.scaled(request.box, Qt::KeepAspectRatio)
                                                : QSize();
    target = target.expandedTo(QSize(1, 1));
    // Decoding straight at the smaller size is much cheaper for JPEGs.
    if (target.isValid() && target.width() <= size.width() && target.height() <= size.height())
      reader.setScaledSize(target);
  }
  QImage image = reader.read();
  if (image.isNull()) {
    result.error = reader.errorString() + QStringLiteral(": ") + request.file;
    return result;
  }
  if (target.isValid() && image.size() != target)
    image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  result.image = std::move(image);
  return result;
}

struct ArtLoader::Shared {
  std::mutex mutex;
  ArtLoader* owner = nullptr;  // null once the loader is gone
  quint64 nextId = 0;
  QHash<int, quint64> latest;  // slot -> newest request id

  bool current(int slot, quint64 id) {
    std::lock_guard lock(mutex);
    return latest.value(slot, 0) == id;
  }
};

ArtLoader::ArtLoader(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {
  m_shared->owner = this;
  static const int registered = qRegisterMetaType<kv::ArtImage>("kv::ArtImage");
  Q_UNUSED(registered);
}

ArtLoader::~ArtLoader() {
  // Jobs still running find no owner and drop their results; results already
  // posted die with this object.
  std::lock_guard lock(m_shared->mutex);
  m_shared->owner = nullptr;
}

void ArtLoader::setArtBox(QSize box, ArtScale scale) {
  m_artBox = box;
  m_artScale = scale;
}

void ArtLoader::setThumbBox(QSize box, ArtScale scale) {
  m_thumbBox = box;
  m_thumbScale = scale;
}

quint64 ArtLoader::load(const QVector<ArtImageRequest>& images) {
  quint64 id;
  {
    std::lock_guard lock(m_shared->mutex);
    id = ++m_shared->nextId;
    for (const ArtImageRequest& r : images) m_shared->latest.insert(r.slot, id);
  }
  for (const ArtImageRequest& r : images) {
    std::shared_ptr<Shared> shared = m_shared;
    QThreadPool::globalInstance()->start([shared, r, id] {
      if (!shared->current(r.slot, id)) return;  // superseded before it began
      ArtImage image = DecodeArtImage(r);
      image.requestId = id;
      std::lock_guard lock(shared->mutex);
      if (!shared->owner || shared->latest.value(r.slot, 0) != id) return;
      ArtLoader* owner = shared->owner;
      const QString reportAs = r.reportAs;
      QMetaObject::invokeMethod(
          owner, [owner, image = std::move(image), reportAs]() mutable { owner->deliver(std::move(image), reportAs); },
          Qt::QueuedConnection);
    });
  }
  return id;
}

void ArtLoader::deliver(ArtImage image, const QString& reportAs) {
  // The pool may finish an older request last: only the newest one for the
  // slot reaches the screen.
  if (!m_shared->current(image.slot, image.requestId)) return;
  // A picture that cannot be read leaves its place empty, as for a game
  // without one. It is logged, not shown in a window: a user going over the
  // list with the arrow keys would be stopped at that game each time. One
  // line per file (as it stands) is enough, however often it is selected.
  const QString error = image.error;
  const QString file = image.file;
  emit imageReady(image);
  if (error.isEmpty() || reportAs.isEmpty()) return;
  const QFileInfo fi(file);
  const QString key = file + QLatin1Char('\n') + QString::number(fi.size()) + QLatin1Char('\n') +
                      QString::number(fi.lastModified().toMSecsSinceEpoch());
  if (m_reported.contains(key)) return;
  m_reported.insert(key);
  AddLogInfo(reportAs + QStringLiteral(": ") + error, false, false, true);
}

quint64 ArtLoader::LoadArtImage(const QString& file, const QString& reportAs) {
  ArtImageRequest r;
  r.slot = kArtSlot;
  const QString found = FindPathNoCase(file);
  r.file = (!found.isEmpty() && QFileInfo(found).isFile()) ? found : QString();
  r.box = m_artBox;
  r.scale = m_artScale;
  r.reportAs = reportAs;
  return load({r});
}

quint64 ArtLoader::show(const ArtDisplay& display) {
  QVector<ArtImageRequest> requests;
  ArtImageRequest art;
  art.slot = kArtSlot;
  art.file = display.picture;
  art.box = m_artBox;
  art.scale = m_artScale;
  art.reportAs = QStringLiteral("ShowArtProc");
  requests << art;
  for (int i = 0; i < kThumbSlots; ++i) {
    const ThumbSlot& s = display.thumbs.cells[static_cast<size_t>(i)];
    const bool clear = display.cleanThumbs || (display.thumbsApply && s.action == ThumbSlot::Action::Clear);
    const bool showIt = display.thumbsApply && s.action == ThumbSlot::Action::Show;
    if (!clear && !showIt) continue;
    ArtImageRequest t;
    t.slot = i;
    t.file = showIt ? s.file : QString();
    t.tag = showIt ? s.tag : -1;
    t.box = m_thumbBox;
    t.scale = m_thumbScale;
    t.reportAs = QStringLiteral("ShowArtProc");
    requests << t;
  }
  return load(requests);
}

void ArtLoader::CleanImages(bool large, bool thumbs) {
  QVector<int> cells;
  if (large) cells << kArtSlot;
  if (thumbs)
    for (int i = 0; i < kThumbSlots; ++i) cells << i;
  if (cells.isEmpty()) return;
  quint64 id;
  {
    std::lock_guard lock(m_shared->mutex);
    id = ++m_shared->nextId;
    for (int s : cells) m_shared->latest.insert(s, id);
  }
  for (int s : cells) {
    ArtImage cleared;
    cleared.requestId = id;
    cleared.slot = s;
    emit imageReady(cleared);
  }
}

bool ArtLoader::isCurrent(quint64 id, int slot) const { return m_shared->current(slot, id); }

quint64 ArtLoader::lastRequestId() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->nextId;
}

}  // namespace kv
