#pragma once
// The main window as a slide view reaches it: its zoom slider bar and its
// command routing. The application's main frame implements it and hands it
// to each view it makes; a view without a host (tests, benchmarks) zooms
// without a bar and runs its commands itself.
// Every call is made on the GUI thread.

#include "view/ZoomTarget.h"

namespace lumavo::view {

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
    // Sends command `id` through the main window's routing, so that the
    // window's own commands are reached and a disabled command does not
    // run; false when no target took it.
    virtual bool SendCommand(int id) = 0;
};

}  // namespace lumavo::view
