#pragma once
// TabDatabase (tsScarData): the platforms to work on (grpScarSys, one box per
// platform) and the database group grpDataBase with its three menu buttons
// and panels: synchronise and fetch data (grpDBScarper), clear data
// (grpDBClean), download system packs (grpDBDownload). Owned by tpMain;
// main thread only.
#include <QVariantHash>
#include <QVector>
#include <vector>

#include "ui/tabs/tab_page.h"
#include "workers/clear_info.h"
#include "workers/download_pack.h"
#include "workers/scraper.h"

class QCheckBox;

namespace kv {

class TabDatabase final : public TabPage {
  Q_OBJECT
 public:
  explicit TabDatabase(WindowServices* services);
  // The group's own check box (all platforms on or off).
  QCheckBox* groupCheckBox() const { return m_groupCheck; }

  // The platform boxes of grpScarSys in their order: name and platform id.
  struct SysBox {
    const char* name;
    int id;
  };
  static const std::vector<SysBox>& SysBoxes();
  // Platforms whose system packs can be downloaded (their boxes are bold).
  static bool IsPackPlatform(int id);

  // Handlers of the page's controls.
  void btnDBMenuClick(QObject* sender);
  void rbGetBaseClick();
  void btnGetInfoClick(QObject* sender);
  void chkCleanClick(QObject* sender);
  void grpScarSysCheckBoxChanged();
  void btnInfoClearClick();
  // A platform's data was removed: its box shows it as not installed, as
  // the page shows such a platform from the start (unticked; offered only
  // when it has a system pack).
  void platformRemoved(int platform);

  // The ticked platform boxes of grpScarSys, in the group's order.
  QVector<int> tickedPlatforms() const;
  // The ticked bold ones (platforms with a system pack).
  QVector<int> tickedPackPlatforms() const;
  // The clear job's options from the ten choice boxes.
  ClearInfoOptions clearOptions() const;

  static const char* const kCleanBoxes[10];

  // The synchroniser's options as the page's controls show them now (a
  // finished chat transfer starts its run with these).
  SyncOptions syncOptions() const;

 Q_SIGNALS:
  // The clear job ended well: the game list is to be rebuilt.
  void catalogCleared();
  // The get-data button: a scraper run with these options, read from the
  // page's controls now.
  void scrapeRequested(const kv::ScraperOptions& options);

 private:
  // A catalogue job or another long task runs (TEMP is then in use).
  bool otherJobRunning() const;
  QVariantHash jobControls() const;

  QCheckBox* m_groupCheck = nullptr;
  PackMode m_packMode = PackMode::Clean;
};

}  // namespace kv
