#pragma once
// The main window as a slide view reaches it: its zoom slider bar. The
// application's main frame implements it and hands it to each view it
// makes; a view without a host (tests, benchmarks) zooms without a bar.
// Every call is made on the GUI thread.

#include "view/ZoomTarget.h"

namespace lumavo::app {

class IViewHost {
public:
    virtual ~IViewHost() = default;

    // Enables the zoom slider bar.
    virtual void EnableZoomBar() = 0;
    // Binds the zoom slider bar to `view`, which shows a slide of scan
    // magnification `scanMagnification`.
    virtual void SetZoomBarView(int scanMagnification, IZoomTarget* view) = 0;
    // Moves the zoom slider bar to `magnification`; with `notify` the bound
    // view zooms to it.
    virtual void SetZoomBarMagnification(double magnification, bool notify) = 0;
    // Runs command `id` through the main window's routing (so its own
    // commands are reached and a disabled one does not run); true when it
    // ran. A host without routing runs nothing.
    virtual bool RouteViewCommand(int id)
    {
        (void)id;
        return false;
    }
};

}  // namespace lumavo::app
