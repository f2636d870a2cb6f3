#pragma once
// Runs a program as a child process, its address space limited where the
// build allows (a sanitizer build reserves far more than any limit worth
// setting for itself), and reports how it ended and its peak resident
// memory. The peak a child reports includes the pages of the test process
// it was forked from (some tens of MB).

#include <string>
#include <vector>

namespace testsupport {

// The limit the broken-slide runs use.
constexpr long long kOneGiB = 1LL << 30;

struct LimitedRun {
    int exitCode = -1;  // -1: ended by a signal (see signal)
    int signal = 0;
    long maxRssKb = 0;
    std::string err;  // what it wrote to its standard error
};

// Runs argv (argv[0] the program's path) with standard output discarded and
// standard error kept in errFile. addressSpace 0: no limit.
LimitedRun RunLimited(const std::vector<std::string>& argv, long long addressSpace, const std::string& errFile);

// Whether this build limits address spaces (not under a sanitizer).
bool AddressSpaceLimited();

}  // namespace testsupport
