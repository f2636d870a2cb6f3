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
// Several writers may change one slide's file (Clone Image, Change RB, a
// second instance of the program, another program). Each document
// remembers what it last read from or wrote to the file; what the file and
// the document changed since join by the rule of HeldRecords, and a
// document that changed nothing does not write the file.
//
// The reader never sets the part shown: it returns the region and scale a
// file stores (StoredView), and the slide's view shows them through its
// zoom where it shows them at all.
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
#include <optional>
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
// HeldRecords with nothing known in common, which adds the marks and cell
// marks the document lacks and asks nothing.
enum class Merge { AddAll, SkipHeld };

// The one rule by which the records of the mark-information file are
// matched, and by which two sides that started from one text join.
//
// Identity. The file gives a record nothing that outlives a write: its
// "markid=" (or "CellMarkId=") is its place in the list, numbered afresh by
// every write; "time=" is the date of the write and "user=" the writing
// document's author, the same in every record of one write. Older versions
// wrote them the same way. So a record is known by what it holds: a mark by
// its shape, rectangle, outline, colour, width and comment, a cell mark by
// its class and point, each as the file writes it. Equal records are the
// same mark; a mark moved or edited is another one, its former self gone.
// Equal records may occur more than once, and each one counts.
//
// Three ways. The base is what both sides started from: the default file
// as this document last read or wrote it. Per record, what either side
// deleted is gone, what either side added is there once (added by both: once),
// and a mark one side changed takes that side's version (its old self is
// deleted there, its new self added). A mark both sides changed, each its
// own way, keeps both versions: nothing of either is lost. Without a base
// (a server's copy, another file) nothing is known in common: nothing is
// deleted and what the document lacks is added.
//
// The general record (image settings, author, slide comment, fonts and
// colours; never the part shown, which is each window's own) goes field by
// field: one side changed it, that side's value stands; both changed it
// their own way, the user is asked (the author: the file's stands). Without
// a base a field counts as changed where it is not a new document's value,
// so a comment is asked about only when the two differ and neither is
// empty. A comment that holds the other one whole, as a line or lines of
// it, takes in the other and is no question.
class HeldRecords {
public:
    HeldRecords() = default;
    // Holds every mark and cell-mark record of data.
    explicit HeldRecords(const MarkInfoData& data);
    void Hold(const MarkValues& mark);
    void Hold(const CellValues& cell);
    // True, and one fewer held, when an equal record is held.
    bool Take(const MarkValues& mark);
    bool Take(const CellValues& cell);
    // How many equal records are held.
    int Count(const MarkValues& mark) const;
    int Count(const CellValues& cell) const;

    // How theirs joins ours (both from base; null base: nothing in common).
    struct Plan {
        std::vector<size_t> dropMarks;  // indices into ours.marks that go
        std::vector<size_t> dropCells;  // indices into ours.cells that go
        std::vector<size_t> addMarks;   // indices into theirs.marks that join, in their order
        std::vector<size_t> addCells;   // indices into theirs.cells that join
        GeneralValues take;             // values ours takes from theirs without a question
        GeneralValues conflicts;        // theirs' values of the fields both changed their own way
    };
    static Plan Merge(const MarkInfoData* base, const MarkInfoData& ours, const MarkInfoData& theirs);
    // Whether two texts hold the same records and general values (the
    // author and the part shown aside): nothing to merge between them.
    static bool SameRecords(const MarkInfoData& a, const MarkInfoData& b);

private:
    std::map<std::string, int> m_marks;
    std::map<std::array<int, 3>, int> m_cells;
};

// Whether a slide comment holds another one whole: equal, or the other is
// one line or several whole lines of it.
bool CommentHolds(const std::string& comment, const std::string& other);

// Who settles a general value that the document and the other side both
// changed their own way.
struct MergeQuestions {
    // Asked through the document's host (a host without a window takes the
    // cautious answers). Without: the answers that lose nothing: the
    // document keeps its values, and a comment keeps both texts.
    bool ask = false;
    std::string other;    // how the questions name the other side
    std::string note;     // a sentence on how the other side came to differ, or ""
    std::string caption;  // the questions' caption; "" for the program's
};
// The answers a comment question offers.
enum class CommentChoice { KeepThis, TakeOther, KeepBoth };
// The questions, as the user reads them.
std::string CommentQuestion(const std::string& ours, const std::string& theirs, const std::string& other,
                            const std::string& note = std::string());
std::string SettingsQuestion(const std::vector<std::string>& fields, const std::string& other,
                             const std::string& note = std::string());
// A comment that keeps both: this one, a line break, the other one.
std::string BothComments(const std::string& ours, const std::string& theirs);

// Files what a text gave into the document: the general values it found
// replace the document's (never the part shown, which is returned), marks
// join the mark list (whatever the drawing mode) and cell marks the
// cell-mark list with their class counts. Read when the text was read
// completely and exactly, else Incomplete. areaBudget is what the freehand
// areas may cost together.
ReadResult ApplyMarkInfo(CFarrowDoc& doc, const MarkInfoData& data, Merge merge = Merge::AddAll,
                         int64_t areaBudget = kAreaCellBudget);
// Joins a text's values to the document by the rule of HeldRecords: base
// is what both started from (null: nothing in common). Marks and cell
// marks the other side deleted leave the document (and every view's
// selection), those it added join; the general values follow the rule,
// the questions asked as told. The counts are those added; the part shown
// the text stores is returned, never taken.
ReadResult MergeMarkInfo(CFarrowDoc& doc, const MarkInfoData* base, const MarkInfoData& data,
                         const MergeQuestions& questions, int64_t areaBudget = kAreaCellBudget);
// The document's records as its file would hold them.
MarkInfoData DocumentRecords(const CFarrowDoc& doc);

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
// bytes (or that there was none, and the older files read instead). It is
// the base of the three-way rule of HeldRecords when the file changed
// since: another window of the slide, another instance of the program or
// another program wrote it meanwhile.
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
// When the default file changed since the document last read or wrote it,
// what it changed joins the document by the rule of HeldRecords (the
// questions asked as told), and the file as it is now is what the document
// knows of it. False when the file changed and cannot be read completely
// now: it is then not written over automatically.
bool TakeInFileChanges(CFarrowDoc& doc, const MergeQuestions& questions);
// Whether the document's records differ from its default file as it last
// read or wrote it (the author and the part shown aside); true when it
// never read the file.
bool ChangedSinceRead(const CFarrowDoc& doc);
// Before the slide's window closes, while it can still ask: what another
// writer changed in the default file joins a document that will write it.
void TakeInBeforeClose(CFarrowDoc& doc);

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
// the system error (errno) that stopped it, or that it was refused because
// the file could not be read completely and is not written over.
struct SaveFailure {
    std::string file;
    int error = 0;            // 0: the save wrote its file, or refused it
    bool unreadable = false;  // refused: the file holds what was not read
};
// The failure of the document's last save (SaveMarkInfo, SaveOnRequest,
// SaveOnRequestAs).
SaveFailure LastSaveFailure(const CFarrowDoc& doc);
// The refusal to write the document's default file while it cannot be
// read completely.
SaveFailure ProtectedFileFailure(const CFarrowDoc& doc);
// What the user is told: "The marks could not be saved to FILE: REASON."
// (the system's text of the error, or kProtectedReason for a refusal;
// without a reason when there is none).
inline constexpr const char* kProtectedReason = "it could not be read completely and is kept as it is";
std::string SaveFailedText(const SaveFailure& failure);

// The user chose to close the slide without the changes its document
// holds: the document's save at its end leaves the file as it is (for as
// long as the document holds just what was dropped).
void DropChangesAtClose(CFarrowDoc& doc);
// The document's save at its end (CFarrowDoc's destructor): SaveMarkInfo
// of the default file, but for changes the user chose to close without.
bool SaveAtEnd(CFarrowDoc& doc);

// ---- The document's functions -------------------------------------------------

// CFarrowDoc::SaveMarkInfo: an empty path means the default file; never
// over a default file that could not be read completely, not at all when
// the document changed nothing since it read or wrote it (true), and what
// another writer changed in it meanwhile joins first (TakeInFileChanges,
// without questions).
bool SaveMarkInfo(CFarrowDoc& doc, const std::string& path);
// CFarrowDoc::LoadMarkInfo: a given file, or (empty path) the default
// search, which also notes whether the default file was read completely.
bool LoadMarkInfo(CFarrowDoc& doc, const std::string& path);
// CFarrowDoc::GetLocalMarkInfoPath: the default file; its folder is made.
std::string LocalMarkInfoPath(const CFarrowDoc& doc);
// "Save Mark Info" and "Save Mark Info As..": written even over a default
// file that could not be read, which from then on is the document's; what
// another writer changed in a default file that reads joins first, with
// questions.
bool SaveOnRequest(CFarrowDoc& doc, const std::string& path);
bool SaveOnRequestAs(CFarrowDoc& doc, const std::string& chosenPath);
// "Load Mark Info From..": the slide's own default file joins three ways
// (what changed in it since the document read it); any other file joins
// with nothing known in common, which adds the marks and cell marks the
// document lacks. Loading the slide's own file doubles nothing. The part
// shown the file stores is returned, for the view to show.
ReadResult LoadFrom(CFarrowDoc& doc, const std::string& chosenPath);

}  // namespace markinfo
