#pragma once
// What a document needs of the main window, the view and the navigation
// overlay in the document benchmarks: a 1920 x 1080 view that asks for
// nothing, and an overlay that shows a chosen level-0 rectangle; a document
// opened with them; and the clock they time with.

#include "slide/FarrowDoc.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace benchdoc {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Messages go to stderr.
class QuietHost final : public CNullDocumentHost {
public:
    void ShowMessage(int, const std::string& text, DocMessageIcon) override
    {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
};

class View final : public ISlideViewLink {
public:
    CRect GetClientRect() const override { return {0, 0, 1920, 1080}; }
    CRect GetImageRect() const override { return {0, 0, 1920, 1080}; }
    bool ShowsRoi() const override { return true; }
    bool ShowsNavigation() const override { return true; }
    bool ShowsMarks() const override { return true; }
    void OnDocumentUpdate(int) override {}
    void RequestRepaint(const CRect&) override {}
    void RequestRepaintAll() override {}
};

// The navigation overlay: 10 level-0 pixels per overlay pixel.
class Overlay final : public IAnnotationLink {
public:
    LoadResult LoadDefaultMarkInfo(CFarrowDoc&) override { return LoadResult::NoFile; }
    bool SaveMarkInfo(CFarrowDoc&) override { return true; }
    void DeleteAnnotations(CFarrowDoc&) override {}
    bool GetNavigationViewport(const CFarrowDoc&, CRect& r, DoubleRect& v, DoubleRect& q) const override
    {
        r = CRect(0, 0, 2400, 1800);
        v = q = viewport;
        return true;
    }
    bool GetRoiRect(const CFarrowDoc&, CRect&) const override { return false; }
    // Shows the level-0 rectangle (x, y, w, h).
    void Show(double x, double y, double w, double h)
    {
        viewport = {y / 10.0, (y + h) / 10.0, x / 10.0, (x + w) / 10.0};
    }
    DoubleRect viewport;
};

// A document open on a slide with the links above, at scale 1 on level 0
// (the overlay at 10 level-0 pixels per pixel); the open must succeed.
struct OpenDoc {
    QuietHost host;
    View view;
    Overlay* overlay = nullptr;  // owned by the document
    std::unique_ptr<CFarrowDoc> doc;
    explicit OpenDoc(const std::string& path)
    {
        auto part = std::make_unique<Overlay>();
        overlay = part.get();
        doc = std::make_unique<CFarrowDoc>(&host, std::move(part));
        doc->AttachView(&view);
        if (!doc->OnOpenDocument(path))
            std::abort();
        doc->m_dOverviewScale = 10.0;
        doc->m_dViewScale = 1.0;
        doc->m_nCurLevel = 0;
    }
    ~OpenDoc()
    {
        doc->OnCloseDocument();
        doc->DetachView(&view);
    }
};

}  // namespace benchdoc
