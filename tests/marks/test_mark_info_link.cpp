// The mark-information file across a slide document's life: read when a
// real slide opens, written when the document is destroyed - only after a
// successful open, and never over a file that could not be read
// completely - and the URL helpers of the transfer commands.

#include "MarkInfoTestSupport.h"

#include "marks/DocumentAnnotations.h"
#include "marks/MarkTransfer.h"
#include "slide/SampleSlide.h"
#include "support/SampleSlides.h"

#include <QStringEncoder>

#include <functional>

using namespace mitest;

namespace {

// A small sample slide in a folder of its own, and a document opened on it
// with the mark-information link.
class SlideLife : public ::testing::Test {
protected:
    void SetUp() override
    {
        slide = dir.Path("SLIDE.TMAP");
        sample::SampleOptions o;
        o.width = 2560;
        o.height = 1920;
        o.levels = 2;
        std::string why;
        ASSERT_EQ(testsupport::ProvideSampleSlide(slide, o, nullptr, &why), KV_OK) << why;
        markFile = dir.Path("SLIDE/SLIDEMarkInfo.txt");
    }

    std::unique_ptr<CFarrowDoc> Open(const std::string& path, bool expectOpen = true)
    {
        auto doc = std::make_unique<CFarrowDoc>(&host, std::make_unique<CDocumentAnnotations>());
        EXPECT_EQ(doc->OnOpenDocument(path), expectOpen) << path;
        return doc;
    }
    static void Close(std::unique_ptr<CFarrowDoc>& doc)
    {
        doc->OnCloseDocument();
        doc.reset();
    }
    // The slide's file afresh, with the sample's settings, marks and cell
    // marks.
    void SaveSampleFile()
    {
        std::filesystem::remove_all(dir.Path("SLIDE"));
        PlainDoc source(slide);
        FillSample(*source);
        ASSERT_TRUE(source->SaveMarkInfo());
    }

    TempFolder dir;
    std::string slide;
    std::string markFile;
    MarkHost host;
};

TEST_F(SlideLife, MarksAreSavedWhenTheDocumentGoes)
{
    auto doc = Open(slide);
    EXPECT_FALSE(doc->IsMarkInfoUnreadable());
    EXPECT_EQ(doc->m_strUser, "tester");  // the application's author
    EXPECT_FALSE(FileExists(markFile));   // opening writes nothing
    FillSample(*doc);
    Close(doc);
    ASSERT_TRUE(FileExists(markFile));

    auto again = Open(slide);
    EXPECT_EQ(Marks(*again).size(), 5u);
    EXPECT_EQ(CellMarks(*again).size(), 2u);
    EXPECT_EQ(again->m_strUser, "Ann Lee");  // the file's user replaces the author
    EXPECT_EQ(AnnotationsOf(*again).m_strComment, "First line\r\nSecond line");
    // The open's own settings come after the file; the file's marks stay.
    AddShape(*again, kShapeEllipse, CRect(1, 2, 30, 40), 0, 2, "added");
    Close(again);

    auto third = Open(slide);
    ASSERT_EQ(Marks(*third).size(), 6u);
    EXPECT_EQ(Marks(*third).back()->m_strLabel, "added");
    Close(third);
}

TEST_F(SlideLife, AnUnreadableFileIsNeverOverwrittenOnClose)
{
    // A good file cut inside its third mark.
    {
        PlainDoc source(slide);
        FillSample(*source);
        ASSERT_TRUE(source->SaveMarkInfo());
    }
    std::string bytes = ReadBytes(markFile);
    const size_t cut = bytes.find("markid=3");
    ASSERT_NE(cut, std::string::npos);
    bytes.resize(cut + 40);
    WriteBytes(markFile, bytes);

    auto doc = Open(slide);
    EXPECT_TRUE(doc->IsMarkInfoUnreadable());
    EXPECT_EQ(Marks(*doc).size(), 2u);  // what was read before the cut
    AddShape(*doc, kShapeRectangle, CRect(5, 5, 50, 50), 0, 2, "new");
    // Nothing automatic replaces it: not Extract Region's save to the
    // slide's own path, not the close.
    EXPECT_FALSE(doc->SaveMarkInfo());
    EXPECT_FALSE(doc->SaveMarkInfo(slide));
    Close(doc);
    EXPECT_EQ(ReadBytes(markFile), bytes);

    // Other targets are still written.
    auto other = Open(slide);
    EXPECT_TRUE(other->SaveMarkInfo(dir.Path("EXTRACT.TMAP")));
    EXPECT_TRUE(FileExists(dir.Path("EXTRACT/EXTRACTMarkInfo.txt")));
    EXPECT_TRUE(other->OnSaveMarkInfoAs(dir.Path("copy.txt")));
    Close(other);
    EXPECT_EQ(ReadBytes(markFile), bytes);
}

TEST_F(SlideLife, SaveOnRequestReplacesAnUnreadableFile)
{
    WriteBytes(markFile, "imagesetting_flip=1;\r\nmarkid=1;\r\nshape=2;\r\nposition=1,2,");
    auto doc = Open(slide);
    ASSERT_TRUE(doc->IsMarkInfoUnreadable());
    EXPECT_TRUE(AnnotationsOf(*doc).m_listMarks.empty());
    AddShape(*doc, kShapeRectangle, CRect(5, 5, 50, 50), 0, 2, "kept");
    ASSERT_TRUE(doc->OnSaveMarkInfo());
    EXPECT_FALSE(doc->IsMarkInfoUnreadable());
    // From now on the file is the document's and is saved on close.
    AddShape(*doc, kShapeEllipse, CRect(6, 6, 60, 60), 0, 2, "later");
    Close(doc);
    auto again = Open(slide);
    EXPECT_FALSE(again->IsMarkInfoUnreadable());
    ASSERT_EQ(Marks(*again).size(), 2u);
    EXPECT_EQ(Marks(*again)[1]->m_strLabel, "later");
    Close(again);
}

// Damaged and unusual copies of a good file beside the slide. A file that
// reads completely and exactly (nothing of it would be lost by writing the
// document back) is saved at close with what was drawn after opening. Any
// other keeps the file on disk the same byte for byte after the slide was
// opened, annotated and closed, and the document says that closing drops
// its changes (the window then asks; see the view's tests).
TEST_F(SlideLife, DamagedFilesSurviveOpenAndClose)
{
    std::string good;
    {
        PlainDoc source(slide);
        FillSample(*source);
        source->m_strUser = "Dr. M\xC3\xBCller";
        Marks(*source)[0]->SetComment("Zellkern gro\xC3\x9F");
        ASSERT_TRUE(source->SaveMarkInfo());
        good = ReadBytes(markFile);
    }
    {
        // Intact: read exactly and written back unchanged (the same day).
        auto doc = Open(slide);
        EXPECT_FALSE(doc->IsMarkInfoUnreadable());
        EXPECT_FALSE(markinfo::HoldsChanges(*doc));
        Close(doc);
        EXPECT_EQ(ReadBytes(markFile), good);
    }
    ASSERT_TRUE(good.ends_with(";\r\n\r\n\r\n"));
    const std::string withoutEnd = good.substr(0, good.size() - 4);  // "...time=...;\r\n"
    QStringEncoder legacy("GB18030");
    ASSERT_TRUE(legacy.isValid());
    const QByteArray wholeLegacy = legacy.encode(QString::fromStdString(good));

    struct Variant {
        const char* name;
        std::function<std::string(std::string)> edit;
        bool readsWhole;
    };
    const auto replace = [](const char* from, std::string to) {
        return [from, to](std::string bytes) {
            const size_t at = bytes.find(from);
            if (at != std::string::npos)
                bytes.replace(at, std::string(from).size(), to);
            return bytes;
        };
    };
    const Variant variants[] = {
        // Read completely and exactly: nothing of them is lost by a save.
        {"without its final empty line", [&](std::string) { return withoutEnd; }, true},
        {"ending right after the last entry", [&](std::string) { return withoutEnd.substr(0, withoutEnd.size() - 2); },
         true},
        {"without the empty line after the cell marks", [](std::string b) { return b.substr(0, b.size() - 2); }, true},
        {"line feeds only",
         [](std::string b) {
             std::string out;
             for (char c : b)
                 if (c != '\r')
                     out += c;
             return out;
         },
         true},
        {"byte-order mark", [](std::string b) { return "\xEF\xBB\xBF" + b; }, true},
        {"whole file in the legacy code page", [&](std::string) { return wholeLegacy.toStdString(); }, true},
        // Not read completely or not exactly: a save would lose some of it.
        {"garbled key", replace("position=100,110", "posi#ion=100,110"), false},
        {"unknown key", replace("stroke=3;\r\n", "stroke=3;\r\nlayer=2;\r\n"), false},
        {"missing entry", replace("stroke=3;\r\n", ""), false},
        {"repeated entry", replace("stroke=3;\r\n", "stroke=3;\r\nstroke=4;\r\n"), false},
        {"number in another form", replace("stroke=3;", "stroke=+3;"), false},
        {"line without a key", replace("stroke=3;\r\n", "stroke=3;\r\n<html>\r\n"), false},
        {"\";\" inside a comment", replace("comment=to the left;", "comment=to the; left;"), false},
        {"flipped bit in a comment", replace("gro\xC3\x9F", "gro\xC3\x1F"), false},
        {"comment in a legacy code page beside UTF-8", replace("gro\xC3\x9F", "gro\xDF"), false},
        {"zero byte", replace("stroke=3;", std::string("str\0ke=3;", 10)), false},
        {"shape no writer writes", replace("shape=3;", "shape=9;"), false},
        {"cut in the middle",
         [](std::string b) {
             b.resize(b.find("markid=4") + 20);
             return b;
         },
         false},
        {"cut after an entry",
         [](std::string b) {
             b.resize(b.find("stroke=", b.find("markid=4")));
             return b;
         },
         false},
        {"foreign text", [](std::string b) { return "<html><body>Not Found</body></html>\r\n" + b; }, false},
        {"over the size limit",
         [](std::string b) { return b + std::string(static_cast<size_t>(markinfo::kMaxFileBytes), ' '); }, false},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string bytes = v.edit(good);
        ASSERT_NE(bytes, good);
        WriteBytes(markFile, bytes);

        auto doc = Open(slide);
        EXPECT_EQ(doc->IsMarkInfoUnreadable(), !v.readsWhole);
        // Opening is no change; only what is done after it.
        EXPECT_FALSE(markinfo::HoldsChanges(*doc));
        EXPECT_FALSE(markinfo::ClosingDropsChanges(*doc));
        if (bytes.size() < static_cast<size_t>(markinfo::kMaxFileBytes)) {
            // Every text that is whole stays as written.
            EXPECT_EQ(doc->m_strUser, "Dr. M\xC3\xBCller");
            std::string comment = AnnotationsOf(*doc).m_strComment;
            std::erase(comment, '\r');  // a file of line feeds alone has them in its texts too
            EXPECT_EQ(comment, "First line\nSecond line");
            EXPECT_GE(Marks(*doc).size(), 3u);
        }
        AddShape(*doc, kShapeRectangle, CRect(5, 5, 50, 50), 0, 2, "drawn after opening");
        EXPECT_TRUE(markinfo::HoldsChanges(*doc));
        EXPECT_EQ(markinfo::ClosingDropsChanges(*doc), !v.readsWhole);
        Close(doc);
        if (v.readsWhole) {
            auto again = Open(slide);
            EXPECT_FALSE(again->IsMarkInfoUnreadable());
            ASSERT_EQ(Marks(*again).size(), 6u);
            EXPECT_EQ(Marks(*again).back()->m_strLabel, "drawn after opening");
            EXPECT_EQ(Marks(*again)[0]->m_strLabel, "Zellkern gro\xC3\x9F");
            EXPECT_EQ(CellMarks(*again).size(), 2u);
            Close(again);
        } else {
            EXPECT_EQ(ReadBytes(markFile), bytes);
        }
    }
}

// Two documents of one slide at once, as Clone Image and Change RB open
// them. Each write of the slide's file keeps what the other document wrote
// to it meanwhile, so a mark or cell mark added in either is in the file
// after both have closed, none twice; a mark a document deleted itself does
// not come back from its own earlier read. Steps: a / b: the first or the
// second adds a mark, c: the second adds a cell mark, d: the first deletes
// its first mark, s: the first saves on request, 1 / 2: the first or the
// second closes.
TEST_F(SlideLife, TwoDocumentsOfOneSlideKeepEachOthersMarks)
{
    struct Timeline {
        const char* steps;
        // Labels beyond the five of the file, as the document closed last
        // writes them: its own marks, then what it gained.
        std::vector<std::string> added;
        bool firstMarkKept;
        int cells;
    };
    const Timeline timelines[] = {
        {"b21", {"second"}, true, 2},   {"ab12", {"second", "first"}, true, 2}, {"ab21", {"first", "second"}, true, 2},
        {"db21", {"second"}, false, 2}, {"b2d1", {"second"}, false, 2},         {"b2s1", {"second"}, true, 2},
        {"bc21", {"second"}, true, 3},  {"b2a1", {"first", "second"}, true, 2},
    };
    for (const Timeline& t : timelines) {
        SCOPED_TRACE(t.steps);
        SaveSampleFile();
        auto first = Open(slide);
        auto second = Open(slide);
        ASSERT_EQ(Marks(*first).size(), 5u);
        ASSERT_EQ(Marks(*second).size(), 5u);
        for (const char* step = t.steps; *step; ++step) {
            switch (*step) {
            case 'a': AddShape(*first, kShapeRectangle, CRect(7, 8, 90, 95), 0, 2, "first"); break;
            case 'b': AddShape(*second, kShapeEllipse, CRect(300, 310, 420, 480), 255, 3, "second"); break;
            case 'c': AddCell(*second, 4, 777, 888); break;
            case 'd': first->RemoveMark(Marks(*first)[0]); break;
            case 's':
                ASSERT_TRUE(first->OnSaveMarkInfo());
                // The document shows what the other one saved.
                EXPECT_EQ(Marks(*first).back()->m_strLabel, "second");
                break;
            case '1': Close(first); break;
            case '2': Close(second); break;
            }
        }
        auto reopened = Open(slide);
        std::vector<std::string> labels;
        for (const CDrawRect* m : Marks(*reopened))
            labels.push_back(m->m_strLabel);
        std::vector<std::string> expected = {"round", "a=b", "", "to the left", "outline"};
        if (!t.firstMarkKept)
            expected.erase(expected.begin());
        expected.insert(expected.end(), t.added.begin(), t.added.end());
        EXPECT_EQ(labels, expected);
        EXPECT_EQ(static_cast<int>(CellMarks(*reopened).size()), t.cells);
        // The class counts are the cell marks', none counted twice.
        const int* counts = AnnotationsOf(*reopened).m_nCellCounts;
        EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3] + counts[4], t.cells);
        Close(reopened);
    }
}

// Two writers of one file: a second document of the slide, or another
// program that rewrites the file. The file joins three ways against what
// each document last read or wrote: what either side deleted stays gone,
// a mark either side moved or edited is there once in its new form, and a
// document that changed nothing leaves the file as the other writer left
// it. Steps: D / M / E / C / K: the second document deletes "a=b", moves
// "to the left", edits the label "round", changes the slide comment,
// deletes a cell mark; S / 2: it saves or closes. W: another program
// rewrites the file without the mark "" and with its own slide comment.
// a: the first adds "first"; m: it moves its own "first"; e: it edits the
// label "round" its own way; x: it changes the slide comment; s / 1: it
// saves or closes.
TEST_F(SlideLife, TwoWritersOfOneFileJoinThreeWays)
{
    struct Timeline {
        const char* steps;
        std::vector<std::string> labels;  // after reopening, in order
        std::string comment;
        int cells;
        bool firstWrites;  // the first document's close writes the file
    };
    const std::string sampleComment = "First line\r\nSecond line";
    const Timeline timelines[] = {
        {"D21", {"round", "", "to the left", "outline"}, sampleComment, 2, false},
        {"D2a1", {"round", "", "to the left", "outline", "first"}, sampleComment, 2, true},
        {"M2a1", {"round", "a=b", "", "outline", "first", "to the left"}, sampleComment, 2, true},
        {"E2a1", {"a=b", "", "to the left", "outline", "first", "round (checked)"}, sampleComment, 2, true},
        // A mark both changed, each its own way: both versions are kept.
        {"E2e1", {"round (first)", "a=b", "", "to the left", "outline", "round (checked)"}, sampleComment, 2, true},
        {"eE2s1", {"round (first)", "a=b", "", "to the left", "outline", "round (checked)"}, sampleComment, 2, false},
        {"C2a1", {"round", "a=b", "", "to the left", "outline", "first"}, "Second's comment", 2, true},
        {"C2x1", {"round", "a=b", "", "to the left", "outline"}, "First's comment\r\nSecond's comment", 2, true},
        {"K2a1", {"round", "a=b", "", "to the left", "outline", "first"}, sampleComment, 1, true},
        {"M2s1", {"round", "a=b", "", "outline", "to the left"}, sampleComment, 2, false},
        {"W1", {"round", "a=b", "to the left", "outline"}, "Third program's comment", 2, false},
        {"Wa1", {"round", "a=b", "to the left", "outline", "first"}, "Third program's comment", 2, true},
        // A mark drawn in the first document, saved, seen by the second,
        // then moved in the first: once in the file, in its new place.
        {"asbSm12", {"round", "a=b", "", "to the left", "outline", "first", "second"}, sampleComment, 2, true},
    };
    const CRect firstPlace(7, 8, 90, 95), movedFirst(17, 18, 100, 105);
    const CRect leftArrow(400, 300, 250, 420), movedLeftArrow(410, 310, 260, 430);
    const auto find = [](CFarrowDoc& doc, const std::string& label) -> CDrawRect* {
        for (CDrawRect* m : Marks(doc))
            if (m->m_strLabel == label)
                return m;
        return nullptr;
    };
    for (const Timeline& t : timelines) {
        SCOPED_TRACE(t.steps);
        SaveSampleFile();
        auto first = Open(slide);
        auto second = Open(slide);
        bool firstWrote = false;
        for (const char* step = t.steps; *step; ++step) {
            switch (*step) {
            case 'D': second->RemoveMark(find(*second, "a=b")); break;
            case 'M': find(*second, "to the left")->m_rcMark = movedLeftArrow; break;
            case 'E': find(*second, "round")->SetComment("round (checked)"); break;
            case 'C': AnnotationsOf(*second).m_strComment = "Second's comment"; break;
            case 'K': second->RemoveCellMark(CellMarks(*second).front()); break;
            case 'b': AddShape(*second, kShapeEllipse, CRect(300, 310, 420, 480), 255, 3, "second"); break;
            case 'S': ASSERT_TRUE(second->OnSaveMarkInfo()); break;
            case '2': Close(second); break;
            case 'W': {
                PlainDoc other;
                ASSERT_EQ(markinfo::ReadMarkInfoFile(*other, markFile).status, markinfo::ReadStatus::Read);
                other->RemoveMark(find(*other, ""));
                AnnotationsOf(*other).m_strComment = "Third program's comment";
                ASSERT_TRUE(markinfo::WriteMarkInfoFile(*other, markFile));
                break;
            }
            case 'a': AddShape(*first, kShapeRectangle, firstPlace, 0, 2, "first"); break;
            case 'm': find(*first, "first")->m_rcMark = movedFirst; break;
            case 'e': find(*first, "round")->SetComment("round (first)"); break;
            case 'x': AnnotationsOf(*first).m_strComment = "First's comment"; break;
            case 's': ASSERT_TRUE(first->OnSaveMarkInfo()); break;
            case '1': {
                const std::string before = ReadBytes(markFile);
                Close(first);
                firstWrote = ReadBytes(markFile) != before;
                break;
            }
            }
        }
        if (second)
            Close(second);
        // A document that changed nothing leaves the file as it was.
        EXPECT_EQ(firstWrote, t.firstWrites);

        auto reopened = Open(slide);
        std::vector<std::string> labels;
        for (const CDrawRect* m : Marks(*reopened))
            labels.push_back(m->m_strLabel);
        EXPECT_EQ(labels, t.labels);
        EXPECT_EQ(AnnotationsOf(*reopened).m_strComment, t.comment);
        EXPECT_EQ(static_cast<int>(CellMarks(*reopened).size()), t.cells);
        const int* counts = AnnotationsOf(*reopened).m_nCellCounts;
        EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3] + counts[4], t.cells);
        // Moved marks are where they were moved to, once.
        if (CDrawRect* arrow = find(*reopened, "to the left")) {
            EXPECT_EQ(arrow->m_rcMark, std::string(t.steps).find('M') != std::string::npos ? movedLeftArrow : leftArrow);
        }
        if (CDrawRect* mine = find(*reopened, "first")) {
            EXPECT_EQ(mine->m_rcMark, std::string(t.steps).find('m') != std::string::npos ? movedFirst : firstPlace);
        }
        Close(reopened);
    }
}

// The file changed while the slide was open into one that does not read
// completely (another program wrote it): closing leaves it as it is, and a
// document with changes says that closing drops them.
TEST_F(SlideLife, AFileDamagedWhileOpenIsNotWrittenOver)
{
    {
        PlainDoc source(slide);
        FillSample(*source);
        ASSERT_TRUE(source->SaveMarkInfo());
    }
    auto doc = Open(slide);
    ASSERT_FALSE(doc->IsMarkInfoUnreadable());
    const std::string foreign = "<html><body>written by something else</body></html>\r\n";
    WriteBytes(markFile, foreign);
    EXPECT_TRUE(markinfo::DefaultFileProtected(*doc));
    EXPECT_FALSE(markinfo::ClosingDropsChanges(*doc));
    AddShape(*doc, kShapeRectangle, CRect(5, 5, 50, 50), 0, 2, "new");
    EXPECT_TRUE(markinfo::ClosingDropsChanges(*doc));
    EXPECT_FALSE(doc->SaveMarkInfo());
    Close(doc);
    EXPECT_EQ(ReadBytes(markFile), foreign);
}

// Another program leaves the slide's file, while the slide is open, as a
// writer that crashed or met a full disk leaves it (emptied, or with
// records but no general record), or with a byte that is no UTF-8. Such a
// file is never taken for the other side's deletions: one without a
// general record joins with nothing known in common (every mark of the
// document is written back, and what the file holds stays), one that does
// not read completely is left as it is, by the same rule as at the open.
TEST_F(SlideLife, AFileEmptiedOrSpoiledWhileOpenLosesNothing)
{
    std::string recordsAlone;
    {
        PlainDoc other(slide);
        other->m_strUser = "Ann Lee";
        AddShape(*other, kShapeEllipse, CRect(600, 610, 700, 720), 0, 2, "other");
        AddCell(*other, 4, 9, 9);
        recordsAlone = markinfo::FormatMarks(*other, FixedDate) + markinfo::FormatCellMarks(*other, FixedDate);
    }
    const std::vector<std::string> sample = {"round", "a=b", "", "to the left", "outline"};
    struct Case {
        const char* name;
        std::function<std::string(std::string)> write;  // from the file as the slide opened it
        bool draw;                                      // a mark drawn after the write
        bool kept;                                      // the file stays as the other program left it
        std::vector<std::string> labels;                // after reopening, besides the sample's
        int cells;
    };
    const auto caf = [](std::string b) {
        const std::string from = "comment=First line\r\nSecond line;";
        b.replace(b.find(from), from.size(), "comment=caf\xE9;");
        return b;
    };
    const Case cases[] = {
        {"emptied", [](std::string) { return std::string(); }, true, false, {"new"}, 2},
        {"emptied, nothing drawn", [](std::string) { return std::string(); }, false, false, {}, 2},
        {"blank lines", [](std::string) { return std::string("\r\n\r\n"); }, true, false, {"new"}, 2},
        {"records without a general record", [&](std::string) { return recordsAlone; }, true, false,
         {"new", "other"}, 3},
        {"a comment that is no UTF-8", caf, true, true, {}, 0},
        {"a comment that is no UTF-8, nothing drawn", caf, false, true, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveSampleFile();
        auto doc = Open(slide);
        ASSERT_FALSE(doc->IsMarkInfoUnreadable());
        const std::string written = c.write(ReadBytes(markFile));
        WriteBytes(markFile, written);
        if (c.draw)
            AddShape(*doc, kShapeRectangle, CRect(5, 5, 50, 50), 0, 2, "new");
        EXPECT_EQ(markinfo::ClosingDropsChanges(*doc), c.kept && c.draw);
        Close(doc);

        auto reopened = Open(slide);
        if (c.kept) {
            EXPECT_EQ(ReadBytes(markFile), written);
            // Not read completely, at the open as at the merge; no byte of
            // the comment is dropped.
            EXPECT_TRUE(reopened->IsMarkInfoUnreadable());
            EXPECT_EQ(AnnotationsOf(*reopened).m_strComment.substr(0, 3), "caf");
            EXPECT_GT(AnnotationsOf(*reopened).m_strComment.size(), 3u);
        } else {
            EXPECT_FALSE(reopened->IsMarkInfoUnreadable());
            std::vector<std::string> labels;
            for (const CDrawRect* m : Marks(*reopened))
                labels.push_back(m->m_strLabel);
            std::vector<std::string> expected = sample;
            expected.insert(expected.end(), c.labels.begin(), c.labels.end());
            EXPECT_EQ(labels, expected);
            EXPECT_EQ(static_cast<int>(CellMarks(*reopened).size()), c.cells);
            const int* counts = AnnotationsOf(*reopened).m_nCellCounts;
            EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3] + counts[4], c.cells);
            EXPECT_EQ(AnnotationsOf(*reopened).m_strComment, "First line\r\nSecond line");
            EXPECT_EQ(reopened->m_strUser, "Ann Lee");
        }
        Close(reopened);
    }
}

// Slides annotated by older programs: both documents read the older files;
// the first write makes the mark-information file, and the other document
// keeps what it gained without doubling what the older files gave.
TEST_F(SlideLife, TwoDocumentsOfASlideWithOlderFiles)
{
    WriteBytes(dir.Path("mark.txt"),
               "markid=1;\r\nshape=2;\r\nposition=1,2,30,40;\r\ncomment=older;\r\ntime=2009/1/2;\r\n\r\n");
    WriteBytes(dir.Path("CellMark.txt"), "CellMarkId=1;\r\nType=2;\r\nPoint=3,4;\r\ntime=2009/1/2;\r\n\r\n\r\n");
    auto first = Open(slide);
    auto second = Open(slide);
    ASSERT_EQ(Marks(*first).size(), 1u);
    AddShape(*second, kShapeRectangle, CRect(50, 60, 70, 80), 0, 2, "second");
    Close(second);
    ASSERT_TRUE(FileExists(markFile));
    AddShape(*first, kShapeRectangle, CRect(90, 90, 99, 99), 0, 2, "first");
    Close(first);
    auto reopened = Open(slide);
    std::vector<std::string> labels;
    for (const CDrawRect* m : Marks(*reopened))
        labels.push_back(m->m_strLabel);
    EXPECT_EQ(labels, (std::vector<std::string>{"older", "first", "second"}));
    EXPECT_EQ(CellMarks(*reopened).size(), 1u);
    Close(reopened);
}

TEST_F(SlideLife, NothingIsSavedForAFailedOpen)
{
    // An index file that is no slide.
    const std::string broken = dir.Path("BROKEN.TMAP");
    WriteBytes(broken, std::string(300, 'x'));
    auto doc = Open(broken, false);
    AddShape(*doc, kShapeRectangle, CRect(5, 5, 50, 50), 0, 2, "lost");
    Close(doc);
    EXPECT_FALSE(FileExists(dir.Path("BROKEN")));
    // A slide that does not exist at all.
    auto none = Open(dir.Path("NONE.TMAP"), false);
    Close(none);
    EXPECT_FALSE(FileExists(dir.Path("NONE")));
}

TEST_F(SlideLife, TheLinkDeletesTheAnnotations)
{
    auto doc = Open(slide);
    // Every object belongs to the document; the sanitizer build reports
    // any that the document's destruction leaves behind.
    FillSample(*doc);
    AnnotationsOf(*doc).m_bMarkMode = false;
    AddShape(*doc, kShapeRectangle, CRect(1, 1, 20, 20), 0, 4, "ROI");
    ASSERT_NE(AnnotationsOf(*doc).m_pRoi, nullptr);
    Close(doc);
    EXPECT_TRUE(FileExists(markFile));
    EXPECT_EQ(ReadBytes(markFile).find("ROI"), std::string::npos);
}

// ---- Transfer places and command state ----------------------------------------------------

TEST(MarkTransferPlaces, FromTheSlideUrl)
{
    struct Case {
        const char* url;
        const char* folder;
        const char* file;
        const char* inFolder;
        const char* beside;
    };
    const Case cases[] = {
        {"http://192.168.0.5/image/c001.tmap", "image/c001/", "image/c001/c001MarkInfo.txt",
         "http://192.168.0.5/image/c001/c001MarkInfo.txt", "http://192.168.0.5/image/c001MarkInfo.txt"},
        // A host without a dot, a port, and the case as given.
        {"http://localhost:8080/Slides/Case 7/C001.TMAP", "Slides/Case 7/C001/", "Slides/Case 7/C001/C001MarkInfo.txt",
         "http://localhost:8080/Slides/Case 7/C001/C001MarkInfo.txt",
         "http://localhost:8080/Slides/Case 7/C001MarkInfo.txt"},
        {"http://h.example.org/a.b/s.rar", "a.b/s/", "a.b/s/sMarkInfo.txt", "http://h.example.org/a.b/s/sMarkInfo.txt",
         "http://h.example.org/a.b/sMarkInfo.txt"},
        {"http:\\\\host\\dir\\x.tmap", "dir/x/", "dir/x/xMarkInfo.txt", "http:\\\\host\\dir\\x/xMarkInfo.txt",
         "http:\\\\host\\dir\\xMarkInfo.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const markinfo::RemotePlace place = markinfo::UploadPlace(c.url);
        EXPECT_EQ(place.folder, c.folder);
        EXPECT_EQ(place.file, c.file);
        PlainDoc doc(c.url);
        EXPECT_EQ(doc->GetMarkInfoUrl(), c.inFolder);
        EXPECT_EQ(doc->GetMarkInfoUrlFlat(), c.beside);
    }
    EXPECT_EQ(markinfo::UploadPlace("http://host").file, "");
}

// The upload's place is the slide's path as the server's root sees it; a
// path that climbs above the root gives no place, so nothing is sent.
TEST(MarkTransferPlaces, TheUploadStaysBelowTheServersRoot)
{
    struct Case {
        const char* url;
        const char* folder;  // "" when refused
    };
    const Case cases[] = {
        {"http://h/image/./c001.tmap", "image/c001/"},
        {"http://h//image//c001.tmap", "image/c001/"},
        {"http://h/image/x/../c001.tmap", "image/c001/"},
        {"http://h/a/./../b/./c001.tmap", "b/c001/"},
        {"http://h/a/b/../../c001.tmap", "c001/"},
        {"http:\\\\h\\a\\.\\b\\..\\c001.tmap", "a/c001/"},
        // Above the root.
        {"http://h/../c001.tmap", ""},
        {"http://h/a/../../x/A.tmap", ""},
        {"http://h/x/../../../x/A.tmap", ""},
        {"http://h/a/b/../../../c001.tmap", ""},
        {"http:\\\\h\\..\\..\\x\\A.tmap", ""},
        {"http://h/a\\..\\..\\A.tmap", ""},
        // A name that is all dots: its cut path is its folder's parent.
        {"http://h/...tmap", ""},
        {"http://h/a/...tmap", ""},
        // Percent forms are names to an FTP server, never dots; the client
        // sends them as they are.
        {"http://h/a/%2e%2e/%2e%2e/x.tmap", "a/%2e%2e/%2e%2e/x/"},
        {"http://h/%2E%2E/x.tmap", "%2E%2E/x/"},
        {"http://h/a/..%2f..%2fx.tmap", "a/..%2f..%2fx/"},
        {"http://h/a/.../x.tmap", "a/.../x/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const markinfo::RemotePlace place = markinfo::UploadPlace(c.url);
        EXPECT_EQ(place.folder, c.folder);
        if (*c.folder == 0) {
            EXPECT_EQ(place.file, "");
            continue;
        }
        const std::string folder = c.folder;
        const std::string name = folder.substr(folder.find_last_of('/', folder.size() - 2) + 1,
                                               folder.size() - 1 - (folder.find_last_of('/', folder.size() - 2) + 1));
        EXPECT_EQ(place.file, folder + name + "MarkInfo.txt");
        // No folder the upload makes, nor the file, is empty, "." or "..".
        size_t start = 0;
        for (size_t slash = place.file.find('/'); start < place.file.size(); slash = place.file.find('/', start)) {
            const std::string segment = place.file.substr(start, slash == std::string::npos ? slash : slash - start);
            EXPECT_TRUE(segment != "" && segment != "." && segment != "..") << place.file;
            start = slash == std::string::npos ? place.file.size() : slash + 1;
        }
    }
}

TEST(MarkTransferPlaces, CommandsActOnlyForHttpSlides)
{
    TempFolder dir;
    MarkHost host;
    host.confirmUpload = true;
    for (int mode : {CFarrowDoc::kLocalTmap, CFarrowDoc::kRemoteTmap, CFarrowDoc::kPicture}) {
        PlainDoc doc(dir.Path("L" + std::to_string(mode) + ".TMAP"), &host);
        doc->m_nOpenMode = mode;
        doc->m_strLocalCopy = dir.Path("copy" + std::to_string(mode) + ".TMAP");
        EXPECT_EQ(doc->OnUpdateRemoteMarkInfo(), mode == CFarrowDoc::kRemoteTmap);
        AddShape(*doc, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "x");
        // Not opened over HTTP: the upload only saves, the download does nothing.
        doc->OnUploadMarkInfo();
        doc->OnDownloadMarkInfo();
        EXPECT_TRUE(host.shown.empty());
        EXPECT_EQ(host.asked, 0);
        EXPECT_EQ(doc->m_ftpClient, nullptr);
        EXPECT_EQ(doc->m_httpClient, nullptr);
        const std::string saved = mode == CFarrowDoc::kRemoteTmap
                                      ? dir.Path("copy1/copy1MarkInfo.txt")
                                      : dir.Path("L" + std::to_string(mode) + "/L" + std::to_string(mode) + "MarkInfo.txt");
        EXPECT_TRUE(FileExists(saved)) << saved;
    }
}

}  // namespace
