#pragma once
// The mark-information file of a slide: its place, its writer and its
// reader.
//
// A slide /d/S1.TMAP keeps its annotations in /d/S1/S1MarkInfo.txt (a
// folder named after the slide beside it); a remote slide keeps them
// beside the local copy of its index file. The file is UTF-8 text of
// entries key "=" value ";", each entry line ending CR LF and each record
// ending with an empty line: the general record (display and image
// settings, author, slide comment with its font and colour, the part
// shown), one record per mark ("markid=") and one per cell mark
// ("CellMarkId="). A value runs to the next ";", so text values are
// written cut before their first ";".
//
// The reader (MarkInfoRead.h) goes entry by entry within each record and
// reads past a damaged entry; a file not read completely and exactly is
// reported as incomplete, which keeps it from being overwritten when the
// slide closes (the slide's window asks instead when the document holds
// changes). Reading adds marks and cell marks to those present and
// replaces only the general values it finds.
//
// Several documents may show one slide at once (Clone Image, Change RB);
// each remembers what it last read from or wrote to the slide's file, and
// a write keeps the marks and cell marks the file gained meanwhile.
//
// The document's functions of the same names (SaveMarkInfo, LoadMarkInfo,
// GetLocalMarkInfoPath and the commands) reach these through the
// document's annotation part (DocumentAnnotations.h).

#include "marks/MarkInfoRead.h"
#include "slide/FarrowDoc.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace markinfo {

// Larger files are not read (they cannot have been written by a slide's
// annotations).
inline constexpr int64_t kMaxFileBytes = int64_t{64} << 20;

inline constexpr const char* kFileSuffix = "MarkInfo.txt";
// The older files, read only when a slide has no mark-information file.
inline constexpr const char* kLegacyFiles[3] = {"comment.txt", "mark.txt", "CellMark.txt"};

// A date as the "time=" entries write it.
struct Date {
    int year = 1970;
    int month = 1;
    int day = 1;
};
// Today's local date; each "time=" entry asks for it when it is formatted.
Date LocalDate();
using DateSource = std::function<Date()>;

// ---- Places ------------------------------------------------------------------

// The path the default file is derived from: the local copy of a remote
// slide's index file, else the slide's own path.
std::string BasePath(const CFarrowDoc& doc);
// The path without the extension of its file name ("/d/S1.TMAP" gives
// "/d/S1"; a "." in a folder name is not an extension).
std::string CutExtension(const std::string& path);
// The part after the last "/".
std::string FileName(const std::string& path);
// Whether the extension of the file name is "TMAP", in any case.
bool HasTmapExtension(const std::string& path);
// The default file of a base path: /d/S1.TMAP gives /d/S1/S1MarkInfo.txt.
// A folder or file that exists under the same name in another case (as
// programs that upper-cased paths made them) is taken instead. With create
// the folder is made when no folder of the name exists; "" when it cannot
// be (error, when given, then holds why: ENOTDIR when something else has
// the folder's name), or when the path names no folder ("/" missing).
std::string DefaultFile(const std::string& basePath, bool create, int* error = nullptr);

// ---- Writing -----------------------------------------------------------------

// The whole file for the document's settings, marks and cell marks.
std::string FormatMarkInfo(const CFarrowDoc& doc, const DateSource& date = LocalDate);
std::string FormatGeneralInfo(const CFarrowDoc& doc, const DateSource& date);
std::string FormatMarks(const CFarrowDoc& doc, const DateSource& date);
std::string FormatCellMarks(const CFarrowDoc& doc, const DateSource& date);
// Writes FormatMarkInfo to target through a temporary file renamed into
// place. False when nothing was written.
bool WriteMarkInfoFile(const CFarrowDoc& doc, const std::string& target);

// A region of the slide as a new slide built from it shows it (Extract
// Region): slide pixel (x, y) is the new pixel under its centre,
// (floor((x + 0.5 - left) x scale), floor((y + 0.5 - top) x scale)).
struct RegionPlacement {
    CRect region;        // slide level-0 pixels, right and bottom exclusive
    double scale = 1.0;  // new pixels per slide pixel
    int width = 0;       // the new slide's size
    int height = 0;
};
// The file for the new slide: the document's settings, with the part shown
// moved into the new slide (the whole new slide when it lies outside), and
// only the marks and cell marks that meet the region, moved and scaled. A
// mark meets the region when the area its rectangle bounds does (edges
// included; a line, as an arrow line is, counts where it runs), so a mark
// partly inside is kept whole, reaching past the new slide's edge; a cell
// mark when its point lies in the region.
std::string FormatMarkInfo(const CFarrowDoc& doc, const RegionPlacement& placement, const DateSource& date = LocalDate);
// Writes that file as the default file of the new slide at slidePath (its
// folder made when missing). False when nothing was written.
bool WriteRegionMarkInfo(const CFarrowDoc& doc, const std::string& slidePath, const RegionPlacement& placement);

// ---- Reading -----------------------------------------------------------------

enum class ReadStatus {
    Read,        // read completely
    NoFile,      // nothing to read (the default search found no file)
    Incomplete,  // read up to damage, truncation or a read error; what was read stays
    CannotOpen,  // a given file could not be opened; nothing changed
};

struct ReadResult {
    ReadStatus status = ReadStatus::NoFile;
    int marks = 0;      // marks added
    int cellMarks = 0;  // cell marks added
};

// The boundary cells the freehand areas of one read may cost together
// (see PolygonPixelArea); the outlines past it show the area 0, as one too
// long to compute does, until a resize computes it again.
inline constexpr int64_t kAreaCellBudget = int64_t{1} << 24;

// How values join a document: added as they are, or (for a file the
// document may already hold: a download, "Load Mark Info From..") without
// the marks and cell marks equal to one the document holds.
enum class Merge { AddAll, SkipHeld };

// The one rule that tells whether a mark or cell mark is held already: a
// mark is equal to a record of the same shape, rectangle, outline, colour,
// width and comment, a cell mark to one of the same class and point. Each
// one held stands for one equal record, so a text holding a mark twice, as
// a document may, still gives both.
class HeldRecords {
public:
    void Hold(const MarkValues& mark);
    void Hold(const CellValues& cell);
    // Every mark and cell mark of the document.
    void HoldDocument(const CFarrowDoc& doc);
    // True, and one fewer held, when an equal record is held.
    bool Take(const MarkValues& mark);
    bool Take(const CellValues& cell);

private:
    std::map<std::string, int> m_marks;
    std::map<std::array<int, 3>, int> m_cells;
};
// Files what a text gave into the document: the general values it found
// replace the document's, marks join the mark list (whatever the drawing
// mode) and cell marks the cell-mark list with their class counts. Read
// when the text was read completely and exactly, else Incomplete.
// areaBudget is what the freehand areas may cost together.
ReadResult ApplyMarkInfo(CFarrowDoc& doc, const MarkInfoData& data, Merge merge = Merge::AddAll,
                         int64_t areaBudget = kAreaCellBudget);

// Adds what the text holds (file bytes: UTF-8, or the legacy code page) to
// the document. Read or Incomplete.
ReadResult ParseMarkInfoText(CFarrowDoc& doc, std::string_view bytes, Merge merge = Merge::AddAll);
// A given file: CannotOpen when it cannot be opened, else as
// ParseMarkInfoText (Incomplete when it is too large or a read fails).
ReadResult ReadMarkInfoFile(CFarrowDoc& doc, const std::string& path, Merge merge = Merge::AddAll);
// A downloaded file: true when it holds at most kMaxFileBytes and reads
// completely and exactly as a mark-information file with its general
// record (an empty or foreign file is none), its values then in data.
bool ReadDownloadedMarkInfo(const std::string& path, const std::string& currentUser, MarkInfoData& data);
// The default search: the slide's mark-information file when it exists
// (Incomplete when it exists but cannot be read), otherwise the older
// files "comment.txt", "mark.txt" and "CellMark.txt" in that order, each
// prefixed with the slide's name or else plain in the slide's folder;
// NoFile when there is none.
ReadResult ReadDefaultMarkInfo(CFarrowDoc& doc);

// ---- The document and its default file ----------------------------------------

// What a document last read from or wrote to its default file: the file's
// bytes (or that there was none, and the older files read instead).
// Another window of the same slide may write the file meanwhile; what the
// file gained since is kept when this document writes it again.
struct DefaultFileState {
    bool known = false;   // set by a complete read (or finding no file) and by a write
    bool exists = false;  // the file was there
    std::string bytes;    // and held these bytes
    // Without it: the older files ("comment.txt", ...) read instead.
    std::vector<std::string> olderTexts;
};

// The document's default file as the default search looks for it ("" when
// the slide's path names no folder).
std::string DefaultFileOf(const CFarrowDoc& doc);
// Before the document writes its default file: when the file changed since
// the document last read or wrote it, the marks and cell marks it gained
// since (another window of the slide saved them) join the document, unless
// it holds them already; a mark the document itself deleted is not brought
// back. False when the file changed and cannot be read completely now: it
// is then not written over automatically.
bool TakeInWhatTheFileGained(CFarrowDoc& doc);

// What the mark-information file keeps of the document, without the part
// shown and the dates: image settings, author, comment, fonts, colours,
// marks and cell marks.
std::string ContentText(const CFarrowDoc& doc);
// Notes the document's content as saved: read from its default file at
// open, or written by a save.
void NoteContentSaved(CFarrowDoc& doc);
// Whether the document holds changes that no save has taken.
bool HoldsChanges(const CFarrowDoc& doc);
// Whether the document's default file is not written over when the slide
// closes: it could not be read completely at open, or it changed since the
// document read or wrote it and cannot be read completely now.
bool DefaultFileProtected(CFarrowDoc& doc);
// Whether closing would lose changes: the document holds changes and its
// default file is protected.
bool ClosingDropsChanges(CFarrowDoc& doc);

// Why a save of the document wrote nothing: the file it was to write and
// the system error (errno) that stopped it.
struct SaveFailure {
    std::string file;
    int error = 0;  // 0: the save wrote its file, or refused a protected one
};
// The failure of the document's last save (SaveMarkInfo, SaveOnRequest,
// SaveOnRequestAs).
SaveFailure LastSaveFailure(const CFarrowDoc& doc);
// What the user is told: "The marks could not be saved to FILE: REASON."
// (the system's text of the error; without it when there is none).
std::string SaveFailedText(const SaveFailure& failure);

// ---- The document's functions -------------------------------------------------

// CFarrowDoc::SaveMarkInfo: an empty path means the default file; never
// over a default file that could not be read completely, and what another
// window of the slide added to it is kept (TakeInWhatTheFileGained).
bool SaveMarkInfo(CFarrowDoc& doc, const std::string& path);
// CFarrowDoc::LoadMarkInfo: a given file, or (empty path) the default
// search, which also notes whether the default file was read completely.
bool LoadMarkInfo(CFarrowDoc& doc, const std::string& path);
// CFarrowDoc::GetLocalMarkInfoPath: the default file; its folder is made.
std::string LocalMarkInfoPath(const CFarrowDoc& doc);
// "Save Mark Info" and "Save Mark Info As..": written even over a default
// file that could not be read, which from then on is the document's.
bool SaveOnRequest(CFarrowDoc& doc, const std::string& path);
bool SaveOnRequestAs(CFarrowDoc& doc, const std::string& chosenPath);
// "Load Mark Info From..": adds the settings the file holds and the marks
// and cell marks the document lacks (the rule of HeldRecords), so loading
// the slide's own file doubles nothing.
bool LoadFrom(CFarrowDoc& doc, const std::string& chosenPath);

}  // namespace markinfo
