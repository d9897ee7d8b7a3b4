/*
 * Turns a video-site results or playlist page into a grid of clickable thumbnail panels inside the
 * page's scroll box, and starts playback through the video object. Each page request gets a rising
 * number kept in a shared atomic. A pool task fetches and parses the page, then posts the result
 * to the main thread, where pageArrived keeps it only if no newer request was made. addHits then
 * records one YouTubeCodes line per hit and lays out panels three per event-loop pass, and each
 * panel queues its own picture download on the same pool. m_searchGen, raised by ThumbsClean,
 * marks the current result set, so late rows and pictures of an older set are dropped.
 */
#include "ui/video/you_tube_search.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QWheelEvent>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "core/server_urls.h"
#include "core/video_search.h"
#include "media/video_files.h"
#include "ui/control_kinds.h"
#include "ui/game_list/category_tree.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/image_lists.h"
#include "ui/presentation/platform_controls.h"
#include "ui/video/video_options.h"
#include "ui/video/you_tube.h"
#include "ui/widgets/image_label.h"
#include "ui/window_services.h"

namespace kv {

namespace {

// Separates the four fields of a YouTubeCodes line. ThumbPlay splits on it, while ClickMenu takes
// the id as the text before the first '%'.
const QString kSep = QStringLiteral("%S%");

// Mouse-enter and click events of the thumbnail parts reach the search.
class ThumbEvents final : public QObject {
 public:
  explicit ThumbEvents(VideoSearch* owner) : QObject(owner), m_owner(owner) {}

 protected:
  // Only Enter is acted on. Returning false lets every event, clicks included, go on to the
  // watched object.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Enter) m_owner->ShowMenu(watched);
    return false;
  }

 private:
  VideoSearch* m_owner;
};

// The panel's colour by its palette: a style sheet on every panel would
// restyle each of its children as well.
void colourPanel(QWidget* panel, bool current) {
  // Yellow marks the playing thumbnail and red the others. The "current" property is what
  // playNextThumb reads to find the playing one.
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, current ? Qt::yellow : Qt::red);
  panel->setPalette(pal);
  panel->setAutoFillBackground(true);
  panel->setProperty("current", current);
}

// Site text shown as a hint: plain text, never markup.
QString plainHint(const QString& text) { return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal); }

}  // namespace

VideoSearch::VideoSearch(WindowServices* services, TYouTube* video, QWidget* page, const VideoOptions* options,
                         GameListController* list, CategoryTree* tree)
    : QObject(services->windowWidget()),
      m_services(services),
      m_video(video),
      m_page(page),
      m_options(options),
      m_gameList(list),
      m_catTree(tree) {
  // The site tasks wait on the network more than they work: room for a
  // search's pictures to come together even on a machine of few cores.
  m_siteTasks.setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
}

// No site task outlives the object it reports to.
VideoSearch::~VideoSearch() { stopSiteTasks(); }

// Looked up by name on every call rather than stored, so each caller handles a null result itself.
QScrollArea* VideoSearch::scrollBox() const {
  return FindNamedAs<QScrollArea>(m_page, QStringLiteral("scrlbxYouTubePlayList"));
}

// Created on first use with this object as parent, so one filter serves every panel, picture and
// button, and it is freed with the search.
QObject* VideoSearch::thumbEvents() {
  if (!m_thumbEvents) m_thumbEvents = new ThumbEvents(this);
  return m_thumbEvents;
}

QWidget* VideoSearch::thumbBox() const {
  QScrollArea* area = scrollBox();
  return area ? area->widget() : nullptr;
}

// Only direct children of the box that hold an ImageLabel count. Sorting by tag puts them in index
// order, so position i in the list is thumbnail i whatever order the children were made in.
QList<ImageLabel*> VideoSearch::thumbImages() const {
  QList<ImageLabel*> out;
  QWidget* box = thumbBox();
  if (!box) return out;
  for (QWidget* w : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (auto* img = w->findChild<ImageLabel*>(QString(), Qt::FindDirectChildrenOnly)) out << img;
  std::sort(out.begin(), out.end(), [](ImageLabel* a, ImageLabel* b) { return Tag(a) < Tag(b); });
  return out;
}

void VideoSearch::PageShown() {
  try {
    // A search made before the first visit, or one on its way, keeps the box.
    if (m_video->YTI.isSearch || m_pageLoading || !thumbImages().isEmpty()) return;
    ShowPlayListChannel(m_options->defaultPlaylistUrl());
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("ShowPlayListChannel: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

void VideoSearch::Search(int pl, const QString& n) {
  try {
    if (!m_video->isOnline(true)) return;
    TYouTubeInfo& YTI = m_video->YTI;
    // A search from the game list never starts a video; pageArrived plays the first hit only when
    // noPlay is false.
    YTI.NoPlay = true;
    YTI.Title = ShortGameName(n);
    YTI.Pl = pl;
    // isSearch is what keeps PageShown from replacing these results with the default playlist.
    YTI.isSearch = true;
    SyncPl(m_services->windowWidget(), FindNamedAs<QComboBox>(m_page, QStringLiteral("cbbYouTubePlaylist")));
    ShowPlayListSearch(QString());
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.Search: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

void VideoSearch::ShowPlayListSearch(const QString& nme) {
  try {
    sMsg(LangStr(207, QStringLiteral("Get playlist")));
    const TYouTubeInfo& YTI = m_video->YTI;
    QString query;
    // A free text, as from the find-other-videos button, goes out as it is. An empty one builds
    // the query from the search template, the current title and the platform.
    if (!nme.isEmpty())
      query = QueryText(nme);
    else
      query = TemplateQuery(m_options->searchTemplate(), YTI.Title, YTI.Pl, m_options->urlOptions());
    PageRequest request;
    request.url = ServiceUrl(WebService::VideoSite) + QStringLiteral("/results?search_query=") + query;
    request.limit = m_options->resultCount();
    // A non-positive option falls back to 12, so a setting of 0 keeps the first 12 results.
    if (request.limit <= 0) request.limit = 12;
    request.platform = YTI.Pl;
    request.noPlay = YTI.NoPlay;
    requestPage(request);
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("GetYouTubePlayList: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

void VideoSearch::ShowPlayListChannel(const QString& lnk) {
  try {
    m_video->YTI.NoPlay = true;
    QScrollArea* area = scrollBox();
    // The box tag is 0 while loading and becomes 1 once addThumbRow has laid out the last row.
    SetTag(area, 0);
    const bool online = m_video->isOnline(false);
    // Offline, the box is hidden, the default playlist button is disabled, and no request is made.
    if (area) area->setVisible(online);
    if (auto* b = FindNamedAs<QWidget>(m_page, QStringLiteral("btnYouTubeDefalutPlayList"))) b->setEnabled(online);
    if (!online) return;
    int pl = 0;
    if (auto* c = FindNamedAs<QComboBox>(m_page, QStringLiteral("cbbYouTubePlaylist")); c && c->currentIndex() >= 0)
      pl = c->currentData().toInt();
    // A platform below 1 from the combo, or no choice there, falls back to the game list's
    // selected platform, or 0 without a list.
    if (pl < 1) pl = m_gameList ? m_gameList->selectedPlatform() : 0;
    PageRequest request;
    request.playlist = true;
    request.url = lnk;
    request.imagesBase = ServiceUrl(WebService::VideoImages);
    request.platform = pl;
    requestPage(request);
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("ShowPlayListChannel: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

// What a pool task read from a page.
struct VideoSearch::PageResult {
  QList<VideoHit> hits;
  QString error;        // the transfer failed
  bool empty = false;   // a reply without a body
  bool parsed = true;   // a playlist page held its playlist block
};

// On a pool thread: the page fetched and read. A newer request makes the
// transfer end at its next progress tick; its page would be dropped anyway.
void VideoSearch::readPage(const PageRequest& request, const std::atomic<quint64>& latest, PageResult& out) {
  try {
    HttpRequest get;
    get.url = request.url;
    const quint64 number = request.number;
    // The callback returns false once a newer request has taken the latest number, for example
    // request 5 still running when request 6 starts. latest refers to the atomic that the calling
    // task holds by shared pointer.
    get.progress = [&latest, number](qint64, qint64) { return latest.load() == number; };
    const HttpReply reply = SharedHttpClient()->perform(get);
    if (!reply.ok()) {
      out.error = reply.errorText();
      return;
    }
    // An empty body is flagged rather than parsed, so pageArrived can skip a playlist page that
    // holds nothing.
    out.empty = reply.body.isEmpty();
    const QString text = QString::fromUtf8(reply.body);
    // Only results pages are cut to request.limit. A playlist page reports through parsed whether
    // its block was found.
    out.hits = request.playlist ? ParsePlaylistPage(text, request.imagesBase, &out.parsed)
                                : ParseResultsPage(text, request.limit);
  } catch (const std::exception& e) {
    // An exception during parsing leaves no partial hit list behind.
    out.hits.clear();
    out.error = QString::fromUtf8(e.what());
  }
}

void VideoSearch::stopSiteTasks() {
  // Set first so requestPage and fetchThumb, which both check it, start nothing more.
  m_stopping->store(true);
  // A page still on its way belongs to no request now: its transfer ends.
  m_latestPage->fetch_add(1);
  // clear drops the tasks not yet started. waitForDone then blocks until the running ones return,
  // which the cancelled transfers make quick.
  m_siteTasks.clear();
  m_siteTasks.waitForDone();
}

void VideoSearch::requestPage(PageRequest request) {
  // A request started later wins: the box waits for its page, and an
  // older page that still comes is dropped.
  request.number = m_latestPage->load() + 1;
  m_latestPage->store(request.number);
  m_pageLoading = true;
  SetTag(scrollBox(), 0);
  if (m_stopping->load()) return;
  QPointer<VideoSearch> self(this);
  // The task holds its own shared pointer, so the counter outlives this object if the task is
  // still running.
  std::shared_ptr<std::atomic<quint64>> latest = m_latestPage;
  // Ahead of any thumbnail still queued: the page is what the user waits for.
  m_siteTasks.start(
      [self, request, latest] {
        PageResult page;
        readPage(request, *latest, page);
        // A page for a superseded request, or for a destroyed search, is dropped on the pool
        // thread without posting anything.
        if (latest->load() != request.number || !self) return;
        QMetaObject::invokeMethod(
            self.data(), [self, request, page] {
              // self is checked again because the object can be destroyed between the post and the
              // queued call.
              if (self) self->pageArrived(request, page);
            },
            Qt::QueuedConnection);
      },
      1);
}

void VideoSearch::pageArrived(const PageRequest& request, const PageResult& page) {
  // Checked again on the main thread, because a newer request may have started after the pool
  // task's own check.
  if (request.number != m_latestPage->load()) return;
  m_pageLoading = false;
  const QString nothing = LangStr(207, QStringLiteral("Get playlist")) + QStringLiteral(": nothing found");
  if (request.playlist) {
    try {
      if (!page.error.isEmpty())
        AddErr(QStringLiteral("ShowPlayListChannel: ") + request.url + QStringLiteral(": ") + page.error,
               QStringLiteral("error"));
      // A failed or empty playlist page leaves the old thumbnails in place. A page without its
      // playlist block is logged but still laid out with whatever hits it gave.
      if (!page.error.isEmpty() || page.empty) return;
      if (!page.parsed) AddErr(QStringLiteral("ShowPlayListChannel: no playlist in ") + request.url, QStringLiteral("error"));
      addHits(page.hits, request.platform, false, request.number);
      if (page.hits.isEmpty()) sMsg(nothing);
    } catch (const std::exception& e) {
      AddErr(QStringLiteral("ShowPlayListChannel: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
    }
    return;
  }
  try {
    if (!page.error.isEmpty()) AddErr(QStringLiteral("GetYouTubePlayList: ") + page.error, QStringLiteral("error"));
    // The whole result set was read before any panel is made, and its
    // YouTubeCodes lines are all there before the first panel shows.
    const QList<VideoHit>& hits = page.hits;
    TYouTubeInfo& YTI = m_video->YTI;
    // With playing allowed, the first hit becomes the current video before its panel exists, so
    // PreparePlay below starts it while rows are still being added.
    if (!hits.isEmpty() && !request.noPlay) {
      YTI.Source = m_video->watchUrl(hits.first().id);
      YTI.Code = hits.first().id;
      YTI.Title = hits.first().title;
      YTI.Num = 0;
      // It plays as thumbnail 0: its end moves on to thumbnail 1.
      YTI.isPlaylist = false;
    }
    // playFirst follows noPlay, so panel 0 is coloured yellow only when it will play.
    addHits(hits, request.platform, !request.noPlay, request.number);
    if (hits.isEmpty()) sMsg(nothing);
    if (!request.noPlay && !hits.isEmpty()) m_video->PreparePlay();
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("GetYouTubePlayList: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

void VideoSearch::addHits(const QList<VideoHit>& hits, int pl, bool playFirst, quint64 page) {
  // Cleared even when the box is missing, so ThumbPlay and ClickMenu find no line for a stale tag.
  YouTubeCodes.clear();
  QWidget* box = thumbBox();
  if (!box) return;
  // The grid cursor starts one column before the first cell, and ThumbAdd moves it before placing
  // each panel.
  ytt_x = 0;
  ytt_y = -1;
  ThumbsClean();
  SetTag(scrollBox(), 0);
  for (int i = 0; i < hits.size(); ++i)
    YouTubeCodes.append(hits[i].id + kSep + hits[i].title + kSep + QString::number(pl) + kSep + QString::number(i));
  // Rows are rounded up at three per row. For example, 7 hits give 3 rows and a box of at least
  // 469 by 274 pixels (156 by 91 per cell, plus one).
  const int rows = hits.isEmpty() ? 0 : (hits.size() + 2) / 3;
  box->setMinimumSize(3 * 156 + 1, rows * 91 + 1);
  // Set again because pageArrived has just cleared it; addThumbRow clears it after the last row.
  m_pageLoading = true;
  // The current m_searchGen, just raised by ThumbsClean, tags every later pass of this layout.
  addThumbRow(m_searchGen, page, hits, 0, playFirst);
}

void VideoSearch::addThumbRow(quint64 gen, quint64 page, const QList<VideoHit>& hits, int first, bool playFirst) {
  // One row of panels per pass of the event loop, so the window goes on
  // answering while a result set is laid out; a newer set stops the rest.
  if (gen != m_searchGen) return;
  QWidget* box = thumbBox();
  if (!box) return;
  TYouTubeInfo& YTI = m_video->YTI;
  // ThumbAdd reads YTI.NoPlay to colour panel 0, so the flag is set from playFirst for this pass
  // and restored afterwards, leaving the video object's flag as it was.
  const bool noPlay = YTI.NoPlay;
  YTI.NoPlay = !playFirst;
  // Each pass adds at most three panels. With 7 hits the passes cover 0 to 2, then 3 to 5, then 6.
  const int end = std::min<int>(first + 3, static_cast<int>(hits.size()));
  for (int i = first; i < end; ++i) ThumbAdd(box, i, hits[i].imageUrl, hits[i].title);
  YTI.NoPlay = noPlay;
  if (end < hits.size()) {
    // The hit list is copied into the timer call, so later passes do not depend on the caller's
    // list.
    QTimer::singleShot(0, this, [this, gen, page, hits, end, playFirst] { addThumbRow(gen, page, hits, end, playFirst); });
    return;
  }
  SetTag(scrollBox(), 1);
  // Done, unless a newer page is already on its way.
  if (page == m_latestPage->load()) m_pageLoading = false;
}

void VideoSearch::ThumbsClean() {
  // A new result set: pictures still on their way belong to the old one.
  ++m_searchGen;
  m_thumbsShown = 0;
  QWidget* box = thumbBox();
  if (!box) return;
  // The old panels leave the box now and are freed once the event that
  // started the new search (perhaps a click on one of their buttons) is over.
  for (QWidget* w : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    w->hide();
    // Clearing the parent before deleteLater takes the panels out of the box at once, so
    // findChildren and thumbImages no longer see them.
    w->setParent(nullptr);
    w->deleteLater();
  }
}

void VideoSearch::ThumbAdd(QWidget* twc, int idx, const QString& Url, const QString& nme) {
  try {
    auto* panel = new QFrame(twc);
    panel->setObjectName(QStringLiteral("pnlYTThumb") + QString::number(idx));
    panel->setFixedSize(154, 89);
    panel->setFrameShape(QFrame::NoFrame);
    // Only panel 0 can start yellow, and only when YTI.NoPlay is false.
    colourPanel(panel, idx == 0 && !m_video->YTI.NoPlay);
    // Panels 0 to 2 fill columns 0, 1 and 2 of row 0, and panel 3 starts row 1 at column 0. So
    // panel 3 sits at (1, 92) and panel 4 at (157, 92).
    if (idx > 0 && idx % 3 == 0) {
      ++ytt_x;
      ytt_y = 0;
    } else {
      ++ytt_y;
    }
    panel->move(156 * ytt_y + 1, 91 * ytt_x + 1);
    panel->installEventFilter(thumbEvents());
    auto* img = new ImageLabel(panel);
    img->setObjectName(QStringLiteral("imgYTThumb") + QString::number(idx));
    img->setGeometry(2, 2, 150, 84);
    img->setCursor(Qt::PointingHandCursor);
    // The tag holds the thumbnail's index, which selects the YouTubeCodes line that ThumbPlay and
    // ClickMenu read.
    SetTag(img, idx);
    img->setToolTip(plainHint(nme));
    // The raw title is kept apart from the tooltip, which holds the escaped form; ClickMenu reads
    // this property.
    img->setProperty("hint", nme);
    img->installEventFilter(thumbEvents());
    connect(img, &ImageLabel::clicked, this, [this, img] { ThumbPlay(img); });
    img->raise();
    // Each entry gives an icon index, a language text number and a default hint. The entry's
    // position sets the button number k that ClickMenu switches on.
    struct B { int image; int text; const char* hint; };
    static const B buttons[] = {{19, 582, "Add to playlist"},
                                {73, 619, "Add to playlist and download"},
                                {63, 618, "Open video on YouTube"},
                                {62, 620, "Find other videos"}};
    for (int k = 0; k < 4; ++k) {
      auto* b = new QToolButton(panel);
      b->setObjectName(QStringLiteral("btnYouTubeAdvMenu") + QString::number(k));
      // The buttons are stacked down the panel's left edge, 20 pixels apart, and stay hidden until
      // ShowMenu shows them for a hovered panel.
      b->setGeometry(4, 4 + 20 * k, 20, 20);
      b->setCursor(Qt::PointingHandCursor);
      b->setIcon(ListIcon(ImageList::Other, buttons[k].image));
      b->setToolTip(LangStr(buttons[k].text, QLatin1String(buttons[k].hint)));
      SetTag(b, idx);
      b->installEventFilter(thumbEvents());
      connect(b, &QAbstractButton::clicked, this, [this, b] { ClickMenu(b); });
      b->raise();
      b->hide();
    }
    panel->show();
    // The picture request is queued last, once the label it fills exists.
    fetchThumb(idx, Url);
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.ThumbAdd: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

void VideoSearch::fetchThumb(int idx, const QString& url) {
  // An empty url leaves the label without a picture.
  if (url.isEmpty()) return;
  if (m_stopping->load()) return;
  // The generation at queue time travels with the task, so thumbArrived can tell an old set's
  // picture from a current one.
  const quint64 gen = m_searchGen;
  QPointer<VideoSearch> self(this);
  std::shared_ptr<const std::atomic<bool>> stopping = m_stopping;
  m_siteTasks.start([self, gen, idx, url, stopping] {
    QImage img;
    try {
      // A client of its own for the length of this request: no two tasks
      // use one client at the same time.
      std::shared_ptr<HttpClient> client = SharedHttpClient();
      HttpRequest get;
      get.url = url;
      // Only stopSiteTasks ends a picture transfer early. A new result set does not; its old
      // pictures are dropped when they arrive.
      get.progress = [stopping](qint64, qint64) { return !stopping->load(); };
      const HttpReply reply = client->perform(get);
      if (!reply.ok()) throw std::runtime_error(reply.errorText().toStdString());
      QImage raw;
      if (!raw.loadFromData(reply.body)) throw std::runtime_error("not a picture");
      // Converted and scaled on the pool thread, so the main thread only makes the pixmap.
      raw = raw.convertToFormat(QImage::Format_ARGB32);
      img = raw.scaled(ThumbSize(raw.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } catch (const std::exception& e) {
      AddErr(QStringLiteral("TYouTube.ThumbAdd[TTask.Create]: ") + url + QStringLiteral(": ") + QString::fromUtf8(e.what()),
             QStringLiteral("error"));
      // A failed picture is logged and posts nothing, leaving its label empty.
      return;
    }
    if (self)
      QMetaObject::invokeMethod(self.data(), [self, gen, idx, img] {
        if (self) self->thumbArrived(gen, idx, img);
      }, Qt::QueuedConnection);
  });
}

void VideoSearch::thumbArrived(quint64 gen, int idx, const QImage& img) {
  // A picture of an older result set never touches the new panels.
  if (gen != m_searchGen) return;
  QWidget* box = thumbBox();
  if (!box) return;
  // Found by name, so a panel that has already left the box receives nothing.
  auto* label = box->findChild<ImageLabel*>(QStringLiteral("imgYTThumb") + QString::number(idx));
  if (!label) return;
  label->setPixmap(QPixmap::fromImage(img));
  label->setAlignment(Qt::AlignCenter);
  ++m_thumbsShown;
}

void VideoSearch::ShowMenu(QObject* sender) {
  // Buttons are skipped so that hovering one keeps its own panel's buttons shown. A picture stands
  // for its parent panel.
  if (!sender || qobject_cast<QAbstractButton*>(sender)) return;
  QObject* panel = qobject_cast<ImageLabel*>(sender) ? sender->parent() : sender;
  if (!panel || !panel->objectName().startsWith(QLatin1String("pnlYTThumb"))) return;
  QWidget* box = thumbBox();
  if (!box) return;
  // Every button in the box is visited: the hovered panel's four are shown and all others hidden.
  for (QToolButton* b : box->findChildren<QToolButton*>()) b->setVisible(b->parent() == panel);
}

void VideoSearch::ThumbPlay(QObject* sender) {
  try {
    if (m_video->IsDownload()) return;
    if (!m_video->isOnline(true)) return;
    const int i = Tag(sender);
    // The sender's tag must name an existing line; a tag past the end of the list is ignored.
    if (i < 0 || i >= YouTubeCodes.size()) return;
    const QString line = YouTubeCodes.at(i);
    // Empty fields are dropped, so an empty id or title leaves three parts, and that line is
    // logged instead of played.
    const QStringList parts = line.split(kSep, Qt::SkipEmptyParts);
    if (parts.size() != 4) {
      AddLog(QStringLiteral("ERROR: not enough parameters\r\n") + line);
      return;
    }
    if (QWidget* box = thumbBox())
      for (QWidget* w : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Children named btn are left uncoloured. Every other panel is yellow only when its
        // picture's tag matches the line's index.
        if (w->objectName().startsWith(QLatin1String("btn"))) continue;
        auto* img = w->findChild<ImageLabel*>();
        colourPanel(w, img && QString::number(Tag(img)) == parts[3]);
      }
    TYouTubeInfo& YTI = m_video->YTI;
    YTI.Source = m_video->watchUrl(parts[0]);
    YTI.Code = parts[0];
    YTI.Title = parts[1];
    YTI.Pl = parts[2].toInt();
    YTI.Num = parts[3].toInt();
    YTI.isPlaylist = false;
    m_video->PreparePlay();
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("YouTubeItemOnCLick: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

void VideoSearch::ClickMenu(QObject* sender) {
  try {
    const int idx = Tag(sender);
    // The button's number is the tail of its name. For example, btnYouTubeAdvMenu2 gives 2, which
    // opens the video in the browser.
    const int k = sender->objectName().mid(QStringLiteral("btnYouTubeAdvMenu").size()).toInt();
    QWidget* box = thumbBox();
    QWidget* panel = box ? box->findChild<QWidget*>(QStringLiteral("pnlYTThumb") + QString::number(idx)) : nullptr;
    if (!panel || idx < 0 || idx >= YouTubeCodes.size()) return;
    auto* img = panel->findChild<ImageLabel*>();
    const QString title = img ? img->property("hint").toString() : QString();
    const QString id = YouTubeCodes.at(idx).split(QLatin1Char('%')).value(0);
    const QString url = m_video->watchUrl(id);
    switch (k) {
      case 0:
        m_video->PlayListAdd(id, title);
        break;
      case 1: {
        // No download starts while one is shown. The video is added to the playlist first, and the
        // download goes ahead only if the add succeeded.
        if (m_video->downloadShown()) {
          ShowMsg(LangStr(78, QStringLiteral("Downloading in progress")), LangStr(210, QStringLiteral("Download video")),
                  MB_OK | MB_ICONINFORMATION);
          return;
        }
        if (!m_video->PlayListAdd(id, title)) return;
        auto* c = FindNamedAs<QComboBox>(m_page, QStringLiteral("cbbYouTubePlaylist"));
        // The platform comes from the combo's choice, or from YTI.Pl when nothing is chosen.
        const int pl = c && c->currentIndex() >= 0 ? c->currentData().toInt() : m_video->YTI.Pl;
        m_video->downloadPlaylistEntry(pl, title, url);
        break;
      }
      case 2:
        QDesktopServices::openUrl(QUrl(url));
        break;
      case 3:
        // Searches the thumbnail's title as free text, without playing.
        m_video->YTI.NoPlay = true;
        ShowPlayListSearch(title);
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.ShowMenu: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

void VideoSearch::ThumbMouseScroll(Qt::KeyboardModifiers shift, int delta, bool& handled) {
  // handled is true on every path, so the wheel event never reaches the scroll area's own
  // handling.
  handled = true;
  if (delta == 0) return;
  QScrollArea* area = scrollBox();
  if (!area) return;
  QScrollBar* bar = shift.testFlag(Qt::ShiftModifier) ? area->horizontalScrollBar() : area->verticalScrollBar();
  // One notch moves the bar by 120, and a positive delta (wheel turned away from the user) scrolls
  // up or left.
  bar->setValue(bar->value() + (delta > 0 ? -120 : 120));
}

void VideoSearch::playNextThumb() {
  try {
    const QList<ImageLabel*> thumbs = thumbImages();
    int current = -1;
    for (int i = 0; i < thumbs.size(); ++i)
      if (thumbs[i]->parentWidget()->property("current").toBool()) current = i;
    if (current < 0) return;
    int next = current + 1;
    if (next == thumbs.size()) {
      next = 0;
      if (QScrollArea* area = scrollBox()) area->verticalScrollBar()->setValue(0);
    }
    ThumbPlay(thumbs[next]);
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.MPVEndReach: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

bool VideoSearch::eventFilter(QObject* watched, QEvent* event) {
  // Only events whose watched object is a direct child of the box's scroll area, such as its
  // viewport, are taken.
  if (event->type() == QEvent::Wheel && watched->parent() &&
      watched->parent()->objectName() == QLatin1String("scrlbxYouTubePlayList")) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    bool handled = false;
    ThumbMouseScroll(wheel->modifiers(), wheel->angleDelta().y(), handled);
    return handled;
  }
  return QObject::eventFilter(watched, event);
}

void VideoSearch::searchClicked(QObject* sender) {
  const QString name = sender->objectName();
  if (name == QLatin1String("btnYouTubeDefalutPlayList")) {
    ShowPlayListChannel(m_options->defaultPlaylistUrl());
    return;
  }
  // Any sender other than btnYouTube takes the start list's selection.
  const bool fromFiles = name != QLatin1String("btnYouTube");
  const auto view = m_gameList->view();
  // The category and multigame views take the tree's selection, whatever the sender.
  const bool tree = view == GameListController::View::Cat || view == GameListController::View::Multigame;
  const auto game = tree        ? m_catTree->selection()
                    : fromFiles ? m_gameList->startSelection()
                                : m_gameList->artSelection();
  // The page is shown before Search runs, even when Search then returns early because the site is
  // offline.
  m_services->showPage(QStringLiteral("tsYouTube"));
  // Without a selection: the platform chosen in the filter bar.
  Search(game ? game->platform : m_gameList->selectedPlatform(), game ? game->name : QString());
}

}  // namespace kv
