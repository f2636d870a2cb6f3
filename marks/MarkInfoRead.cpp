#include "marks/MarkInfoRead.h"

#include "marks/DrawObj.h"
#include "marks/MarkInfoText.h"
#include "platform/LegacyText.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace markinfo {

const SettingField kSettingFields[kSettingCount] = {
    {"imagesetting_flip", "flip", &ImageSettings::m_bFlip, nullptr},
    {"imagesetting_upsidedown", "upside down", &ImageSettings::m_bUpsideDown, nullptr},
    {"imagesetting_contrast", "contrast", &ImageSettings::m_bContrast, nullptr},
    {"imagesetting_contrastvalue", "contrast value", nullptr, &ImageSettings::m_nContrastValue},
    {"imagesetting_contrastchannel", "contrast channel", nullptr, &ImageSettings::m_nContrastChannel},
    {"imagesetting_sharpness", "sharpness", &ImageSettings::m_bSharpness, nullptr},
    {"imagesetting_sharpnessvalue", "sharpness value", nullptr, &ImageSettings::m_nSharpnessValue},
    {"imagesetting_sharpnesschannel", "sharpness channel", nullptr, &ImageSettings::m_nSharpnessChannel},
    {"imagesetting_brightness", "brightness", &ImageSettings::m_bBrightness, nullptr},
    {"imagesetting_brightnessvalue", "brightness value", nullptr, &ImageSettings::m_nBrightnessValue},
    {"imagesetting_brightnesschannel", "brightness channel", nullptr, &ImageSettings::m_nBrightnessChannel},
};

namespace {

// The general record: the image settings, then the slide's own entries.
const std::vector<std::string_view> kGeneralKeys = [] {
    std::vector<std::string_view> keys;
    for (const SettingField& s : kSettingFields)
        keys.push_back(s.key);
    keys.insert(keys.end(), {"user", "comment", "comment_font", "comment_color", "view_pos", "view_scale", "time"});
    return keys;
}();
const std::vector<std::string_view> kMarkKeys = {
    "markid", "user",   "shape",   "position",          "point_list",
    "color",  "stroke", "comment", "mark_comment_font", "mark_comment_color",
    "time"};
const std::vector<std::string_view> kCellKeys = {"CellMarkId", "User", "Type", "Point", "time"};

// Values that may hold line breaks: texts (the slide comment may; a name
// or a mark's comment could) and the freehand outline, broken after every
// tenth pair. Every other value ends on its key's line.
bool MayBreakLines(std::string_view key)
{
    return key == "comment" || key == "user" || key == "User" || key == "point_list";
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string WithoutCarriageReturns(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '\r')
            out += c;
    return out;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// ---- Entries and records -------------------------------------------------------------

struct RawEntry {
    std::string_view key;
    std::string_view value;  // the file's bytes
};

struct RawRecord {
    std::vector<RawEntry> entries;
    std::string_view FirstKey() const { return entries.empty() ? std::string_view() : entries.front().key; }
};

struct Split {
    std::vector<RawRecord> records;
    int damaged = 0;
};

// Splits the bytes into records of entries. An entry is a key at the start
// of a line, "=", the value up to the next ";" and the end of its line; a
// record ends with an empty line, and "markid=" or "CellMarkId=" always
// begins one. A damaged line is skipped to its end and counted; text after
// a value's ";" on its line (the rest of a value that held a ";" of its
// own) is dropped and counted. A last record that is not closed by an
// empty line is whole when its last entry is "time="; otherwise it is cut:
// counted and left out, since the rest of it is missing.
Split SplitRecords(std::string_view t)
{
    Split out;
    RawRecord current;
    const size_t n = t.size();
    // Where every ";" lies, so that no search runs over the rest of the
    // text more than once.
    std::vector<size_t> semis;
    for (size_t i = 0; i < n; ++i)
        if (t[i] == ';')
            semis.push_back(i);
    auto nextSemi = [&](size_t from) {
        const auto it = std::lower_bound(semis.begin(), semis.end(), from);
        return it == semis.end() ? std::string_view::npos : *it;
    };
    auto lineEnd = [&](size_t from) {
        while (from < n && !IsLineEnd(t[from]))
            ++from;
        return from;
    };
    auto close = [&] {
        if (!current.entries.empty())
            out.records.push_back(std::move(current));
        current = RawRecord();
    };

    size_t pos = 0;
    int lineEnds = 0;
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
        lineEnds = 0;

        // The key: up to "=" on this line.
        size_t eq = pos;
        while (eq < n && t[eq] != '=' && t[eq] != ';' && t[eq] != '\0' && !IsLineEnd(t[eq]))
            ++eq;
        const std::string_view key = eq < n && t[eq] == '=' ? Trim(t.substr(pos, eq - pos)) : std::string_view();
        if (key.empty()) {
            ++out.damaged;
            pos = lineEnd(eq);
            continue;
        }
        // The value: up to the next ";".
        const size_t semi = nextSemi(eq + 1);
        const size_t keyLineEnd = lineEnd(eq + 1);
        if (semi == std::string_view::npos || (!MayBreakLines(key) && keyLineEnd < semi)) {
            ++out.damaged;
            pos = keyLineEnd;
            continue;
        }
        const std::string_view value = t.substr(eq + 1, semi - eq - 1);

        // The rest of the entry's line.
        size_t end = semi + 1;
        while (end < n && IsBlank(t[end]))
            ++end;
        if (end < n && !IsLineEnd(t[end])) {
            ++out.damaged;  // the value is kept up to its first ";"
            end = lineEnd(end);
        }
        pos = end;
        if (value.find('\0') != std::string_view::npos) {
            ++out.damaged;
            continue;
        }
        if (key == "markid" || key == "CellMarkId")
            close();
        current.entries.push_back({key, value});
    }
    // A last record without its empty line is whole when it ends with its
    // "time=" entry, the last of every record; otherwise it was cut, and
    // is not used.
    if (!current.entries.empty() && current.entries.back().key == "time")
        close();
    else if (!current.entries.empty())
        ++out.damaged;
    return out;
}

// ---- Text ----------------------------------------------------------------------------

bool IsAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsUtf8(std::string_view s) { return QByteArrayView(s.data(), static_cast<qsizetype>(s.size())).isValidUtf8(); }

// The bytes decoded from the legacy code page, when that decodes every one
// of them: a character cut off at the end counts as not decoded, never as
// a byte to drop.
std::optional<QString> DecodeLegacy(std::string_view bytes)
{
    QStringDecoder legacy(lumavo::platform::LegacyCodePage().constData(), QStringDecoder::Flag::Stateless);
    if (!legacy.isValid())
        return std::nullopt;
    // The decoder decodes when its result is taken, and only then knows
    // whether it could.
    QString text = legacy.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (legacy.hasError())
        return std::nullopt;
    return text;
}

// Decodes the values of one text: UTF-8; or, for a file that is no UTF-8
// as a whole, the legacy code page when that decodes all of it and no entry
// reads as UTF-8 of its own; otherwise entry by entry, which counts as not
// exact.
class TextDecoder {
public:
    TextDecoder(std::string_view whole, const Split& split)
    {
        if (IsUtf8(whole))
            return;
        bool someUtf8 = false;
        for (const RawRecord& r : split.records)
            for (const RawEntry& e : r.entries)
                if (!IsAscii(e.value) && IsUtf8(e.value))
                    someUtf8 = true;
        const bool legacyWhole = !someUtf8 && DecodeLegacy(whole);
        m_mode = legacyWhole ? Mode::Legacy : Mode::EntryByEntry;
        m_exact = legacyWhole;
    }

    bool Exact() const { return m_exact; }

    std::string operator()(std::string_view raw)
    {
        if (IsAscii(raw) || (m_mode != Mode::Legacy && IsUtf8(raw)))
            return std::string(raw);
        if (const std::optional<QString> text = DecodeLegacy(raw))
            return text->toUtf8().toStdString();
        m_exact = false;  // neither way decodes it: no byte is dropped
        return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())).toUtf8().toStdString();
    }

private:
    enum class Mode { Utf8, Legacy, EntryByEntry };
    Mode m_mode = Mode::Utf8;
    bool m_exact = true;
};

// ---- Values --------------------------------------------------------------------------

// A font description with every field zero, as a new font is read into.
DocFont ZeroFont()
{
    DocFont f;
    f.height = f.width = f.escapement = f.orientation = f.weight = 0;
    f.italic = f.underline = f.strikeOut = f.charSet = f.outPrecision = f.clipPrecision = f.quality = f.pitchAndFamily =
        0;
    f.faceName.clear();
    return f;
}

int ClampCoordinate(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kMaxCoordinate, kMaxCoordinate)); }

// Reads the records of one text into values, judging each entry against
// what the writer would write for the values read.
class RecordReader {
public:
    RecordReader(MarkInfoData& data, TextKind kind, std::string_view currentUser, TextDecoder& decode)
        : m_data(data), m_strict(kind == TextKind::MarkInfoFile), m_user(currentUser), m_decode(decode)
    {
    }

    void Read(const Split& split)
    {
        // The general values come first: every mark's author is the
        // document's author after them.
        for (const RawRecord& r : split.records)
            if (r.FirstKey() != "markid" && r.FirstKey() != "CellMarkId")
                General(r);
        if (m_data.general.user)
            m_user = *m_data.general.user;
        for (const RawRecord& r : split.records) {
            if (r.FirstKey() == "markid")
                Mark(r);
            else if (r.FirstKey() == "CellMarkId")
                Cell(r);
        }
        // Every record carries the label font and colour the document has
        // after reading: the last record's.
        if (m_data.general.labelFont)
            for (const std::string& v : m_labelFonts)
                Expect(v == FormatLogFont(*m_data.general.labelFont));
        if (m_data.general.labelColor)
            for (const std::string& v : m_labelColors)
                Expect(v == FormatColorRef(*m_data.general.labelColor));
    }

private:
    void Expect(bool same)
    {
        if (!same && m_strict)
            m_data.exact = false;
    }
    void Damaged() { ++m_data.damagedEntries; }

    // The value of the record's entry with the key; the first when there are
    // several (which the writer never makes). Notes every key of the record
    // against the keys its kind has.
    struct Entries {
        const RawRecord& record;
        std::optional<std::string_view> Find(std::string_view key) const
        {
            for (const RawEntry& e : record.entries)
                if (e.key == key)
                    return e.value;
            return std::nullopt;
        }
    };
    void CheckKeys(const RawRecord& r, const std::vector<std::string_view>& keys)
    {
        // Each entry is looked up among the few keys of its kind, so a
        // record of any length costs in proportion to its entries.
        std::vector<bool> seen(keys.size(), false);
        for (const RawEntry& e : r.entries) {
            const auto it = std::find(keys.begin(), keys.end(), e.key);
            if (it == keys.end()) {
                Expect(false);
                continue;
            }
            const size_t k = static_cast<size_t>(it - keys.begin());
            Expect(!seen[k]);
            seen[k] = true;
        }
        Expect(std::find(seen.begin(), seen.end(), false) == seen.end());
    }

    // A number value, or none (and a damaged entry) when it does not fit.
    std::optional<int> Int(std::string_view value)
    {
        int n = 0;
        if (!ReadInt(value, n)) {
            Damaged();
            return std::nullopt;
        }
        return n;
    }

    // Four numbers separated by ","; none when there are fewer (the value
    // then reads as not exact) or one does not fit (a damaged entry).
    std::optional<std::array<int, 4>> Four(std::string_view value)
    {
        std::array<int, 4> p{};
        bool fits = true;
        const int k = ScanIntList(value, p.data(), 4, fits);
        if (!fits)
            Damaged();
        else if (k != 4)
            Expect(false);
        return fits && k == 4 ? std::optional<std::array<int, 4>>(p) : std::nullopt;
    }

    void General(const RawRecord& r)
    {
        CheckKeys(r, kGeneralKeys);
        Expect(!m_data.hasGeneral);  // the writer writes one
        m_data.hasGeneral = true;
        const Entries e{r};
        GeneralValues& g = m_data.general;
        for (int i = 0; i < kSettingCount; ++i) {
            const auto v = e.Find(kSettingFields[i].key);
            if (!v || m_taken[i])
                continue;
            m_taken[i] = true;
            if (const auto n = Int(*v)) {
                g.settings[i] = *n;
                Expect(*v == (kSettingFields[i].flag ? std::to_string(*n != 0 ? 1 : 0) : std::to_string(*n)));
            }
        }
        // The author, comment and the part shown come with the comment's font.
        if (!e.Find("comment_font"))
            return;
        if (const auto v = e.Find("user"); v && !g.user)
            g.user = m_decode(*v);
        if (const auto v = e.Find("comment"); v && !g.comment)
            g.comment = m_decode(*v);
        if (const auto v = e.Find("comment_font"); v && !g.commentFont) {
            const std::string text = m_decode(*v);
            DocFont f = ZeroFont();
            if (ParseLogFont(text, f)) {
                g.commentFont = f;
                Expect(text == FormatLogFont(f));
            } else {
                Damaged();
            }
        }
        if (const auto v = e.Find("comment_color"); v && !g.commentColor) {
            DocColor c = 0;
            if (ParseColorRef(*v, c)) {
                g.commentColor = c;
                Expect(*v == FormatColorRef(c));
            } else {
                Damaged();
            }
        }
        if (const auto v = e.Find("view_pos"); v && !g.viewPos) {
            if (const auto p = Four(*v)) {
                g.viewPos = CRect((*p)[0], (*p)[1], (*p)[2], (*p)[3]);
                Expect(*v == NumberList({(*p)[0], (*p)[1], (*p)[2], (*p)[3]}));
            }
        }
        if (const auto v = e.Find("view_scale"); v && !g.viewScale) {
            const double s = ReadDouble(*v);
            if (!std::isfinite(s) || s < kMinViewScale || s > kMaxViewScale) {
                Damaged();
            } else {
                g.viewScale = s;
                Expect(*v == FormatFixed6(s));
            }
        }
    }

    void Mark(const RawRecord& r)
    {
        CheckKeys(r, kMarkKeys);
        const Entries e{r};
        MarkValues m;

        int64_t s = 0;  // a record without a shape is a circle
        if (const auto v = e.Find("shape"))
            if (const auto n = Int(*v))
                s = int64_t{*n} - 1;
        const bool known = s >= kShapeCircle && s <= kShapeFreehand;
        m.shape = known ? static_cast<int>(s) : kShapeRectangle;
        if (const auto v = e.Find("shape"))
            Expect(*v == std::to_string(m.shape + 1));

        if (const auto v = e.Find("position"); v && known) {
            if (const auto four = Four(*v)) {
                const auto& p = *four;
                if (s == kShapeCircle) {
                    // Written as centre and the right end of the radius. A
                    // far circle is brought back whole: centre and radius
                    // within half the range, so it stays a circle.
                    const int64_t half = kMaxCoordinate / 2;
                    const int64_t cx = std::clamp<int64_t>(p[0], -half, half);
                    const int64_t cy = std::clamp<int64_t>(p[1], -half, half);
                    const int64_t y2 = std::clamp<int64_t>(p[3], -half, half);
                    const int64_t radius = std::min<int64_t>(std::llabs(int64_t{p[0]} - p[2]), half);
                    const bool leftOfCentre = p[2] < p[0];
                    m.rect = CRect(
                        static_cast<int>(leftOfCentre ? cx + radius : cx - radius), static_cast<int>(cy - radius),
                        static_cast<int>(leftOfCentre ? cx - radius : cx + radius), static_cast<int>(y2 + radius));
                } else {
                    m.rect = CRect(ClampCoordinate(p[0]), ClampCoordinate(p[1]), ClampCoordinate(p[2]),
                                   ClampCoordinate(p[3]));
                }
            }
        }

        if (const auto v = e.Find("point_list"); v && m.shape == kShapeFreehand) {
            // The outline is taken whole or not at all.
            CRect rect = m.rect;
            std::vector<CPoint> points;
            CPoint last = m.lastPoint;
            const std::string_view list = *v;
            bool fits = true;
            for (size_t open = list.find('('); open != std::string_view::npos && fits;) {
                const size_t comma = list.find(',', open + 1);
                if (comma == std::string_view::npos)
                    break;
                const Number x = ScanInt(list, open + 1);
                const Number y = ScanInt(list, comma + 1);
                fits = x.fits && y.fits;
                CDrawRect::AddOutlinePoint(rect, points, last,
                                           CPoint(ClampCoordinate(x.value), ClampCoordinate(y.value)));
                open = list.find('(', comma + 1);
            }
            if (fits) {
                m.rect = rect;
                m.points = std::move(points);
                m.lastPoint = last;
            } else {
                Damaged();
            }
        }
        if (const auto v = e.Find("position"))
            Expect(*v == PositionText(m.shape == kShapeCircle, m.rect));
        // The outline's line breaks may be line feeds alone, as in the
        // rest of such a file.
        if (const auto v = e.Find("point_list"))
            Expect(WithoutCarriageReturns(*v) ==
                   WithoutCarriageReturns(m.shape == kShapeFreehand ? PointListText(m.points) : std::string()));

        if (const auto v = e.Find("color")) {
            if (const auto c = Int(*v)) {
                m.color = static_cast<DocColor>(*c) & 0xFFFFFF;
                Expect(*v == std::to_string(m.color));
            }
        }
        if (const auto v = e.Find("stroke")) {
            // Any width the writer can write is read; painting limits it.
            if (const auto w = Int(*v)) {
                m.stroke = *w;
                Expect(*v == std::to_string(*w));
            }
        }
        if (const auto v = e.Find("comment"))
            m.comment = m_decode(*v);
        if (const auto v = e.Find("user"))
            Expect(m_decode(*v) == ValueText(m_user));

        if (const auto v = e.Find("mark_comment_font")) {
            const std::string text = m_decode(*v);
            DocFont f = ZeroFont();
            if (ParseLogFont(text, f)) {
                m_data.general.labelFont = f;
                m_labelFonts.push_back(text);
            } else {
                Damaged();
            }
        }
        if (const auto v = e.Find("mark_comment_color")) {
            DocColor c = 0;
            if (ParseColorRef(*v, c)) {
                m_data.general.labelColor = c;
                m_labelColors.emplace_back(*v);
            } else {
                Damaged();
            }
        }
        m_data.marks.push_back(std::move(m));
    }

    void Cell(const RawRecord& r)
    {
        CheckKeys(r, kCellKeys);
        const Entries e{r};
        int type = 0;
        if (const auto v = e.Find("Type"))
            if (const auto n = Int(*v))
                type = *n;
        int x = 0, y = 0;
        if (const auto v = e.Find("Point")) {
            const size_t comma = v->find(',');
            const auto px = Int(*v);
            const auto py = comma == std::string_view::npos ? std::optional<int>(0) : Int(v->substr(comma + 1));
            if (px && py) {
                x = ClampCoordinate(*px);
                y = ClampCoordinate(*py);
            }
            Expect(*v == NumberList({x, y}));
        }
        if (const auto v = e.Find("User"))
            Expect(m_decode(*v) == ValueText(m_user));
        // A cell mark of no class would have neither icon nor count.
        if (type < 1 || type > 5) {
            Expect(false);
            return;
        }
        Expect(*e.Find("Type") == std::to_string(type));
        m_data.cells.push_back({type, CPoint(x, y)});
    }

    MarkInfoData& m_data;
    const bool m_strict;
    std::string m_user;
    TextDecoder& m_decode;
    bool m_taken[kSettingCount] = {};
    std::vector<std::string> m_labelFonts;
    std::vector<std::string> m_labelColors;
};

}  // namespace

MarkInfoData ParseMarkInfo(std::string_view bytes, TextKind kind, std::string_view currentUser)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    MarkInfoData data;
    const Split split = SplitRecords(bytes);
    data.damagedEntries = split.damaged;
    TextDecoder decode(bytes, split);
    RecordReader(data, kind, currentUser, decode).Read(split);
    if (!decode.Exact())
        data.exact = false;
    return data;
}

}  // namespace markinfo
