// The mark-information file: text forms, the exact bytes the writer
// produces, round trips through files, and what the reader makes of
// foreign, older and damaged files.

#include "HostileMarkFiles.h"
#include "MarkInfoTestSupport.h"

#include "marks/DocumentAnnotations.h"
#include "marks/MarkInfoText.h"
#include "res/ResourceLibrary.h"
#include "support/WriteFailures.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QStringEncoder>

#include <cerrno>
#include <functional>
#include <optional>
#include <random>

#include <sys/stat.h>

using namespace mitest;
using markinfo::ReadStatus;

namespace {

// A literal with the zero bytes it holds.
template <size_t N>
std::string Raw(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// ---- Text forms ---------------------------------------------------------------------

TEST(MarkInfoText, FontForm)
{
    const DocFont standard;
    EXPECT_EQ(FormatLogFont(standard), "-24,0,0,0,400,0,0,0,0,0,0,0,32,System");

    DocFont times;
    times.height = -16;
    times.weight = 700;
    times.italic = 1;
    times.charSet = 134;
    times.faceName = "Times New Roman";
    const std::string text = FormatLogFont(times);
    EXPECT_EQ(text, "-16,0,0,0,700,1,0,0,134,0,0,0,32,Times New Roman");
    DocFont back;
    ASSERT_TRUE(ParseLogFont(text, back));
    EXPECT_EQ(FormatLogFont(back), text);

    struct Case {
        const char* text;
        const char* expected;  // the font after parsing into the standard font
        bool ok;
    };
    const Case cases[] = {
        // Numbers that cannot be read keep their values, and so do all after them.
        {"-12,3", "-12,3,0,0,400,0,0,0,0,0,0,0,32,System", true},
        {"-12,x,5", "-12,0,0,0,400,0,0,0,0,0,0,0,32,System", true},
        // Byte fields keep the low byte; the face name is cut at 31 characters.
        {"1,2,3,4,5,257,0,0,0,0,0,0,0,ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
         "1,2,3,4,5,1,0,0,0,0,0,0,0,ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", true},
        // The face name is whatever follows the thirteenth comma.
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,Face, with comma", "1,2,3,4,5,6,7,8,9,10,11,12,13,Face, with comma", true},
        {"99999999999,0,0,0,400,0,0,0,0,0,0,0,32,Big", "-24,0,0,0,400,0,0,0,0,0,0,0,32,System", false},
    };
    for (const Case& c : cases) {
        DocFont f;
        EXPECT_EQ(ParseLogFont(c.text, f), c.ok) << c.text;
        EXPECT_EQ(FormatLogFont(f), c.expected) << c.text;
    }
    // Thirty-one characters, not bytes.
    DocFont accents;
    std::string face;
    for (int i = 0; i < 40; ++i)
        face += "\xC3\xA9";  // é
    ASSERT_TRUE(ParseLogFont("0,0,0,0,0,0,0,0,0,0,0,0,0," + face, accents));
    EXPECT_EQ(accents.faceName, face.substr(0, 62));
}

TEST(MarkInfoText, ColourForm)
{
    EXPECT_EQ(FormatColorRef(Rgb(255, 0, 128)), "RGB(255,0,128)");
    EXPECT_EQ(FormatColorRef(0xFFFFFFFFu), "RGB(255,255,255)");
    struct Case {
        const char* text;
        DocColor expected;
        bool ok;
    };
    const Case cases[] = {
        {"RGB(255,0,128)", Rgb(255, 0, 128), true},
        {"RGB(300,0,0)", Rgb(44, 0, 0), true},
        {"RGB(-1,2,3)", Rgb(255, 2, 3), true},
        {"RGB( 7, 8, 9)", Rgb(7, 8, 9), true},
        {"RGB(1,x,3)", Rgb(1, 0, 0), true},
        {"rgb(1,2,3)", 0, true},
        {"", 0, true},
        {"RGB(1,99999999999,3)", 0x123456, false},
    };
    for (const Case& c : cases) {
        DocColor color = 0x123456;
        EXPECT_EQ(ParseColorRef(c.text, color), c.ok) << c.text;
        EXPECT_EQ(color, c.expected) << c.text;
    }
}

TEST(MarkInfoText, NumbersInTheCLocale)
{
    EXPECT_EQ(markinfo::FormatFixed6(0.25), "0.250000");
    EXPECT_EQ(markinfo::FormatFixed6(1234.5678915), "1234.567892");
    EXPECT_DOUBLE_EQ(markinfo::ReadDouble(" 0.125"), 0.125);
    EXPECT_DOUBLE_EQ(markinfo::ReadDouble("-2.5e1x"), -25.0);
    EXPECT_DOUBLE_EQ(markinfo::ReadDouble("0,5"), 0.0);
    EXPECT_DOUBLE_EQ(markinfo::ReadDouble("abc"), 0.0);
    int n = 7;
    EXPECT_TRUE(markinfo::ReadInt("  -42abc", n));
    EXPECT_EQ(n, -42);
    EXPECT_TRUE(markinfo::ReadInt("none", n));
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(markinfo::ReadInt("2147483648", n));
    EXPECT_TRUE(markinfo::ReadInt("-2147483648", n));
    EXPECT_EQ(n, INT32_MIN);
}

// ---- The writer -----------------------------------------------------------------------

const char* const kGolden =
    "imagesetting_flip=1;\r\n"
    "imagesetting_upsidedown=0;\r\n"
    "imagesetting_contrast=1;\r\n"
    "imagesetting_contrastvalue=-35;\r\n"
    "imagesetting_contrastchannel=1;\r\n"
    "imagesetting_sharpness=0;\r\n"
    "imagesetting_sharpnessvalue=120;\r\n"
    "imagesetting_sharpnesschannel=0;\r\n"
    "imagesetting_brightness=1;\r\n"
    "imagesetting_brightnessvalue=40;\r\n"
    "imagesetting_brightnesschannel=3;\r\n"
    "user=Ann Lee;\r\n"
    "comment=First line\r\nSecond line;\r\n"
    "comment_font=-24,0,0,0,400,0,0,0,0,0,0,0,32,System;\r\n"
    "comment_color=RGB(10,20,30);\r\n"
    "view_pos=100,200,1380,1160;\r\n"
    "view_scale=0.250000;\r\n"
    "time=2011/3/9;\r\n"
    "\r\n"
    "markid=1;\r\n"
    "user=Ann Lee;\r\n"
    "shape=1;\r\n"
    "position=30,40,50,40;\r\n"
    "point_list=;\r\n"
    "color=255;\r\n"
    "stroke=2;\r\n"
    "comment=round;\r\n"
    "mark_comment_font=-16,0,0,0,700,1,0,0,0,0,0,0,34,Times New Roman;\r\n"
    "mark_comment_color=RGB(255,0,0);\r\n"
    "time=2011/3/9;\r\n"
    "\r\n"
    "markid=2;\r\n"
    "user=Ann Lee;\r\n"
    "shape=2;\r\n"
    "position=100,110,300,250;\r\n"
    "point_list=;\r\n"
    "color=65280;\r\n"
    "stroke=3;\r\n"
    "comment=a=b;\r\n"
    "mark_comment_font=-16,0,0,0,700,1,0,0,0,0,0,0,34,Times New Roman;\r\n"
    "mark_comment_color=RGB(255,0,0);\r\n"
    "time=2011/3/9;\r\n"
    "\r\n"
    "markid=3;\r\n"
    "user=Ann Lee;\r\n"
    "shape=3;\r\n"
    "position=5,6,70,80;\r\n"
    "point_list=;\r\n"
    "color=197121;\r\n"
    "stroke=4;\r\n"
    "comment=;\r\n"
    "mark_comment_font=-16,0,0,0,700,1,0,0,0,0,0,0,34,Times New Roman;\r\n"
    "mark_comment_color=RGB(255,0,0);\r\n"
    "time=2011/3/9;\r\n"
    "\r\n"
    "markid=4;\r\n"
    "user=Ann Lee;\r\n"
    "shape=4;\r\n"
    "position=400,300,250,420;\r\n"
    "point_list=;\r\n"
    "color=0;\r\n"
    "stroke=1;\r\n"
    "comment=to the left;\r\n"
    "mark_comment_font=-16,0,0,0,700,1,0,0,0,0,0,0,34,Times New Roman;\r\n"
    "mark_comment_color=RGB(255,0,0);\r\n"
    "time=2011/3/9;\r\n"
    "\r\n"
    "markid=5;\r\n"
    "user=Ann Lee;\r\n"
    "shape=5;\r\n"
    "position=9,19,107,33;\r\n"
    "point_list=(10,20),(14,23),(18,26),(22,29),(26,32),(30,20),(34,23),(38,26),(42,29),(46,32),(50,20),\r\n"
    "(54,23),(58,26),(62,29),(66,32),(70,20),(74,23),(78,26),(82,29),(86,32),(90,20),\r\n"
    "(94,23),(98,26),(102,29),(106,32);\r\n"
    "color=16711680;\r\n"
    "stroke=5;\r\n"
    "comment=outline;\r\n"
    "mark_comment_font=-16,0,0,0,700,1,0,0,0,0,0,0,34,Times New Roman;\r\n"
    "mark_comment_color=RGB(255,0,0);\r\n"
    "time=2011/3/9;\r\n"
    "\r\n"
    "CellMarkId=1;\r\n"
    "User=Ann Lee;\r\n"
    "Type=3;\r\n"
    "Point=500,600;\r\n"
    "time=2011/3/9;\r\n"
    "\r\n"
    "CellMarkId=2;\r\n"
    "User=Ann Lee;\r\n"
    "Type=5;\r\n"
    "Point=-3,7;\r\n"
    "time=2011/3/9;\r\n"
    "\r\n"
    "\r\n";

TEST(MarkInfoWriter, GoldenFile)
{
    PlainDoc doc;
    FillSample(*doc);
    EXPECT_EQ(markinfo::FormatMarkInfo(*doc, FixedDate), kGolden);
}

TEST(MarkInfoWriter, SaveWritesTheFormatWithTodaysDate)
{
    TempFolder dir;
    PlainDoc doc(dir.Path("S1.TMAP"));
    FillSample(*doc);
    const std::string before = markinfo::FormatMarkInfo(*doc);
    ASSERT_TRUE(doc->SaveMarkInfo());
    const std::string after = markinfo::FormatMarkInfo(*doc);
    const std::string written = ReadBytes(dir.Path("S1/S1MarkInfo.txt"));
    EXPECT_TRUE(written == before || written == after);
    // The date is local, "year/month/day" without leading zeros.
    const markinfo::Date d = markinfo::LocalDate();
    const std::string today = "time=" + std::to_string(d.year) + "/" + std::to_string(d.month) + "/" +
                              std::to_string(d.day) + ";\r\n\r\n";
    EXPECT_NE(written.find(today), std::string::npos);
    // No temporary file is left beside it.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path("S1"))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(MarkInfoWriter, ARegionKeepsTheMarksThatMeetItInTheNewSlidesPixels)
{
    // Region (50, 100)-(450, 700) of the sample at half its scale: a new
    // slide of 200 x 300 pixels.
    PlainDoc doc;
    FillSample(*doc);
    AddShape(*doc, kShapeRectangle, CRect(40, 90, 61, 121), 0, 1, "corner");  // partly inside
    AddShape(*doc, kShapeArrowLine, CRect(20, 600, 80, 700), 0, 1, "across the edge");
    AddShape(*doc, kShapeArrowLine, CRect(0, 130, 60, 70), 0, 1, "past the corner");
    AddCell(*doc, 1, 449, 699);  // the last pixel of the region
    AddCell(*doc, 1, 450, 400);  // just right of it
    AddCell(*doc, 2, 51, 101);
    markinfo::RegionPlacement placement;
    placement.region = CRect(50, 100, 450, 700);
    placement.scale = 0.5;
    placement.width = 200;
    placement.height = 300;
    const std::string text = markinfo::FormatMarkInfo(*doc, placement, FixedDate);

    PlainDoc read;
    const markinfo::ReadResult r = markinfo::ParseMarkInfoText(*read, text);
    ASSERT_EQ(r.status, markinfo::ReadStatus::Read);
    // The part shown, clipped to the new slide, at the same size on the
    // screen; the other settings as they were.
    EXPECT_EQ(r.view.region, CRect(25, 50, 200, 300));
    EXPECT_EQ(r.view.scale, 0.5);
    EXPECT_TRUE(read->m_bFlip);
    EXPECT_EQ(read->m_nContrastValue, -35);
    EXPECT_EQ(AnnotationsOf(*read).m_strComment, "First line\r\nSecond line");
    // The circle, the ellipse and the freehand outline lie above the
    // region; the arrow line that passes by its corner does not meet it.
    const std::vector<CDrawRect*> marks = Marks(*read);
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0]->m_strLabel, "a=b");
    EXPECT_EQ(marks[0]->m_rcMark, CRect(25, 5, 125, 75));
    EXPECT_EQ(marks[1]->m_strLabel, "to the left");
    EXPECT_EQ(marks[1]->m_nShape, kShapeArrowLine);
    EXPECT_EQ(marks[1]->m_rcMark, CRect(175, 100, 100, 160));  // its ends in drawing order
    EXPECT_EQ(marks[2]->m_strLabel, "corner");
    EXPECT_EQ(marks[2]->m_rcMark, CRect(-5, -5, 5, 10));  // reaching past the new slide's edge
    EXPECT_EQ(marks[3]->m_strLabel, "across the edge");
    EXPECT_EQ(marks[3]->m_rcMark, CRect(-15, 250, 15, 300));
    EXPECT_EQ(marks[3]->m_penOutline.width, 1);  // screen pixels: unchanged
    std::vector<std::pair<int, int>> cells;
    for (const CCellMarkObj* cell : CellMarks(*read))
        cells.emplace_back(cell->GetPosition().x, cell->GetPosition().y);
    EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{199, 299}, {0, 0}}));

    // A part shown wholly outside the region: the whole new slide.
    doc->m_rcViewPos = CRect(2000, 2000, 2500, 2400);
    PlainDoc outside;
    const markinfo::ReadResult whole =
        markinfo::ParseMarkInfoText(*outside, markinfo::FormatMarkInfo(*doc, placement, FixedDate));
    ASSERT_EQ(whole.status, markinfo::ReadStatus::Read);
    EXPECT_EQ(whole.view.region, CRect(0, 0, 200, 300));
}

TEST(MarkInfoWriter, EmptyDocumentAndRoi)
{
    PlainDoc doc;
    // The ROI is a mark of the document but never written.
    AnnotationsOf(*doc).m_bMarkMode = false;
    AddShape(*doc, kShapeRectangle, CRect(1, 2, 3, 4), Rgb(0, 255, 0), 4, "ROI");
    AnnotationsOf(*doc).m_bMarkMode = true;
    ASSERT_NE(AnnotationsOf(*doc).m_pRoi, nullptr);
    EXPECT_EQ(markinfo::FormatMarkInfo(*doc, FixedDate),
              "imagesetting_flip=0;\r\nimagesetting_upsidedown=0;\r\nimagesetting_contrast=0;\r\n"
              "imagesetting_contrastvalue=0;\r\nimagesetting_contrastchannel=0;\r\nimagesetting_sharpness=0;\r\n"
              "imagesetting_sharpnessvalue=0;\r\nimagesetting_sharpnesschannel=0;\r\nimagesetting_brightness=0;\r\n"
              "imagesetting_brightnessvalue=0;\r\nimagesetting_brightnesschannel=0;\r\nuser=;\r\ncomment=;\r\n"
              "comment_font=-24,0,0,0,400,0,0,0,0,0,0,0,32,System;\r\ncomment_color=RGB(0,0,0);\r\n"
              "view_pos=0,0,0,0;\r\nview_scale=1.000000;\r\ntime=2011/3/9;\r\n\r\n\r\n");
}

TEST(MarkInfoWriter, FreehandLinesBreakAfterEveryTenthPair)
{
    struct Case {
        int points;
        int lineBreaks;
    };
    for (const Case c : {Case{1, 0}, Case{10, 0}, Case{11, 0}, Case{12, 1}, Case{21, 1}, Case{22, 2}, Case{25, 2}}) {
        PlainDoc doc;
        CDrawRect* mark = AddShape(*doc, kShapeFreehand, CRect(), 0, 1, "");
        for (int i = 0; i < c.points; ++i)
            mark->AddPoint(CPoint(i + 1, 2 * i + 1));
        const std::string marks = markinfo::FormatMarks(*doc, FixedDate);
        const size_t begin = marks.find("point_list=");
        const size_t end = marks.find(";\r\n", begin);
        const std::string list = marks.substr(begin, end - begin);
        size_t breaks = 0;
        for (size_t at = list.find("),\r\n("); at != std::string::npos; at = list.find("),\r\n(", at + 1))
            ++breaks;
        EXPECT_EQ(breaks, static_cast<size_t>(c.lineBreaks)) << c.points << " points: " << list;
        EXPECT_EQ(list.back(), ')') << c.points;
    }
}

// ---- Round trips -----------------------------------------------------------------------

// Saves the sample document as the default file of slide.
void SaveSample(const std::string& slide)
{
    PlainDoc source(slide);
    FillSample(*source);
    ASSERT_TRUE(source->SaveMarkInfo());
}

TEST(MarkInfoRoundTrip, EverySettingShapeAndCellMark)
{
    TempFolder dir;
    PlainDoc source(dir.Path("S1.TMAP"));
    FillSample(*source);
    ASSERT_TRUE(source->SaveMarkInfo());

    PlainDoc read(dir.Path("S1.TMAP"));
    read->m_strUser = "someone else";
    const CRect shownBefore = read->m_rcViewPos;
    const markinfo::ReadResult r = markinfo::ReadDefaultMarkInfo(*read);
    ASSERT_EQ(r.status, ReadStatus::Read);
    EXPECT_FALSE(read->IsMarkInfoUnreadable());
    // The part shown is returned, never taken: a view shows it through its
    // zoom. Shown so, what was read writes back to the same bytes.
    EXPECT_EQ(r.view.region, source->m_rcViewPos);
    EXPECT_EQ(r.view.scale, 0.25);
    EXPECT_EQ(read->m_rcViewPos, shownBefore);
    EXPECT_DOUBLE_EQ(read->m_dViewScale, 1.0);
    read->m_rcViewPos = *r.view.region;
    read->m_dViewScale = *r.view.scale;
    const CFarrowDoc& a = *source;
    const CFarrowDoc& b = *read;
    EXPECT_EQ(b.m_bFlip, a.m_bFlip);
    EXPECT_EQ(b.m_bUpsideDown, a.m_bUpsideDown);
    EXPECT_EQ(b.m_bContrast, a.m_bContrast);
    EXPECT_EQ(b.m_nContrastValue, a.m_nContrastValue);
    EXPECT_EQ(b.m_nContrastChannel, a.m_nContrastChannel);
    EXPECT_EQ(b.m_bSharpness, a.m_bSharpness);
    EXPECT_EQ(b.m_nSharpnessValue, a.m_nSharpnessValue);
    EXPECT_EQ(b.m_nSharpnessChannel, a.m_nSharpnessChannel);
    EXPECT_EQ(b.m_bBrightness, a.m_bBrightness);
    EXPECT_EQ(b.m_nBrightnessValue, a.m_nBrightnessValue);
    EXPECT_EQ(b.m_nBrightnessChannel, a.m_nBrightnessChannel);
    EXPECT_EQ(b.m_strUser, "Ann Lee");
    EXPECT_EQ(AnnotationsOf(b).m_strComment, "First line\r\nSecond line");
    EXPECT_EQ(FormatLogFont(AnnotationsOf(b).m_fontComment), FormatLogFont(AnnotationsOf(a).m_fontComment));
    EXPECT_EQ(AnnotationsOf(b).m_crCommentColor, AnnotationsOf(a).m_crCommentColor);
    EXPECT_EQ(FormatLogFont(AnnotationsOf(b).m_fontMarkComment), FormatLogFont(AnnotationsOf(a).m_fontMarkComment));
    EXPECT_EQ(AnnotationsOf(b).m_crMarkCommentColor, AnnotationsOf(a).m_crMarkCommentColor);

    const auto ma = Marks(a), mb = Marks(b);
    ASSERT_EQ(mb.size(), ma.size());
    for (size_t i = 0; i < ma.size(); ++i) {
        SCOPED_TRACE("mark " + std::to_string(i + 1));
        ASSERT_NE(mb[i], nullptr);
        EXPECT_EQ(mb[i]->m_nShape, ma[i]->m_nShape);
        EXPECT_EQ(mb[i]->m_rcMark, ma[i]->m_rcMark);
        EXPECT_EQ(mb[i]->GetPoints(), ma[i]->GetPoints());
        EXPECT_EQ(mb[i]->m_penOutline.color, ma[i]->m_penOutline.color);
        EXPECT_EQ(mb[i]->m_penOutline.width, ma[i]->m_penOutline.width);
        EXPECT_EQ(mb[i]->m_strLabel, ma[i]->m_strLabel);
        EXPECT_EQ(mb[i]->m_strAuthor, "Ann Lee");  // the file's user
        EXPECT_EQ(mb[i]->GetDocument(), read.doc.get());
        EXPECT_DOUBLE_EQ(mb[i]->m_dArea, ma[i]->ComputeArea());
    }
    EXPECT_EQ(*AnnotationsOf(b).m_posCurMark, mb.back());

    const auto ca = CellMarks(a), cb = CellMarks(b);
    ASSERT_EQ(cb.size(), ca.size());
    for (size_t i = 0; i < ca.size(); ++i) {
        EXPECT_EQ(cb[i]->GetClass(), ca[i]->GetClass());
        EXPECT_EQ(cb[i]->GetPosition(), ca[i]->GetPosition());
        EXPECT_EQ(cb[i]->GetDocument(), read.doc.get());
    }
    const int counts[5] = {0, 0, 1, 0, 1};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(AnnotationsOf(b).m_nCellCounts[c], counts[c]) << "class " << c + 1;
    // What was read writes back to the same bytes.
    EXPECT_EQ(markinfo::FormatMarkInfo(b, FixedDate), kGolden);
}

TEST(MarkInfoRoundTrip, CirclesAreStoredAsCentreAndRadius)
{
    struct Case {
        CRect stored;
        const char* position;
        CRect read;
    };
    const Case cases[] = {
        {CRect(10, 20, 50, 60), "position=30,40,50,40;", CRect(10, 20, 50, 60)},
        // Not square: read back as the square of the horizontal radius.
        {CRect(10, 20, 50, 80), "position=30,50,50,50;", CRect(10, 30, 50, 70)},
        // Right of the centre stored left: the left edge lies right of it.
        {CRect(50, 20, 10, 60), "position=30,40,10,40;", CRect(50, 20, 10, 60)},
        // Integer halves round toward zero.
        {CRect(-5, -5, 0, 0), "position=-2,-2,0,-2;", CRect(-4, -4, 0, 0)},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        PlainDoc doc(dir.Path("C.TMAP"));
        AddShape(*doc, kShapeCircle, c.stored, 0, 1, "");
        ASSERT_TRUE(doc->SaveMarkInfo());
        const std::string text = ReadBytes(dir.Path("C/CMarkInfo.txt"));
        EXPECT_NE(text.find(c.position), std::string::npos) << text;
        PlainDoc read(dir.Path("C.TMAP"));
        ASSERT_TRUE(read->LoadMarkInfo());
        ASSERT_EQ(Marks(*read).size(), 1u);
        EXPECT_EQ(Marks(*read)[0]->m_rcMark, c.read);
        EXPECT_EQ(Marks(*read)[0]->m_nShape, kShapeCircle);
    }
}

// Text values: a value runs to the next ";", so ";" ends a text when it is
// written, and nothing inside a value is ever taken for a key.
TEST(MarkInfoRoundTrip, TextValues)
{
    struct Case {
        const char* name;
        std::string text;
        std::string read;
    };
    const Case cases[] = {
        {"plain", "a comment", "a comment"},
        {"equals", "x=1, y=2", "x=1, y=2"},
        {"key inside", "see markid=7 and CellMarkId=2 and user=eve", "see markid=7 and CellMarkId=2 and user=eve"},
        {"line breaks", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"empty line", "one\r\n\r\nmarkid=3", "one\r\n\r\nmarkid=3"},
        {"semicolon", "before;\r\nmarkid=9;\r\nshape=2", "before"},
        {"utf-8", "Zellkern \xC3\xA4 \xE7\xBB\x86\xE8\x83\x9E", "Zellkern \xC3\xA4 \xE7\xBB\x86\xE8\x83\x9E"},
        {"zero byte", std::string("cut\0here", 8), "cut"},
        // Bytes that are no UTF-8 are replaced; the rest of the file stays UTF-8.
        {"not utf-8", "caf\xE9 ok", "caf\xEF\xBF\xBD ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        PlainDoc doc(dir.Path("T.TMAP"));
        AnnotationsOf(*doc).m_strComment = c.text;
        doc->m_strUser = c.text;
        AddShape(*doc, kShapeRectangle, CRect(1, 2, 3, 4), 0, 1, c.text);
        AddCell(*doc, 2, 5, 6);
        ASSERT_TRUE(doc->SaveMarkInfo());

        PlainDoc read(dir.Path("T.TMAP"));
        ASSERT_TRUE(read->LoadMarkInfo());
        EXPECT_EQ(AnnotationsOf(*read).m_strComment, c.read);
        EXPECT_EQ(read->m_strUser, c.read);
        ASSERT_EQ(Marks(*read).size(), 1u);
        EXPECT_EQ(Marks(*read)[0]->m_strLabel, c.read);
        EXPECT_EQ(Marks(*read)[0]->m_rcMark, CRect(1, 2, 3, 4));
        EXPECT_EQ(CellMarks(*read).size(), 1u);
    }
}

// ---- The reader ------------------------------------------------------------------------

// A general record and a mark record as the writer writes them.
const std::string kGeneral =
    "imagesetting_flip=0;\r\nimagesetting_upsidedown=0;\r\nimagesetting_contrast=0;\r\n"
    "imagesetting_contrastvalue=0;\r\nimagesetting_contrastchannel=0;\r\nimagesetting_sharpness=0;\r\n"
    "imagesetting_sharpnessvalue=0;\r\nimagesetting_sharpnesschannel=0;\r\nimagesetting_brightness=0;\r\n"
    "imagesetting_brightnessvalue=0;\r\nimagesetting_brightnesschannel=0;\r\nuser=Reader;\r\ncomment=c;\r\n"
    "comment_font=-24,0,0,0,400,0,0,0,0,0,0,0,32,System;\r\ncomment_color=RGB(0,0,0);\r\n"
    "view_pos=0,0,100,100;\r\nview_scale=1.000000;\r\ntime=2011/3/9;\r\n\r\n";

std::string MarkRecord(const std::string& comment, const std::string& id = "1")
{
    return "markid=" + id +
           ";\r\nuser=Reader;\r\nshape=2;\r\nposition=1,2,3,4;\r\npoint_list=;\r\ncolor=255;\r\n"
           "stroke=2;\r\ncomment=" +
           comment +
           ";\r\nmark_comment_font=-24,0,0,0,400,0,0,0,0,0,0,0,32,System;\r\nmark_comment_color=RGB(0,0,0);\r\n"
           "time=2011/3/9;\r\n\r\n";
}

const std::string kOneMark = MarkRecord("first");

TEST(MarkInfoReader, WriterRecordsReadExactly)
{
    PlainDoc doc;
    const markinfo::ReadResult r = markinfo::ParseMarkInfoText(*doc, kGeneral + kOneMark + "\r\n");
    EXPECT_EQ(r.status, ReadStatus::Read);
    EXPECT_EQ(r.marks, 1);
    // Line feeds alone lose nothing: still exact.
    std::string lf = kGeneral + kOneMark + "\r\n";
    for (size_t at = lf.find('\r'); at != std::string::npos; at = lf.find('\r'))
        lf.erase(at, 1);
    PlainDoc other;
    EXPECT_EQ(markinfo::ParseMarkInfoText(*other, lf).status, ReadStatus::Read);
    EXPECT_EQ(Marks(*other).size(), 1u);
}

// Records no writer of this format writes: their values are read as the
// number rules give them, but the file never counts as read exactly, so it
// is never written over without being asked.
TEST(MarkInfoReader, ForeignRecords)
{
    struct Case {
        const char* name;
        std::string text;
        size_t marks;
        int shape;
        CRect rect;
        DocColor color;
        std::string comment;
    };
    const Case cases[] = {
        {"shape 6: a rectangle, position not read", "markid=1;\r\nshape=6;\r\nposition=5,6,7,8;\r\n\r\n", 1,
         kShapeRectangle, CRect(0, 0, 0, 0), 0, ""},
        {"no shape: a circle", "markid=1;\r\nposition=30,40,50,40;\r\n\r\n", 1, kShapeCircle, CRect(10, 20, 50, 60), 0,
         ""},
        {"fewer than four numbers", "markid=1;\r\nshape=2;\r\nposition=5,6,7;\r\n\r\n", 1, kShapeRectangle,
         CRect(0, 0, 0, 0), 0, ""},
        {"no digits read as 0", "markid=1;\r\nshape=2;\r\ncolor=red;\r\nstroke=wide;\r\n\r\n", 1, kShapeRectangle,
         CRect(), 0, ""},
        // A ";" of the comment's own ended its value; the rest of that line
        // is dropped and never read as entries.
        {"cut comment", "markid=1;\r\nshape=3;\r\ncomment=a;b;markid=5;color=9;\r\n\r\n", 1, kShapeEllipse, CRect(), 0,
         "a"},
        {"key text inside a value", "markid=1;\r\nshape=2;\r\ncomment=see markid=3;\r\n\r\n", 1, kShapeRectangle,
         CRect(), 0, "see markid=3"},
        // A record lacking a key keeps its own default; it never borrows
        // the key from the next record.
        {"missing key", "markid=1;\r\nshape=2;\r\n\r\nmarkid=2;\r\nshape=2;\r\ncolor=255;\r\ncomment=second;\r\n\r\n", 2,
         kShapeRectangle, CRect(), 0, ""},
        {"record without empty line", "markid=1;\r\nshape=4;\r\nmarkid=2;\r\nshape=2;\r\n\r\n", 2, kShapeArrowLine,
         CRect(), 0, ""},
        {"line feeds only", "markid=1;\nshape=2;\ncolor=7;\n\n", 1, kShapeRectangle, CRect(), 7, ""},
        {"unknown keys", "markid=1;\r\nshape=2;\r\nlayer=3;\r\n\r\nfuture=1;\r\n\r\n", 1, kShapeRectangle, CRect(), 0,
         ""},
        // A point list on a mark that is no outline is not applied.
        {"points of a rectangle", "markid=1;\r\nshape=2;\r\nposition=5,6,7,8;\r\npoint_list=(100,100),(200,200);\r\n\r\n",
         1, kShapeRectangle, CRect(5, 6, 7, 8), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainDoc doc;
        const markinfo::ReadResult r = markinfo::ParseMarkInfoText(*doc, c.text);
        EXPECT_EQ(r.status, ReadStatus::Incomplete);
        ASSERT_EQ(Marks(*doc).size(), c.marks);
        const CDrawRect* m = Marks(*doc)[0];
        EXPECT_EQ(m->m_nShape, c.shape);
        EXPECT_EQ(m->m_rcMark, c.rect);
        EXPECT_TRUE(m->GetPoints().empty());
        EXPECT_EQ(m->m_penOutline.color, c.color);
        EXPECT_EQ(m->m_strLabel, c.comment);
    }
}

// Each way a writer's record can differ from what would be written again:
// one entry changed in an otherwise exact file.
TEST(MarkInfoReader, AnyDifferenceFromTheWriterIsNotExact)
{
    const std::string good = kGeneral + kOneMark + "CellMarkId=1;\r\nUser=Reader;\r\nType=2;\r\nPoint=3,4;\r\n"
                                                   "time=2011/3/9;\r\n\r\n\r\n";
    {
        PlainDoc doc;
        ASSERT_EQ(markinfo::ParseMarkInfoText(*doc, good).status, ReadStatus::Read);
    }
    const struct {
        const char* from;
        const char* to;
    } edits[] = {
        {"position=", "posi#ion="},              // a garbled key
        {"stroke=2;\r\n", ""},                   // a missing entry
        {"color=255;", "color=255;\r\ncolor=9;"},  // a repeated one
        {"imagesetting_flip=0", "imagesetting_flip=5"},
        {"color=255", "color=0255"},
        {"color=255", "color=16777471"},  // beyond the colour's bytes
        {"comment_color=RGB(0,0,0)", "comment_color=RGB(256,0,0)"},
        {"view_scale=1.000000", "view_scale=1.0"},
        {"view_pos=0,0,100,100", "view_pos=0,0,100"},
        {"-24,0,0,0,400,0,0,0,0,0,0,0,32,System;\r\ncomment_color", "-24,0,0;\r\ncomment_color"},
        {"position=1,2,3,4", "position=1,2,3,4,5"},
        {"point_list=;", "point_list=(1,1);"},
        {"markid=1;\r\nuser=Reader", "markid=1;\r\nuser=Someone"},
        {"Type=2", "Type=7"},
        {"Point=3,4", "Point=3"},
        {"User=Reader", "User=Other"},
        {"mark_comment_color=RGB(0,0,0)", "mark_comment_color=RGB(0,0,300)"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.to);
        std::string text = good;
        const size_t at = text.find(e.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string(e.from).size(), e.to);
        PlainDoc doc;
        EXPECT_EQ(markinfo::ParseMarkInfoText(*doc, text).status, ReadStatus::Incomplete);
        // What the text holds is still read.
        EXPECT_EQ(Marks(*doc).size(), 1u);
        EXPECT_EQ(doc->m_strUser, "Reader");
    }
}

TEST(MarkInfoReader, MarksJoinTheListWhateverTheMode)
{
    PlainDoc doc;
    AnnotationsOf(*doc).m_bMarkMode = false;  // drawing the ROI
    ASSERT_EQ(markinfo::ParseMarkInfoText(*doc, kGeneral + kOneMark + "\r\n").status, ReadStatus::Read);
    EXPECT_EQ(Marks(*doc).size(), 1u);
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi, nullptr);
}

TEST(MarkInfoReader, CellMarkRecords)
{
    // Icons come from the resource library, built beside the tests.
    lumavo::res::ResourceLibrary& res = lumavo::res::resources();
    ASSERT_TRUE(res.isLoaded() || res.load(QCoreApplication::applicationDirPath())) << res.errorString().toStdString();
    PlainDoc doc;
    AnnotationsOf(*doc).m_nCellCounts[2] = 4;
    const std::string text =
        "CellMarkId=1;\r\nUser=x;\r\nType=3;\r\nPoint=10,20;\r\ntime=1/1/1;\r\n\r\n"
        "CellMarkId=2;\r\nType=9;\r\nPoint=1,1;\r\n\r\n"       // no class: no cell mark
        "CellMarkId=3;\r\nType=1;\r\nPoint=7;\r\n\r\n"         // no y
        "CellMarkId=4;\r\nPoint=5,5;\r\n\r\n\r\n";            // no type
    const markinfo::ReadResult r = markinfo::ParseMarkInfoText(*doc, text);
    EXPECT_EQ(r.status, ReadStatus::Incomplete);  // records that cannot be written again
    EXPECT_EQ(r.cellMarks, 2);
    const auto cells = CellMarks(*doc);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0]->GetClass(), 3);
    EXPECT_EQ(cells[0]->GetPosition(), CPoint(10, 20));
    EXPECT_EQ(cells[1]->GetClass(), 1);
    EXPECT_EQ(cells[1]->GetPosition(), CPoint(7, 0));
    EXPECT_EQ(AnnotationsOf(*doc).m_nCellCounts[2], 5);
    EXPECT_EQ(AnnotationsOf(*doc).m_nCellCounts[0], 1);
    EXPECT_EQ(*AnnotationsOf(*doc).m_posCurCellMark, cells[1]);
    // The class icon, from the resource library when the mark is drawn.
    EXPECT_FALSE(cells[0]->GetIcon().isNull());
    EXPECT_EQ(cells[0]->GetIcon(), res.iconImage(244));
    EXPECT_EQ(cells[1]->GetIcon(), res.iconImage(248));
}

TEST(MarkInfoReader, GeneralValues)
{
    {
        // Without the comment's font only the image settings are read.
        PlainDoc doc;
        doc->m_strUser = "author";
        const markinfo::ReadResult r =
            markinfo::ParseMarkInfoText(*doc, "imagesetting_flip=5;\r\nimagesetting_sharpnessvalue=77;\r\n"
                                              "user=other;\r\nview_scale=2.0;\r\n\r\n");
        EXPECT_EQ(r.status, ReadStatus::Incomplete);
        EXPECT_TRUE(doc->m_bFlip);
        EXPECT_EQ(doc->m_nSharpnessValue, 77);
        EXPECT_EQ(doc->m_strUser, "author");
        EXPECT_FALSE(r.view.scale);
        EXPECT_DOUBLE_EQ(doc->m_dViewScale, 1.0);
    }
    {
        // With it, values present replace the document's; others stay. A
        // font is read into a zeroed description.
        PlainDoc doc;
        AnnotationsOf(*doc).m_strComment = "kept";
        doc->m_rcViewPos = CRect(1, 1, 2, 2);
        const markinfo::ReadResult r =
            markinfo::ParseMarkInfoText(*doc, "user=file user;\r\ncomment_font=-11,0,0,0,300;\r\n"
                                              "view_pos=1,2,3;\r\nview_scale=0.5;\r\n\r\n");
        EXPECT_EQ(r.status, ReadStatus::Incomplete);
        EXPECT_EQ(doc->m_strUser, "file user");
        EXPECT_EQ(AnnotationsOf(*doc).m_strComment, "kept");
        EXPECT_EQ(FormatLogFont(AnnotationsOf(*doc).m_fontComment), "-11,0,0,0,300,0,0,0,0,0,0,0,0,");
        // The part shown is returned (the region only with four numbers),
        // never put into the document.
        EXPECT_FALSE(r.view.region);
        EXPECT_EQ(r.view.scale, 0.5);
        EXPECT_EQ(doc->m_rcViewPos, CRect(1, 1, 2, 2));
        EXPECT_DOUBLE_EQ(doc->m_dViewScale, 1.0);
    }
}

TEST(MarkInfoReader, LoadingTwiceAddsTwice)
{
    TempFolder dir;
    SaveSample(dir.Path("S.TMAP"));
    PlainDoc doc(dir.Path("S.TMAP"));
    ASSERT_TRUE(doc->LoadMarkInfo());
    ASSERT_TRUE(doc->LoadMarkInfo());
    EXPECT_EQ(Marks(*doc).size(), 10u);
    EXPECT_EQ(CellMarks(*doc).size(), 4u);
    EXPECT_EQ(AnnotationsOf(*doc).m_nCellCounts[2], 2);
    EXPECT_EQ(AnnotationsOf(*doc).m_nCellCounts[4], 2);
}

// What a download adds: the marks and cell marks the document lacks, each
// held one standing for one equal record of the file.
TEST(MarkInfoReader, MergingSkipsWhatTheDocumentHolds)
{
    PlainDoc server;
    server->m_strUser = "Reader";
    AddShape(*server, kShapeRectangle, CRect(1, 2, 3, 4), 0, 2, "twice");
    AddShape(*server, kShapeRectangle, CRect(1, 2, 3, 4), 0, 2, "twice");
    AddShape(*server, kShapeEllipse, CRect(5, 6, 70, 80), 0, 2, "once");
    AddCell(*server, 2, 10, 10);
    AddCell(*server, 2, 10, 10);
    const markinfo::MarkInfoData data =
        markinfo::ParseMarkInfo(markinfo::FormatMarkInfo(*server, FixedDate), markinfo::TextKind::MarkInfoFile, "");
    ASSERT_TRUE(data.ReadCompletely());

    PlainDoc doc;
    AddShape(*doc, kShapeRectangle, CRect(1, 2, 3, 4), 0, 2, "twice");
    AddShape(*doc, kShapeRectangle, CRect(1, 2, 3, 4), 0, 3, "mine: another stroke");
    AddCell(*doc, 2, 10, 10);
    AnnotationsOf(*doc).m_nCellCounts[1] = 1;
    const markinfo::ReadResult r = markinfo::ApplyMarkInfo(*doc, data, markinfo::Merge::SkipHeld);
    EXPECT_EQ(r.marks, 2);
    EXPECT_EQ(r.cellMarks, 1);
    std::vector<std::string> labels;
    for (const CDrawRect* m : Marks(*doc))
        labels.push_back(m->m_strLabel);
    EXPECT_EQ(labels, (std::vector<std::string>{"twice", "mine: another stroke", "twice", "once"}));
    EXPECT_EQ(CellMarks(*doc).size(), 2u);
    EXPECT_EQ(AnnotationsOf(*doc).m_nCellCounts[1], 2);
    // Applied again, it adds nothing more.
    EXPECT_EQ(markinfo::ApplyMarkInfo(*doc, data, markinfo::Merge::SkipHeld).marks, 0);
    EXPECT_EQ(Marks(*doc).size(), 4u);
}

// A text's records as the file writes them.
markinfo::MarkInfoData RecordsOf(CFarrowDoc& doc)
{
    return markinfo::ParseMarkInfo(markinfo::FormatMarkInfo(doc, FixedDate), markinfo::TextKind::MarkInfoFile,
                                   doc.m_strUser);
}

// Marks are known by what they hold; per record, three ways: deleted by
// either side, gone; added by either, there once; changed by one side,
// that side's version.
TEST(MarkInfoMerge, RecordsThreeWays)
{
    const auto mark = [](const char* label) {
        markinfo::MarkValues v;
        v.rect = CRect(10, 20, 30, 40);
        v.comment = label;
        return v;
    };
    const auto cell = [](int cellClass, int x) {
        markinfo::CellValues v;
        v.cellClass = cellClass;
        v.point = CPoint(x, 7);
        return v;
    };
    using Labels = std::vector<std::string>;
    struct Case {
        const char* name;
        Labels base, ours, theirs;
        bool hasBase;
        std::vector<size_t> drop;  // of ours
        std::vector<size_t> add;   // of theirs
    };
    const Case cases[] = {
        {"nothing changed", {"a", "b"}, {"a", "b"}, {"a", "b"}, true, {}, {}},
        {"theirs deleted", {"a", "b"}, {"a", "b"}, {"a"}, true, {1}, {}},
        {"ours deleted, theirs added", {"a", "b"}, {"b"}, {"a", "b", "c"}, true, {}, {2}},
        {"both deleted the same", {"a", "b"}, {"b"}, {"b"}, true, {}, {}},
        {"both added the same", {"a"}, {"a", "c"}, {"a", "c"}, true, {}, {}},
        {"theirs changed a to a2", {"a", "b"}, {"a", "b"}, {"b", "a2"}, true, {0}, {1}},
        {"ours changed a, theirs changed b", {"a", "b"}, {"a2", "b"}, {"a", "b2"}, true, {1}, {1}},
        // A mark both sides changed, each its own way: both versions stay.
        {"both changed a, each its own way", {"a", "b"}, {"a1", "b"}, {"a2", "b"}, true, {}, {0}},
        {"a twice, ours added a third, theirs deleted one", {"a", "a"}, {"a", "a", "a"}, {"a"}, true, {2}, {}},
        {"no base: nothing goes, the missing join", {}, {"a", "b"}, {"b", "b", "c"}, false, {}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        markinfo::MarkInfoData base, ours, theirs;
        for (const auto& l : c.base)
            base.marks.push_back(mark(l.c_str()));
        for (const auto& l : c.ours)
            ours.marks.push_back(mark(l.c_str()));
        for (const auto& l : c.theirs)
            theirs.marks.push_back(mark(l.c_str()));
        const auto plan = markinfo::ThreeWayMerge::Merge(c.hasBase ? &base : nullptr, ours, theirs);
        EXPECT_EQ(plan.dropMarks, c.drop);
        EXPECT_EQ(plan.addMarks, c.add);
    }
    // Cell marks by class and point, the same way.
    markinfo::MarkInfoData base, ours, theirs;
    base.cells = {cell(1, 1), cell(2, 2)};
    ours.cells = {cell(1, 1), cell(2, 2), cell(3, 3)};
    theirs.cells = {cell(2, 2), cell(3, 3), cell(4, 4)};
    const auto plan = markinfo::ThreeWayMerge::Merge(&base, ours, theirs);
    EXPECT_EQ(plan.dropCells, std::vector<size_t>{0});
    EXPECT_EQ(plan.addCells, std::vector<size_t>{2});
}

// The identity of a record is what it holds, never its number, date or
// author, which every write gives afresh: a file an older version wrote
// (other numbers, dates and user) matches the same marks.
TEST(MarkInfoMerge, NumbersDatesAndAuthorsAreNoIdentity)
{
    PlainDoc doc;
    FillSample(*doc);
    const markinfo::MarkInfoData ours = markinfo::DocumentRecords(*doc);
    std::string older = markinfo::FormatMarkInfo(*doc, [] { return markinfo::Date{2009, 1, 2}; });
    for (size_t at = older.find("markid="); at != std::string::npos; at = older.find("markid=", at + 1))
        older.replace(at + 7, 1, "7");
    for (size_t at = older.find("user=Ann Lee;"); at != std::string::npos; at = older.find("user=Ann Lee;", at + 1))
        older.replace(at, 13, "user=Old Program;");
    const markinfo::MarkInfoData theirs =
        markinfo::ParseMarkInfo(older, markinfo::TextKind::MarkInfoFile, "Old Program");
    ASSERT_EQ(theirs.marks.size(), 5u);
    const auto plan = markinfo::ThreeWayMerge::Merge(nullptr, ours, theirs);
    EXPECT_TRUE(plan.addMarks.empty());
    EXPECT_TRUE(plan.addCells.empty());
    EXPECT_TRUE(markinfo::ThreeWayMerge::SameRecords(ours, theirs));
}

// The general record three ways: a value one side changed takes that
// side's; both changed it their own way: the comment is asked about (keep
// this one, take the other, keep both, or Cancel, which changes nothing,
// not even the marks), the settings with Yes and No, the author never (the
// file's stands). Without a base a field counts as changed where it is not
// a new document's value.
TEST(MarkInfoMerge, GeneralValuesThreeWays)
{
    using Choice = markinfo::CommentChoice;
    struct Case {
        const char* name;
        std::optional<std::string> base;  // no base at all without
        std::string ours, theirs;
        std::vector<markinfo::CommentChoice> answers;
        std::string expected;
        bool asked;
    };
    const Case cases[] = {
        {"changed there", "old", "old", "new", {}, "new", false},
        {"changed here", "old", "mine", "old", {}, "mine", false},
        {"changed alike", "old", "same", "same", {}, "same", false},
        {"both: keep this one", "old", "mine", "theirs", {Choice::KeepThis}, "mine", true},
        {"both: take the other", "old", "mine", "theirs", {Choice::TakeOther}, "theirs", true},
        {"both: keep both", "old", "mine", "theirs", {Choice::KeepBoth}, "mine\r\ntheirs", true},
        {"both: cancelled", "old", "mine", "theirs", {Choice::Cancel}, "mine", true},
        {"no base, both set, cancelled", std::nullopt, "local diagnosis", "server", {Choice::Cancel},
         "local diagnosis", true},
        {"this one holds the other", "old", "mine\r\ntheirs", "theirs", {}, "mine\r\ntheirs", false},
        {"the other holds this one", "old", "mine", "mine\r\ntheirs", {}, "mine\r\ntheirs", false},
        {"part of a line is no line", "old", "not ok", "ok", {Choice::KeepThis}, "not ok", true},
        {"emptied here, edited there", "old", "", "new", {Choice::TakeOther}, "new", true},
        {"no base, empty here", std::nullopt, "", "server", {}, "server", false},
        {"no base, empty there", std::nullopt, "local", "", {}, "local", false},
        {"no base, both set", std::nullopt, "local diagnosis", "server", {Choice::KeepBoth},
         "local diagnosis\r\nserver", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkHost host;
        host.choiceAnswers = c.answers;
        PlainDoc doc(std::string(), &host);
        PlainDoc other, start;
        AnnotationsOf(*other).m_strComment = c.theirs;
        AddShape(*other, kShapeRectangle, CRect(1, 1, 5, 5), 0, 1, "added there");
        AnnotationsOf(*start).m_strComment = c.base.value_or("");
        AnnotationsOf(*doc).m_strComment = c.ours;
        const markinfo::MarkInfoData base = RecordsOf(*start), theirs = RecordsOf(*other);
        markinfo::MergeQuestions questions;
        questions.ask = true;
        questions.other = "the other file";
        questions.caption = "Merging";
        questions.cancel = "stop";
        const bool cancelled = !c.answers.empty() && c.answers[0] == Choice::Cancel;
        const markinfo::ReadResult r = markinfo::MergeMarkInfo(*doc, c.base ? &base : nullptr, theirs, questions);
        EXPECT_EQ(r.status, cancelled ? ReadStatus::Cancelled : ReadStatus::Read);
        EXPECT_EQ(AnnotationsOf(*doc).m_strComment, c.expected);
        EXPECT_EQ(Marks(*doc).size(), cancelled ? 0u : 1u);
        ASSERT_EQ(host.choices.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(host.choices[0].caption, "Merging");
            EXPECT_EQ(host.choices[0].text,
                      markinfo::CommentQuestion(c.ours, c.theirs, "the other file", std::string(), "stop"));
            EXPECT_EQ(host.choiceButtons, (std::vector<std::string>{"Keep this one", "Take the other", "Keep both"}));
            EXPECT_TRUE(host.choices[0].text.ends_with("\nKeep this one: keep the comment shown here.\n"
                                                       "Take the other: take the comment of the other file.\n"
                                                       "Keep both: keep both, this one first.\nCancel: stop."));
        }
        EXPECT_TRUE(host.questions.empty());
    }

    // The settings: changed there alone, taken; changed on both sides their
    // own way, asked once for all of them.
    for (const bool take : {false, true}) {
        SCOPED_TRACE(take ? "take" : "keep");
        MarkHost host;
        host.answerYes = take;
        PlainDoc doc(std::string(), &host), other, start;
        start->m_nContrastValue = 5;
        doc->m_nContrastValue = 10;
        other->m_nContrastValue = 20;
        AnnotationsOf(*doc).m_crMarkCommentColor = Rgb(1, 2, 3);
        AnnotationsOf(*other).m_crMarkCommentColor = Rgb(4, 5, 6);
        AddShape(*other, kShapeRectangle, CRect(1, 1, 5, 5), 0, 1, "carries the label colour");
        other->m_bSharpness = true;  // there alone
        other->m_strUser = "someone else";
        doc->m_strUser = "me";
        const markinfo::MarkInfoData base = RecordsOf(*start), theirs = RecordsOf(*other);
        markinfo::MergeQuestions questions;
        questions.ask = true;
        questions.other = "the other file";
        markinfo::MergeMarkInfo(*doc, &base, theirs, questions);
        ASSERT_EQ(host.questions.size(), 1u);
        EXPECT_EQ(host.questions[0].text,
                  markinfo::SettingsQuestion({"contrast value", "mark label colour"}, "the other file"));
        EXPECT_EQ(doc->m_nContrastValue, take ? 20 : 10);
        EXPECT_EQ(AnnotationsOf(*doc).m_crMarkCommentColor, take ? Rgb(4, 5, 6) : Rgb(1, 2, 3));
        EXPECT_TRUE(doc->m_bSharpness);
        EXPECT_EQ(doc->m_strUser, "someone else");
        EXPECT_TRUE(host.choices.empty());
        EXPECT_EQ(Marks(*doc).size(), 1u);
    }

    // Nobody to ask: nothing is lost: this document's settings, and both
    // comments.
    PlainDoc doc, other;
    doc->m_nBrightnessValue = 7;
    other->m_nBrightnessValue = 9;
    AnnotationsOf(*doc).m_strComment = "here";
    AnnotationsOf(*other).m_strComment = "there";
    markinfo::MergeMarkInfo(*doc, nullptr, RecordsOf(*other), markinfo::MergeQuestions());
    EXPECT_EQ(doc->m_nBrightnessValue, 7);
    EXPECT_EQ(AnnotationsOf(*doc).m_strComment, "here\r\nthere");
}

// The reader leaves the part shown to the view: the document's scale and
// region stay as they are, and the stored ones are returned.
TEST(MarkInfoReader, ThePartShownIsReturnedNotTaken)
{
    PlainDoc source;
    FillSample(*source);
    const std::string text = markinfo::FormatMarkInfo(*source, FixedDate);
    for (const markinfo::Merge merge : {markinfo::Merge::AddAll, markinfo::Merge::SkipHeld}) {
        PlainDoc doc;
        doc->m_rcViewPos = CRect(7, 8, 900, 700);
        doc->m_dViewScale = 0.125;
        const markinfo::ReadResult r = markinfo::ParseMarkInfoText(*doc, text, merge);
        EXPECT_EQ(r.status, ReadStatus::Read);
        EXPECT_EQ(r.view.region, CRect(100, 200, 1380, 1160));
        EXPECT_EQ(r.view.scale, 0.25);
        EXPECT_EQ(doc->m_rcViewPos, CRect(7, 8, 900, 700));
        EXPECT_DOUBLE_EQ(doc->m_dViewScale, 0.125);
        EXPECT_EQ(Marks(*doc).size(), 5u);
    }
}

TEST(MarkInfoReader, FileUserBecomesTheAuthor)
{
    TempFolder dir;
    WriteBytes(dir.Path("S/SMarkInfo.txt"), kGeneral + kOneMark + "\r\n");
    MarkHost host;
    host.author = "application author";
    PlainDoc doc(dir.Path("S.TMAP"), &host);
    doc->m_strUser = host.author;
    ASSERT_TRUE(doc->LoadMarkInfo());
    EXPECT_EQ(doc->m_strUser, "Reader");
    EXPECT_EQ(Marks(*doc)[0]->m_strAuthor, "Reader");
}

// A whole file in the legacy code page, as older programs wrote it.
TEST(MarkInfoReader, LegacyCodePage)
{
    QStringEncoder gb("GB18030");
    ASSERT_TRUE(gb.isValid());
    const QString comment = QString::fromUtf8("\xE7\xBB\x86\xE8\x83\x9E\xE6\xA0\xB8 nucleus");  // 细胞核
    PlainDoc source;
    AnnotationsOf(*source).m_strComment = comment.toStdString();
    source->m_strUser = comment.toStdString();
    AddShape(*source, kShapeRectangle, CRect(1, 2, 3, 4), 0, 1, comment.toStdString());
    const std::string utf8 = markinfo::FormatMarkInfo(*source, FixedDate);
    const QByteArray encoded = gb.encode(QString::fromStdString(utf8));
    ASSERT_FALSE(QByteArrayView(encoded).isValidUtf8());

    PlainDoc doc;
    ASSERT_EQ(markinfo::ParseMarkInfoText(*doc, encoded.toStdString()).status, ReadStatus::Read);
    EXPECT_EQ(AnnotationsOf(*doc).m_strComment, comment.toStdString());
    ASSERT_EQ(Marks(*doc).size(), 1u);
    EXPECT_EQ(Marks(*doc)[0]->m_strLabel, comment.toStdString());
    // Written back as UTF-8, with the same text.
    EXPECT_EQ(markinfo::FormatMarkInfo(*doc, FixedDate), utf8);
}

// A UTF-8 file with one damaged byte: the damaged entry alone is decoded
// otherwise; every other text stays as written, and the file is not exact.
TEST(MarkInfoReader, OneBadByteSpoilsOnlyItsEntry)
{
    PlainDoc source;
    source->m_strUser = "M\xC3\xBCller";
    AnnotationsOf(*source).m_strComment = "Gewebe \xC3\xBC"
                                          "berpr\xC3\xBC"
                                          "ft";
    AddShape(*source, kShapeRectangle, CRect(1, 2, 3, 4), 0, 1, "Zellkern \xC3\xA4");
    AddShape(*source, kShapeRectangle, CRect(5, 6, 7, 8), 0, 1, "gro\xC3\x9F");
    std::string text = markinfo::FormatMarkInfo(*source, FixedDate);
    // One flipped bit in the second mark's comment: \xC3\x9F becomes \xC3\x1F.
    const size_t at = text.find("gro\xC3\x9F");
    ASSERT_NE(at, std::string::npos);
    text[at + 4] = '\x1F';

    PlainDoc doc;
    EXPECT_EQ(markinfo::ParseMarkInfoText(*doc, text).status, ReadStatus::Incomplete);
    EXPECT_EQ(doc->m_strUser, "M\xC3\xBCller");
    EXPECT_EQ(AnnotationsOf(*doc).m_strComment, "Gewebe \xC3\xBC"
                                                "berpr\xC3\xBC"
                                                "ft");
    ASSERT_EQ(Marks(*doc).size(), 2u);
    EXPECT_EQ(Marks(*doc)[0]->m_strLabel, "Zellkern \xC3\xA4");
    EXPECT_EQ(Marks(*doc)[0]->m_strAuthor, "M\xC3\xBCller");
    // The damaged text keeps every byte, decoded from the legacy code page.
    EXPECT_EQ(Marks(*doc)[1]->m_strLabel.substr(0, 3), "gro");
    EXPECT_GT(Marks(*doc)[1]->m_strLabel.size(), 4u);
}

// A file of plain ASCII but for one byte that is no UTF-8 and that the
// legacy code page does not decode either (a Latin-1 "\xE9" at the end of a
// value, alone, or before a line break): it is not read exactly, and the
// text keeps the byte.
TEST(MarkInfoReader, AByteNeitherWayDecodesIsKeptAndTheFileIsNotExact)
{
    struct Case {
        const char* name;
        std::string written;
        std::string read;
    };
    const Case cases[] = {
        {"at the end of a value", "caf\xE9", "caf\xC3\xA9"},
        {"alone", "\xE9", "\xC3\xA9"},
        {"before a line break", "caf\xE9\r\nau lait", "caf\xC3\xA9\r\nau lait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainDoc source;
        AnnotationsOf(*source).m_strComment = "placeholder";
        AddShape(*source, kShapeRectangle, CRect(1, 2, 3, 4), 0, 1, "mark");
        std::string text = markinfo::FormatMarkInfo(*source, FixedDate);
        const std::string from = "comment=placeholder;";
        text.replace(text.find(from), from.size(), "comment=" + c.written + ";");
        ASSERT_FALSE(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8());

        PlainDoc doc;
        EXPECT_EQ(markinfo::ParseMarkInfoText(*doc, text).status, ReadStatus::Incomplete);
        EXPECT_EQ(AnnotationsOf(*doc).m_strComment, c.read);
        ASSERT_EQ(Marks(*doc).size(), 1u);
        EXPECT_EQ(Marks(*doc)[0]->m_strLabel, "mark");
    }
}

// Every prefix of a good file: the reader never fails badly, reports a
// complete read only for a prefix that ends at a record's end (after its
// "time=" entry, with or without the empty line), and what it keeps is the
// records before the cut, in order.
TEST(MarkInfoReader, EveryTruncation)
{
    PlainDoc full;
    FillSample(*full);
    const std::string golden = kGolden;
    const auto fullMarks = Marks(*full);
    for (size_t len = 0; len <= golden.size(); ++len) {
        const std::string prefix = golden.substr(0, len);
        PlainDoc doc;
        doc->m_strUser = "before";
        const markinfo::ReadResult r = markinfo::ParseMarkInfoText(*doc, prefix);
        // In this file "\r\n\r" occurs only where an entry line meets the
        // empty line after it; every record ends with its "time=" entry.
        const bool boundary = len == 0 || prefix.ends_with("\r\n\r\n") || prefix.ends_with("\r\n\r") ||
                              prefix.ends_with("time=2011/3/9;") || prefix.ends_with("time=2011/3/9;\r") ||
                              prefix.ends_with("time=2011/3/9;\r\n");
        EXPECT_EQ(r.status, boundary ? ReadStatus::Read : ReadStatus::Incomplete) << "length " << len;
        size_t started = 0;
        for (size_t at = prefix.find("markid="); at != std::string::npos; at = prefix.find("markid=", at + 1))
            ++started;
        const auto marks = Marks(*doc);
        EXPECT_LE(marks.size(), started) << len;
        EXPECT_GE(marks.size() + 1, started) << len;
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i]->m_rcMark, fullMarks[i]->m_rcMark) << len;
            EXPECT_EQ(marks[i]->GetPoints(), fullMarks[i]->GetPoints()) << len;
        }
        // The general record changes the document only once it is whole.
        const bool generalWhole = prefix.find("time=2011/3/9;") != std::string::npos;
        EXPECT_EQ(doc->m_strUser, generalWhole ? "Ann Lee" : "before") << len;
    }
}

// A damaged entry is skipped as if it were absent; the entries and records
// after it are read.
TEST(MarkInfoReader, DamagedEntriesAreSkipped)
{
    struct Case {
        const char* name;
        std::string damage;
        bool atEnd;  // only the end of the text can show it
    };
    const Case cases[] = {
        {"line without =", "markid=2;\r\nthis line is noise\r\n\r\n", false},
        {"zero byte", Raw("markid=2;\r\nsha\0pe=2;\r\n\r\n"), false},
        {"zero byte in value", Raw("markid=2;\r\ncomment=a\0b;\r\n\r\n"), false},
        {"zero bytes between records", Raw("\0\0\0\0\r\n\r\n"), false},
        {"empty key", "markid=2;\r\n=5;\r\n\r\n", false},
        {"position beyond 32 bits", "markid=2;\r\nshape=2;\r\nposition=99999999999,0,1,1;\r\n\r\n", false},
        {"point beyond 32 bits", "markid=2;\r\nshape=5;\r\npoint_list=(1,2),(3,4444444444);\r\n\r\n", false},
        {"colour beyond 32 bits", "markid=2;\r\ncolor=4294967296;\r\n\r\n", false},
        {"stroke beyond 32 bits", "markid=2;\r\nstroke=-2147483649;\r\n\r\n", false},
        {"shape beyond 32 bits", "markid=2;\r\nshape=-2147483649;\r\n\r\n", false},
        {"label font beyond 32 bits", "markid=2;\r\nmark_comment_font=1,2,3,4,99999999999,0;\r\n\r\n", false},
        {"number without its end", "markid=2;\r\nshape=2\r\ncolor=5;\r\n\r\n", false},
        {"cell type beyond 32 bits", "CellMarkId=1;\r\nType=3000000000;\r\n\r\n", false},
        {"cell point beyond 32 bits", "CellMarkId=1;\r\nType=1;\r\nPoint=1,-3000000000;\r\n\r\n", false},
        {"zero bytes at the end", Raw("\0\0\0\0"), true},
        {"record not closed", "markid=2;\r\nshape=2;\r\n", true},
        {"record without its line end", "markid=2;\r\nshape=2;", true},
        {"value without its end", "markid=2;\r\nshape=2;\r\ncomment=no end\r\n\r\n", true},
        {"value cut before its line end", "markid=2;\r\ncomment=a;b", true},
        {"key without =", "markid=2;\r\nshape", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = kGeneral + kOneMark + c.damage + (c.atEnd ? "" : MarkRecord("after", "3"));
        PlainDoc doc;
        const markinfo::ReadResult r = markinfo::ParseMarkInfoText(*doc, text);
        EXPECT_EQ(r.status, ReadStatus::Incomplete);
        const auto marks = Marks(*doc);
        ASSERT_GE(marks.size(), 1u);
        EXPECT_EQ(marks[0]->m_strLabel, "first");
        EXPECT_EQ(marks[0]->m_rcMark, CRect(1, 2, 3, 4));
        if (!c.atEnd) {
            EXPECT_EQ(marks.back()->m_strLabel, "after");
            EXPECT_EQ(marks.back()->m_rcMark, CRect(1, 2, 3, 4));
        }
        EXPECT_LE(marks.size(), 3u);
        EXPECT_EQ(doc->m_strUser, "Reader");
    }
}

// Values the writer itself writes for what a document can hold are read
// as they are.
TEST(MarkInfoReader, WhatTheWriterWritesIsRead)
{
    for (int stroke : {-1, 0, 10000, 2147483647, -2147483647 - 1}) {
        PlainDoc source;
        source->m_strUser = "Reader";
        AddShape(*source, kShapeRectangle, CRect(-20, -30, 40, 50), 0x123456, stroke, "w");
        AddShape(*source, kShapeEllipse, CRect(1, 1, 9, 9), 0, 2, "next");
        const std::string text = markinfo::FormatMarkInfo(*source, FixedDate);
        PlainDoc doc;
        ASSERT_EQ(markinfo::ParseMarkInfoText(*doc, text).status, ReadStatus::Read) << stroke;
        ASSERT_EQ(Marks(*doc).size(), 2u);
        EXPECT_EQ(Marks(*doc)[0]->m_penOutline.width, stroke);
        EXPECT_EQ(Marks(*doc)[0]->m_rcMark, CRect(-20, -30, 40, 50));
        EXPECT_EQ(markinfo::FormatMarkInfo(*doc, FixedDate), text);
    }
}

TEST(MarkInfoReader, UnusableViewScaleIsSkipped)
{
    for (const char* scale : {"0", "-1", "abc", "1e-300", "1e300", "inf", "nan"}) {
        std::string general = kGeneral;
        general.replace(general.find("1.000000"), 8, scale);
        PlainDoc doc;
        doc->m_strUser = "kept";
        const markinfo::ReadResult r = markinfo::ParseMarkInfoText(*doc, general + kOneMark + "\r\n");
        EXPECT_EQ(r.status, ReadStatus::Incomplete) << scale;
        EXPECT_EQ(Marks(*doc).size(), 1u) << scale;
        EXPECT_FALSE(r.view.scale) << scale;
        EXPECT_EQ(doc->m_strUser, "Reader") << scale;
    }
}

// Coordinates that no slide has are brought back to the largest one when
// read, so painting and mirroring never leave the int range.
TEST(MarkInfoReader, FarCoordinatesAreBroughtBack)
{
    const int far = markinfo::kMaxCoordinate;
    const std::string text = kGeneral +
                             "markid=1;\r\nshape=2;\r\nposition=-2147483648,-5,2147483647,5;\r\n\r\n"
                             "markid=2;\r\nshape=1;\r\nposition=2147483647,0,-2147483647,0;\r\n\r\n"
                             "markid=3;\r\nshape=5;\r\npoint_list=(2147483647,1),(-2147483648,2),(3,2000000000);\r\n\r\n"
                             "CellMarkId=1;\r\nType=2;\r\nPoint=2147483647,-2147483648;\r\n\r\n\r\n";
    PlainDoc doc;
    EXPECT_EQ(markinfo::ParseMarkInfoText(*doc, text).status, ReadStatus::Incomplete);
    const auto marks = Marks(*doc);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0]->m_rcMark, CRect(-far, -5, far, 5));
    // A circle keeps its shape: centre and radius within half the range.
    EXPECT_EQ(marks[1]->m_rcMark, CRect(far, -far / 2, 0, far / 2));
    EXPECT_EQ(marks[2]->GetPoints(), (std::vector<CPoint>{{far, 1}, {-far, 2}, {3, far}}));
    EXPECT_EQ(CellMarks(*doc)[0]->GetPosition(), CPoint(far, -far));
}

// A small file of long outlines: the areas of one read share a budget of
// boundary cells, so reading it is bounded whatever the file holds; the
// outlines past the budget show the area 0 until they are resized.
TEST(MarkInfoReader, AreasOfOneReadShareABudget)
{
    const int height = 2000000;  // about 4,000,000 boundary cells per outline
    const std::string text = hostile::TallOutlines(100, height);
    ASSERT_LT(text.size(), 10000u);
    PlainDoc doc;
    ASSERT_EQ(markinfo::ParseMarkInfoText(*doc, text).marks, 100);
    const auto marks = Marks(*doc);
    size_t computed = 0;
    while (computed < marks.size() && marks[computed]->m_dArea > 0.0)
        ++computed;
    EXPECT_GE(computed, 1u);
    EXPECT_LE(static_cast<int64_t>(computed) * 2 * height, markinfo::kAreaCellBudget);
    for (size_t i = computed; i < marks.size(); ++i)
        ASSERT_EQ(marks[i]->m_dArea, 0.0) << i;
    // On its own (as a resize computes it) the last one has its area.
    EXPECT_GT(marks[0]->m_dArea, static_cast<double>(height));
    EXPECT_GT(marks.back()->ComputeArea(), static_cast<double>(height));
    // Ordinary files stay far inside the budget: every area is there.
    PlainDoc sample;
    FillSample(*sample);
    PlainDoc read;
    ASSERT_EQ(markinfo::ParseMarkInfoText(*read, markinfo::FormatMarkInfo(*sample, FixedDate)).status, ReadStatus::Read);
    EXPECT_EQ(Marks(*read).back()->m_dArea, Marks(*sample).back()->ComputeArea());
    EXPECT_GT(Marks(*read).back()->m_dArea, 0.0);
}

TEST(MarkInfoReader, RandomDamageNeverBreaksTheReader)
{
    std::mt19937 rnd(20240611);
    const std::string golden = kGolden;
    const char alphabet[] = "=;,()\r\n\0-9x";
    for (int round = 0; round < 3000; ++round) {
        std::string text = golden;
        const int edits = 1 + static_cast<int>(rnd() % 6);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = rnd() % text.size();
            switch (rnd() % 4) {
            case 0: text[at] = static_cast<char>(rnd() & 0xFF); break;
            case 1: text[at] = alphabet[rnd() % (sizeof alphabet - 1)]; break;
            case 2: text.erase(at, 1 + rnd() % 40); break;
            default: text.insert(at, std::string(1 + rnd() % 12, "9;=\n"[rnd() % 4])); break;
            }
        }
        PlainDoc doc;
        const markinfo::ReadResult r = markinfo::ParseMarkInfoText(*doc, text);
        ASSERT_TRUE(r.status == ReadStatus::Read || r.status == ReadStatus::Incomplete);
        ASSERT_LE(Marks(*doc).size(), 12u);
        ASSERT_EQ(static_cast<int>(Marks(*doc).size()), r.marks);
        for (const CDrawRect* m : Marks(*doc)) {
            const CRect& rc = m->m_rcMark;
            for (int v : {rc.left, rc.top, rc.right, rc.bottom})
                ASSERT_LE(std::abs(v), markinfo::kMaxCoordinate + 1);
        }
        ASSERT_TRUE(!r.view.scale || *r.view.scale > 0.0);
    }
}

// ---- Places ---------------------------------------------------------------------------

TEST(MarkInfoPlaces, DefaultFileBesideTheSlide)
{
    struct Case {
        const char* slide;
        int mode;
        const char* file;  // relative to the folder; "" when nothing is written
    };
    const Case cases[] = {
        {"S1.TMAP", CFarrowDoc::kLocalTmap, "S1/S1MarkInfo.txt"},
        {"lower.tmap", CFarrowDoc::kLocalTmap, "lower/lowerMarkInfo.txt"},
        {"a.b/S2.TMAP", CFarrowDoc::kLocalTmap, "a.b/S2/S2MarkInfo.txt"},
        {"a.b/noext", CFarrowDoc::kLocalTmap, "a.b/noext/noextMarkInfo.txt"},
        {"pic.png", CFarrowDoc::kPicture, "pic/picMarkInfo.txt"},
        {"two.dots.TMAP", CFarrowDoc::kLocalTmap, "two.dots/two.dotsMarkInfo.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slide);
        TempFolder dir;
        std::filesystem::create_directories(dir.Path("a.b"));
        PlainDoc doc(dir.Path(c.slide));
        doc->m_nOpenMode = c.mode;
        AddShape(*doc, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "x");
        ASSERT_TRUE(doc->SaveMarkInfo());
        EXPECT_TRUE(FileExists(dir.Path(c.file)));
        PlainDoc read(dir.Path(c.slide));
        read->m_nOpenMode = c.mode;
        EXPECT_TRUE(read->LoadMarkInfo());
        EXPECT_EQ(Marks(*read).size(), 1u);
    }
}

TEST(MarkInfoPlaces, NothingWrittenWhereNoFolderCanBe)
{
    TempFolder dir;
    // A file where the folder belongs.
    WriteBytes(dir.Path("S1"), "a file");
    PlainDoc doc(dir.Path("S1.TMAP"));
    AddShape(*doc, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "x");
    EXPECT_FALSE(doc->SaveMarkInfo());
    EXPECT_EQ(ReadBytes(dir.Path("S1")), "a file");
    // A local slide path without any folder.
    PlainDoc bare("S1.TMAP");
    EXPECT_FALSE(bare->SaveMarkInfo());
    EXPECT_FALSE(bare->SaveMarkInfo(dir.Path("other.txt")));
    EXPECT_FALSE(FileExists(dir.Path("other.txt")));
    // No slide at all.
    PlainDoc none;
    none->m_nOpenMode = CFarrowDoc::kPicture;
    EXPECT_FALSE(none->SaveMarkInfo());
}

// A save that writes nothing says which file it was to write and why, for
// the automatic save, Save Mark Info and Save Mark Info As alike.
TEST(MarkInfoPlaces, AFailedSaveTellsTheFileAndWhy)
{
    using Save = std::function<bool(CFarrowDoc&, const std::string& dir)>;
    struct Case {
        const char* name;
        Save save;
        const char* file;  // relative to the folder
    };
    const Case cases[] = {
        {"closing", [](CFarrowDoc& d, const std::string&) { return d.SaveMarkInfo(); }, "S1/S1MarkInfo.txt"},
        {"Save Mark Info", [](CFarrowDoc& d, const std::string&) { return d.OnSaveMarkInfo(); }, "S1/S1MarkInfo.txt"},
        {"Save Mark Info As",
         [](CFarrowDoc& d, const std::string& dir) { return d.OnSaveMarkInfoAs(dir + "/S1/notes"); }, "S1/notes.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder the file goes into cannot be made: a file has its name.
        {
            TempFolder dir;
            testsupport::BlockFolder(dir.Path("S1"));
            PlainDoc doc(dir.Path("S1.TMAP"));
            AddShape(*doc, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "x");
            EXPECT_FALSE(c.save(*doc, dir.Root()));
            const markinfo::SaveFailure failure = markinfo::LastSaveFailure(*doc);
            EXPECT_EQ(failure.file, dir.Path(c.file));
            EXPECT_EQ(failure.error, ENOTDIR);
            EXPECT_EQ(markinfo::SaveFailedText(failure),
                      "The marks could not be saved to " + dir.Path(c.file) + ": Not a directory.");
        }
        // The disk takes no more: the file stays as it was.
        {
            TempFolder dir;
            std::filesystem::create_directories(dir.Path("S1"));
            WriteBytes(dir.Path(c.file), "old");
            PlainDoc doc(dir.Path("S1.TMAP"));
            for (int i = 0; i < 20; ++i)
                AddShape(*doc, kShapeRectangle, CRect(i, 1, 9 + i, 9), 0, 1, "a mark of some length");
            {
                testsupport::FileSizeLimit limit(512);
                ASSERT_TRUE(limit.Active());
                EXPECT_FALSE(c.save(*doc, dir.Root()));
            }
            const markinfo::SaveFailure failure = markinfo::LastSaveFailure(*doc);
            EXPECT_EQ(failure.file, dir.Path(c.file));
            EXPECT_EQ(failure.error, EFBIG);
            EXPECT_EQ(ReadBytes(dir.Path(c.file)), "old");
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("S1")),
                                    std::filesystem::directory_iterator()),
                      1);
            // The next save that writes forgets the failure.
            EXPECT_TRUE(c.save(*doc, dir.Root()));
            EXPECT_EQ(markinfo::LastSaveFailure(*doc).error, 0);
            PlainDoc read;
            EXPECT_EQ(markinfo::ReadMarkInfoFile(*read, dir.Path(c.file)).status, ReadStatus::Read);
            EXPECT_EQ(Marks(*read).size(), 20u);
        }
    }
}

// A mark file the user keeps from others, or keeps elsewhere through a
// link, stays so when the slide's marks are saved.
TEST(MarkInfoPlaces, ARewrittenFileKeepsItsPermissionsAndItsLink)
{
    TempFolder dir;
    std::filesystem::create_directories(dir.Path("S1"));
    std::filesystem::create_directories(dir.Path("kept"));
    const std::string file = dir.Path("S1/S1MarkInfo.txt");
    const std::string real = dir.Path("kept/S1 marks.txt");
    {
        PlainDoc first(dir.Path("S1.TMAP"));
        AddShape(*first, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "first");
        ASSERT_TRUE(first->SaveMarkInfo());
    }
    std::filesystem::rename(file, real);
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    std::filesystem::create_symlink("../kept/S1 marks.txt", file);

    PlainDoc doc(dir.Path("S1.TMAP"));
    ASSERT_TRUE(doc->LoadMarkInfo());
    ASSERT_EQ(Marks(*doc).size(), 1u);
    AddShape(*doc, kShapeEllipse, CRect(20, 20, 40, 40), 0, 1, "second");
    // The automatic save and Save Mark Info alike.
    for (const bool onRequest : {false, true}) {
        SCOPED_TRACE(onRequest ? "Save Mark Info" : "closing");
        ASSERT_TRUE(onRequest ? doc->OnSaveMarkInfo() : doc->SaveMarkInfo());
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        EXPECT_EQ(std::filesystem::read_symlink(file).string(), "../kept/S1 marks.txt");
        struct stat st {};
        ASSERT_EQ(::stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        PlainDoc read(dir.Path("S1.TMAP"));
        ASSERT_TRUE(read->LoadMarkInfo());
        ASSERT_EQ(Marks(*read).size(), 2u);
        EXPECT_EQ(Marks(*read)[1]->m_strLabel, "second");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("S1")), std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.Path("kept")), std::filesystem::directory_iterator()), 1);
}

TEST(MarkInfoPlaces, GivenPaths)
{
    TempFolder dir;
    PlainDoc doc(dir.Path("S1.TMAP"));
    AddShape(*doc, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "x");
    // Save As: ".TXT" appended unless the name ends so, in any case.
    struct Case {
        const char* chosen;
        const char* written;
    };
    for (const Case c : {Case{"notes.txt", "notes.txt"}, Case{"notes", "notes.TXT"}, Case{"NOTES2.Txt", "NOTES2.Txt"},
                         Case{"old.tmap", "old.tmap.TXT"}}) {
        EXPECT_TRUE(doc->OnSaveMarkInfoAs(dir.Path(c.chosen))) << c.chosen;
        EXPECT_TRUE(FileExists(dir.Path(c.written))) << c.chosen;
    }
    EXPECT_EQ(ReadBytes(dir.Path("notes.txt")).substr(0, 20), "imagesetting_flip=0;");
    // Load From reads the chosen file the same way.
    PlainDoc reader(dir.Path("S1.TMAP"));
    EXPECT_TRUE(reader->OnLoadMarkInfoFrom(dir.Path("notes")));
    EXPECT_EQ(Marks(*reader).size(), 1u);
    EXPECT_FALSE(reader->OnLoadMarkInfoFrom(dir.Path("missing")));
    EXPECT_FALSE(reader->LoadMarkInfo(dir.Path("missing.txt")));
    EXPECT_EQ(Marks(*reader).size(), 1u);
    // A ".TMAP" path: the default file of that slide (Extract Region).
    EXPECT_TRUE(doc->SaveMarkInfo(dir.Path("NEW.TMAP")));
    EXPECT_TRUE(FileExists(dir.Path("NEW/NEWMarkInfo.txt")));
    EXPECT_FALSE(FileExists(dir.Path("S1/S1MarkInfo.txt")));
    // A folder is no file to write.
    std::filesystem::create_directories(dir.Path("folder.txt"));
    EXPECT_FALSE(doc->SaveMarkInfo(dir.Path("folder.txt")));
}

TEST(MarkInfoPlaces, RemoteSlidesUseTheLocalCopy)
{
    TempFolder dir;
    PlainDoc doc("http://127.0.0.1:1/image/c001.tmap");
    doc->m_nOpenMode = CFarrowDoc::kRemoteTmap;
    doc->m_strLocalCopy = dir.Path("cache/c001.TMAP");
    std::filesystem::create_directories(dir.Path("cache"));
    AddShape(*doc, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "x");
    EXPECT_EQ(doc->GetLocalMarkInfoPath(), dir.Path("cache/c001/c001MarkInfo.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("cache/c001")));
    ASSERT_TRUE(doc->SaveMarkInfo());
    EXPECT_TRUE(FileExists(dir.Path("cache/c001/c001MarkInfo.txt")));
    // Extract Region of a remote slide writes the slide's own file (once
    // the marks changed since it was written last).
    std::filesystem::remove(dir.Path("cache/c001/c001MarkInfo.txt"));
    AddShape(*doc, kShapeRectangle, CRect(2, 2, 9, 9), 0, 1, "y");
    ASSERT_TRUE(doc->SaveMarkInfo(dir.Path("NEW.TMAP")));
    EXPECT_TRUE(FileExists(dir.Path("cache/c001/c001MarkInfo.txt")));
    EXPECT_FALSE(FileExists(dir.Path("NEW")));
}

TEST(MarkInfoPlaces, NamesInAnotherCase)
{
    // Files made by programs that upper-cased the slide's path.
    TempFolder dir;
    WriteBytes(dir.Path("SLIDE/SLIDEMarkInfo.txt"), kGeneral + kOneMark + "\r\n");
    PlainDoc doc(dir.Path("slide.tmap"));
    ASSERT_TRUE(doc->LoadMarkInfo());
    ASSERT_EQ(Marks(*doc).size(), 1u);
    AddShape(*doc, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "new");
    ASSERT_TRUE(doc->SaveMarkInfo());
    // The same file is written; no second one appears.
    EXPECT_FALSE(FileExists(dir.Path("slide")));
    PlainDoc again(dir.Path("slide.tmap"));
    ASSERT_TRUE(again->LoadMarkInfo());
    EXPECT_EQ(Marks(*again).size(), 2u);
}

// ---- Older files -----------------------------------------------------------------------

TEST(MarkInfoLegacy, OlderFilesWhenNoMarkInfoFile)
{
    TempFolder dir;
    const std::string slide = dir.Path("S1.TMAP");
    WriteBytes(dir.Path("S1comment.txt"), "user=prefixed;\r\ncomment=from S1comment;\r\ncomment_font=0,0,0,0,0;\r\n\r\n");
    WriteBytes(dir.Path("comment.txt"), "user=plain;\r\ncomment=from comment;\r\ncomment_font=0,0,0,0,0;\r\n\r\n");
    WriteBytes(dir.Path("mark.txt"), kOneMark + kOneMark);
    WriteBytes(dir.Path("CellMark.txt"), "CellMarkId=1;\r\nType=2;\r\nPoint=3,4;\r\n\r\n\r\n");
    {
        PlainDoc doc(slide);
        ASSERT_TRUE(doc->LoadMarkInfo());
        EXPECT_EQ(AnnotationsOf(*doc).m_strComment, "from S1comment");
        EXPECT_EQ(doc->m_strUser, "prefixed");
        EXPECT_EQ(Marks(*doc).size(), 2u);
        EXPECT_EQ(Marks(*doc)[0]->m_strAuthor, "prefixed");
        EXPECT_EQ(CellMarks(*doc).size(), 1u);
        PlainDoc other(slide);
        EXPECT_EQ(AnnotationsOf(*other).LoadDefaultMarkInfo(*other), IAnnotationLink::LoadResult::Loaded);
    }
    // A mark-information file hides the older files.
    WriteBytes(dir.Path("S1/S1MarkInfo.txt"), std::string(kGeneral) + "\r\n");
    {
        PlainDoc doc(slide);
        ASSERT_TRUE(doc->LoadMarkInfo());
        EXPECT_EQ(AnnotationsOf(*doc).m_strComment, "c");
        EXPECT_EQ(Marks(*doc).size(), 0u);
    }
    // A damaged older file counts as unreadable; the files before and after
    // it are still read.
    std::filesystem::remove_all(dir.Path("S1"));
    WriteBytes(dir.Path("mark.txt"), kOneMark + "markid=2;\r\nshape=2");
    {
        PlainDoc doc(slide);
        EXPECT_FALSE(doc->LoadMarkInfo());
        EXPECT_TRUE(doc->IsMarkInfoUnreadable());
        EXPECT_EQ(AnnotationsOf(*doc).m_strComment, "from S1comment");
        EXPECT_EQ(Marks(*doc).size(), 1u);
        EXPECT_EQ(CellMarks(*doc).size(), 1u);
    }
}

TEST(MarkInfoLegacy, NothingToRead)
{
    TempFolder dir;
    PlainDoc doc(dir.Path("S1.TMAP"));
    doc->m_strUser = "unchanged";
    EXPECT_EQ(AnnotationsOf(*doc).LoadDefaultMarkInfo(*doc), IAnnotationLink::LoadResult::NoFile);
    EXPECT_TRUE(doc->LoadMarkInfo());
    EXPECT_FALSE(doc->IsMarkInfoUnreadable());
    EXPECT_EQ(doc->m_strUser, "unchanged");
    EXPECT_TRUE(AnnotationsOf(*doc).m_listMarks.empty());
    EXPECT_FALSE(FileExists(dir.Path("S1")));  // reading creates nothing
}

TEST(MarkInfoLegacy, UnreadableFiles)
{
    TempFolder dir;
    const std::string file = dir.Path("S1/S1MarkInfo.txt");
    // Too large to be a mark file: not read at all.
    WriteBytes(file, "");
    std::filesystem::resize_file(file, static_cast<uintmax_t>(markinfo::kMaxFileBytes) + 1);
    {
        PlainDoc doc(dir.Path("S1.TMAP"));
        EXPECT_EQ(AnnotationsOf(*doc).LoadDefaultMarkInfo(*doc), IAnnotationLink::LoadResult::Unreadable);
        EXPECT_EQ(markinfo::ReadMarkInfoFile(*doc, file).status, ReadStatus::Incomplete);
    }
    // A folder in the file's place.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    {
        PlainDoc doc(dir.Path("S1.TMAP"));
        EXPECT_EQ(AnnotationsOf(*doc).LoadDefaultMarkInfo(*doc), IAnnotationLink::LoadResult::Unreadable);
        EXPECT_FALSE(doc->LoadMarkInfo());
        EXPECT_TRUE(doc->IsMarkInfoUnreadable());
    }
    // An empty file holds nothing and is read completely.
    std::filesystem::remove(file);
    WriteBytes(file, "");
    {
        PlainDoc doc(dir.Path("S1.TMAP"));
        EXPECT_EQ(AnnotationsOf(*doc).LoadDefaultMarkInfo(*doc), IAnnotationLink::LoadResult::Loaded);
    }
}

}  // namespace
