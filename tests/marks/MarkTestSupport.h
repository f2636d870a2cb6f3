#pragma once
// A document set up for the annotation tests: a slide view double that
// records what the marks ask of it (the support library's recording view
// that is a mark view too), an annotation link that deletes the
// document's annotations, and a fixture joining them.

#include "marks/DocumentAnnotations.h"
#include "marks/DocumentMarks.h"
#include "marks/DrawObj.h"
#include "marks/MarkView.h"
#include "slide/FarrowDoc.h"
#include "support/DocFakes.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <vector>

class FakeSlideView : public testsupport::RecordingView, public IMarkView {
public:
    FakeSlideView()
    {
        client = CRect(0, 0, 800, 600);
        image = CRect(0, 0, 800, 600);
    }

    CFarrowDoc* doc = nullptr;
    std::vector<CDrawObj*> invalidated;   // InvalidateMark
    std::vector<CDrawObj*> dropped;       // RemoveFromSelection

    // IMarkView (its client rectangle is the slide view's)
    CRect GetClientRect() const override { return RecordingView::GetClientRect(); }
    CFarrowDoc* GetDocument() const override { return doc; }
    void InvalidateMark(CDrawObj* mark) override
    {
        if (mark)
            invalidated.push_back(mark);
    }
    void RemoveFromSelection(CDrawObj* mark) override { dropped.push_back(mark); }
};

// The annotation part without the mark-information file: nothing is read
// at open or written at close.
class DeletingAnnotations : public CDocumentAnnotations {
public:
    LoadResult LoadDefaultMarkInfo(CFarrowDoc&) override { return LoadResult::NoFile; }
    bool SaveMarkInfo(CFarrowDoc&) override { return false; }
};

// A document showing its slide at scale 1 from level-0 pixel (0, 0) in an
// 800 x 600 view, so client and image pixels coincide until a test
// changes the view state.
class MarkDocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc = std::make_unique<CFarrowDoc>(nullptr, std::make_unique<DeletingAnnotations>());
        view.doc = doc.get();
        doc->AttachView(&view);
        doc->m_rcViewPos = CRect(0, 0, 800, 600);
        doc->m_dViewScale = 1.0;
    }
    void TearDown() override
    {
        doc->DetachView(&view);
        doc.reset();
    }

    // A new mark of the document (mark mode), returned for the test's use.
    CDrawRect* AddRectMark(const CRect& r, int shape = kShapeRectangle)
    {
        auto* mark = new CDrawRect(r);
        mark->m_nShape = shape;
        doc->AddMark(mark);
        return mark;
    }

    FakeSlideView view;
    std::unique_ptr<CFarrowDoc> doc;
};

// A white client-sized back buffer, as painting uses.
inline QImage WhiteBuffer(int width = 800, int height = 600)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

inline QRgb Px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// The exact pixels of a closed mark drawn at client rectangle c with an
// inside-frame outline `width` pixels wide: the band in `color`, the rest
// of c in `inside` (white when nothing is filled) and the pixels just
// around c left white.
inline void ExpectFrame(const QImage& img, const CRect& c, QRgb color, int width, QRgb inside = 0xFFFFFF)
{
    for (int y = c.top - 1; y <= c.bottom; ++y) {
        for (int x = c.left - 1; x <= c.right; ++x) {
            const bool within = c.PtInRect(CPoint(x, y));
            const bool band = within && (x < c.left + width || x >= c.right - width || y < c.top + width ||
                                         y >= c.bottom - width);
            ASSERT_EQ(Px(img, x, y), band ? color : within ? inside : 0xFFFFFF) << "pixel " << x << "," << y;
        }
    }
}
