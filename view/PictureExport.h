#pragma once
// The pieces of Snapshot and Extract Region that need no window: the save
// dialogs' type lists, the rule that completes the chosen name, the region
// and its alignment, the names of the focal layers' pictures, and the
// rendering and writing of one picture. Rendering and writing run on an
// export thread; they read the document only through its thread-safe
// region rendering and take everything else as values.

#include "platform/Dib.h"
#include "platform/Geometry.h"
#include "platform/ImageFilters.h"
#include "res/MessageService.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

class CFarrowDoc;

namespace pictureexport {

// Type list entries (1-based filter indexes).
enum FilterIndex : int { kBmp = 1, kJpeg = 2, kPng = 3, kTiff = 4 };

// Snapshot: BMP, JPEG, PNG, TIF, All Files. Extract Region: the same with
// "TMAP Files (*.TMAP)" before "All Files" unless the slide is shown
// flipped or upside down.
std::vector<lumavo::ui::FileFilter> SnapshotFilters();
std::vector<lumavo::ui::FileFilter> ExtractFilters(bool withTmapEntry);
// Index of the TMAP entry in Extract Region's list (0: none).
inline int TmapEntry(bool withTmapEntry) { return withTmapEntry ? 5 : 0; }

// What the answer of a save dialog with the type list `types` asks for. A
// name whose extension (compared without regard to case) is that of one of
// the list's types chooses that type and keeps its name: "R.TMAP" with the
// BMP entry shown builds a slide, "R.PNG" writes a PNG picture. A name
// without one keeps the chosen type and gets its extension appended (".BMP"
// for "All Files").
struct ExportTarget {
    QString path;
    int filterIndex = kBmp;  // of the type the file is written as (1-based)
    bool tmap = false;       // the type is the TMAP entry: a new slide
    bool appended = false;   // the type's extension was added to the name
};
ExportTarget ResolveExportTarget(const std::vector<lumavo::ui::FileFilter>& types, const QString& chosen,
                                 int filterIndex);

// The region both commands save: the ROI fitted into the image when the
// document has one (the ROI itself is not changed), else the part shown.
CRect ExportRegion(const CFarrowDoc& doc);
// Extract Region's alignment of a picture region: left and top to the
// next multiple of 4 above their multiple of 4 below, width and height to
// multiples of 4.
CRect AlignExtractRegion(const CRect& region);
// A picture of width x height x 3 bytes above this limit is refused.
inline constexpr int64_t kMaxExtractBytes = 1024000000;
inline constexpr int kRoiTooLargeId = 61490;
inline constexpr const char* kRoiTooLarge = "The ROI size is too large, please draw a smaller one";
inline constexpr int kFailedToSaveId = 61455;
inline constexpr const char* kFailedToSave = "Failed to Save File";

// Focal layers in the order Extract Region saves them: 0, 1 .. m, -1 .. -m.
std::vector<int> LayerOrder(int maxLayer);
// The same for the layers a region holds (any order): the main plane
// always, then those above it upward, then those below it downward.
std::vector<int> LayerOrder(const std::vector<int>& present);
// The path of layer L's picture: "+L" (L > 0) or "L" (L < 0) before the
// last "." of the file name; layer 0 keeps the path.
QString LayerPath(const QString& path, int layer);

// What a picture export needs besides the document, taken on the GUI
// thread when the command starts.
struct PictureSettings {
    FilterSettings filters;
    ContrastTables contrastTables;  // the view's, used as they stand
    bool flip = false;
    bool upsideDown = false;
};

// Renders the level-0 rectangle region at level and focal layer into a
// new picture of (width / f) x (height / f) (f the level's factor), then
// mirrors it (flip: rows; upside down: 180 degrees) and applies the
// filters (24-bit pictures only). False when it cannot be made or stop was
// set.
bool RenderPicture(CFarrowDoc& doc, const CRect& region, int level, int layer, const PictureSettings& settings,
                   bool filtersFirst, CDib& picture, const std::atomic<bool>* stop);

// The picture as a QImage of the same pixels (a copy; top row first).
QImage ToImage(const CDib& picture);
// The picture resampled by nearest pixel to width x height, with the one
// stretch painting uses.
QImage Resampled(const CDib& picture, int width, int height);

// Writes image at path in the format of a filter index (1 BMP, 2 JPEG with
// quality, 3 PNG, 4 TIFF; any other: BMP) through a temporary file renamed
// into place. False when nothing was written.
bool WriteImage(const QImage& image, const QString& path, int filterIndex, int quality);

}  // namespace pictureexport
