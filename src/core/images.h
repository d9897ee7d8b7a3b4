#pragma once
// Art pictures: recognising image files by content, turning PNG, GIF and BMP
// into JPEG (quality 90, transparent parts on white), scaling pictures down
// to the art panel's width with our own Lanczos-3 resampler, finding the
// pictures of a game, catalogue entry or collection (file and folder names
// matched without regard to case), deciding what the art panel shows, and
// loading the pictures off the main thread.
//
// The converters and the resampler are plain functions, safe from any
// thread. The show routines (ShowArt, ShowArtCat, ShowArtMG, ShowArtProc,
// ShowScr, ShowScrEdit) decide what the panel shows and return it as plain
// structs; they run on the main thread (they read the catalogue and look at
// the art folders) and touch no widget. ArtLoader then decodes and scales the
// chosen files on the thread pool and hands QImages back to its owner's
// thread, dropping every result that a newer request for the same place has
// superseded; the window turns them into pixmaps.
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <memory>
#include <optional>

#include "core/path_no_case.h"

namespace kv {

// Width of imgArt at the window's design size: pictures are stored no wider.
inline constexpr int kArtPanelWidth = 444;
inline constexpr int kJpegQuality = 90;
inline constexpr int kThumbSlots = 6;
// Height of the art grid's first thumbnail row when shown.
inline constexpr int kScrRowHeight = 120;

// ---- Files and conversion -------------------------------------------------

// ".gif", ".png", ".jpg", ".bmp" by the first bytes of the file; ".unk" for
// anything else and for a file shorter than four bytes.
QString KindOfImage(const QString& file);

// True when the bytes are a whole JPEG: the start marker, the segments
// before each scan, the scans' coded data and the end marker after them.
// A file cut short (whose decoder would fill the missing part with grey and
// only warn "Premature end of JPEG file") is not; error then says why.
bool JpegIsWhole(const QByteArray& data, QString* error = nullptr);
// The same for a file (read whole).
bool JpegFileIsWhole(const QString& file, QString* error = nullptr);

// Each converts source into a JPEG file (quality 90; transparent parts on
// white) and returns whether the JPEG exists afterwards.
bool PngToJpg(const QString& source, const QString& jpg);
bool GifToJpg(const QString& source, const QString& jpg);
bool BmpToJpg(const QString& source, const QString& jpg);

// A JPEG of the picture in file, which stays as it is: a JPEG named ".jpg"
// is its own result; a JPEG under another extension is copied, and a PNG,
// GIF or BMP converted, to TEMP/converted/<base name>.jpg. A file of no known
// kind gives its own path. Returns the path of the resulting file.
QString ConvertImgToJPG(const QString& file);

// Stores source as the JPEG target, no wider than maxWidth (the current
// width of imgArt): wider pictures are scaled with the Lanczos-3 resampler
// keeping their aspect ratio, narrower JPEGs are copied unchanged. Non-JPEG
// pictures go through TEMP/img_converted.jpg; source is only read. Returns true when target was
// written; failures are reported as an on-screen log line.
bool JPGResize(const QString& source, const QString& target, int maxWidth = kArtPanelWidth);

// Replaces target with source stored as JPGResize stores it. The new picture
// is written under the program's temporary name beside target (core/temp_names) and read
// back as a JPEG; only then is it renamed over target. When the source cannot
// be converted (an unknown kind, a broken file) target stays as it was and
// the temporary file is gone, and *error says why in the user's language (a
// full disk as such). True when target now holds the new picture.
bool ReplaceWithJpeg(const QString& source, const QString& target, int maxWidth = kArtPanelWidth,
                     QString* error = nullptr);

// "The picture <picture> was not added...: <reason>", in the user's language.
QString PictureNotAddedText(const QString& picture, const QString& reason);

// The picture scaled to width x height with a separable Lanczos-3 filter
// (window of 3 lobes, widened when scaling down; edges handled by
// renormalising the weights that fall inside the picture). Alpha is filtered
// premultiplied. Uses the thread pool for large pictures.
QImage LanczosResize(const QImage& image, int width, int height);

// The picture on an opaque white background (unchanged when it has no alpha).
QImage FlattenOnWhite(const QImage& image);

// Writes a JPEG of quality 90, whole or not at all (see core/whole_file): the
// encoded bytes must decode back to the picture; the file changes only when
// every byte reached the disk. *error says why, in the user's language.
bool SaveJpeg(const QImage& image, const QString& file, QString* error = nullptr);

// ---- Where art lives ------------------------------------------------------

// AppDir + "IMAGES/" + root + "/" + code + "/" + game + "/"; root "BASE"
// (games) or "CAT" (catalogue entries).
QString ArtFolder(const QString& root, const QString& code, const QString& game);
// AppDir + "IMAGES/MULTI/" + name + ".jpg".
QString CollectionCoverFile(const QString& name);

// The pictures of one art folder, listed once and looked up without regard
// to case. A short-lived value of the thread that made it.
class ArtFolderIndex final {
 public:
  explicit ArtFolderIndex(const QString& folder);
  const QString& folder() const { return m_folder; }
  bool exists() const { return !m_actual.isEmpty(); }
  // Full path of the file of that name, or empty.
  QString file(const QString& name) const;
  // k.jpg, or empty.
  QString screenshot(int k) const { return file(QString::number(k) + QStringLiteral(".jpg")); }
  // Screenshots 0.jpg, 1.jpg, ... up to the first missing number.
  QStringList screenshots() const;
  // Every "*.jpg" except "pos.jpg" and "pos_back.jpg", ordered by name.
  QStringList pictureFiles() const;

 private:
  QString m_folder;
  QString m_actual;                // the folder as found on disk, with "/"
  QHash<QString, QString> m_byLow; // lower-case name -> name on disk
};

// games_7z.name of the game (id, platform), read with bound values; found
// tells whether the row exists.
QString ArtGameName(const QString& id, int platform, bool* found = nullptr);

// ---- What the art panel shows ---------------------------------------------

// The panel's controls that decide what is shown, copied by the window.
struct ArtPanelOptions {
  int artTag = -1;           // imgArt.Tag: -1 the cover, k screenshot k
  int thumbCount = 6;        // cbbScrNum: 3 or 6
  bool showThumbs = true;    // chkShowScr
  bool catalogView = false;  // rbCat: screenshots from IMAGES/CAT
};

// One thumbnail imgScr0 ... imgScr5.
struct ThumbSlot {
  enum class Action : int { Keep, Clear, Show };
  Action action = Action::Keep;
  QString file;  // Show: the picture
  int tag = -1;  // Show: the screenshot number (the thumbnail's Tag)
};

// What ShowScr does to the thumbnails.
struct ThumbnailPlan {
  bool rowVisible = true;  // SetScrGrid argument for the first thumbnail row
  std::array<ThumbSlot, kThumbSlots> cells{};
};

// The thumbnails for the screenshot files of a game (0.jpg, 1.jpg, ...),
// thumbCount 3 or 6 and the large picture's artTag.
ThumbnailPlan PlanThumbnails(const QStringList& screens, int thumbCount, int artTag);
// PlanThumbnails for the game's folder under IMAGES/CAT (catalogue view) or
// IMAGES/BASE.
ThumbnailPlan ShowScr(const QString& code, const QString& game, const ArtPanelOptions& opt);

// Size of a grid row.
struct GridRowSize {
  int value = kScrRowHeight;
  bool autoSize = true;
};
// The first thumbnail row's size after show or hide.
GridRowSize SetScrGrid(bool show, GridRowSize current);

// What one show routine decided; unset optionals leave their control alone.
// The window calls a show routine only when a game (or node) is selected, the
// art tab is the current page and the right panel is shown, then applies the
// result: enables the buttons, resets the cover toggle when asked, shows or
// hides the first thumbnail row (SetScrGrid) and hands the result to
// ArtLoader::show for the pictures.
struct ArtDisplay {
  bool shown = false;   // false: nothing changes (conditions not met)
  QString picture;      // imgArt's picture; empty clears it
  bool prevEnabled = false;  // btnImgPrev
  bool nextEnabled = false;  // btnImgNext
  bool thumbsApply = false;  // chkShowScr ticked: apply thumbs
  ThumbnailPlan thumbs;
  bool cleanThumbs = false;       // clear the thumbnails first (a collection's own cover)
  bool resetCoverToggle = false;  // btnPosterBack.Tag := 1, then SetCoverButton
  std::optional<bool> posterBackEnabled, playEnabled, youTubeEnabled;
};

// The large picture (full path) with the game's thumbnails and the
// navigation buttons.
ArtDisplay ShowArtProc(const QString& picture, const QString& game, const QString& code,
                       const ArtPanelOptions& opt);

// A row of the game list: platform = image index, id = TListRec.id,
// caption = the row's caption (the name used in the archive view).
struct ArtGameRow {
  int platform = 0;
  QString id;
  QString caption;
};
// Art of the selected game: the cover (POS.jpg, else 0.jpg) or, with useTag,
// screenshot opt.artTag.
ArtDisplay ShowArt(const ArtGameRow& row, bool archiveView, bool useTag, const ArtPanelOptions& opt);
// Art of a catalogue entry: region + ".jpg" (POS.jpg without a region).
ArtDisplay ShowArtCat(int platform, const QString& name, const QString& region, bool useTag,
                      const ArtPanelOptions& opt);
// Art of a node of the collection tree: a member game (id of games_7z) or,
// with an id beginning with "P", the collection's own cover.
ArtDisplay ShowArtMG(int platform, const QString& id, const QString& name, bool useTag,
                     const ArtPanelOptions& opt);

// The game editor's screenshot list.
struct ScrEditList {
  QStringList files;       // full paths, in list order
  QStringList names;       // the items' captions (file names)
  bool buttonsEnabled = false;  // btnScrKill, btnScrRight, btnScrLeft, btnScrShow
  QString groupCaption;    // grpScr: "Screenshots (n)"
};
ScrEditList ShowScrEdit(const QString& code, const QString& caption);

// ---- Loading off the main thread ------------------------------------------

// Where a loaded picture goes: the large picture or a thumbnail 0..5 (or,
// for the editor's list, any index).
inline constexpr int kArtSlot = -1;

enum class ArtScale : int {
  None,     // the picture's own size
  Fit,      // into the box, aspect ratio kept
  Stretch,  // filling the box
};

struct ArtImageRequest {
  int slot = kArtSlot;
  QString file;      // empty: the slot is cleared (a null image is delivered)
  int tag = -1;      // handed back (the thumbnail's Tag)
  QSize box;         // target size in device pixels
  ArtScale scale = ArtScale::Fit;
  bool jpegOnly = true;  // art folders hold JPEGs: anything else fails to load
  QString reportAs;      // routine name for the log line when it fails to load; empty = silent
};

struct ArtImage {
  quint64 requestId = 0;
  int slot = kArtSlot;
  int tag = -1;
  QString file;
  QImage image;   // null for a cleared slot or a failed load
  QString error;  // why the load failed
};

// Decodes and scales art pictures on the global thread pool and delivers
// them, in the owner's thread, through imageReady. Each load() is one request
// with a new id; for every slot only the newest request counts: results of
// older requests for that slot are dropped, whatever order the pool finishes
// them in. Owned by the main window (or the game editor); main thread only.
class ArtLoader final : public QObject {
  Q_OBJECT

 public:
  explicit ArtLoader(QObject* parent = nullptr);
  ~ArtLoader() override;

  // Boxes and scaling of the large picture and of the thumbnails.
  void setArtBox(QSize box, ArtScale scale);
  void setThumbBox(QSize box, ArtScale scale);

  // Starts one request; returns its id.
  quint64 load(const QVector<ArtImageRequest>& images);
  // The large picture alone (a missing or empty file clears it).
  quint64 LoadArtImage(const QString& file, const QString& reportAs = QStringLiteral("LoadArtImage"));
  // The large picture and the thumbnails a show routine decided on.
  quint64 show(const ArtDisplay& display);
  // Clears the large picture and/or the thumbnails at once (null images are
  // delivered before this returns) and drops their pending loads.
  void CleanImages(bool large, bool thumbs);

  // True while id is the newest request for slot.
  bool isCurrent(quint64 id, int slot) const;
  quint64 lastRequestId() const;

 signals:
  void imageReady(const kv::ArtImage& image);

 private:
  struct Shared;
  void deliver(ArtImage image, const QString& reportAs);
  std::shared_ptr<Shared> m_shared;
  QSet<QString> m_reported;  // pictures already logged as unreadable (file, size, time)
  QSize m_artBox, m_thumbBox;
  ArtScale m_artScale = ArtScale::Fit;
  ArtScale m_thumbScale = ArtScale::Stretch;
};

// Decodes one request (what the loader runs on the pool).
ArtImage DecodeArtImage(const ArtImageRequest& request);

}  // namespace kv
