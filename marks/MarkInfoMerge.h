#pragma once
// The three-way merge of the mark-information file: the one rule by which
// its records are matched, and by which two sides that started from one
// text join; the questions asked when both changed a general value their
// own way; and the joining of a text to a document by that rule.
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
// field (MarkInfoGeneral.h): one side changed it, that side's value
// stands; both changed it their own way, the user is asked (the author: the
// file's stands). Without a base a field counts as changed where it is not
// a new document's value, so a comment is asked about only when the two
// differ and neither is empty. A comment that holds the other one whole, as
// a line or lines of it, takes in the other and is no question.

#include "marks/MarkInfoApply.h"
#include "marks/MarkInfoRead.h"
#include "slide/FarrowDoc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace markinfo {

class ThreeWayMerge {
public:
    ThreeWayMerge() = delete;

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
};

// Whether a slide comment holds another one whole: equal, or the other is
// one line or several whole lines of it.
bool CommentHolds(const std::string& comment, const std::string& other);

// Who settles a general value that the document and the other side both
// changed their own way.
struct MergeQuestions {
    // Asked through the document's host (a host without a window takes the
    // cautious answers: Cancel). Without: the answers that lose nothing:
    // the document keeps its values, and a comment keeps both texts.
    bool ask = false;
    std::string other;    // how the questions name the other side
    std::string note;     // a sentence on how the other side came to differ, or ""
    std::string caption;  // the questions' caption; "" for the program's
    std::string cancel;   // what Cancel does, as the comment question says it; "" for "change nothing"
};
// The answers a comment question offers, by the index of their buttons
// (CommentChoiceTexts); Cancel changes nothing.
enum class CommentChoice { Cancel = -1, KeepThis, TakeOther, KeepBoth };
const std::vector<std::string>& CommentChoiceTexts();
// The questions, as the user reads them.
std::string CommentQuestion(const std::string& ours, const std::string& theirs, const std::string& other,
                            const std::string& note = std::string(), const std::string& cancel = std::string());
std::string SettingsQuestion(const std::vector<std::string>& fields, const std::string& other,
                             const std::string& note = std::string());
// A comment that keeps both: this one, a line break, the other one.
std::string BothComments(const std::string& ours, const std::string& theirs);

// Joins a text's values to the document by the rule of ThreeWayMerge: base
// is what both started from (null: nothing in common). Marks and cell
// marks the other side deleted leave the document (and every view's
// selection), those it added join; the general values follow the rule,
// the questions asked as told, every one before anything changes: when the
// comment question is cancelled the document stays as it was (Cancelled).
// The counts are those added; the part shown the text stores is returned,
// never taken.
ReadResult MergeMarkInfo(CFarrowDoc& doc, const MarkInfoData* base, const MarkInfoData& data,
                         const MergeQuestions& questions, int64_t areaBudget = kAreaCellBudget);
// The document's records as its file would hold them.
MarkInfoData DocumentRecords(const CFarrowDoc& doc);

}  // namespace markinfo
