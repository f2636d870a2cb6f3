/*
 * Counts how one request's block reads end, each member under the one mutex, and decides when the
 * request gives its server up. Note drives that state, MayAsk and Skip guard later reads, and
 * Notice words the outcome.
 */
#include "slide/BlockRequest.h"

#include <algorithm>

namespace {

std::string Blocks(int n) { return std::to_string(n) + (n == 1 ? " block" : " blocks"); }

}  // namespace

bool CBlockRequest::MayAsk() const
{
    std::lock_guard lock(m_lock);
    return !m_gaveUp;
}

void CBlockRequest::Skip()
{
    std::lock_guard lock(m_lock);
    ++m_skipped;
}

bool CBlockRequest::Note(BlockLoad result, uint64_t failedTransfer)
{
    std::lock_guard lock(m_lock);
    // A block that arrived or is damaged ends the run, and the shared transfers counted in it are
    // forgotten.
    if (!MayReadLater(result)) {
        m_run = 0;
        m_runTransfers.clear();
        return false;
    }
    ++m_failed;
    // Failures after giving up still count in Failed but never give up again, so only one call
    // returns true.
    if (m_gaveUp)
        return false;
    if (result == BlockLoad::Unanswered) {
        m_gaveUp = true;
        m_unanswered = true;
        return true;
    }
    if (failedTransfer != 0) {
        // The other blocks of a failed request fail with it: it counts once.
        if (std::find(m_runTransfers.begin(), m_runTransfers.end(), failedTransfer) != m_runTransfers.end())
            return false;
        m_runTransfers.push_back(failedTransfer);
    }
    // With kFailuresInARow at 3, the third distinct failed transfer in a row returns true.
    if (++m_run < kFailuresInARow)
        return false;
    m_gaveUp = true;
    return true;
}

bool CBlockRequest::GaveUp() const
{
    std::lock_guard lock(m_lock);
    return m_gaveUp;
}

int CBlockRequest::Failed() const
{
    std::lock_guard lock(m_lock);
    return m_failed;
}

int CBlockRequest::Skipped() const
{
    std::lock_guard lock(m_lock);
    return m_skipped;
}

std::string CBlockRequest::Notice() const
{
    std::lock_guard lock(m_lock);
    if (m_gaveUp) {
        std::string text = m_unanswered
                               ? std::string("The slide's server did not answer in time")
                               : "The slide's server failed " + std::to_string(kFailuresInARow) + " blocks in a row";
        if (m_skipped > 0)
            text += "; " + std::to_string(m_skipped) + (m_skipped == 1 ? " more block was" : " more blocks were") +
                    " not asked for";
        return text + ".";
    }
    if (m_failed > 0)
        return Blocks(m_failed) + " could not be read from the slide's server.";
    // Empty when nothing failed and the server was not given up.
    return {};
}
