// The mark-information file: places, writer, reader, and the document's
// functions that save and load it.

#include "marks/MarkInfoFile.h"
#include "marks/DocumentAnnotations.h"

#include "marks/CellMarkObj.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoGeneral.h"
#include "marks/MarkInfoText.h"
#include "platform/DataFile.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace markinfo {

namespace {

constexpr const char* kCrLf = "\r\n";

// ---- Places -------------------------------------------------------------------

bool IsDirectory(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The entry of dir named name in another case (folders only when asked);
// "" when there is none. Of several, the first in byte order.
std::string FindNoCase(const std::string& dir, const std::string& name, bool foldersOnly)
{
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? std::string("/") : dir, ec);
    if (ec)
        return {};
    const QString wanted = QString::fromStdString(name);
    std::string best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::string entry = it->path().filename().string();
        if (QString::fromStdString(entry).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        std::error_code typeError;
        if (foldersOnly && !it->is_directory(typeError))
            continue;
        if (best.empty() || entry < best)
            best = entry;
    }
    return best;
}

// dir + "/" + name, with the name in another case when only that exists.
std::string EntryPath(const std::string& dir, const std::string& name, bool folder)
{
    const std::string exact = (dir.empty() ? std::string() : dir) + "/" + name;
    if (folder ? IsDirectory(exact) : Exists(exact))
        return exact;
    const std::string other = FindNoCase(dir, name, folder);
    return other.empty() ? exact : (dir.empty() ? std::string() : dir) + "/" + other;
}

// ---- Writing --------------------------------------------------------------------

void Entry(std::string& out, std::string_view key, std::string_view value)
{
    out.append(key);
    out += '=';
    out.append(value);
    out += ';';
    out += kCrLf;
}

void Entry(std::string& out, std::string_view key, int64_t value) { Entry(out, key, std::to_string(value)); }

void TimeEntry(std::string& out, const DateSource& date)
{
    const Date d = date ? date() : LocalDate();
    Entry(out, "time", std::to_string(d.year) + "/" + std::to_string(d.month) + "/" + std::to_string(d.day));
    out += kCrLf;  // the empty line that ends the record
}

// ---- Reading --------------------------------------------------------------------

// Parses one text into the document, adding to result; false when it was
// not read completely.
bool ParseInto(CFarrowDoc& doc, std::string_view bytes, TextKind kind, ReadResult& result)
{
    const ReadResult r = ApplyMarkInfo(doc, ParseMarkInfo(bytes, kind, doc.m_strUser));
    result.marks += r.marks;
    result.cellMarks += r.cellMarks;
    return r.status == ReadStatus::Read;
}

enum class Load { Ok, CannotOpen, Failed };

// The whole file, refusing one larger than the limit.
Load LoadBytes(const std::string& path, std::string& bytes)
{
    CDataFile file;
    if (!file.OpenRead(path))
        return Load::CannotOpen;
    const int64_t size = file.Size();
    if (size < 0 || size > kMaxFileBytes)
        return Load::Failed;
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && !file.ReadExactAt(bytes.data(), bytes.size(), 0))
        return Load::Failed;
    return Load::Ok;
}

}  // namespace

Date LocalDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// ---- Places ---------------------------------------------------------------------------

std::string BasePath(const CFarrowDoc& doc)
{
    return doc.m_nOpenMode == CFarrowDoc::kRemoteTmap ? doc.m_strLocalCopy : doc.m_strSlidePath;
}

std::string CutExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= nameStart)
        return path;
    return path.substr(0, dot);
}

std::string FileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasTmapExtension(const std::string& path)
{
    const std::string cut = CutExtension(path);
    if (cut.size() == path.size())
        return false;
    const QString extension = QString::fromStdString(path.substr(cut.size() + 1));
    return extension.compare(QLatin1String("TMAP"), Qt::CaseInsensitive) == 0;
}

std::string DefaultFile(const std::string& basePath, bool create, int* error)
{
    const std::string cut = CutExtension(basePath);
    const size_t slash = cut.rfind('/');
    if (slash == std::string::npos)
        return {};
    const std::string name = cut.substr(slash + 1);
    if (name.empty())
        return {};
    const std::string dir = cut.substr(0, slash);  // "" for the root
    std::string folder = EntryPath(dir, name, true);
    if (create && !IsDirectory(folder)) {
        // A file of the folder's name is left alone: then nothing is written.
        if (::mkdir(folder.c_str(), 0777) != 0) {
            const int why = errno == EEXIST ? ENOTDIR : errno;
            if (!IsDirectory(folder)) {
                if (error)
                    *error = why;
                return {};
            }
        }
    }
    return EntryPath(folder, name + kFileSuffix, false);
}

// ---- Writing --------------------------------------------------------------------------

namespace {

// The new pixel that shows the slide pixel (the one under its centre).
int Place(int v, int origin, double scale) { return static_cast<int>(std::floor((v + 0.5 - origin) * scale)); }

int PlaceX(const RegionPlacement& p, int x) { return Place(x, p.region.left, p.scale); }

int PlaceY(const RegionPlacement& p, int y) { return Place(y, p.region.top, p.scale); }

CRect PlaceRect(const RegionPlacement& p, const CRect& r)
{
    return CRect(PlaceX(p, r.left), PlaceY(p, r.top), PlaceX(p, r.right), PlaceY(p, r.bottom));
}

// Whether the segment from a to b passes through the closed rectangle
// (x0, y0)-(x1, y1) (clipping of its parameter range, edge by edge).
bool SegmentMeets(CPoint a, CPoint b, double x0, double y0, double x1, double y1)
{
    double t0 = 0.0, t1 = 1.0;
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;  // parallel to this edge and outside it
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

// Whether a mark meets the region (see FormatMarkInfo with a placement).
bool MeetsRegion(const CDrawObj& obj, int shape, const CRect& region)
{
    if (region.IsRectEmpty())
        return false;
    // The region's pixels, edges included.
    const double x0 = region.left, y0 = region.top, x1 = region.right - 1.0, y1 = region.bottom - 1.0;
    const CRect& r = obj.m_rcMark;
    if (shape == kShapeArrowLine)
        return SegmentMeets(CPoint(r.left, r.top), CPoint(r.right, r.bottom), x0, y0, x1, y1);
    CRect n = r;
    n.NormalizeRect();
    return n.left <= x1 && n.right >= x0 && n.top <= y1 && n.bottom >= y0;
}

// The general entries before the part shown.
void SettingsAndComment(std::string& out, const CFarrowDoc& doc)
{
    ForEachGeneralField([&out, &doc](const auto& field) {
        if (field.key)
            Entry(out, field.key, field.form(field.get(doc)));
    });
}

std::string FormatGeneralInfo(const CFarrowDoc& doc, const DateSource& date, const RegionPlacement* placement)
{
    std::string out;
    SettingsAndComment(out, doc);
    CRect v = doc.m_rcViewPos;
    double viewScale = doc.m_dViewScale;
    if (placement) {
        // The part shown, as far as it lies on the new slide.
        CRect shown = PlaceRect(*placement, v), clipped;
        shown.NormalizeRect();
        if (!clipped.IntersectRect(shown, CRect(0, 0, placement->width, placement->height)))
            clipped = CRect(0, 0, placement->width, placement->height);
        v = clipped;
        if (placement->scale > 0)
            viewScale /= placement->scale;
    }
    Entry(out, "view_pos", NumberList({v.left, v.top, v.right, v.bottom}));
    Entry(out, "view_scale", FormatFixed6(viewScale));
    TimeEntry(out, date);
    return out;
}

std::string FormatMarks(const CFarrowDoc& doc, const DateSource& date, const RegionPlacement* placement)
{
    const CDocumentAnnotations& part = AnnotationsOf(doc);
    std::string out;
    int id = 0;
    for (const CDrawObj* obj : part.m_listMarks) {
        if (!obj)
            continue;
        const auto* mark = dynamic_cast<const CDrawRect*>(obj);
        const int shape = mark ? mark->m_nShape : kShapeRectangle;
        if (placement && !MeetsRegion(*obj, shape, placement->region))
            continue;
        const CRect r = placement ? PlaceRect(*placement, obj->m_rcMark) : obj->m_rcMark;
        std::vector<CPoint> points;
        if (mark && shape == kShapeFreehand) {
            points = mark->GetPoints();
            if (placement)
                for (CPoint& pt : points)
                    pt = CPoint(PlaceX(*placement, pt.x), PlaceY(*placement, pt.y));
        }
        Entry(out, "markid", ++id);
        Entry(out, "user", ValueText(doc.m_strUser));
        Entry(out, "shape", int64_t{shape} + 1);
        Entry(out, "position", PositionText(shape == kShapeCircle, r));
        Entry(out, "point_list", mark && shape == kShapeFreehand ? PointListText(points) : std::string());
        Entry(out, "color", int64_t{obj->m_penOutline.color & 0xFFFFFF});
        Entry(out, "stroke", int64_t{obj->m_penOutline.width});
        Entry(out, "comment", ValueText(obj->m_strLabel));
        Entry(out, "mark_comment_font", ValueText(FormatLogFont(part.m_fontMarkComment)));
        Entry(out, "mark_comment_color", FormatColorRef(part.m_crMarkCommentColor));
        TimeEntry(out, date);
    }
    return out;
}

std::string FormatCellMarks(const CFarrowDoc& doc, const DateSource& date, const RegionPlacement* placement)
{
    std::string out;
    int id = 0;
    for (const CCellMarkObj* cell : AnnotationsOf(doc).m_listCellMarks) {
        if (!cell)
            continue;
        CPoint p = cell->GetPosition();
        if (placement) {
            const CRect& region = placement->region;
            if (p.x < region.left || p.x >= region.right || p.y < region.top || p.y >= region.bottom)
                continue;
            p = CPoint(PlaceX(*placement, p.x), PlaceY(*placement, p.y));
        }
        Entry(out, "CellMarkId", ++id);
        Entry(out, "User", ValueText(doc.m_strUser));
        Entry(out, "Type", cell->GetClass());
        Entry(out, "Point", NumberList({p.x, p.y}));
        TimeEntry(out, date);
    }
    out += kCrLf;
    return out;
}

}  // namespace

std::string FormatGeneralInfo(const CFarrowDoc& doc, const DateSource& date)
{
    return FormatGeneralInfo(doc, date, nullptr);
}

std::string FormatMarks(const CFarrowDoc& doc, const DateSource& date) { return FormatMarks(doc, date, nullptr); }

std::string FormatCellMarks(const CFarrowDoc& doc, const DateSource& date)
{
    return FormatCellMarks(doc, date, nullptr);
}

std::string FormatMarkInfo(const CFarrowDoc& doc, const DateSource& date)
{
    return FormatGeneralInfo(doc, date) + FormatMarks(doc, date) + FormatCellMarks(doc, date);
}

std::string FormatMarkInfo(const CFarrowDoc& doc, const RegionPlacement& placement, const DateSource& date)
{
    return FormatGeneralInfo(doc, date, &placement) + FormatMarks(doc, date, &placement) +
           FormatCellMarks(doc, date, &placement);
}

namespace {

// error, when given, receives why nothing was written (0 when it was).
bool WriteText(const std::string& target, const std::string& text, int* error = nullptr)
{
    if (target.empty())
        return false;
    CSafeFile file;
    const bool written = file.Open(target) && file.Write(text.data(), text.size()) && file.Commit();
    if (error)
        *error = written ? 0 : file.Error();
    return written;
}

}  // namespace

bool WriteRegionMarkInfo(const CFarrowDoc& doc, const std::string& slidePath, const RegionPlacement& placement)
{
    return WriteText(DefaultFile(slidePath, true), FormatMarkInfo(doc, placement));
}

bool WriteMarkInfoFile(const CFarrowDoc& doc, const std::string& target)
{
    return WriteText(target, FormatMarkInfo(doc));
}

// ---- Reading --------------------------------------------------------------------------

ReadResult ParseMarkInfoText(CFarrowDoc& doc, std::string_view bytes, Merge merge)
{
    return ApplyMarkInfo(doc, ParseMarkInfo(bytes, TextKind::MarkInfoFile, doc.m_strUser), merge);
}

ReadResult ReadMarkInfoFile(CFarrowDoc& doc, const std::string& path, Merge merge)
{
    std::string bytes;
    switch (LoadBytes(path, bytes)) {
    case Load::CannotOpen: return {ReadStatus::CannotOpen, 0, 0, {}};
    case Load::Failed: return {ReadStatus::Incomplete, 0, 0, {}};
    case Load::Ok: break;
    }
    return ParseMarkInfoText(doc, bytes, merge);
}

bool ReadDownloadedMarkInfo(const std::string& path, const std::string& currentUser, MarkInfoData& data)
{
    std::string bytes;
    if (LoadBytes(path, bytes) != Load::Ok)
        return false;
    data = ParseMarkInfo(bytes, TextKind::MarkInfoFile, currentUser);
    return data.ReadCompletely() && data.hasGeneral;
}

ReadResult ReadDefaultMarkInfo(CFarrowDoc& doc)
{
    const std::string base = BasePath(doc);
    const std::string file = DefaultFile(base, false);
    DefaultFileState& state = AnnotationsOf(doc).m_markFile;
    state.Forget();
    if (file.empty())
        return {};
    if (Exists(file)) {
        std::string bytes;
        if (LoadBytes(file, bytes) != Load::Ok)
            return {ReadStatus::Incomplete, 0, 0, {}};  // there, but not readable
        const ReadResult r = ParseMarkInfoText(doc, bytes);
        if (r.status == ReadStatus::Read)
            state.Saw(std::move(bytes));
        return r;
    }

    // The older files: /d/S1comment.txt, else /d/comment.txt.
    const std::string cut = CutExtension(base);
    const size_t slash = cut.rfind('/');
    const std::string dir = cut.substr(0, slash);
    const std::string name = cut.substr(slash + 1);
    ReadResult result;
    bool whole = true;
    std::vector<std::string> texts;
    for (const char* legacy : kLegacyFiles) {
        std::string path = EntryPath(dir, name + legacy, false);
        if (!Exists(path))
            path = EntryPath(dir, legacy, false);
        if (!Exists(path))
            continue;
        result.status = ReadStatus::Read;
        std::string bytes;
        // A damaged file never keeps the next one from being read.
        if (LoadBytes(path, bytes) != Load::Ok || !ParseInto(doc, bytes, TextKind::OlderFile, result))
            whole = false;
        texts.push_back(std::move(bytes));
    }
    if (!whole)
        result.status = ReadStatus::Incomplete;
    else
        state.SawOlderFiles(std::move(texts));  // no file: what the older files held stands for it
    return result;
}

}  // namespace markinfo

// ---- The document's functions ------------------------------------------------------------

namespace {

// The file a save writes: a given path that is not a ".TMAP" path as it
// is, else the default file of the slide that path names (of the local
// copy for a remote slide), or of the slide itself without a path. Each
// save begins here: the document's last save failure is forgotten, or when
// there is no file to write, noted.
std::string SaveTarget(CFarrowDoc& doc, const std::string& path)
{
    markinfo::SaveFailure& failure = AnnotationsOf(doc).m_lastSaveFailure;
    failure = markinfo::SaveFailure();
    if (doc.m_nOpenMode == CFarrowDoc::kLocalTmap && doc.m_strSlidePath.find('/') == std::string::npos) {
        failure = {doc.m_strSlidePath, ENOENT};
        return {};
    }
    if (!path.empty() && !markinfo::HasTmapExtension(path))
        return path;
    const bool own = path.empty() || doc.m_nOpenMode == CFarrowDoc::kRemoteTmap;
    const std::string base = own ? markinfo::BasePath(doc) : path;
    int error = ENOENT;
    std::string target = markinfo::DefaultFile(base, true, &error);
    if (target.empty())
        failure = {markinfo::DefaultFile(base, false), error};
    return target;
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    if (a == b)
        return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

std::string WithTxtExtension(const std::string& chosen)
{
    const std::string name = markinfo::FileName(chosen);
    if (name.size() >= 4 &&
        QString::fromStdString(name.substr(name.size() - 4)).compare(QLatin1String(".TXT"), Qt::CaseInsensitive) == 0)
        return chosen;
    return chosen + ".TXT";
}

}  // namespace

namespace markinfo {

std::string DefaultFileOf(const CFarrowDoc& doc) { return DefaultFile(BasePath(doc), false); }

namespace {

bool IsDefaultFile(const CFarrowDoc& doc, const std::string& target) { return SameFile(target, DefaultFileOf(doc)); }

// The file as it is now: whether it is there and its bytes; Failed when it
// is there but cannot be read whole.
Load CurrentFile(const std::string& path, bool& exists, std::string& bytes)
{
    exists = Exists(path);
    return exists ? LoadBytes(path, bytes) : Load::Ok;
}

// The default file as it is now, against what the document last read from
// or wrote to it. It is read by the rule of the open: one that does not
// read completely and exactly is not taken in.
struct FileNow {
    enum class Kind {
        Nothing,     // unchanged, gone, or the document knows nothing of it to compare
        Changed,     // another writer changed it, and it reads completely
        NoGeneral,   // it holds no general record, as no writer writes a file
        Unreadable,  // changed, and it cannot be read completely now
    };
    Kind kind = Kind::Nothing;
    std::string bytes;
    MarkInfoData data;
};

FileNow LookAtDefaultFile(const CFarrowDoc& doc)
{
    FileNow now;
    const DefaultFileState& state = AnnotationsOf(doc).m_markFile;
    if (!state.Known())
        return now;
    bool exists = false;
    if (CurrentFile(DefaultFileOf(doc), exists, now.bytes) != Load::Ok) {
        now.kind = FileNow::Kind::Unreadable;
        return now;
    }
    if (!exists || state.Holds(exists, now.bytes))
        return now;
    now.data = ParseMarkInfo(now.bytes, TextKind::MarkInfoFile, doc.m_strUser);
    if (!now.data.ReadCompletely())
        now.kind = FileNow::Kind::Unreadable;
    else if (!now.data.hasGeneral)
        now.kind = FileNow::Kind::NoGeneral;
    else
        now.kind = FileNow::Kind::Changed;
    return now;
}

// Whether the default file has been left without a general record since the
// document read or wrote it: emptied, or cut to its records, as a writer
// that crashed or met a full disk leaves it.
bool LostGeneralRecord(const CFarrowDoc& doc) { return LookAtDefaultFile(doc).kind == FileNow::Kind::NoGeneral; }

// How the questions of a merge with the slide's own file name it.
// cancel: what Cancel does there.
MergeQuestions FileQuestions(const std::string& cancel)
{
    MergeQuestions q;
    q.ask = true;
    q.other = "the slide's mark-information file";
    q.note = "Another window or program saved the file meanwhile.";
    q.cancel = cancel;
    return q;
}

// The default file as it is now (bytes, read completely as data) joins the
// document three ways against what the document last knew of it, and is
// what the document knows of it from then on.
ReadResult TakeInFileBytes(CFarrowDoc& doc, std::string bytes, const MarkInfoData& data,
                           const MergeQuestions& questions)
{
    DefaultFileState& state = AnnotationsOf(doc).m_markFile;
    const MarkInfoData base = state.Records(doc.m_strUser);
    const bool saved = !HoldsChanges(doc);
    const ReadResult r = MergeMarkInfo(doc, &base, data, questions);
    if (r.status == ReadStatus::Cancelled)
        return r;  // nothing changed, and the file is still to be taken in
    state.Saw(std::move(bytes));
    // A document without changes of its own now holds what the file holds.
    if (saved)
        NoteContentSaved(doc);
    return r;
}

// A default file left without a general record is taken for no deletion:
// what it holds joins with nothing known in common, and the document's
// content counts as unsaved until a save has written it back whole.
void TakeInFileWithoutGeneral(CFarrowDoc& doc, FileNow now)
{
    MergeMarkInfo(doc, nullptr, now.data, MergeQuestions());
    AnnotationsOf(doc).m_markFile.Saw(std::move(now.bytes));
    AnnotationsOf(doc).m_strSavedContent.clear();
}

// Writes the document to target. A write of its default file is what the
// document knows of that file from then on, and its content is saved.
bool WriteDocument(CFarrowDoc& doc, const std::string& target, bool ownFile)
{
    std::string text = FormatMarkInfo(doc);
    int error = 0;
    if (!WriteText(target, text, &error)) {
        AnnotationsOf(doc).m_lastSaveFailure = {target, error};
        return false;
    }
    if (ownFile) {
        AnnotationsOf(doc).m_markFile.Saw(std::move(text));
        NoteContentSaved(doc);
    }
    return true;
}

}  // namespace

TakeIn TakeInFileChanges(CFarrowDoc& doc, const MergeQuestions& questions)
{
    FileNow now = LookAtDefaultFile(doc);
    switch (now.kind) {
    case FileNow::Kind::Nothing: return TakeIn::Done;
    case FileNow::Kind::Unreadable: return TakeIn::Unreadable;
    case FileNow::Kind::NoGeneral: TakeInFileWithoutGeneral(doc, std::move(now)); return TakeIn::Done;
    case FileNow::Kind::Changed: break;
    }
    const ReadResult r = TakeInFileBytes(doc, std::move(now.bytes), now.data, questions);
    return r.status == ReadStatus::Cancelled ? TakeIn::Cancelled : TakeIn::Done;
}

bool ChangedSinceRead(const CFarrowDoc& doc)
{
    const DefaultFileState& state = AnnotationsOf(doc).m_markFile;
    if (!state.Known())
        return true;
    return !ThreeWayMerge::SameRecords(state.Records(doc.m_strUser), DocumentRecords(doc));
}

bool TakeInBeforeClose(CFarrowDoc& doc)
{
    if (doc.IsMarkInfoUnreadable() || (!ChangedSinceRead(doc) && !LostGeneralRecord(doc)))
        return true;
    return TakeInFileChanges(doc, FileQuestions("keep the slide open")) != TakeIn::Cancelled;
}

std::string ContentText(const CFarrowDoc& doc)
{
    const DateSource noDate = [] { return Date{}; };
    std::string text;
    SettingsAndComment(text, doc);
    return text + FormatMarks(doc, noDate) + FormatCellMarks(doc, noDate);
}

void NoteContentSaved(CFarrowDoc& doc) { AnnotationsOf(doc).m_strSavedContent = ContentText(doc); }

bool HoldsChanges(const CFarrowDoc& doc) { return ContentText(doc) != AnnotationsOf(doc).m_strSavedContent; }

bool DefaultFileProtected(CFarrowDoc& doc)
{
    return doc.IsMarkInfoUnreadable() || LookAtDefaultFile(doc).kind == FileNow::Kind::Unreadable;
}

bool ClosingDropsChanges(CFarrowDoc& doc) { return HoldsChanges(doc) && DefaultFileProtected(doc); }

SaveFailure LastSaveFailure(const CFarrowDoc& doc) { return AnnotationsOf(doc).m_lastSaveFailure; }

SaveFailure ProtectedFileFailure(const CFarrowDoc& doc) { return {DefaultFileOf(doc), 0, true}; }

std::string SaveFailedText(const SaveFailure& failure)
{
    std::string text = "The marks could not be saved";
    if (!failure.file.empty())
        text += " to " + failure.file;
    if (failure.error != 0)
        text += ": " + std::system_category().message(failure.error);
    else if (failure.unreadable)
        text += std::string(": ") + kProtectedReason;
    else if (failure.cancelled)
        text += std::string(": ") + kCancelledReason;
    return text + ".";
}

void DropChangesAtClose(CFarrowDoc& doc) { AnnotationsOf(doc).m_droppedContent = ContentText(doc); }

bool SaveAtEnd(CFarrowDoc& doc)
{
    const std::optional<std::string>& dropped = AnnotationsOf(doc).m_droppedContent;
    if (dropped && *dropped == ContentText(doc))
        return true;
    return SaveMarkInfo(doc, std::string());
}

bool SaveMarkInfo(CFarrowDoc& doc, const std::string& path)
{
    const std::string target = SaveTarget(doc, path);
    if (target.empty())
        return false;
    const bool own = IsDefaultFile(doc, target);
    if (own) {
        // A default file that could not be read completely keeps what the
        // document did not read; only the commands that save on request
        // replace it.
        if (doc.IsMarkInfoUnreadable()) {
            AnnotationsOf(doc).m_lastSaveFailure = {target, 0, true};
            return false;
        }
        // Nothing changed here: the file stays as it is, with whatever
        // another writer made of it meanwhile - unless it was left without
        // its general record, which no writer leaves: then the document's
        // marks are written back.
        if (!ChangedSinceRead(doc) && !LostGeneralRecord(doc))
            return true;
        // What another writer changed meanwhile joins without questions
        // (a window that could ask has asked before it closed).
        if (TakeInFileChanges(doc, MergeQuestions()) == TakeIn::Unreadable) {
            AnnotationsOf(doc).m_lastSaveFailure = {target, 0, true};
            return false;
        }
    }
    return WriteDocument(doc, target, own);
}

bool LoadMarkInfo(CFarrowDoc& doc, const std::string& path)
{
    if (!path.empty())
        return ReadMarkInfoFile(doc, path).status == ReadStatus::Read;
    const ReadResult r = ReadDefaultMarkInfo(doc);
    doc.SetMarkInfoUnreadable(r.status == ReadStatus::Incomplete);
    return !doc.IsMarkInfoUnreadable();
}

std::string LocalMarkInfoPath(const CFarrowDoc& doc) { return DefaultFile(BasePath(doc), true); }

bool SaveOnRequest(CFarrowDoc& doc, const std::string& path, const std::string& cancel)
{
    // Written even over a default file that could not be read, which from
    // then on holds the document's marks; what another writer changed in a
    // file that reads joins first.
    const std::string target = SaveTarget(doc, path);
    if (target.empty())
        return false;
    const bool own = IsDefaultFile(doc, target);
    if (own && !doc.IsMarkInfoUnreadable() && TakeInFileChanges(doc, FileQuestions(cancel)) == TakeIn::Cancelled) {
        AnnotationsOf(doc).m_lastSaveFailure = {target, 0, false, true};
        return false;
    }
    if (!WriteDocument(doc, target, own))
        return false;
    if (own)
        doc.SetMarkInfoUnreadable(false);
    NoteContentSaved(doc);
    return true;
}

bool SaveOnRequestAs(CFarrowDoc& doc, const std::string& chosenPath)
{
    return !chosenPath.empty() && SaveOnRequest(doc, WithTxtExtension(chosenPath));
}

ReadResult LoadFrom(CFarrowDoc& doc, const std::string& chosenPath)
{
    if (chosenPath.empty())
        return {ReadStatus::CannotOpen, 0, 0, {}};
    const std::string path = WithTxtExtension(chosenPath);
    std::string bytes;
    switch (LoadBytes(path, bytes)) {
    case Load::CannotOpen: return {ReadStatus::CannotOpen, 0, 0, {}};
    case Load::Failed: return {ReadStatus::Incomplete, 0, 0, {}};
    case Load::Ok: break;
    }
    const MarkInfoData data = ParseMarkInfo(bytes, TextKind::MarkInfoFile, doc.m_strUser);
    // The slide's own file, read completely: what changed in it since the
    // document read it joins three ways. Any other file (or the own one
    // when it does not read whole or holds no general record, which no
    // writer leaves) has nothing known in common with the document: what
    // it holds that the document lacks is added.
    if (IsDefaultFile(doc, path) && AnnotationsOf(doc).m_markFile.Known() && !doc.IsMarkInfoUnreadable() &&
        data.ReadCompletely() && data.hasGeneral)
        return TakeInFileBytes(doc, std::move(bytes), data, FileQuestions("load nothing"));
    MergeQuestions questions;
    questions.ask = true;
    questions.other = "the file " + FileName(path);
    questions.cancel = "load nothing";
    return MergeMarkInfo(doc, nullptr, data, questions);
}

}  // namespace markinfo
