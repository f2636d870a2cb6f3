#pragma once
// Compare mode's side of the shell: brings the views of all other open
// slides to the active slide view (see view/CompareHost.h).
//
// SyncViews makes the active view's document the current one; every other
// view takes the active view's tool mode and, when its product of scan
// magnification and view scale differs by 0.0005 or more, the active
// product; then it is panned so that its slide's cross point lies at the
// same client position as the active slide's (both mirrored for flip and
// upside down within their image rectangles; a cross point never placed
// stands outside the top-left corner of the picture as shown, mirrored or
// not). A slide that cannot reach the
// active product (its scale would pass 100 / its magnification) makes the
// active view step back to its previous view, and the sync ends there.
//
// The document template owns it and installs it as the process-wide host.

#include "view/CompareHost.h"

class CSlideDocTemplate;
class CFarrowView;

namespace lumavo::app {

class CCompareViews final : public ICompareHost {
public:
    explicit CCompareViews(CSlideDocTemplate& docs);
    ~CCompareViews() override;

    void SyncViews() override;
    void SyncToolMode() override;

private:
    // The index of the active view's document in the template; -1 when no
    // slide window is active.
    int ActiveIndex() const;
    void MakeCurrent(int index);

    CSlideDocTemplate& m_docs;
    bool m_bSyncing = false;
};

}  // namespace lumavo::app
