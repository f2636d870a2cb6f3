#pragma once
// How a slide view reaches the window that keeps the slide views together.
//
// While compare mode is on (g_bCompareMode), a view hands every zoom, pan
// and tool change to SyncViews, which brings the views of all other open
// slides to the active view's tool mode, magnification and cross point.
// SyncToolMode copies the active view's tool mode to the others; the view
// calls it on every mouse move, also outside compare mode.
//
// The main window implements it and installs itself once; without a host
// (tests of a single view, a view without a window) nothing is synced.

class ICompareHost {
public:
    virtual ~ICompareHost() = default;
    virtual void SyncViews() = 0;
    virtual void SyncToolMode() = 0;
};

// The process-wide host; null when none. A host removes itself by setting
// null before it goes.
void SetCompareHost(ICompareHost* host);
ICompareHost* CompareHost();
