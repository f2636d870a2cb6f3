#pragma once
// One request of a slide's blocks: the blocks the view waits for after it
// moved, one rendering of a region, one export. When the slide's server
// has failed kFailuresInARow transfers of a request in a row, the rest of
// the request is not asked of it: those blocks fail at once, and the
// request says so. A later request asks the server again.
//
// Transfers are counted, not blocks: blocks fetched together in one
// request that failed count as one failure, so that one stalled request
// among several the server answers cannot end the whole request. A server
// that answered nothing at all in time (BlockLoad::Unanswered) is given up
// at once: each further block would cost the same wait.
//
// Threads: every member may be called from any thread (an export renders
// on several at once).

#include "slide/BlockSource.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CBlockRequest {
public:
    static constexpr int kFailuresInARow = 3;

    // False once the server has failed kFailuresInARow transfers in a row,
    // or answered nothing in time.
    bool MayAsk() const;
    // A block that was not asked for because of that.
    void Skip();
    // How the read of a block that was asked for ended: a block that
    // arrived (decoded or not) ends a run of failures, one whose transfer
    // failed adds to it, unless that transfer (failedTransfer, as the
    // block source names it; 0 for a transfer of the block's own) has
    // counted in the run already; one the server did not answer gives it up.
    // True when this read made the request give its server up.
    bool Note(BlockLoad result, uint64_t failedTransfer = 0);

    bool GaveUp() const;
    int Failed() const;   // blocks whose transfer failed
    int Skipped() const;  // blocks not asked for
    // What the user is told: "" when every block asked for arrived.
    std::string Notice() const;

private:
    mutable std::mutex m_lock;
    int m_run = 0;
    std::vector<uint64_t> m_runTransfers;  // the shared transfers counted in the run
    int m_failed = 0;
    int m_skipped = 0;
    bool m_gaveUp = false;
    bool m_unanswered = false;  // given up for want of any answer
};
