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
// remembers what it last read from or wrote to the file
// (DefaultFileState.h); what the file and the document changed since join
// by the three-way merge (MarkInfoMerge.h), and a document that changed
// nothing does not write the file. The general record's fields are one
// table (MarkInfoGeneral.h); MarkInfoApply.h files what a text gave into a
// document.
//
// The reader never sets the part shown: it returns the region and scale a
// file stores (StoredView), and the slide's view shows them through its
// zoom where it shows them at all.
//
// The document's functions of the same names (SaveMarkInfo, LoadMarkInfo,
// GetLocalMarkInfoPath and the commands) reach these through the
// document's annotation part (DocumentAnnotations.h).

#include "marks/DefaultFileState.h"
#include "marks/MarkInfoApply.h"
#include "marks/MarkInfoMerge.h"
#include "marks/MarkInfoRead.h"
#include "slide/FarrowDoc.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The document's default file as the default search looks for it ("" when
// the slide's path names no folder).
std::string DefaultFileOf(const CFarrowDoc& doc);
// When the default file changed since the document last read or wrote it,
// what it changed joins the document by the three-way merge (the
// questions asked as told), and the file as it is now is what the document
// knows of it. The file is read by the rule of the open: Unreadable when
// it changed and cannot be read completely now: it is then not written over
// automatically. Cancelled when the user cancelled a question: nothing
// changed. A file left without a general record (emptied, or cut to
// its records, as a writer that crashed or met a full disk leaves it)
// deletes nothing: what it holds joins with nothing known in common, and
// the document's content counts as unsaved until a save writes it back.
enum class TakeIn { Done, Unreadable, Cancelled };
TakeIn TakeInFileChanges(CFarrowDoc& doc, const MergeQuestions& questions);
// Whether the document's records differ from its default file as it last
// read or wrote it (the author and the part shown aside); true when it
// never read the file.
bool ChangedSinceRead(const CFarrowDoc& doc);
// Before the slide's window closes, while it can still ask: what another
// writer changed in the default file joins a document that will write it.
// False when the user cancelled a question: nothing changed, and the
// window stays open.
bool TakeInBeforeClose(CFarrowDoc& doc);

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
// the file could not be read completely and is not written over, or that
// the user cancelled a question before it.
struct SaveFailure {
    std::string file;
    int error = 0;            // 0: the save wrote its file, or refused it
    bool unreadable = false;  // refused: the file holds what was not read
    bool cancelled = false;   // the user cancelled: nothing changed, nothing to tell
};
// The failure of the document's last save (SaveMarkInfo, SaveOnRequest,
// SaveOnRequestAs).
SaveFailure LastSaveFailure(const CFarrowDoc& doc);
// The refusal to write the document's default file while it cannot be
// read completely.
SaveFailure ProtectedFileFailure(const CFarrowDoc& doc);
// What the user is told: "The marks could not be saved to FILE: REASON."
// (the system's text of the error, kProtectedReason for a refusal or
// kCancelledReason; without a reason when there is none).
inline constexpr const char* kProtectedReason = "it could not be read completely and is kept as it is";
inline constexpr const char* kCancelledReason = "the question about the slide comment was cancelled";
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
// the document changed nothing since it read or wrote it and the file kept
// its general record (true), and what another writer changed in it
// meanwhile joins first (TakeInFileChanges, without questions).
bool SaveMarkInfo(CFarrowDoc& doc, const std::string& path);
// CFarrowDoc::LoadMarkInfo: a given file, or (empty path) the default
// search, which also notes whether the default file was read completely.
bool LoadMarkInfo(CFarrowDoc& doc, const std::string& path);
// CFarrowDoc::GetLocalMarkInfoPath: the default file; its folder is made.
std::string LocalMarkInfoPath(const CFarrowDoc& doc);
// "Save Mark Info" and "Save Mark Info As..": written even over a default
// file that could not be read, which from then on is the document's; what
// another writer changed in a default file that reads joins first, with
// questions; Cancel there saves nothing (LastSaveFailure says cancelled).
// cancel: what Cancel of the comment question does, as it says it.
bool SaveOnRequest(CFarrowDoc& doc, const std::string& path, const std::string& cancel = "save nothing");
bool SaveOnRequestAs(CFarrowDoc& doc, const std::string& chosenPath);
// "Load Mark Info From..": the slide's own default file joins three ways
// (what changed in it since the document read it); any other file joins
// with nothing known in common, which adds the marks and cell marks the
// document lacks. Loading the slide's own file doubles nothing. The part
// shown the file stores is returned, for the view to show. Cancel of a
// question loads nothing (Cancelled).
ReadResult LoadFrom(CFarrowDoc& doc, const std::string& chosenPath);

}  // namespace markinfo
