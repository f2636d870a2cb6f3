#pragma once
// What the network tests need to know about the servers that the CTest
// fixture started (tests/net/servers.sh), and small file helpers.

#include "support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct NetServers {
    std::string root;  // the servers' temporary folder (www/ and ftp/ inside)
    int httpPort = 0;
    int noRangePort = 0;  // same files, ranges ignored
    int singlePort = 0;   // same files, one request at a time (503 to others), slowly
    int gzipPort = 0;     // same files, compressed unless identity is asked for
    int http6Port = 0;    // the first server on the IPv6 loopback [::1]; 0 when there is none
    int ftpPort = 0;
    int ftpIdlePort = 0;  // drops a session idle for one second
    std::string ftpUser;
    std::string ftpPassword;

    // Read once from the state file named by LUMAVO_NET_STATE; the test
    // fails with a clear message when it is missing.
    static const NetServers& Get();

    std::string HttpUrl(const std::string& path) const;
    std::string NoRangeUrl(const std::string& path) const;
    std::string SingleUrl(const std::string& path) const;
    std::string GzipUrl(const std::string& path) const;
    std::string Http6Url(const std::string& path) const;
    // Lines of nginx's log of every request, all servers:
    // PORT CONNECTION STATUS "URI" "RANGE" BYTES
    std::vector<std::string> RangeLog() const;
};

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

using TempDir = testsupport::TempDir;

// Milliseconds since some fixed point, for bounding waits in tests.
std::int64_t NowMs();
