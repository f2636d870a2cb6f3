#pragma once
// CViewZoom: the scale of one slide view, its bounds and the one place
// that sets it.
//
// The scale (screen pixels per level-0 pixel) is kept by the document
// (m_dViewScale), which derives the part shown from it, and the pyramid
// level painted (m_nCurLevel) follows it. Nothing else writes either:
// every zoom of the view, every view it shows again (Previous and Next
// View, History) and compare mode's following views set them here.
//
// The bounds: from the fit (the whole slide in the client area), or a
// shown magnification of 1 when that is smaller, up to a shown
// magnification of 100 (scale 100 for a slide without a pixel size).

#include "platform/Geometry.h"

#include <functional>

class CFarrowDoc;

class CViewZoom {
public:
    // client: the view's client rectangle at the time it is asked.
    explicit CViewZoom(std::function<CRect()> client);

    void SetDocument(CFarrowDoc* doc) { m_pDoc = doc; }

    // The scale at which the whole slide fits the client area (a client not
    // laid out yet counts as one pixel); 0 without a slide.
    double FitScale() const;
    // The lowest and highest scale the view shows.
    double MinZoom() const;
    double MaxZoom() const;
    // A scale within the bounds; a negative one (or not a number) asks for
    // the fit.
    double Clamp(double scale) const;

    // How Set treats the scale it is given.
    enum class Given {
        Clamped,   // brought within the bounds
        Recorded,  // a scale shown before: it stands as it was, also where
                   // the bounds now differ
    };
    // Sets the document's scale, and the level for the clamped scale.
    // Returns the scale set; without a slide nothing changes and 0 is
    // returned.
    double Set(double scale, Given given = Given::Clamped);

private:
    std::function<CRect()> m_client;
    CFarrowDoc* m_pDoc = nullptr;
};
