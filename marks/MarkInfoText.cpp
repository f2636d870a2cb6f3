/*
 * Converts between the mark-information file's value text and numbers, fonts, colours, positions
 * and outlines. Readers (ScanInt, ReadInt, ScanIntList, ReadDouble, ParseLogFont, ParseColorRef)
 * never throw and only report overflow. Writers (FormatFixed6, NumberList, PositionText,
 * PointListText, FormatLogFont, FormatColorRef) produce the exact text that the reader compares a
 * value against to judge whether a file would be written again the same. ValueText and
 * FirstCharacters bound text the same way on both sides.
 */
#include "marks/MarkInfoText.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace markinfo {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Number ScanInt(std::string_view text, size_t from)
{
    Number n;
    n.end = from;
    size_t i = from;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    const size_t first = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // Past 2^40 the value already lies outside 32 bits, so accumulation stops there; this
        // keeps the int64_t from overflowing on long digit runs.
        if (value <= int64_t{1} << 40)
            value = value * 10 + (text[i] - '0');
        else
            n.fits = false;  // far beyond 32 bits; keep reading the digits
    }
    // With no digits, end stays at from and digits stays unset, so ScanIntList can tell a missing
    // number from a bad one.
    if (i == first)
        return n;
    n.digits = true;
    n.end = i;
    n.value = negative ? -value : value;
    if (n.value < INT32_MIN || n.value > INT32_MAX)
        n.fits = false;
    return n;
}

bool ReadInt(std::string_view value, int& out)
{
    const Number n = ScanInt(value);
    if (!n.fits)
        return false;
    out = static_cast<int>(n.value);
    return true;
}

// Returns how many leading numbers were read. A comma must follow each number directly, but blanks
// after a comma are skipped by ScanInt: "1, 2,x" gives 2, and "1 ,2" gives 1.
int ScanIntList(std::string_view text, int* out, int count, bool& fits)
{
    fits = true;
    size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != ',')
                return i;
            ++pos;
        }
        const Number n = ScanInt(text, pos);
        if (!n.digits)
            return i;
        // Overflow stops the scan and clears fits, so callers count the entry as damaged instead
        // of treating it as merely short.
        if (!n.fits) {
            fits = false;
            return i;
        }
        out[i] = static_cast<int>(n.value);
        pos = n.end;
    }
    return count;
}

double ReadDouble(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // from_chars takes no sign of its own and never looks at the locale.
    if (i < text.size() && text[i] == '-')
        return 0.0;
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    // An out-of-range value becomes HUGE_VAL even when negative, so a caller's finiteness check
    // rejects it. Any other failure gives 0.0, e.g. for "+-1" or an empty string.
    if (ec != std::errc() || end == text.data() + i)
        return ec == std::errc::result_out_of_range ? HUGE_VAL : 0.0;
    return negative ? -value : value;
}

std::string FormatFixed6(double value)
{
    // 400 bytes holds the widest double in fixed notation: about 309 integer digits, a sign, a
    // point and six decimals.
    std::array<char, 400> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 6);
    if (ec != std::errc())
        return "0.000000";
    return std::string(buf.data(), end);
}

std::string NumberList(std::initializer_list<int64_t> values)
{
    std::string text;
    for (int64_t v : values) {
        if (!text.empty())
            text += ',';
        text += std::to_string(v);
    }
    return text;
}

std::string PositionText(bool circle, const CRect& r)
{
    // A circle is written as its centre followed by the right edge at the centre's height:
    // (10,20,30,40) gives "20,30,30,30". The sums are taken in 64 bits so extreme edges cannot
    // overflow.
    if (circle) {
        const int64_t cx = (int64_t{r.left} + r.right) / 2;
        const int64_t cy = (int64_t{r.top} + r.bottom) / 2;
        return NumberList({cx, cy, r.right, cy});
    }
    return NumberList({r.left, r.top, r.right, r.bottom});
}

std::string PointListText(const std::vector<CPoint>& points)
{
    std::string text;
    for (size_t i = 0; i < points.size(); ++i) {
        text += "(" + std::to_string(points[i].x) + "," + std::to_string(points[i].y) + ")";
        if (i + 1 < points.size()) {
            text += ',';
            // The break follows the comma after points 10, 20, ... counted from zero. With 12
            // points, the first line therefore holds eleven.
            if (i > 0 && i % 10 == 0)
                text += "\r\n";
        }
    }
    return text;
}

std::string ValueText(std::string_view text)
{
    // The reader ends a value at ";" and drops one holding a zero byte, so text is cut there to
    // match what could be read back.
    const size_t cut = text.find_first_of(std::string_view(";\0", 2));
    if (cut != std::string_view::npos)
        text = text.substr(0, cut);
    const QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
    if (bytes.isValidUtf8())
        return std::string(text);
    // Invalid sequences come back with Qt's replacement character, so the result is always valid
    // UTF-8.
    return QString::fromUtf8(bytes).toUtf8().toStdString();
}

std::string_view FirstCharacters(std::string_view utf8, size_t count)
{
    size_t i = 0;
    for (size_t chars = 0; i < utf8.size(); ++chars) {
        if (chars == count)
            return utf8.substr(0, i);
        // Skip the continuation bytes of this character.
        ++i;
        // Continuation bytes (10xxxxxx) belong to the character just counted, so a multi-byte
        // character is never split.
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            ++i;
    }
    return utf8;
}

}  // namespace markinfo

std::string FormatLogFont(const DocFont& f)
{
    char numbers[200];
    // Thirteen numbers are written, each followed by a comma, and the face name comes last;
    // ParseLogFont finds the name by that thirteenth comma.
    std::snprintf(numbers, sizeof numbers, "%ld,%ld,%ld,%ld,%ld,%u,%u,%u,%u,%u,%u,%u,%u,", static_cast<long>(f.height),
                  static_cast<long>(f.width), static_cast<long>(f.escapement), static_cast<long>(f.orientation),
                  static_cast<long>(f.weight), unsigned{f.italic}, unsigned{f.underline}, unsigned{f.strikeOut},
                  unsigned{f.charSet}, unsigned{f.outPrecision}, unsigned{f.clipPrecision}, unsigned{f.quality},
                  unsigned{f.pitchAndFamily});
    return numbers + f.faceName;
}

bool ParseLogFont(std::string_view text, DocFont& font)
{
    int v[13];
    bool fits = true;
    const int read = markinfo::ScanIntList(text, v, 13, fits);
    if (!fits)
        return false;
    DocFont f = font;
    int32_t* const wide[5] = {&f.height, &f.width, &f.escapement, &f.orientation, &f.weight};
    uint8_t* const narrow[8] = {&f.italic,       &f.underline,     &f.strikeOut, &f.charSet,
                                &f.outPrecision, &f.clipPrecision, &f.quality,   &f.pitchAndFamily};
    // Fields beyond the numbers read keep the values font had. The eight narrow fields take only
    // the low byte, so 300 becomes 44.
    for (int i = 0; i < read; ++i) {
        if (i < 5)
            *wide[i] = v[i];
        else
            *narrow[i - 5] = static_cast<uint8_t>(v[i] & 0xFF);
    }
    // The face name follows the thirteenth comma, wherever that is.
    size_t comma = std::string_view::npos;
    size_t from = 0;
    for (int i = 0; i < 13; ++i) {
        comma = text.find(',', from);
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    // With fewer than thirteen commas the face name is left as it was. Otherwise it is cut to 31
    // characters.
    if (comma != std::string_view::npos)
        f.faceName = std::string(markinfo::FirstCharacters(text.substr(comma + 1), 31));
    font = std::move(f);
    return true;
}

std::string FormatColorRef(DocColor color)
{
    char text[48];
    std::snprintf(text, sizeof text, "RGB(%u,%u,%u)", unsigned{color & 0xFF}, unsigned{(color >> 8) & 0xFF},
                  unsigned{(color >> 16) & 0xFF});
    return text;
}

bool ParseColorRef(std::string_view text, DocColor& color)
{
    int v[3] = {0, 0, 0};
    // Text without the "RGB(" prefix still succeeds, giving black (0). The closing parenthesis is
    // never checked.
    if (text.substr(0, 4) == "RGB(") {
        bool fits = true;
        markinfo::ScanIntList(text.substr(4), v, 3, fits);
        if (!fits)
            return false;
    }
    const auto byte = [](int c) { return static_cast<uint32_t>(c) & 0xFF; };
    // Red goes in the low byte: "RGB(255,0,128)" gives 0x8000FF.
    color = byte(v[0]) | (byte(v[1]) << 8) | (byte(v[2]) << 16);
    return true;
}
