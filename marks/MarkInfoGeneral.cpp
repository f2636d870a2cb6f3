/*
 * Describes each general-record field of the mark-information file once, so merging, comparing,
 * asking and writing all walk one table instead of repeating per-field code. TheGeneralFields
 * builds that table on first use: the image settings come from kSettingFields, the author from the
 * document itself, and the rest from the annotation part. The other functions walk the table
 * through ForEachGeneralField. They read a document's values, write back only the values that are
 * present, list the named fields that are set, or compare two value sets by their written form.
 */
#include "marks/MarkInfoGeneral.h"

#include "marks/DocumentAnnotations.h"
#include "marks/MarkInfoText.h"

namespace markinfo {

namespace {

// The text and font forms both pass through ValueText. Two comments or fonts therefore compare
// equal exactly when the file would write them alike.
std::string TextForm(const std::string& text) { return ValueText(text); }
std::string FontForm(const DocFont& font) { return ValueText(FormatLogFont(font)); }
std::string ColorForm(const DocColor& color) { return FormatColorRef(color); }

// A field kept by the document's annotation part.
template <class T>
GeneralField<T> AnnotationField(const char* key, const char* name, std::string (*form)(const T&),
                                T CDocumentAnnotations::*member)
{
    // T must be the same type for both form and member, or the template cannot be deduced.
    GeneralField<T> f;
    f.key = key;
    f.name = name;
    f.form = form;
    f.get = [member](const CFarrowDoc& doc) { return AnnotationsOf(doc).*member; };
    f.set = [member](CFarrowDoc& doc, const T& value) { AnnotationsOf(doc).*member = value; };
    return f;
}

// A setting has either a flag (a bool member) or a number (an int member), and the flag is tested
// first. Flags travel as the int 0 or 1.
GeneralField<int> SettingOf(const SettingField& s)
{
    GeneralField<int> f;
    f.key = s.key;
    f.name = s.name;
    // A switch is written 0 or 1, whatever number it holds.
    f.form = [&s](const int& v) { return s.flag ? std::string(v != 0 ? "1" : "0") : std::to_string(v); };
    f.get = [&s](const CFarrowDoc& doc) {
        const ImageSettings& settings = doc.GetImageSettings();
        // Reading a flag turns the bool into 1 or 0, so a flag's value always compares as one of
        // those two numbers.
        return s.flag ? (settings.*(s.flag) ? 1 : 0) : settings.*(s.number);
    };
    f.set = [&s](CFarrowDoc& doc, const int& v) {
        ImageSettings& settings = doc.GetImageSettings();
        // Any nonzero value turns a flag on. Setting 5 stores true, and the flag then reads back
        // as 1 and is written "1".
        if (s.flag)
            settings.*(s.flag) = v != 0;
        else
            settings.*(s.number) = v;
    };
    return f;
}

}  // namespace

const GeneralFields& TheGeneralFields()
{
    // The static is built once, on the first call. Every later call returns the same table.
    static const GeneralFields fields = [] {
        GeneralFields t;
        for (int i = 0; i < kSettingCount; ++i)
            t.settings[i] = SettingOf(kSettingFields[i]);
        // The author gets no name. FieldNames therefore never lists it, and SameGeneral never
        // compares it.
        t.user.key = "user";
        t.user.form = TextForm;
        t.user.get = [](const CFarrowDoc& doc) { return doc.m_strUser; };
        t.user.set = [](CFarrowDoc& doc, const std::string& v) { doc.m_strUser = v; };
        t.comment = AnnotationField("comment", "comment", TextForm, &CDocumentAnnotations::m_strComment);
        t.commentFont = AnnotationField("comment_font", "comment font", FontForm, &CDocumentAnnotations::m_fontComment);
        t.commentColor =
            AnnotationField("comment_color", "comment colour", ColorForm, &CDocumentAnnotations::m_crCommentColor);
        // Written with every mark record, not in the general record.
        t.labelFont = AnnotationField(nullptr, "mark label font", FontForm, &CDocumentAnnotations::m_fontMarkComment);
        t.labelColor =
            AnnotationField(nullptr, "mark label colour", ColorForm, &CDocumentAnnotations::m_crMarkCommentColor);
        return t;
    }();
    return fields;
}

const GeneralValues& NewDocumentGeneral()
{
    static const GeneralValues fresh = [] {
        GeneralValues g;
        // Each optional is filled with its field's fresh value, so every field of the result is
        // set.
        ForEachGeneralField([](const auto& f, auto& v) { v = f.fresh; }, g);
        return g;
    }();
    return fresh;
}

GeneralValues GeneralOf(const CFarrowDoc& doc)
{
    GeneralValues g;
    ForEachGeneralField([&doc](const auto& f, auto& v) { v = f.get(doc); }, g);
    return g;
}

void SetGeneralValues(CFarrowDoc& doc, const GeneralValues& g)
{
    ForEachGeneralField(
        [&doc](const auto& f, const auto& v) {
            // A field that is absent leaves the document's own value untouched.
            if (v)
                f.set(doc, *v);
        },
        g);
}

std::vector<std::string> FieldNames(const GeneralValues& g)
{
    std::vector<std::string> names;
    ForEachGeneralField(
        [&names](const auto& f, const auto& v) {
            // The result keeps ForEachGeneralField's order: settings first, then comment, font and
            // colour.
            if (v && f.name)
                names.push_back(f.name);
        },
        g);
    return names;
}

bool SameGeneral(const GeneralValues& a, const GeneralValues& b)
{
    bool same = true;
    ForEachGeneralField(
        [&same](const auto& f, const auto& x, const auto& y) {
            // An absent value counts as the field's fresh value. With no other fields set, an
            // absent comment and an empty one compare the same. After the first difference, same
            // stays false for every later field.
            if (f.name)
                same = same && f.form(x ? *x : f.fresh) == f.form(y ? *y : f.fresh);
        },
        a, b);
    return same;
}

}  // namespace markinfo
