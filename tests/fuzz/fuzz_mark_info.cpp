// Mark-information files of any content, read as a slide's own file and
// as an older file: the reader never crashes and its cost stays bounded
// (slowness is a finding through the per-input time limit); every mark it
// files lies within the coordinates a file may give; what it reads as
// complete and exact is written back and read again to the same file; and
// every mark and cell mark paints at several scales and mirrorings without
// leaving the int range.

#include "marks/CellMarkObj.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DocumentMarks.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoFile.h"
#include "marks/MarkView.h"
#include "slide/FarrowDoc.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class QuietAnnotations : public CDocumentAnnotations {
public:
    LoadResult LoadDefaultMarkInfo(CFarrowDoc&) override { return LoadResult::NoFile; }
    bool SaveMarkInfo(CFarrowDoc&) override { return false; }
};

// A slide view whose image lies away from the client's origin.
class View : public ISlideViewLink, public IMarkView {
public:
    CFarrowDoc* doc = nullptr;
    CRect GetClientRect() const override { return CRect(0, 0, 64, 48); }
    CRect GetImageRect() const override { return CRect(7, 5, 57, 45); }
    bool ShowsRoi() const override { return true; }
    bool ShowsNavigation() const override { return true; }
    bool ShowsMarks() const override { return true; }
    void OnDocumentUpdate(int) override {}
    void RequestRepaint(const CRect&) override {}
    void RequestRepaintAll() override {}
    CFarrowDoc* GetDocument() const override { return doc; }
    void InvalidateMark(CDrawObj*) override {}
    void RemoveFromSelection(CDrawObj*) override {}
};

markinfo::Date FixedDate() { return {2020, 2, 29}; }

// The areas of each read here may cost a sixteenth of what a read in the
// program may: the per-input time limit then finds any work that does not
// follow the budget, despite the instrumentation's cost.
constexpr int64_t kAreaBudget = markinfo::kAreaCellBudget / 16;

void CheckMarks(const CFarrowDoc& doc)
{
    const int far = markinfo::kMaxCoordinate + 1;
    for (const CDrawObj* obj : AnnotationsOf(doc).m_listMarks) {
        const CRect& r = obj->m_rcMark;
        for (int v : {r.left, r.top, r.right, r.bottom})
            Check(v >= -far && v <= far);
        for (const CPoint& p : obj->GetPoints())
            Check(p.x >= -far && p.x <= far && p.y >= -far && p.y <= far);
    }
    for (const CCellMarkObj* cell : AnnotationsOf(doc).m_listCellMarks) {
        Check(cell->GetClass() >= 1 && cell->GetClass() <= 5);
        const CPoint p = cell->GetPosition();
        Check(p.x >= -far && p.x <= far && p.y >= -far && p.y <= far);
    }
}

void Paint(CFarrowDoc& doc, View& view)
{
    static QImage image(64, 48, QImage::Format_RGB32);
    doc.AttachView(&view);
    for (const double scale : {1.0, 1e-6, 100.0}) {
        for (const int mirror : {0, 1, 2}) {
            doc.m_dViewScale = scale;
            doc.m_bFlip = mirror == 1;
            doc.m_bUpsideDown = mirror == 2;
            image.fill(Qt::white);
            QPainter painter(&image);
            MarkDC dc(painter);
            for (CDrawObj* obj : AnnotationsOf(doc).m_listMarks) {
                obj->Draw(dc);
                obj->DrawSelection(dc, 1);
            }
            for (CCellMarkObj* cell : AnnotationsOf(doc).m_listCellMarks)
                cell->Draw(dc);
        }
    }
    doc.DetachView(&view);
}

}  // namespace

// Font configuration keeps caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    View view;

    {
        // As an older file: damage alone counts.
        CFarrowDoc doc(nullptr, std::make_unique<QuietAnnotations>());
        const markinfo::MarkInfoData older = markinfo::ParseMarkInfo(bytes, markinfo::TextKind::OlderFile, "");
        markinfo::ApplyMarkInfo(doc, older, markinfo::Merge::AddAll, kAreaBudget);
        CheckMarks(doc);
    }

    CFarrowDoc doc(nullptr, std::make_unique<QuietAnnotations>());
    view.doc = &doc;
    const markinfo::MarkInfoData read = markinfo::ParseMarkInfo(bytes, markinfo::TextKind::MarkInfoFile, "");
    const markinfo::ReadResult result = markinfo::ApplyMarkInfo(doc, read, markinfo::Merge::AddAll, kAreaBudget);
    Check(result.marks == static_cast<int>(read.marks.size()));
    Check(result.cellMarks == static_cast<int>(read.cells.size()));
    Check(result.status == (read.ReadCompletely() ? markinfo::ReadStatus::Read : markinfo::ReadStatus::Incomplete));
    CheckMarks(doc);

    // Written back, it reads again completely and exactly, to the same file.
    const std::string written = markinfo::FormatMarkInfo(doc, FixedDate);
    CFarrowDoc again(nullptr, std::make_unique<QuietAnnotations>());
    const markinfo::MarkInfoData back = markinfo::ParseMarkInfo(written, markinfo::TextKind::MarkInfoFile, "");
    Check(back.ReadCompletely() && back.hasGeneral);
    markinfo::ApplyMarkInfo(again, back, markinfo::Merge::AddAll, kAreaBudget);
    Check(AnnotationsOf(again).m_listMarks.size() == AnnotationsOf(doc).m_listMarks.size());
    Check(AnnotationsOf(again).m_listCellMarks.size() == AnnotationsOf(doc).m_listCellMarks.size());
    Check(markinfo::FormatMarkInfo(again, FixedDate) == written);

    Paint(doc, view);
    return 0;
}
