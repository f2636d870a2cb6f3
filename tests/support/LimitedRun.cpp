/*
 * Runs a program in a forked child under an optional RLIMIT_AS limit, sends its standard output to
 * /dev/null and its standard error to a file, waits for it with wait4 to learn its exit status,
 * signal and peak resident size, then reads the error file back.
 */
#include "support/LimitedRun.h"

#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef LUMAVO_LIMIT_ADDRESS_SPACE
// Limits apply unless the build defines this as 0.
#define LUMAVO_LIMIT_ADDRESS_SPACE 1
#endif

namespace testsupport {

bool AddressSpaceLimited() { return LUMAVO_LIMIT_ADDRESS_SPACE != 0; }

LimitedRun RunLimited(const std::vector<std::string>& argv, long long addressSpace, const std::string& errFile)
{
    // execv needs mutable char pointers ending in a null, so the arguments are copied and pointed
    // into.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    LimitedRun r;
    // With no program, or when fork or wait4 fails below, the result keeps exitCode -1 and signal
    // 0.
    if (args.empty())
        return r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (addressSpace > 0 && AddressSpaceLimited()) {
            // Sets the soft and hard limits alike, so the child cannot raise its own.
            const rlimit limit{static_cast<rlim_t>(addressSpace), static_cast<rlim_t>(addressSpace)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return r;
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    // ru_maxrss is in kilobytes on Linux.
    r.maxRssKb = usage.ru_maxrss;
    std::ifstream in(errFile);
    r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

}  // namespace testsupport
