#pragma once
// VideoSearch: the video site's search on the video page. It reads the
// site's results and playlist pages into thumbnail panels (three a row) in
// the page's box scrlbxYouTubePlayList, each with four hover buttons, and
// plays a thumbnail through the video object, which it uses and which knows
// nothing of it (what the video object wants searched it sends out as a
// signal). The pages and the pictures come from tasks on a thread pool of
// its own (siteTasks) and are handed back to the main thread, where a page
// of an older request and a picture of an older result set are dropped.
// The window creates it after the video object; main thread only.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <memory>

class QImage;
class QScrollArea;

namespace kv {

class CategoryTree;
class GameListController;
class ImageLabel;
class TYouTube;
class VideoOptions;
class WindowServices;
struct VideoHit;

class VideoSearch final : public QObject {
  Q_OBJECT
 public:
  // page: the video page, whose thumbnail box, platform choice and default
  // playlist button the search uses; list and tree give the selected game.
  VideoSearch(WindowServices* services, TYouTube* video, QWidget* page, const VideoOptions* options,
              GameListController* list, CategoryTree* tree);
  ~VideoSearch() override;

  QStringList YouTubeCodes;  // id %S% title %S% platform %S% index, one per thumbnail
  int ytt_x = 0, ytt_y = -1;
  // The search buttons and menu items (btnYouTube, mnuYouTube,
  // mnuYouTubeArch): the selected game of the list the sender belongs to,
  // searched on the site with the video page shown; the playlist bar's
  // btnYouTubeDefalutPlayList loads the default playlist.
  void searchClicked(QObject* sender);
  // Searches the site for game n of platform pl, without playing.
  void Search(int pl, const QString& n);
  // Thumbnails of the site's results for the free text nme, or, with an
  // empty text, for the search template of the current video. The page is
  // read on the thread pool; the thumbnails follow when it arrives.
  void ShowPlayListSearch(const QString& nme);
  // Thumbnails of the playlist page at lnk, read the same way.
  void ShowPlayListChannel(const QString& lnk);
  void ThumbsClean();
  void ThumbAdd(QWidget* twc, int idx, const QString& Url, const QString& nme);
  void ThumbPlay(QObject* sender);
  void ShowMenu(QObject* sender);
  void ClickMenu(QObject* sender);
  void ThumbMouseScroll(Qt::KeyboardModifiers shift, int delta, bool& handled);
  // The video of the current (yellow) thumbnail ended: the next one plays;
  // after the last, the first, with the box scrolled back to the top.
  void playNextThumb();
  // The video page is shown: without a result set in the box (and no
  // search on its way) the default playlist is loaded.
  void PageShown();
  // The result set's number: thumbnails of an older set are dropped.
  quint64 searchGeneration() const { return m_searchGen; }
  // Thumbnail pictures set so far for the current result set.
  int thumbsShown() const { return m_thumbsShown; }
  // The tasks that wait on the video site: its pages and the thumbnail
  // pictures. They keep off the global pool, where Qt's painting and image
  // code runs the pieces of a large fill or conversion while the main
  // thread waits for them: a piece queued behind tasks that wait on the
  // network would hold up the window.
  QThreadPool* siteTasks() { return &m_siteTasks; }
  // Ends the site tasks for good (the window is closing): queued ones never
  // run, running transfers stop at their next progress tick, and none is
  // left running when this returns. Later searches start no task.
  void stopSiteTasks();
  // True while the page of the latest search or playlist load is on its way
  // or its panels are still being made.
  bool pageLoading() const { return m_pageLoading; }

 private:
  // The wheel over the thumbnail box's viewport scrolls it.
  bool eventFilter(QObject* watched, QEvent* event) override;
  QScrollArea* scrollBox() const;
  QWidget* thumbBox() const;
  // The thumbnails' pictures, in the order of their index.
  QList<ImageLabel*> thumbImages() const;
  // The filter that hands the thumbnails' mouse-enter events to ShowMenu.
  QObject* thumbEvents();
  void fetchThumb(int idx, const QString& url);
  void thumbArrived(quint64 gen, int idx, const QImage& img);
  // A new result set from the page numbered page: its YouTubeCodes lines at
  // once, its panels a row at a time (addThumbRow).
  void addHits(const QList<VideoHit>& hits, int pl, bool playFirst, quint64 page);
  void addThumbRow(quint64 gen, quint64 page, const QList<VideoHit>& hits, int first, bool playFirst);
  // A results or playlist page: what the pool task needs to read it, and
  // what the main thread needs when it comes back.
  struct PageRequest {
    quint64 number = 0;  // the request's number: only the latest one fills the box
    bool playlist = false;
    QString url;
    QString imagesBase;  // the image server, for a playlist's pictures
    int limit = 12;      // results kept from a results page
    int platform = 0;    // of the YouTubeCodes lines
    bool noPlay = true;  // YTI.NoPlay when the search began
  };
  struct PageResult;
  void requestPage(PageRequest request);
  static void readPage(const PageRequest& request, const std::atomic<quint64>& latest, PageResult& out);
  void pageArrived(const PageRequest& request, const PageResult& page);

  WindowServices* m_services;
  TYouTube* m_video;
  QWidget* m_page;
  const VideoOptions* m_options;
  GameListController* m_gameList;
  CategoryTree* m_catTree;
  quint64 m_searchGen = 0;
  // The number of the latest page request, shared with the pool tasks so a
  // superseded request ends its transfer early.
  std::shared_ptr<std::atomic<quint64>> m_latestPage = std::make_shared<std::atomic<quint64>>(0);
  bool m_pageLoading = false;
  // Set by stopSiteTasks; the thumbnail tasks' transfers end when it is.
  std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
  QThreadPool m_siteTasks;
  QObject* m_thumbEvents = nullptr;
  int m_thumbsShown = 0;
};

}  // namespace kv
