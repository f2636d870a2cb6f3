#pragma once
// A web server for one slide that answers the index and the overview but
// never answers a block read: the connection stays open and silent until
// the server goes. It serves the slide whose index file is given as
// /S.TMAP, its data files as /S.DT0 ...

#include "NetTestEnv.h"
#include "ScriptedPeer.h"
#include "slide/QL_Interface.h"
#include "slide/TmapFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class SilentBlockServer {
public:
    explicit SilentBlockServer(const std::string& index) : m_peer([this](PeerConn& c) { Serve(c); })
    {
        TMAPInfo info;
        TMAPInfoGuard guard(info);
        CQL_Interface ql;
        EXPECT_EQ(ql.ReadTMAPInfo(index, &info, 1), KV_OK);
        const int last = info.header.DataFileCount() - 1;
        m_overviewFile = "/S.DT" + std::to_string(last);
        m_overviewOffset = static_cast<uint64_t>(info.header.OverviewOffset());
        m_files["/S.TMAP"] = Bytes(index);
        m_files[m_overviewFile] = Bytes(tmap::DataFileName(index, last));
    }

    std::string Url() const { return m_peer.Url("/S.TMAP"); }
    // Block reads that have begun (and wait).
    int Stalled() const { return m_stalled.load(); }

private:
    static std::string Bytes(const std::string& path)
    {
        const std::vector<unsigned char> b = ReadFileBytes(path);
        return std::string(b.begin(), b.end());
    }

    void Serve(PeerConn& c)
    {
        for (;;) {
            const std::string request = c.ReadRequest();
            if (request.empty())
                return;
            const size_t s1 = request.find(' '), s2 = request.find(' ', s1 + 1);
            const std::string path = request.substr(s1 + 1, s2 - s1 - 1);
            uint64_t first = 0, last = 0;
            const size_t range = request.find("Range: bytes=");
            const bool ranged =
                range != std::string::npos &&
                std::sscanf(request.c_str() + range, "Range: bytes=%" SCNu64 "-%" SCNu64, &first, &last) == 2;
            const auto file = m_files.find(path);
            if (file == m_files.end()) {
                c.Send(HttpReply("404 Not Found", "Content-Length: 0\r\n", ""));
                continue;
            }
            if (!ranged) {
                c.Send(HttpReply("200 OK", "Content-Length: " + std::to_string(file->second.size()) + "\r\n",
                                 file->second));
                continue;
            }
            if (path != m_overviewFile || first != m_overviewOffset) {
                ++m_stalled;
                c.Stall(120000);  // a block read: never answered
                return;
            }
            const std::string body = file->second.substr(first, last - first + 1);
            c.Send(HttpReply("206 Partial Content",
                             "Content-Length: " + std::to_string(body.size()) + "\r\nContent-Range: bytes " +
                                 std::to_string(first) + "-" + std::to_string(first + body.size() - 1) + "/" +
                                 std::to_string(file->second.size()) + "\r\n",
                             body));
        }
    }

    std::map<std::string, std::string> m_files;
    std::string m_overviewFile;
    uint64_t m_overviewOffset = 0;
    std::atomic<int> m_stalled{0};
    ScriptedPeer m_peer;  // last: its threads stop before the members above go
};
