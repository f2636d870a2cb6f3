#pragma once
// What a document needs of the main window, the view and the navigation
// overlay in the document benchmarks: a 1920 x 1080 view that asks for
// nothing, and an overlay that shows a chosen level-0 rectangle; and the
// clock they time with.

#include "slide/FarrowDoc.h"

#include <chrono>
#include <cstdio>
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

}  // namespace benchdoc
