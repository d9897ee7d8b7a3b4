// Where a game's art lives (folders found whatever their letter case) and
// what the art panel shows for a game, a catalogue row or a screenshot list.
#include "core/images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/database.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/platforms.h"

namespace kv {

namespace {

// The platform whose game names pass through CleanFileName in ShowArt before the art folder is
// looked up.
constexpr int kMamePlatform = 23;

}  // namespace

// ---- Where art lives ------------------------------------------------------

QString ArtFolder(const QString& root, const QString& code, const QString& game) {
  // The result always ends with "/"; root "BASE", code "X", game "Y" gives AppDir() +
  // "IMAGES/BASE/X/Y/". An empty game yields the platform's own folder, which gameFolder below
  // keeps callers from using.
  return AppDir() + QStringLiteral("IMAGES/") + root + QLatin1Char('/') + code + QLatin1Char('/') + game +
         QLatin1Char('/');
}

QString CollectionCoverFile(const QString& name) {
  return AppDir() + QStringLiteral("IMAGES/MULTI/") + name + QStringLiteral(".jpg");
}

// An empty folder, one FindPathNoCase cannot resolve, or a path that is not a directory leaves
// m_actual empty, so exists() is false and every lookup returns an empty string.
ArtFolderIndex::ArtFolderIndex(const QString& folder) : m_folder(folder.isEmpty() ? QString() : withSlash(folder)) {
  if (m_folder.isEmpty()) return;
  const QString actual = FindPathNoCase(m_folder);
  if (actual.isEmpty() || !QFileInfo(actual).isDir()) return;
  m_actual = withSlash(actual);
  // The listing is sorted by name, which is what makes the first of two names differing only in
  // case the one kept in m_byLow.
  const QStringList entries = QDir(m_actual).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString& e : entries) {
    const QString low = e.toLower();
    // Two names that differ only in case: the exact spelling wins when asked
    // for; otherwise the first by name.
    if (!m_byLow.contains(low)) m_byLow.insert(low, e);
  }
}

// The exact spelling is tried on disk first; only then the lower-case map, so asking for "0.jpg"
// also finds "0.JPG" on a case-sensitive file system.
QString ArtFolderIndex::file(const QString& name) const {
  if (m_actual.isEmpty() || name.isEmpty()) return {};
  if (QFileInfo(m_actual + name).isFile()) return m_actual + name;
  const auto it = m_byLow.constFind(name.toLower());
  return it == m_byLow.constEnd() ? QString() : m_actual + it.value();
}

// Stops at the first gap: with 0.jpg, 1.jpg and 3.jpg present only 0.jpg and 1.jpg are returned.
QStringList ArtFolderIndex::screenshots() const {
  QStringList files;
  for (int k = 0;; ++k) {
    const QString f = screenshot(k);
    if (f.isEmpty()) break;
    files << f;
  }
  return files;
}

// Built from m_byLow's values, so names differing only in case appear once; the extension test
// ignores case, and the sort compares plain strings ("10.jpg" before "2.jpg").
QStringList ArtFolderIndex::pictureFiles() const {
  QStringList names = m_byLow.values();
  std::sort(names.begin(), names.end());
  QStringList files;
  for (const QString& n : names) {
    const QString low = n.toLower();
    if (!low.endsWith(QLatin1String(".jpg"))) continue;
    if (low == QLatin1String("pos.jpg") || low == QLatin1String("pos_back.jpg")) continue;
    files << m_actual + n;
  }
  return files;
}

// found stays false without a database, on a failed query or when no row matches; the name is then
// empty.
QString ArtGameName(const QString& id, int platform, bool* found) {
  if (found) *found = false;
  if (!MainDB) return {};
  const ResultTablePtr t =
      MainDB->query(QStringLiteral("SELECT name FROM games_7z WHERE id = ? AND platform = ?"), {id, platform});
  if (!t || t->isEmpty()) return {};
  if (found) *found = true;
  return t->text(0, 0);
}

// ---- What the art panel shows ---------------------------------------------

ThumbnailPlan PlanThumbnails(const QStringList& screens, int thumbCount, int artTag) {
  // Example: six thumbnails, five screenshots, cover shown (artTag -1): slots 0-4 show screenshots
  // 0-4 and slot 5 is cleared. Three thumbnails, ten screenshots, artTag 2: slots 3-5 show 3, 4
  // and 5; with artTag 8, start 9 exceeds 10 - 3 and every cell stays Keep.
  ThumbnailPlan plan;
  const int n = thumbCount;
  const int start = artTag + 1;
  const int total = static_cast<int>(screens.size());
  // Three thumbnails use the second row (slots 3-5); six start at slot 0.
  int s = n == 3 ? 3 : 0;
  // Six thumbnails with fewer than four screenshots collapse to the second row: the first row is
  // cleared and hidden.
  if (total < 4 && n == 6) {
    s = 3;
    for (int i = 0; i < 3; ++i) plan.cells[static_cast<size_t>(i)].action = ThumbSlot::Action::Clear;
    plan.rowVisible = false;
  }
  // The thumbnails follow the large picture only while a full row of further
  // screenshots remains; with few screenshots only the cover view fills them.
  if ((total > n && start > total - n) || (total <= n && start > 0)) return plan;
  // Seven candidates are walked; any whose slot falls past slot 5 are skipped, and a slot with no
  // screenshot left is cleared rather than kept.
  for (int j = start; j <= start + 6; ++j, ++s) {
    if (s < 0 || s >= kThumbSlots) continue;
    ThumbSlot& slot = plan.cells[static_cast<size_t>(s)];
    if (j >= 0 && j < total) {
      slot.action = ThumbSlot::Action::Show;
      slot.file = screens.at(j);
      slot.tag = j;
    } else {
      slot.action = ThumbSlot::Action::Clear;
    }
  }
  return plan;
}

namespace {
QString scrRoot(const ArtPanelOptions& opt) { return opt.catalogView ? QStringLiteral("CAT") : QStringLiteral("BASE"); }

// The art folder of a game; none for a game without a name (the platform's
// own folder is not a game's).
QString gameFolder(const QString& root, const QString& code, const QString& game) {
  // A whitespace-only name counts as no name, giving an empty index.
  return game.trimmed().isEmpty() ? QString() : ArtFolder(root, code, game);
}
}  // namespace

ThumbnailPlan ShowScr(const QString& code, const QString& game, const ArtPanelOptions& opt) {
  const ArtFolderIndex index(gameFolder(scrRoot(opt), code, game));
  return PlanThumbnails(index.screenshots(), opt.thumbCount, opt.artTag);
}

// Only switches between exactly 0 and kScrRowHeight; a row of any other height, say 80, is
// returned unchanged whether shown or hidden.
GridRowSize SetScrGrid(bool show, GridRowSize current) {
  if (show && current.value == 0) return {kScrRowHeight, true};
  if (!show && current.value == kScrRowHeight) return {0, false};
  return current;
}

ArtDisplay ShowArtProc(const QString& picture, const QString& game, const QString& code,
                       const ArtPanelOptions& opt) {
  ArtDisplay d;
  // Set before the try, so an exception still yields shown with whatever fields were filled before
  // it.
  d.shown = true;
  try {
    const QString found = FindPathNoCase(picture);
    d.picture = (!found.isEmpty() && QFileInfo(found).isFile()) ? found : QString();
    // The thumbnail folder comes from opt.catalogView, not from the picture's own folder; for a
    // collection cover the picture lies in MULTI while thumbnails come from a folder named after
    // the collection.
    const ArtFolderIndex index(gameFolder(scrRoot(opt), code, game));
    if (opt.showThumbs) {
      d.thumbsApply = true;
      d.thumbs = PlanThumbnails(index.screenshots(), opt.thumbCount, opt.artTag);
    }
    d.prevEnabled = opt.artTag != -1;
    // From the cover (artTag -1) this checks for 0.jpg; prev is enabled whenever any screenshot is
    // the large picture.
    d.nextEnabled = !index.screenshot(opt.artTag + 1).isEmpty();
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowArtProc"), e, LangStr(1525, QStringLiteral("The pictures could not be shown")));
  }
  return d;
}

namespace {

// The picture of a game's folder: screenshot artTag, or the cover base +
// ".jpg" with "0.jpg" standing in for a missing cover.
QString choosePicture(const ArtFolderIndex& index, const QString& coverBase, bool useTag, int artTag) {
  if (useTag) return index.screenshot(artTag);
  const QString cover = index.file(coverBase + QStringLiteral(".jpg"));
  return cover.isEmpty() ? index.screenshot(0) : cover;
}

ArtDisplay showGame(int platform, const QString& game, bool useTag, const ArtPanelOptions& opt) {
  const QString code = PlatformCode(platform);
  // The cover is always looked up under BASE, while ShowArtProc takes the thumbnails from the root
  // opt selects.
  const ArtFolderIndex index(gameFolder(QStringLiteral("BASE"), code, game));
  ArtDisplay d = ShowArtProc(choosePicture(index, QStringLiteral("POS"), useTag, opt.artTag), game, code, opt);
  d.resetCoverToggle = true;
  d.posterBackEnabled = !index.file(QStringLiteral("POS_BACK.jpg")).isEmpty();
  return d;
}

}  // namespace

ArtDisplay ShowArt(const ArtGameRow& row, bool archiveView, bool useTag, const ArtPanelOptions& opt) {
  try {
    // A game row missing from games_7z gives an empty name, hence an empty index and a cleared
    // picture.
    QString game = archiveView ? row.caption : ArtGameName(row.id, row.platform);
    if (row.platform == kMamePlatform) game = CleanFileName(game);
    return showGame(row.platform, game, useTag, opt);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowArt"), e, LangStr(1525, QStringLiteral("The pictures could not be shown")));
  }
  // The default ArtDisplay has shown false, so after an error the window changes nothing.
  return {};
}

ArtDisplay ShowArtCat(int platform, const QString& name, const QString& region, bool useTag,
                      const ArtPanelOptions& opt) {
  try {
    const QString code = PlatformCode(platform);
    const QString entry = CleanFileName(name);
    // A region "R" gives the cover R.jpg and the back cover R_BACK.jpg; without a region, POS.jpg
    // and POS_BACK.jpg.
    const QString base = region.trimmed().isEmpty() ? QStringLiteral("POS") : region.trimmed();
    const ArtFolderIndex index(gameFolder(QStringLiteral("CAT"), code, entry));
    ArtPanelOptions o = opt;
    // Forced so the thumbnails come from the same CAT folder as the cover.
    o.catalogView = true;
    ArtDisplay d = ShowArtProc(choosePicture(index, base, useTag, opt.artTag), entry, code, o);
    d.posterBackEnabled = !index.file(base + QStringLiteral("_BACK.jpg")).isEmpty();
    return d;
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowArtCat"), e, LangStr(1525, QStringLiteral("The pictures could not be shown")));
  }
  return {};
}

ArtDisplay ShowArtMG(int platform, const QString& id, const QString& name, bool useTag,
                     const ArtPanelOptions& opt) {
  try {
    // An empty id, or below an id not found in games_7z, leaves shown false.
    if (id.isEmpty()) return {};
    if (!id.startsWith(QLatin1Char('P'))) {
      bool found = false;
      const QString game = ArtGameName(id, platform, &found);
      if (!found) return {};
      ArtDisplay d = showGame(platform, game, useTag, opt);
      d.playEnabled = true;
      d.youTubeEnabled = true;
      return d;
    }
    // The collection's cover lives in IMAGES/MULTI; the back cover, play and video buttons are
    // switched off for it.
    ArtDisplay d = ShowArtProc(CollectionCoverFile(name), name, PlatformCode(platform), opt);
    d.cleanThumbs = true;
    d.posterBackEnabled = false;
    d.playEnabled = false;
    d.youTubeEnabled = false;
    return d;
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowArtMG"), e, LangStr(1525, QStringLiteral("The pictures could not be shown")));
  }
  return {};
}

ScrEditList ShowScrEdit(const QString& code, const QString& caption) {
  ScrEditList list;
  try {
    const ArtFolderIndex index(gameFolder(QStringLiteral("BASE"), code, caption));
    // pictureFiles leaves out pos.jpg and pos_back.jpg, so the editor lists only screenshots.
    list.files = index.pictureFiles();
    for (const QString& f : list.files) list.names << QFileInfo(f).fileName();
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowScrEdit"), e, LangStr(1525, QStringLiteral("The pictures could not be shown")));
  }
  // Filled even after an exception, from whatever files were gathered; four files give
  // "Screenshots (4)".
  list.buttonsEnabled = !list.files.isEmpty();
  list.groupCaption =
      LangStr(94, QStringLiteral("Screenshots")) + QStringLiteral(" (") + QString::number(list.files.size()) + QLatin1Char(')');
  return list;
}

}  // namespace kv
