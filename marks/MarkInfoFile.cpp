// The mark-information file: places, writer, reader, and the document's
// functions that save and load it.

#include "marks/MarkInfoFile.h"

#include "marks/CellMarkObj.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoText.h"
#include "platform/DataFile.h"
#include "platform/LegacyText.h"
#include "res/ResourceLibrary.h"

#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace markinfo {

namespace {

constexpr const char* kCrLf = "\r\n";

// The view scales a file may carry: screen pixels per level-0 pixel.
constexpr double kMinViewScale = 1e-6;
constexpr double kMaxViewScale = 1e6;
// A stroke is typed into a four-character field.
constexpr int kMaxStroke = 9999;

// The general keys in the order they are written.
struct SettingKey {
    const char* key;
    bool CFarrowDoc::*flag;
    int CFarrowDoc::*number;
};
const SettingKey kSettingKeys[] = {
    {"imagesetting_flip", &CFarrowDoc::m_bFlip, nullptr},
    {"imagesetting_upsidedown", &CFarrowDoc::m_bUpsideDown, nullptr},
    {"imagesetting_contrast", &CFarrowDoc::m_bContrast, nullptr},
    {"imagesetting_contrastvalue", nullptr, &CFarrowDoc::m_nContrastValue},
    {"imagesetting_contrastchannel", nullptr, &CFarrowDoc::m_nContrastChannel},
    {"imagesetting_sharpness", &CFarrowDoc::m_bSharpness, nullptr},
    {"imagesetting_sharpnessvalue", nullptr, &CFarrowDoc::m_nSharpnessValue},
    {"imagesetting_sharpnesschannel", nullptr, &CFarrowDoc::m_nSharpnessChannel},
    {"imagesetting_brightness", &CFarrowDoc::m_bBrightness, nullptr},
    {"imagesetting_brightnessvalue", nullptr, &CFarrowDoc::m_nBrightnessValue},
    {"imagesetting_brightnesschannel", nullptr, &CFarrowDoc::m_nBrightnessChannel},
};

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

std::string Numbers(std::initializer_list<int64_t> values)
{
    std::string text;
    for (int64_t v : values) {
        if (!text.empty())
            text += ',';
        text += std::to_string(v);
    }
    return text;
}

std::string PointList(const CDrawRect& mark)
{
    std::string text;
    const std::vector<CPoint>& points = mark.GetPoints();
    for (size_t i = 0; i < points.size(); ++i) {
        text += "(" + std::to_string(points[i].x) + "," + std::to_string(points[i].y) + ")";
        if (i + 1 < points.size()) {
            text += ',';
            if (i > 0 && i % 10 == 0)
                text += kCrLf;
        }
    }
    return text;
}

// ---- Reading: entries and records --------------------------------------------------

struct Entry_ {
    std::string_view key;
    std::string_view value;
};

struct Record {
    std::vector<Entry_> entries;

    // The value of the first entry with the key, or none.
    std::optional<std::string_view> Find(std::string_view key) const
    {
        for (const Entry_& e : entries)
            if (e.key == key)
                return e.value;
        return std::nullopt;
    }
    std::string_view FirstKey() const { return entries.empty() ? std::string_view() : entries.front().key; }
};

struct Records {
    std::vector<Record> records;
    bool complete = true;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Splits the text into records of entries. An entry is a key at the start
// of a line, "=", the value up to the next ";" and the end of its line; a
// record ends with an empty line, and "markid=" or "CellMarkId=" always
// begins one. Text after a value's ";" on its line is the rest of a value
// that held a ";" of its own: it runs to the ";" that ends the line and is
// dropped. The records before the first damage are kept; a record that is
// not closed by an empty line counts as truncated.
Records SplitRecords(std::string_view t)
{
    Records out;
    Record current;
    const size_t n = t.size();
    size_t pos = 0;
    int lineEnds = 0;
    auto close = [&] {
        if (!current.entries.empty())
            out.records.push_back(std::move(current));
        current = Record();
    };
    auto damaged = [&] {
        out.complete = false;
        return out;
    };
    for (;;) {
        while (pos < n && (IsBlank(t[pos]) || IsLineEnd(t[pos]))) {
            if (t[pos] == '\r' && pos + 1 < n && t[pos + 1] == '\n')
                ++pos;
            if (IsLineEnd(t[pos]))
                ++lineEnds;
            ++pos;
        }
        if (lineEnds >= 2)
            close();
        if (pos == n)
            break;

        const size_t eq = t.find_first_of(std::string_view("=;\r\n\0", 5), pos);
        if (eq == std::string_view::npos || t[eq] != '=')
            return damaged();
        const std::string_view key = Trim(t.substr(pos, eq - pos));
        const size_t semi = t.find(';', eq + 1);
        if (key.empty() || semi == std::string_view::npos)
            return damaged();
        const std::string_view value = t.substr(eq + 1, semi - eq - 1);
        if (value.find('\0') != std::string_view::npos)
            return damaged();

        // The end of the entry's line.
        size_t end = semi + 1;
        for (;;) {
            while (end < n && IsBlank(t[end]))
                ++end;
            if (end == n || IsLineEnd(t[end]))
                break;
            const size_t next = t.find(';', end);
            if (next == std::string_view::npos || t.substr(end, next - end).find('\0') != std::string_view::npos)
                return damaged();
            end = next + 1;
        }
        pos = end;
        if (key == "markid" || key == "CellMarkId")
            close();
        current.entries.push_back({key, value});
        lineEnds = 0;
    }
    if (!current.entries.empty())
        out.complete = false;  // the last record lacks its empty line
    return out;
}

// The file's bytes as UTF-8 text: as they are when they are UTF-8 (without
// a byte-order mark), else decoded from the legacy code page.
std::string DecodeText(std::string_view bytes)
{
    if (QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8()) {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        return std::string(bytes);
    }
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return lumavo::app::DecodeLocalText(raw).toUtf8().toStdString();
}

// A font description with every field zero, as a new font is read into.
DocFont ZeroFont()
{
    DocFont f;
    f.height = f.width = f.escapement = f.orientation = f.weight = 0;
    f.italic = f.underline = f.strikeOut = f.charSet = f.outPrecision = f.clipPrecision = f.quality =
        f.pitchAndFamily = 0;
    f.faceName.clear();
    return f;
}

bool FitsInt(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Applies records to a document; each function checks a whole record
// before it changes anything and returns false for a damaged one.
class RecordReader {
public:
    RecordReader(CFarrowDoc& doc, ReadResult& result) : m_doc(doc), m_result(result) {}

    bool Apply(const Record& r)
    {
        if (r.FirstKey() == "markid")
            return Mark(r);
        if (r.FirstKey() == "CellMarkId")
            return CellMark(r);
        return General(r);
    }

private:
    // A general value is taken from the first record that holds it.
    bool Take(const Record& r, const char* key, std::string_view& value)
    {
        if (m_generalDone.count(key))
            return false;
        const auto v = r.Find(key);
        if (!v)
            return false;
        value = *v;
        return true;
    }

    bool General(const Record& r)
    {
        struct Setting {
            const SettingKey* key;
            int value;
        };
        std::vector<Setting> settings;
        std::vector<std::string> taken;
        for (const SettingKey& k : kSettingKeys) {
            std::string_view v;
            if (!Take(r, k.key, v))
                continue;
            int n = 0;
            if (!ReadInt(v, n))
                return false;
            settings.push_back({&k, n});
            taken.emplace_back(k.key);
        }

        // The author, comment and the part shown come with the comment's font.
        std::optional<std::string> user, comment;
        std::optional<DocFont> font;
        std::optional<DocColor> color;
        std::optional<CRect> viewPos;
        std::optional<double> viewScale;
        std::string_view v;
        if (r.Find("comment_font")) {
            if (Take(r, "user", v))
                user = std::string(v);
            if (Take(r, "comment", v))
                comment = std::string(v);
            if (Take(r, "comment_font", v)) {
                DocFont f = ZeroFont();
                if (!ParseLogFont(v, f))
                    return false;
                font = f;
            }
            if (Take(r, "comment_color", v)) {
                DocColor c = 0;
                if (!ParseColorRef(v, c))
                    return false;
                color = c;
            }
            if (Take(r, "view_pos", v)) {
                int p[4];
                bool fits = true;
                const int k = ScanIntList(v, p, 4, fits);
                if (!fits)
                    return false;
                if (k == 4)
                    viewPos = CRect(p[0], p[1], p[2], p[3]);
            }
            if (Take(r, "view_scale", v)) {
                const double s = ReadDouble(v);
                if (!std::isfinite(s) || s < kMinViewScale || s > kMaxViewScale)
                    return false;
                viewScale = s;
            }
            for (const char* k : {"user", "comment", "comment_font", "comment_color", "view_pos", "view_scale"})
                if (r.Find(k))
                    taken.emplace_back(k);
        }

        for (const Setting& s : settings) {
            if (s.key->flag)
                m_doc.*(s.key->flag) = s.value != 0;
            else
                m_doc.*(s.key->number) = s.value;
        }
        if (user)
            m_doc.m_strUser = *user;
        if (comment)
            m_doc.m_strComment = *comment;
        if (font)
            m_doc.m_fontComment = *font;
        if (color)
            m_doc.m_crCommentColor = *color;
        if (viewPos)
            m_doc.m_rcViewPos = *viewPos;
        if (viewScale)
            m_doc.m_dViewScale = *viewScale;
        m_generalDone.insert(taken.begin(), taken.end());
        return true;
    }

    bool Mark(const Record& r)
    {
        auto mark = std::make_unique<CDrawRect>(CRect(0, 0, 0, 0));
        mark->SetUser(m_doc.m_strUser);

        int64_t s = 0;  // a record without a shape is a circle
        if (const auto v = r.Find("shape")) {
            int n = 0;
            if (!ReadInt(*v, n))
                return false;
            s = int64_t{n} - 1;
        }
        const bool known = s >= kShapeCircle && s <= kShapeFreehand;
        if (known)
            mark->m_nShape = static_cast<int>(s);

        if (const auto v = r.Find("position"); v && known) {
            int p[4];
            bool fits = true;
            const int k = ScanIntList(*v, p, 4, fits);
            if (!fits)
                return false;
            if (k == 4) {
                int64_t left = p[0], top = p[1], right = p[2], bottom = p[3];
                if (s == kShapeCircle) {
                    // Written as centre and the right end of the radius.
                    const int64_t radius = std::llabs(int64_t{p[0]} - p[2]);
                    left = p[2] < p[0] ? p[0] + radius : p[0] - radius;
                    top = p[1] - radius;
                    bottom = p[3] + radius;
                }
                if (!FitsInt(left) || !FitsInt(top) || !FitsInt(right) || !FitsInt(bottom))
                    return false;
                mark->m_rcMark = CRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                                       static_cast<int>(bottom));
            }
        }

        if (const auto v = r.Find("point_list")) {
            const std::string_view list = *v;
            for (size_t open = list.find('('); open != std::string_view::npos;) {
                const size_t comma = list.find(',', open + 1);
                if (comma == std::string_view::npos)
                    break;
                const Number x = ScanInt(list, open + 1);
                const Number y = ScanInt(list, comma + 1);
                if (!x.fits || !y.fits)
                    return false;
                mark->AddPoint(CPoint(static_cast<int>(x.value), static_cast<int>(y.value)));
                open = list.find('(', comma + 1);
            }
        }

        if (const auto v = r.Find("color")) {
            int c = 0;
            if (!ReadInt(*v, c))
                return false;
            mark->SetLineColor(static_cast<DocColor>(c) & 0xFFFFFF);
        }
        if (const auto v = r.Find("stroke")) {
            int w = 0;
            if (!ReadInt(*v, w) || w < 0 || w > kMaxStroke)
                return false;
            mark->SetLineWidth(w);
        }
        if (const auto v = r.Find("comment"))
            mark->SetComment(std::string(*v));

        std::optional<DocFont> labelFont;
        std::optional<DocColor> labelColor;
        if (const auto v = r.Find("mark_comment_font")) {
            DocFont f = ZeroFont();
            if (!ParseLogFont(*v, f))
                return false;
            labelFont = f;
        }
        if (const auto v = r.Find("mark_comment_color")) {
            DocColor c = 0;
            if (!ParseColorRef(*v, c))
                return false;
            labelColor = c;
        }

        if (labelFont)
            m_doc.m_fontMarkComment = *labelFont;
        if (labelColor)
            m_doc.m_crMarkCommentColor = *labelColor;
        mark->ComputeArea();
        // Into the mark list whatever the drawing mode (never the ROI).
        mark->SetDocument(&m_doc);
        m_doc.m_listMarks.push_back(mark.release());
        m_doc.m_posCurMark = std::prev(m_doc.m_listMarks.end());
        ++m_result.marks;
        return true;
    }

    bool CellMark(const Record& r)
    {
        int type = 0;
        if (const auto v = r.Find("Type"); v && !ReadInt(*v, type))
            return false;
        int x = 0, y = 0;
        if (const auto v = r.Find("Point")) {
            if (!ReadInt(*v, x))
                return false;
            const size_t comma = v->find(',');
            if (comma != std::string_view::npos && !ReadInt(v->substr(comma + 1), y))
                return false;
        }
        // A cell mark of no class would have neither icon nor count.
        if (type < 1 || type > 5)
            return true;
        auto cell = std::make_unique<CCellMarkObj>();
        cell->SetClass(type);
        cell->SetIcon(lumavo::res::resources().iconImage(CellClassIconId(type)));
        cell->SetPosition(x, y);
        ++m_doc.m_nCellCounts[type - 1];
        m_doc.AddCellMark(cell.release());
        ++m_result.cellMarks;
        return true;
    }

    CFarrowDoc& m_doc;
    ReadResult& m_result;
    std::set<std::string, std::less<>> m_generalDone;
};

// Parses one text into the document, adding to result; false when it was
// not read completely.
bool ParseInto(CFarrowDoc& doc, std::string_view bytes, ReadResult& result)
{
    const std::string text = DecodeText(bytes);
    const Records split = SplitRecords(text);
    RecordReader reader(doc, result);
    for (const Record& r : split.records)
        if (!reader.Apply(r))
            return false;
    return split.complete;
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

std::string DefaultFile(const std::string& basePath, bool create)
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
        if (::mkdir(folder.c_str(), 0777) != 0 && !IsDirectory(folder))
            return {};
    }
    return EntryPath(folder, name + kFileSuffix, false);
}

// ---- Writing --------------------------------------------------------------------------

std::string FormatGeneralInfo(const CFarrowDoc& doc, const DateSource& date)
{
    std::string out;
    for (const SettingKey& k : kSettingKeys)
        Entry(out, k.key, k.flag ? int64_t{doc.*(k.flag) ? 1 : 0} : int64_t{doc.*(k.number)});
    Entry(out, "user", ValueText(doc.m_strUser));
    Entry(out, "comment", ValueText(doc.m_strComment));
    Entry(out, "comment_font", ValueText(FormatLogFont(doc.m_fontComment)));
    Entry(out, "comment_color", FormatColorRef(doc.m_crCommentColor));
    const CRect& v = doc.m_rcViewPos;
    Entry(out, "view_pos", Numbers({v.left, v.top, v.right, v.bottom}));
    Entry(out, "view_scale", FormatFixed6(doc.m_dViewScale));
    TimeEntry(out, date);
    return out;
}

std::string FormatMarks(const CFarrowDoc& doc, const DateSource& date)
{
    std::string out;
    int id = 0;
    for (const CDrawObj* obj : doc.m_listMarks) {
        if (!obj)
            continue;
        const auto* mark = dynamic_cast<const CDrawRect*>(obj);
        const int shape = mark ? mark->m_nShape : kShapeRectangle;
        const CRect& r = obj->m_rcMark;
        Entry(out, "markid", ++id);
        Entry(out, "user", ValueText(doc.m_strUser));
        Entry(out, "shape", int64_t{shape} + 1);
        if (shape == kShapeCircle) {
            const int64_t cx = (int64_t{r.left} + r.right) / 2;
            const int64_t cy = (int64_t{r.top} + r.bottom) / 2;
            Entry(out, "position", Numbers({cx, cy, r.right, cy}));
        } else {
            Entry(out, "position", Numbers({r.left, r.top, r.right, r.bottom}));
        }
        Entry(out, "point_list", mark && shape == kShapeFreehand ? PointList(*mark) : std::string());
        Entry(out, "color", int64_t{obj->m_penOutline.color & 0xFFFFFF});
        Entry(out, "stroke", int64_t{obj->m_penOutline.width});
        Entry(out, "comment", ValueText(obj->m_strLabel));
        Entry(out, "mark_comment_font", ValueText(FormatLogFont(doc.m_fontMarkComment)));
        Entry(out, "mark_comment_color", FormatColorRef(doc.m_crMarkCommentColor));
        TimeEntry(out, date);
    }
    return out;
}

std::string FormatCellMarks(const CFarrowDoc& doc, const DateSource& date)
{
    std::string out;
    int id = 0;
    for (const CCellMarkObj* cell : doc.m_listCellMarks) {
        if (!cell)
            continue;
        const CPoint p = cell->GetPosition();
        Entry(out, "CellMarkId", ++id);
        Entry(out, "User", ValueText(doc.m_strUser));
        Entry(out, "Type", cell->GetClass());
        Entry(out, "Point", Numbers({p.x, p.y}));
        TimeEntry(out, date);
    }
    out += kCrLf;
    return out;
}

std::string FormatMarkInfo(const CFarrowDoc& doc, const DateSource& date)
{
    return FormatGeneralInfo(doc, date) + FormatMarks(doc, date) + FormatCellMarks(doc, date);
}

bool WriteMarkInfoFile(const CFarrowDoc& doc, const std::string& target)
{
    if (target.empty())
        return false;
    const std::string text = FormatMarkInfo(doc);
    CSafeFile file;
    return file.Open(target) && file.Write(text.data(), text.size()) && file.Commit();
}

// ---- Reading --------------------------------------------------------------------------

ReadResult ParseMarkInfoText(CFarrowDoc& doc, std::string_view bytes)
{
    ReadResult result;
    result.status = ParseInto(doc, bytes, result) ? ReadStatus::Read : ReadStatus::Incomplete;
    return result;
}

ReadResult ReadMarkInfoFile(CFarrowDoc& doc, const std::string& path)
{
    std::string bytes;
    switch (LoadBytes(path, bytes)) {
    case Load::CannotOpen: return {ReadStatus::CannotOpen, 0, 0};
    case Load::Failed: return {ReadStatus::Incomplete, 0, 0};
    case Load::Ok: break;
    }
    return ParseMarkInfoText(doc, bytes);
}

ReadResult ReadDefaultMarkInfo(CFarrowDoc& doc)
{
    const std::string base = BasePath(doc);
    const std::string file = DefaultFile(base, false);
    if (file.empty())
        return {};
    if (Exists(file)) {
        ReadResult r = ReadMarkInfoFile(doc, file);
        if (r.status == ReadStatus::CannotOpen)
            r.status = ReadStatus::Incomplete;  // there, but not readable
        return r;
    }

    // The older files: /d/S1comment.txt, else /d/comment.txt.
    const std::string cut = CutExtension(base);
    const size_t slash = cut.rfind('/');
    const std::string dir = cut.substr(0, slash);
    const std::string name = cut.substr(slash + 1);
    ReadResult result;
    for (const char* legacy : kLegacyFiles) {
        std::string path = EntryPath(dir, name + legacy, false);
        if (!Exists(path))
            path = EntryPath(dir, legacy, false);
        if (!Exists(path))
            continue;
        std::string bytes;
        const Load load = LoadBytes(path, bytes);
        if (load != Load::Ok || !ParseInto(doc, bytes, result)) {
            result.status = ReadStatus::Incomplete;
            return result;
        }
        result.status = ReadStatus::Read;
    }
    return result;
}

}  // namespace markinfo

// ---- The document's functions ------------------------------------------------------------

namespace {

// The file a save writes: a given path that is not a ".TMAP" path as it
// is, else the default file of the slide that path names (of the local
// copy for a remote slide), or of the slide itself without a path.
std::string SaveTarget(const CFarrowDoc& doc, const std::string& path)
{
    if (doc.m_nOpenMode == CFarrowDoc::kLocalTmap && doc.m_strSlidePath.find('/') == std::string::npos)
        return {};
    if (!path.empty() && !markinfo::HasTmapExtension(path))
        return path;
    const bool own = path.empty() || doc.m_nOpenMode == CFarrowDoc::kRemoteTmap;
    return markinfo::DefaultFile(own ? markinfo::BasePath(doc) : path, true);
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

bool CFarrowDoc::SaveMarkInfo(const std::string& path)
{
    const std::string target = SaveTarget(*this, path);
    if (target.empty())
        return false;
    // A default file that could not be read completely keeps what the
    // document did not read; only the commands that save on request replace it.
    if (m_bMarkInfoUnreadable && SameFile(target, markinfo::DefaultFile(markinfo::BasePath(*this), false)))
        return false;
    return markinfo::WriteMarkInfoFile(*this, target);
}

bool CFarrowDoc::LoadMarkInfo(const std::string& path)
{
    if (!path.empty())
        return markinfo::ReadMarkInfoFile(*this, path).status == markinfo::ReadStatus::Read;
    const markinfo::ReadResult r = markinfo::ReadDefaultMarkInfo(*this);
    m_bMarkInfoUnreadable = r.status == markinfo::ReadStatus::Incomplete;
    return !m_bMarkInfoUnreadable;
}

std::string CFarrowDoc::GetLocalMarkInfoPath() { return markinfo::DefaultFile(markinfo::BasePath(*this), true); }

namespace {

// A save the user asked for: written even over a default file that could
// not be read, which from then on holds the document's marks.
bool SaveOnRequest(CFarrowDoc& doc, const std::string& path, bool& unreadable)
{
    const std::string target = SaveTarget(doc, path);
    if (target.empty() || !markinfo::WriteMarkInfoFile(doc, target))
        return false;
    if (unreadable && SameFile(target, markinfo::DefaultFile(markinfo::BasePath(doc), false)))
        unreadable = false;
    return true;
}

}  // namespace

bool CFarrowDoc::OnSaveMarkInfo() { return SaveOnRequest(*this, std::string(), m_bMarkInfoUnreadable); }

bool CFarrowDoc::OnSaveMarkInfoAs(const std::string& chosenPath)
{
    if (chosenPath.empty())
        return false;
    return SaveOnRequest(*this, WithTxtExtension(chosenPath), m_bMarkInfoUnreadable);
}

bool CFarrowDoc::OnLoadMarkInfoFrom(const std::string& chosenPath)
{
    if (chosenPath.empty())
        return false;
    return LoadMarkInfo(WithTxtExtension(chosenPath));
}
