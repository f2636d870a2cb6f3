#pragma once
// The slide view as the zoom slider bar of the main window sees it. The view
// implements it; the bar, in the application shell, only holds it.

namespace lumavo::view {

// The slide view as the zoom slider bar sees it.
class IZoomTarget {
public:
    virtual ~IZoomTarget() = default;

    // Zooms the view to `scale` screen pixels per full-resolution pixel: the
    // view clamps it to its limits, applies it and reports the magnification
    // it applied back to the bar (CZoomSliderBar::SetDocument, then
    // SetMagnification with notify false). `force` overrides the
    // compare-mode dead band.
    virtual bool SetZoom(double scale, bool force) = 0;
    // The document's pixel size (m_fPixelSize) and scan magnification
    // (m_nMagnification).
    virtual float PixelSize() const = 0;
    virtual int ScanMagnification() const = 0;
    // Gives the view the keyboard focus.
    virtual void FocusView() = 0;
};

}  // namespace lumavo::view
