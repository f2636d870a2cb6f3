#pragma once
// Text forms of the mark-information file: fonts, colours and numbers,
// always in the C locale whatever the user's locale.
//
// Font form: the thirteen numbers of a font description and its face name,
// separated by "," (-24,0,0,0,400,0,0,0,0,0,0,0,32,System). Colour form:
// "RGB(r,g,b)".

#include "slide/FarrowDoc.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// "%ld,%ld,%ld,%ld,%ld,%u,%u,%u,%u,%u,%u,%u,%u,%s": height, width,
// escapement, orientation, weight, italic, underline, strike-out,
// character set, output, clip, quality, pitch and family, face name.
std::string FormatLogFont(const DocFont& font);
// Reads the thirteen numbers in that order into font, stopping at the
// first one that cannot be read (it and the later ones keep their values);
// the face name is the rest of the text after the thirteenth ",", at most
// 31 characters. Byte fields keep the low byte of their number. False when
// a number does not fit 32 bits (font then unchanged).
bool ParseLogFont(std::string_view text, DocFont& font);

// "RGB(%d,%d,%d)" with the red, green and blue bytes of a colour.
std::string FormatColorRef(DocColor color);
// Reads "RGB(%d,%d,%d)": red + 256 x green + 65536 x blue, each component
// modulo 256; a component that cannot be read (and every one after it)
// counts as 0. False when a number does not fit 32 bits (color unchanged).
bool ParseColorRef(std::string_view text, DocColor& color);

namespace markinfo {

// A decimal integer read from the start of a text.
struct Number {
    int64_t value = 0;
    size_t end = 0;       // position after the last character used
    bool digits = false;  // at least one digit was read
    bool fits = true;     // the value fits 32 bits
};

// Leading white space, an optional sign, then digits up to the first other
// character (no digits: value 0, digits false, end at the start).
Number ScanInt(std::string_view text, size_t from = 0);

// The number rule of the file's values: the integer at the start of the
// value, 0 when there are no digits. False when it does not fit 32 bits.
bool ReadInt(std::string_view value, int& out);

// "%d,%d,%d,%d"-like: count integers separated by ",", each with digits.
// Returns how many were read before the first failure; overflow is
// reported through fits.
int ScanIntList(std::string_view text, int* out, int count, bool& fits);

// A decimal number with a fraction (and optional exponent) at the start of
// the text after white space; 0 when there is none. C locale.
double ReadDouble(std::string_view text);

// "%f": six decimals, C locale.
std::string FormatFixed6(double value);

// Decimal numbers separated by ",".
std::string NumberList(std::initializer_list<int64_t> values);

// The "position=" value of a mark: for a circle the centre and the right
// end of its radius (cx, cy, right, cy, halves rounding toward zero), for
// the other shapes left, top, right, bottom as stored.
std::string PositionText(bool circle, const CRect& r);

// The "point_list=" value of a freehand outline: "(x,y)" pairs separated by
// ",", with a line break after the comma that follows the pair with index
// 10, 20, 30, ...
std::string PointListText(const std::vector<CPoint>& points);

// A text as the file holds it: cut before its first ";" or zero byte (a
// value cannot hold either, and reading would cut it there), and valid
// UTF-8 (a byte that is not is replaced), so the reader never takes the
// file for one in the legacy code page.
std::string ValueText(std::string_view text);

// The first count characters (code points) of UTF-8 text.
std::string_view FirstCharacters(std::string_view utf8, size_t count);

}  // namespace markinfo
