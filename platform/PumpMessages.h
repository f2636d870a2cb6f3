#pragma once
// Keeps the user interface alive during long operations that run on the
// GUI thread (tile exports, the slide builder's progress, history playback,
// region rolling, edge auto-scroll, double-click centring).

// Delivers the events waiting for the calling thread. Returns 1, or 0 when
// the application has been asked to quit: the calling loop must then end at
// once. The quit itself still takes effect when control returns to the
// main event loop (and every further call returns 0 until then).
//
// On the GUI thread this runs a short nested event loop over everything
// posted before the call, so deferred deletions may happen inside it: a
// caller re-checks (QPointer) that its document and view still exist. On
// any other thread it only delivers that thread's own events, if it has an
// event loop at all, and returns 1.
int PumpPendingMessages();
