// Harness of bench/net/run.sh: makes the test file and the list of random
// ranges (with a curl config file for the same reads), and times the HTTP
// client reading every range over one kept connection.
//
//   bench_net_http make-file PATH SIZE
//   bench_net_http make-ranges COUNT FILESIZE SEED URL RANGES CURLCFG
//   bench_net_http run URL RANGES

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net/HttpDownload.h"

namespace {

// Byte i of the test file: every 8-byte word holds a mix of its index, so
// a block read from the wrong place never matches.
std::uint64_t Word(std::uint64_t index)
{
    return (index + 1) * 0x9E3779B97F4A7C15ull;
}

// The n bytes of the file from position on.
void Expected(std::uint64_t position, std::size_t n, std::vector<unsigned char>& out)
{
    out.resize(n);
    for (std::size_t i = 0; i < n;) {
        std::uint64_t p = position + i;
        std::uint64_t w = Word(p / 8);
        for (unsigned b = static_cast<unsigned>(p % 8); b < 8 && i < n; ++b, ++i)
            out[i] = static_cast<unsigned char>(w >> (8 * b));
    }
}

int MakeFile(const char* path, std::uint64_t size)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return 1;
    std::vector<unsigned char> chunk(1 << 20);
    for (std::uint64_t at = 0; at < size; at += chunk.size()) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
        for (std::size_t i = 0; i < n; i += 8) {
            std::uint64_t w = Word((at + i) / 8);
            for (std::size_t b = 0; b < 8 && i + b < n; ++b)
                chunk[i + b] = static_cast<unsigned char>(w >> (8 * b));
        }
        if (std::fwrite(chunk.data(), 1, n, f) != n) {
            std::fclose(f);
            return 1;
        }
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int MakeRanges(int count, std::uint64_t fileSize, unsigned seed, const std::string& url, const char* rangesPath,
               const char* curlPath)
{
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::uint32_t> sizes(20 * 1024, 60 * 1024);
    std::ofstream ranges(rangesPath), curl(curlPath);
    curl << "silent\nwrite-out = \"%{num_connects}\\n\"\n";
    for (int i = 0; i < count; ++i) {
        std::uint32_t size = sizes(rng);
        std::uint64_t offset = std::uniform_int_distribution<std::uint64_t>(0, fileSize - size)(rng);
        ranges << offset << ' ' << size << '\n';
        curl << "url = \"" << url << "\"\nrange = \"" << offset << '-' << offset + size - 1
             << "\"\noutput = \"/dev/null\"\n";
    }
    return ranges && curl ? 0 : 1;
}

int Run(const std::string& url, const char* rangesPath)
{
    std::ifstream in(rangesPath);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> ranges;
    std::uint64_t offset;
    std::uint32_t size;
    while (in >> offset >> size)
        ranges.emplace_back(offset, size);
    if (ranges.empty())
        return 1;
    SockStartup();
    CHttpDownload client;
    std::vector<unsigned char> buffer(64 * 1024), expected;
    std::uint64_t bytes = 0, wrong = 0, failed = 0;
    double seconds = 0;
    for (const auto& [o, n] : ranges) {
        if (o > UINT32_MAX) {
            ++failed;  // the client's offsets are 32-bit
            continue;
        }
        auto start = std::chrono::steady_clock::now();
        int r = client.GetRange(url, buffer.data(), static_cast<std::uint32_t>(o), n);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r != 0 || client.GetReceived() != n) {
            ++failed;
            continue;
        }
        bytes += n;
        Expected(o, n, expected);
        if (std::memcmp(buffer.data(), expected.data(), n) != 0)
            ++wrong;
    }
    std::printf("reads %zu failed %llu wrong %llu bytes %llu seconds %.6f connections %u\n", ranges.size(),
                static_cast<unsigned long long>(failed), static_cast<unsigned long long>(wrong),
                static_cast<unsigned long long>(bytes), seconds, client.GetConnectCount());
    return failed || wrong ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "make-file" && argc == 4)
        return MakeFile(argv[2], std::stoull(argv[3]));
    if (cmd == "make-ranges" && argc == 8)
        return MakeRanges(std::stoi(argv[2]), std::stoull(argv[3]), static_cast<unsigned>(std::stoul(argv[4])),
                          argv[5], argv[6], argv[7]);
    if (cmd == "run" && argc == 4)
        return Run(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: %s make-file PATH SIZE | make-ranges COUNT FILESIZE SEED URL RANGES CURLCFG | run URL RANGES\n",
                 argv[0]);
    return 2;
}
