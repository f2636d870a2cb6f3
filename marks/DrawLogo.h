#pragma once
// CDrawLogo: the navigation overlay - the whole slide's overview picture in
// a corner of the slide view, with the viewport (the part of the slide the
// view shows), a cross at its centre, a frame, and dashed rectangles around
// the areas that have extra focal layers.
//
// Unlike the marks, the overlay's position and viewport are client pixels
// of the slide view. The view creates it over the document's overview
// picture and links it to the document (SetDocument); the document's
// annotation part owns it as m_pNavFrame. Its run-time record names CDrawObj as its base, so it is
// not a kind of CDrawRect.

#include "marks/DrawObj.h"
#include "platform/Dib.h"
#include "platform/RectFit.h"

#include <cstdint>
#include <memory>

// The system's button-face colour, the overlay's highlight at rest.
inline constexpr DocColor kButtonFaceColor = 0xF0F0F0;

class CDrawLogo : public CDrawRect {
public:
    static const MarkRuntimeClass classRecord;
    const MarkRuntimeClass* GetRuntimeClass() const override { return &classRecord; }

    CDrawLogo() = default;
    // Position r in client pixels over the overview picture (not owned; may
    // be null). The viewport starts as r.
    CDrawLogo(const CRect& r, const CDib* overview);
    ~CDrawLogo() override;

    // The virtual drawing of marks draws nothing for the overlay; painting
    // calls the form with the view's contrast tables.
    void Draw(MarkDC&) override {}
    // Draws the overlay: the overview with the document's image settings
    // (contrast applies contrastTables as they stand, which may be null:
    // then the identity), the viewport frame clipped to the overlay, the
    // cross, the frame and the layer areas. True.
    bool Draw(MarkDC& dc, const uint8_t* contrastTables);

    // Centres the viewport on the client point (cx, cy) with the size the
    // view's client area has at the current scale. False (nothing changes)
    // without a view, or when the view's document has no positive scales.
    bool SetViewportCenter(double cx, double cy, IMarkView* view);
    // Moves the viewport by (dx, dy), then brings its centre inside the
    // overlay; m_drcRequested keeps the position before that.
    void OffsetViewport(double dx, double dy);
    // Mirrors the viewport inside the overlay for a display switch that was
    // toggled. False without a view.
    bool FlipViewport(bool flip, bool upsideDown, IMarkView* view);
    // Moves the overlay (r in level-0 pixels, as the tools pass every
    // rectangle) within the view's client area less 10 pixels; the size
    // stays and the viewport moves along. apply is ignored.
    void MoveTo(const CRect& r, IMarkView* view, bool apply) override;
    bool Intersects(const CRect& r) const override { return CDrawObj::Intersects(r); }

    DoubleRect m_drcRequested;  // the viewport as last requested
    DoubleRect m_drcViewport;   // the viewport, its centre kept inside m_rcMark
    CRect m_rcViewport;         // m_drcViewport in whole pixels, as drawn
    const CDib* m_pSourceDib = nullptr;
    std::unique_ptr<CDib> m_pWorkDib;  // working copy, made on the first drawing
    DocColor m_crHighlight = kButtonFaceColor;

private:
    // Rounds m_drcViewport into m_rcViewport, keeping the previous size
    // when the new one differs from it by exactly one pixel.
    void RoundViewport();
    // Refreshes the working copy from the overview and applies the image
    // settings; false when there is nothing to draw.
    bool RefreshWorkCopy(const uint8_t* contrastTables);
};
