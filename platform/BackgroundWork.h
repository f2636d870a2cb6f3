#pragma once
// Work the user waits for but that must not hold up the GUI thread (a
// network transfer on the user's behalf) runs on a thread of its own while
// the calling thread goes on delivering its events: the windows repaint,
// timers fire, the accessibility bus is answered and a progress note's
// Cancel is seen.

#include <functional>

struct BackgroundStop {
    // Asked on the calling thread every pollMs while the work runs; true
    // asks the work to stop.
    std::function<bool()> requested;
    // Makes the work end soon (aborts its transfer). Called at most once, on
    // the calling thread.
    std::function<void()> stop;
    int pollMs = 50;
};

// Runs work on a new thread and returns once it has ended. On the GUI
// thread of an application the wait is an event loop of its own, so event
// handlers (deferred deletions included) run meanwhile: the caller
// re-checks that its objects still exist. An application asked to quit
// stops the work, and its quit still takes effect when control returns to
// the main loop. Elsewhere (a tool, a test without an application) the
// calling thread only asks `requested` every pollMs.
//
// True when the work ran to its end without being stopped.
bool RunInBackground(const std::function<void()>& work, const BackgroundStop& control);
