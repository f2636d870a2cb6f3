#pragma once
// The general record of the mark-information file as one table: every
// field the merge, the comparisons, the questions and the writer go
// through - the image settings, the author, the slide comment with its
// font and colour, and the marks' label font and colour - with its key,
// how a question names it, the form the file writes it in, its value in a
// new document and its place in the document. The part shown ("view_pos",
// "view_scale") is each window's own and is none of them.

#include "marks/MarkInfoRead.h"
#include "slide/FarrowDoc.h"

#include <functional>
#include <string>
#include <vector>

namespace markinfo {

template <class T>
struct GeneralField {
    // The key in the general record; null for the label font and colour,
    // which every mark record carries instead.
    const char* key = nullptr;
    // How a question names it; null for the author, who is never asked
    // about and never makes two texts differ.
    const char* name = nullptr;
    // The value as the file writes it: two values are the same when the
    // writer writes them the same.
    std::function<std::string(const T&)> form;
    // A new document's value: what the field counts as where no side is
    // known to have set it.
    T fresh{};
    std::function<T(const CFarrowDoc&)> get;
    std::function<void(CFarrowDoc&, const T&)> set;
};

// The table, by the names of GeneralValues.
struct GeneralFields {
    GeneralField<int> settings[kSettingCount];
    GeneralField<std::string> user;
    GeneralField<std::string> comment;
    GeneralField<DocFont> commentFont;
    GeneralField<DocColor> commentColor;
    GeneralField<DocFont> labelFont;
    GeneralField<DocColor> labelColor;
};
const GeneralFields& TheGeneralFields();

// Calls visit(field, g.x...) for every field x, in the file's order, with
// the values of each GeneralValues given (none: visit(field)).
template <class Visit, class... Values>
void ForEachGeneralField(Visit&& visit, Values&... g)
{
    const GeneralFields& f = TheGeneralFields();
    for (int i = 0; i < kSettingCount; ++i)
        visit(f.settings[i], g.settings[i]...);
    visit(f.user, g.user...);
    visit(f.comment, g.comment...);
    visit(f.commentFont, g.commentFont...);
    visit(f.commentColor, g.commentColor...);
    visit(f.labelFont, g.labelFont...);
    visit(f.labelColor, g.labelColor...);
}

// Every field at a new document's value.
const GeneralValues& NewDocumentGeneral();
// The document's values, every field set.
GeneralValues GeneralOf(const CFarrowDoc& doc);
// The values found replace the document's.
void SetGeneralValues(CFarrowDoc& doc, const GeneralValues& g);
// The names of the fields set, as a question lists them.
std::vector<std::string> FieldNames(const GeneralValues& g);
// Whether two texts' values are the same as the file writes them (a field
// one lacks counts as a new document's), the author aside.
bool SameGeneral(const GeneralValues& a, const GeneralValues& b);

}  // namespace markinfo
