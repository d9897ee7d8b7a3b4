/*
 * Reads the option edits of one group widget by object name each time a value is asked for, so
 * nothing is cached; a missing child gives an empty string or 0. setDefault writes fixed defaults
 * into the edit that belongs to the clicked button.
 */
#include "ui/video/video_options.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include "core/server_urls.h"
#include "ui/control_kinds.h"

namespace kv {

VideoOptions::VideoOptions(QWidget* group) : QObject(group), m_group(group) {}

QString VideoOptions::text(const char* edit) const {
  auto* e = FindNamedAs<QLineEdit>(m_group, QLatin1String(edit));
  return e ? e->text() : QString();
}

QString VideoOptions::playerOptions() const { return text("edtYouTubeMPVOptions"); }

QString VideoOptions::downloadFormat() const { return text("edtYouTubeYTDLPFormat").trimmed(); }

QString VideoOptions::searchTemplate() const { return text("edtYouTubeSearchOptions"); }

QString VideoOptions::urlOptions() const { return text("edtYouTubeUrlOptions"); }

int VideoOptions::resultCount() const {
  auto* results = FindNamedAs<QComboBox>(m_group, QStringLiteral("cbbYouTubeResults"));
  // Text that is not a number also gives 0.
  return results ? results->currentText().toInt() : 0;
}

QString VideoOptions::defaultPlaylistUrl() const {
  // The playlist id is trimmed before it is appended after the video site's address.
  return ServiceUrl(WebService::VideoSite) + QStringLiteral("/watch?list=") + text("edtYouTubePlayListID").trimmed();
}

void VideoOptions::setDefault(QObject* sender) {
  const QString name = sender->objectName();
  // A sender with any other name changes nothing.
  if (name == QLatin1String("btnYTDLPDef")) {
    if (auto* e = FindNamedAs<QLineEdit>(m_group, QStringLiteral("edtYouTubeYTDLPFormat")))
      e->setText(QStringLiteral("bestvideo[height<=1080]+bestaudio/best"));
  } else if (name == QLatin1String("btnMPVDef")) {
    if (auto* e = FindNamedAs<QLineEdit>(m_group, QStringLiteral("edtYouTubeMPVOptions")))
      e->setText(QStringLiteral("cache=yes,demuxer-max-bytes=157286400,demuxer-max-back-bytes=20971520,"
                                "cache-initial=50,cache-secs=60"));
  }
}

}  // namespace kv
