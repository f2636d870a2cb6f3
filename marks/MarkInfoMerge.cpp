#include "marks/MarkInfoMerge.h"

#include "marks/CellMarkObj.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DocumentMarks.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoFile.h"
#include "marks/MarkInfoGeneral.h"
#include "marks/MarkInfoText.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

namespace markinfo {

namespace {

constexpr const char* kCrLf = "\r\n";

// What a mark record holds, as the rule compares it: all but the author,
// the place in the list and the date.
std::string MarkSignature(const MarkValues& v)
{
    return std::to_string(v.shape) + ";" + PositionText(false, v.rect) + ";" + PointListText(v.points) + ";" +
           std::to_string(v.color) + ";" + std::to_string(v.stroke) + ";" + v.comment;
}

std::array<int, 3> CellKey(const CellValues& v) { return {v.cellClass, v.point.x, v.point.y}; }

// The records of a text, each with how often it occurs.
class RecordCounts {
public:
    explicit RecordCounts(const MarkInfoData& data)
    {
        for (const MarkValues& v : data.marks)
            ++m_marks[MarkSignature(v)];
        for (const CellValues& v : data.cells)
            ++m_cells[CellKey(v)];
    }
    // True, and one fewer counted, when an equal record is counted.
    bool Take(const MarkValues& mark) { return TakeOne(m_marks, MarkSignature(mark)); }
    bool Take(const CellValues& cell) { return TakeOne(m_cells, CellKey(cell)); }

private:
    template <class Counts, class Key>
    static bool TakeOne(Counts& counts, const Key& key)
    {
        const auto it = counts.find(key);
        if (it == counts.end() || it->second == 0)
            return false;
        --it->second;
        return true;
    }

    std::map<std::string, int> m_marks;
    std::map<std::array<int, 3>, int> m_cells;
};

// The count of one record after a merge: b of it in the base, o in ours
// and t in theirs. Deleted by either side: gone; added by either side:
// there once (by both: the larger addition).
int MergedCount(int b, int o, int t)
{
    const int dOurs = o - b, dTheirs = t - b;
    if (dOurs >= 0 && dTheirs >= 0)
        return b + std::max(dOurs, dTheirs);
    if (dOurs <= 0 && dTheirs <= 0)
        return b + std::min(dOurs, dTheirs);
    return b + dOurs + dTheirs;
}

// Which of ours go (the last ones of each record) and which of theirs join
// (the first ones, in their order).
template <class Values, class KeyOf>
void PlanRecords(const std::vector<Values>* base, const std::vector<Values>& ours, const std::vector<Values>& theirs,
                 KeyOf keyOf, std::vector<size_t>& drop, std::vector<size_t>& add)
{
    using Key = decltype(keyOf(std::declval<const Values&>()));
    std::map<Key, std::array<int, 3>> counts;  // base, ours, theirs
    if (base)
        for (const Values& v : *base)
            ++counts[keyOf(v)][0];
    for (const Values& v : ours)
        ++counts[keyOf(v)][1];
    for (const Values& v : theirs)
        ++counts[keyOf(v)][2];
    std::map<Key, int> toDrop, toAdd;
    for (const auto& [key, n] : counts) {
        const int kept = MergedCount(n[0], n[1], n[2]);
        if (kept < n[1])
            toDrop[key] = n[1] - kept;
        else if (kept > n[1])
            toAdd[key] = kept - n[1];
    }
    for (size_t i = ours.size(); i-- > 0;)
        if (const auto it = toDrop.find(keyOf(ours[i])); it != toDrop.end() && it->second > 0) {
            --it->second;
            drop.push_back(i);
        }
    std::reverse(drop.begin(), drop.end());
    for (size_t i = 0; i < theirs.size(); ++i)
        if (const auto it = toAdd.find(keyOf(theirs[i])); it != toAdd.end() && it->second > 0) {
            --it->second;
            add.push_back(i);
        }
}

// One field of the general record, three ways: ours always has a value,
// base and theirs may not (a field the base lacks counts as a new
// document's).
template <class T>
void MergeField(const GeneralField<T>& field, const std::optional<T>& base, const std::optional<T>& ours,
                const std::optional<T>& theirs, std::optional<T>& take, std::optional<T>& conflict)
{
    if (!theirs || !ours)
        return;
    const std::string o = field.form(*ours), t = field.form(*theirs), b = field.form(base ? *base : field.fresh);
    if (t == o || t == b)
        return;  // the same, or changed by ours alone
    if (o == b)
        take = theirs;  // changed by theirs alone
    else
        conflict = theirs;
}

}  // namespace

ThreeWayMerge::Plan ThreeWayMerge::Merge(const MarkInfoData* base, const MarkInfoData& ours, const MarkInfoData& theirs)
{
    Plan plan;
    PlanRecords(
        base ? &base->marks : nullptr, ours.marks, theirs.marks, [](const MarkValues& v) { return MarkSignature(v); },
        plan.dropMarks, plan.addMarks);
    PlanRecords(
        base ? &base->cells : nullptr, ours.cells, theirs.cells, [](const CellValues& v) { return CellKey(v); },
        plan.dropCells, plan.addCells);

    // The general record, field by field.
    const GeneralValues none;
    const GeneralValues& b = base ? base->general : none;
    ForEachGeneralField([](const auto& field, const auto& bv, const auto& ov, const auto& tv, auto& take,
                           auto& conflict) { MergeField(field, bv, ov, tv, take, conflict); },
                        b, ours.general, theirs.general, plan.take, plan.conflicts);
    GeneralValues& take = plan.take;
    GeneralValues& conflicts = plan.conflicts;
    // The author: the file's stands, as reading a file always gave it.
    if (conflicts.user) {
        take.user = conflicts.user;
        conflicts.user.reset();
    }
    // A comment that holds the other one whole takes it in.
    if (conflicts.comment) {
        const std::string o = ValueText(*ours.general.comment), t = ValueText(*conflicts.comment);
        if (CommentHolds(t, o))
            take.comment = conflicts.comment;
        if (CommentHolds(o, t) || CommentHolds(t, o))
            conflicts.comment.reset();
    }
    return plan;
}

bool ThreeWayMerge::SameRecords(const MarkInfoData& a, const MarkInfoData& b)
{
    if (a.marks.size() != b.marks.size() || a.cells.size() != b.cells.size())
        return false;
    RecordCounts held(a);
    for (const MarkValues& v : b.marks)
        if (!held.Take(v))
            return false;
    for (const CellValues& v : b.cells)
        if (!held.Take(v))
            return false;
    return SameGeneral(a.general, b.general);
}

bool CommentHolds(const std::string& comment, const std::string& other)
{
    if (comment == other)
        return true;
    if (other.empty())
        return false;
    // other as whole lines of comment: it starts a line and ends one.
    for (size_t at = comment.find(other); at != std::string::npos; at = comment.find(other, at + 1)) {
        const size_t end = at + other.size();
        const bool startsLine = at == 0 || comment[at - 1] == '\n';
        const bool endsLine = end == comment.size() || comment[end] == '\r' || comment[end] == '\n';
        if (startsLine && endsLine)
            return true;
    }
    return false;
}

std::string BothComments(const std::string& ours, const std::string& theirs) { return ours + kCrLf + theirs; }

namespace {

// A comment as a question shows it: cut after a few lines' worth.
std::string Shown(const std::string& comment)
{
    constexpr size_t kShownCharacters = 300;
    const std::string_view first = FirstCharacters(comment, kShownCharacters);
    if (comment.empty())
        return "(empty)";
    return first.size() < comment.size() ? std::string(first) + "..." : comment;
}

}  // namespace

const std::vector<std::string>& CommentChoiceTexts()
{
    static const std::vector<std::string> texts = {"Keep this one", "Take the other", "Keep both"};
    return texts;
}

std::string CommentQuestion(const std::string& ours, const std::string& theirs, const std::string& other,
                            const std::string& note, const std::string& cancel)
{
    const std::vector<std::string>& button = CommentChoiceTexts();
    return "The slide comment here and the one in " + other + " differ." + (note.empty() ? "" : " " + note) +
           "\n\nHere:\n" + Shown(ours) + "\n\nIn " + other + ":\n" + Shown(theirs) + "\n\n" + button[0] +
           ": keep the comment shown here.\n" + button[1] + ": take the comment of " + other + ".\n" + button[2] +
           ": keep both, this one first.\nCancel: " + (cancel.empty() ? std::string("change nothing") : cancel) + ".";
}

std::string SettingsQuestion(const std::vector<std::string>& fields, const std::string& other, const std::string& note)
{
    std::string list;
    for (const std::string& f : fields)
        list += (list.empty() ? "" : ", ") + f;
    return "These settings of the slide differ here and in " + other + ": " + list + "." +
           (note.empty() ? "" : " " + note) + "\n\nTake those of " + other +
           "?\nYes: take them.\nNo: keep the ones shown here.";
}

namespace {

// Asks about the fields both sides changed their own way (conflicts holds
// the other side's values of them): the values the answers take, or none
// when the comment question was cancelled.
std::optional<GeneralValues> SettleConflicts(const CFarrowDoc& doc, const GeneralValues& conflicts,
                                             const MergeQuestions& questions)
{
    IDocumentHost* host = questions.ask ? doc.GetHost() : nullptr;
    GeneralValues rest = conflicts;
    rest.comment.reset();
    std::optional<std::string> comment;
    if (conflicts.comment) {
        const std::string ours = ValueText(AnnotationsOf(doc).m_strComment), theirs = *conflicts.comment;
        CommentChoice choice = CommentChoice::KeepBoth;  // nobody to ask: nothing is lost
        if (host) {
            const int answer = host->AskCaptionedChoice(
                CommentQuestion(ours, theirs, questions.other, questions.note, questions.cancel), questions.caption,
                CommentChoiceTexts());
            const bool offered = answer >= 0 && answer < static_cast<int>(CommentChoiceTexts().size());
            choice = offered ? static_cast<CommentChoice>(answer) : CommentChoice::Cancel;
        }
        switch (choice) {
        case CommentChoice::Cancel: return std::nullopt;
        case CommentChoice::KeepThis: break;
        case CommentChoice::TakeOther: comment = theirs; break;
        case CommentChoice::KeepBoth: comment = BothComments(ours, theirs); break;
        }
    }
    GeneralValues settled;
    const std::vector<std::string> fields = FieldNames(rest);
    if (!fields.empty() && host &&
        host->AskCaptionedQuestion(SettingsQuestion(fields, questions.other, questions.note), questions.caption))
        settled = rest;
    settled.comment = comment;
    return settled;
}

}  // namespace

MarkInfoData DocumentRecords(const CFarrowDoc& doc)
{
    const DateSource noDate = [] { return Date{}; };
    MarkInfoData records =
        ParseMarkInfo(FormatMarks(doc, noDate) + FormatCellMarks(doc, noDate), TextKind::MarkInfoFile, doc.m_strUser);
    // The general values as the document holds them, every one set (a
    // document without marks writes no label font).
    records.general = GeneralOf(doc);
    return records;
}

ReadResult MergeMarkInfo(CFarrowDoc& doc, const MarkInfoData* base, const MarkInfoData& data,
                         const MergeQuestions& questions, int64_t areaBudget)
{
    CDocumentAnnotations& part = AnnotationsOf(doc);
    ReadResult result;
    result.status = data.ReadCompletely() ? ReadStatus::Read : ReadStatus::Incomplete;
    result.view = {data.general.viewPos, data.general.viewScale};

    // The document's records in list order, beside the objects they are.
    const MarkInfoData ours = DocumentRecords(doc);
    std::vector<CDrawObj*> marks;
    for (CDrawObj* obj : part.m_listMarks)
        if (obj)
            marks.push_back(obj);
    std::vector<CCellMarkObj*> cells;
    for (CCellMarkObj* cell : part.m_listCellMarks)
        if (cell)
            cells.push_back(cell);
    const ThreeWayMerge::Plan plan = ThreeWayMerge::Merge(base, ours, data);
    // Every question comes before any change: a cancelled one leaves the
    // document as it was.
    const std::optional<GeneralValues> settled = SettleConflicts(doc, plan.conflicts, questions);
    if (!settled)
        return {ReadStatus::Cancelled, 0, 0, {}};

    // The records and the objects pair up one to one; were they ever not
    // to, nothing of the document is deleted.
    if (ours.marks.size() == marks.size())
        for (size_t i : plan.dropMarks)
            annotations::RemoveMark(doc, marks[i]);
    if (ours.cells.size() == cells.size())
        for (size_t i : plan.dropCells) {
            const int cellClass = cells[i]->GetClass();
            if (cellClass >= 1 && cellClass <= 5 && part.m_nCellCounts[cellClass - 1] > 0)
                --part.m_nCellCounts[cellClass - 1];
            annotations::RemoveCellMark(doc, cells[i]);
        }
    for (size_t i : plan.addMarks) {
        AddMarkValues(doc, data.marks[i], areaBudget);
        ++result.marks;
    }
    for (size_t i : plan.addCells) {
        AddCellValues(doc, data.cells[i]);
        ++result.cellMarks;
    }
    SetGeneralValues(doc, plan.take);
    SetGeneralValues(doc, *settled);
    return result;
}

}  // namespace markinfo
