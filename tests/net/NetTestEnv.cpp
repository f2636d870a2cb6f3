/*
 * Reads the server state that the CTest fixture leaves in the file named by LUMAVO_NET_STATE and
 * turns it into one shared NetServers. ReadState parses the file as KEY=VALUE lines, and Load
 * converts them into ports, user and password. Get caches that result for the whole process, and
 * the URL builders pair the loopback address with each server's port. The rest are small file and
 * clock helpers for tests.
 */
#include "NetTestEnv.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

std::map<std::string, std::string> ReadState()
{
    const char* file = std::getenv("LUMAVO_NET_STATE");
    if (!file)
        throw std::runtime_error("LUMAVO_NET_STATE is not set: run the tests through ctest, which starts the servers");
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error(std::string("no server state in ") + file + ": the servers did not start");
    std::map<std::string, std::string> values;
    std::string line;
    // Lines without '=' are skipped, and a repeated key keeps its last value. The split is at the
    // first '=', so "A=b=c" gives key A and value "b=c".
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

NetServers Load()
{
    auto v = ReadState();
    NetServers s;
    // at() throws std::out_of_range for a missing key, and stoi throws on text that is not a
    // number, so a broken state file stops the first test that asks.
    s.root = v.at("ROOT");
    s.httpPort = std::stoi(v.at("HTTP_PORT"));
    s.noRangePort = std::stoi(v.at("HTTP_NORANGE_PORT"));
    s.singlePort = std::stoi(v.at("HTTP_SINGLE_PORT"));
    s.gzipPort = std::stoi(v.at("HTTP_GZIP_PORT"));
    s.http6Port = std::stoi(v.at("HTTP6_PORT"));
    s.ftpPort = std::stoi(v.at("FTP_PORT"));
    s.ftpIdlePort = std::stoi(v.at("FTP_IDLE_PORT"));
    s.ftpUser = v.at("FTP_USER");
    // Only the first line of the password file is used; an unreadable file leaves the password
    // empty and triggers the throw below.
    std::ifstream pw(v.at("FTP_PASSWORD_FILE"));
    std::getline(pw, s.ftpPassword);
    if (s.ftpPassword.empty())
        throw std::runtime_error("no FTP password in the server state");
    return s;
}

}  // namespace

const NetServers& NetServers::Get()
{
    // Load runs on the first call only; if it throws, the static stays uninitialised and the next
    // call tries again.
    static const NetServers servers = Load();
    return servers;
}

std::string NetServers::HttpUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(httpPort) + path;
}

std::string NetServers::NoRangeUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(noRangePort) + path;
}

std::string NetServers::SingleUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(singlePort) + path;
}

std::string NetServers::GzipUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(gzipPort) + path;
}

std::string NetServers::Http6Url(const std::string& path) const
{
    // An IPv6 literal has to be in brackets inside a URL.
    return "http://[::1]:" + std::to_string(http6Port) + path;
}

std::vector<std::string> NetServers::RangeLog() const
{
    // A missing log gives an empty list rather than an error.
    std::ifstream in(std::filesystem::path(root) / "logs" / "nginx-ranges.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator copies every byte without skipping whitespace; a missing file yields an
    // empty vector.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::int64_t NowMs()
{
    // steady_clock does not jump with wall-clock changes; its epoch is unspecified, so only
    // differences between two calls mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
