#pragma once
// Reading byte ranges of an HTTP server over several connections at once.
//
// Download and ranges nobody announced go over the owner's client, one at
// a time, as with the plain reader. Ranges announced by Prefetch are
// fetched in the background by a few workers, each over a connection of
// its own (a CHttpDownload, so every request is the client's own): ranges
// of one file that lie next to each other, or across a small gap, travel
// in one Range request, and the reply is split back into the ranges. The
// requests go out in the order of the list. What arrives waits in a
// bounded store until ReadRange takes it.
//
// A server that refuses a request of the workers (a 200 to a range, a
// reply that names another range, no second connection, an error) makes
// the reader fall back for that list only: its ranges are then read one by
// one over the owner's client, as without prefetching, and the next list
// is fetched ahead again. A range whose request found no answer in time
// fails its read at once when the server answered no other request while
// that one waited (it had its attempts already; the read names that
// request as the transfer that failed); when the server did answer others,
// only that request's connection stalled, and the range is read directly,
// unless the server has answered nothing of that file since a read of it
// over the owner's client went unanswered (the open's look at its first
// byte, say): that file is silent, and its range fails at once too. A read
// that fails for want of any answer says so (ReadFailure::unanswered).
// Abort ends every transfer at once, from any thread.

#include <cstdint>
#include <memory>

#include "net/ByteRangeReader.h"

class CHttpDownload;

namespace lumavo::net {

struct ParallelReadOptions {
    // Background connections, beside the owner's.
    unsigned connections = 4;
    // Ranges whose gap is at most this many bytes share a request ...
    uint32_t maxGap = 16 * 1024;
    // ... as long as the request stays this small.
    uint32_t maxRequestBytes = 1024 * 1024;
    // Bytes fetched and not yet taken, at most.
    uint64_t storeBytes = 32ull * 1024 * 1024;
    // The longest ReadRange waits for a fetch under way before it reads
    // the range itself.
    int waitMs = 30000;
    // Settings of the workers' clients (defaults of CHttpDownload).
    int connectTimeoutMs = 10000;
    int receiveTimeoutMs = 10000;
};

// What a parallel reader has done so far, for tests and benchmarks.
struct ParallelReadCounts {
    uint64_t requests = 0;     // Range requests of the workers
    uint64_t connections = 0;  // connections the workers opened
    uint64_t taken = 0;        // reads served from the store
    uint64_t direct = 0;       // reads over the owner's client
    bool fallenBack = false;   // the current list is read one by one after a refusal
    uint64_t fallBacks = 0;    // lists that fell back so
};

class ParallelRangeReader : public IByteRangeReader {
public:
    virtual ParallelReadCounts Counts() const = 0;
};

// A reader over client, which its owner keeps and uses between the
// reader's transfers.
std::unique_ptr<ParallelRangeReader> MakeParallelHttpReader(std::shared_ptr<CHttpDownload> client,
                                                            const ParallelReadOptions& options = {});

// Runs of ranges as the workers request them: ranges of one name sorted by
// offset, joined while the gap to the run is at most maxGap and the run
// stays within maxRequestBytes; runs ordered by their most wanted range.
// Ranges of size 0 and repeated ranges are left out. Exposed for tests.
struct RangeRun {
    std::string name;
    uint32_t offset = 0;
    uint32_t length = 0;
    std::vector<size_t> members;  // indexes into the list, by offset
};
std::vector<RangeRun> PlanRangeRuns(const std::vector<ByteRange>& inOrder, uint32_t maxGap, uint32_t maxRequestBytes);

}  // namespace lumavo::net
