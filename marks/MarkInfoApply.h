#pragma once
// Files what the reader (MarkInfoRead.h) gave into a document: the general
// values it found replace the document's, marks join the mark list and
// cell marks the cell-mark list with their class counts. The part shown a
// text stores is returned, never taken: the slide's view shows it through
// its zoom where it shows it at all.

#include "marks/MarkInfoRead.h"
#include "slide/FarrowDoc.h"

#include <cstdint>
#include <optional>

namespace markinfo {

enum class ReadStatus {
    Read,        // read completely
    NoFile,      // nothing to read (the default search found no file)
    Incomplete,  // read up to damage, truncation or a read error; what was read stays
    CannotOpen,  // a given file could not be opened; nothing changed
    Cancelled,   // the user cancelled a question of the merge; nothing changed
};

// The part shown that a text stores (level-0 pixels and screen pixels per
// level-0 pixel), each when found.
struct StoredView {
    std::optional<CRect> region;
    std::optional<double> scale;
};

struct ReadResult {
    ReadStatus status = ReadStatus::NoFile;
    int marks = 0;      // marks added
    int cellMarks = 0;  // cell marks added
    StoredView view;    // the part shown the text stores; the document does not take it
};

// The boundary cells the freehand areas of one read may cost together
// (see PolygonPixelArea); the outlines past it show the area 0, as one too
// long to compute does, until a resize computes it again.
inline constexpr int64_t kAreaCellBudget = int64_t{1} << 24;

// How values join a document: added as they are, or (for a file of
// another lineage: a server's copy, a chosen file) merged by the rule of
// ThreeWayMerge with nothing known in common, which adds the marks and cell
// marks the document lacks and asks nothing.
enum class Merge { AddAll, SkipHeld };

// Files what a text gave into the document: the general values it found
// replace the document's (never the part shown, which is returned), marks
// join the mark list (whatever the drawing mode) and cell marks the
// cell-mark list with their class counts. Read when the text was read
// completely and exactly, else Incomplete. areaBudget is what the freehand
// areas may cost together.
ReadResult ApplyMarkInfo(CFarrowDoc& doc, const MarkInfoData& data, Merge merge = Merge::AddAll,
                         int64_t areaBudget = kAreaCellBudget);

// A new mark from a record, into the mark list whatever the drawing mode
// (never the ROI); the areas of one read share areaBudget.
void AddMarkValues(CFarrowDoc& doc, const MarkValues& v, int64_t& areaBudget);
// A new cell mark from a record, counted in its class.
void AddCellValues(CFarrowDoc& doc, const CellValues& v);

}  // namespace markinfo
