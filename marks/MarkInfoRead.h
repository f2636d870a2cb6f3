#pragma once
// The reader of the mark-information file: bytes in, values out. It never
// touches a document; MarkInfoApply.h files what it read.
//
// The text is split entry by entry within each record: a key is only ever
// the text at the start of an entry, so a comment holding "markid=" or "="
// never makes a mark or an entry. A damaged entry (no "=", no ";", a zero
// byte, a number beyond 32 bits, a number value running past its line) is
// skipped as if it were absent, and reading goes on with the entries after
// it.
//
// Besides the values, the reader says whether the file was read completely
// and exactly: every entry whole, every key one the writer writes, every
// entry the writer writes present, every text decoded, and every value one
// the writer would write again the same. Only such a file may be written
// over automatically; older files ("comment.txt", ...) are judged by their
// damage alone, since older programs wrote fewer entries and other forms.
//
// Text is UTF-8. A file that is not valid UTF-8 as a whole and decodes
// whole from the legacy code page (written by older programs) is read from
// it and still counts as read exactly; a file that mixes the two is decoded
// entry by entry (a UTF-8 entry stays UTF-8) and counts as not read
// exactly.

#include "platform/Geometry.h"
#include "slide/FarrowDoc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace markinfo {

// Mark coordinates beyond this (in level-0 pixels, either sign) are
// brought back to it when read: no slide is that large, and every later
// sum, difference and mirror of such values stays inside int.
inline constexpr int kMaxCoordinate = 1 << 28;

// The view scales a file may carry: screen pixels per level-0 pixel.
inline constexpr double kMinViewScale = 1e-6;
inline constexpr double kMaxViewScale = 1e6;

// The general entries that carry the document's image settings, in the
// order written: the key, how a question names the setting, and the
// document's member, an on/off switch (written 0 or 1) or a number.
inline constexpr int kSettingCount = 11;
struct SettingField {
    const char* key;
    const char* name;
    bool ImageSettings::*flag;
    int ImageSettings::*number;
};
extern const SettingField kSettingFields[kSettingCount];

// A mark as a record gives it: its shape, its rectangle and outline (the
// points as CDrawRect::AddPoint leaves them), pen colour and width, and
// comment.
struct MarkValues {
    int shape = 1;  // MarkShape; a record without a usable one: rectangle
    CRect rect;
    std::vector<CPoint> points;
    CPoint lastPoint{0, 0};
    DocColor color = 0;
    int stroke = 2;
    std::string comment;
};

// A cell mark: class 1..5 and its point.
struct CellValues {
    int cellClass = 1;
    CPoint point;
};

// The document-wide values a text holds; each is set only when found.
struct GeneralValues {
    std::optional<int> settings[kSettingCount];
    std::optional<std::string> user;
    std::optional<std::string> comment;
    std::optional<DocFont> commentFont;
    std::optional<DocColor> commentColor;
    std::optional<CRect> viewPos;
    std::optional<double> viewScale;
    // The marks' label font and colour; the last mark record's.
    std::optional<DocFont> labelFont;
    std::optional<DocColor> labelColor;
};

struct MarkInfoData {
    GeneralValues general;
    bool hasGeneral = false;  // a general record (image settings, author...) was found
    std::vector<MarkValues> marks;
    std::vector<CellValues> cells;
    int damagedEntries = 0;  // skipped entries and cut records
    bool exact = true;       // see above; false whenever damagedEntries > 0

    bool ReadCompletely() const { return damagedEntries == 0 && exact; }
};

enum class TextKind {
    MarkInfoFile,  // a whole mark-information file, as the writer writes it
    OlderFile,     // "comment.txt", "mark.txt" or "CellMark.txt"
};

// currentUser is the document's author before the text is read: the
// writer puts it into every mark and cell-mark record, so a record with
// another user would not be written again the same.
MarkInfoData ParseMarkInfo(std::string_view bytes, TextKind kind, std::string_view currentUser);

}  // namespace markinfo
