#pragma once
// A web server for one slide on disk that answers its index file, its
// overview and the open's look at each data file (the file's first byte)
// as a server should, and every other range request (the block reads) the
// way a broken or hostile server does. Files are found by the last part of
// the path asked for.

#include "NetTestEnv.h"
#include "ScriptedPeer.h"
#include "slide/QL_Interface.h"
#include "slide/TmapFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace remotetest {

enum class BlockReplies {
    Honest,            // the range asked for
    NoContentRange,    // a 206 naming no range, with the bytes of the range asked for before
    TwoContentRanges,  // the range asked for, named rightly and as another range
    WholeFile,         // 200 and the whole data file
    Silent,            // nothing; the connection stays open
    Dripping,          // the right reply, one byte a second
    CutShort,          // the first half of the range asked for, of a file of unknown length ("/*")
    CutShortRestRefused,  // the same; asked for the rest, the whole data file (200)
};

inline const char* RepliesName(BlockReplies r)
{
    switch (r) {
    case BlockReplies::Honest: return "Honest";
    case BlockReplies::NoContentRange: return "NoContentRange";
    case BlockReplies::TwoContentRanges: return "TwoContentRanges";
    case BlockReplies::WholeFile: return "WholeFile";
    case BlockReplies::Silent: return "Silent";
    case BlockReplies::Dripping: return "Dripping";
    case BlockReplies::CutShort: return "CutShort";
    case BlockReplies::CutShortRestRefused: return "CutShortRestRefused";
    }
    return "?";
}

inline void PrintTo(BlockReplies r, std::ostream* os) { *os << RepliesName(r); }

class HostileSlideServer {
public:
    // The slide whose index file is at index, its data files beside it.
    HostileSlideServer(const std::string& index, BlockReplies replies) : m_replies(replies), m_index(Name(index))
    {
        TMAPInfo info;
        TMAPInfoGuard guard(info);
        CQL_Interface ql;
        EXPECT_EQ(ql.ReadTMAPInfo(index, &info, 1), KV_OK);
        const int files = info.header.DataFileCount();
        m_overviewFile = Name(tmap::DataFileName(index, files - 1));
        m_overviewOffset = static_cast<uint64_t>(info.header.OverviewOffset());
        m_files[m_index] = Bytes(index);
        for (int k = 0; k < files; ++k) {
            const std::string file = tmap::DataFileName(index, k);
            m_dataFiles.push_back(Name(file));
            m_files[m_dataFiles.back()] = Bytes(file);
        }
        // Serves only once everything above is in place.
        m_peer = std::make_unique<ScriptedPeer>([this](PeerConn& c) { Serve(c); });
    }

    std::string Url() const { return m_peer->Url("/hostile/" + m_index); }
    // Range requests other than the open's (the overview and the first
    // bytes of the data files).
    int BlockRequests() const { return m_blockRequests.load(); }
    // When the first of them came (steady clock), once BlockRequests() > 0.
    std::chrono::steady_clock::time_point FirstBlockRequestAt() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_firstBlockRequest.load()));
    }
    void SetReplies(BlockReplies replies) { m_replies = replies; }
    // With on set, the right replies (the overview's too) say that the
    // file's length is unknown ("/*"), as a server may.
    void SetUnknownTotals(bool on) { m_unknownTotals = on; }
    // Never answers a request that gathers the block of size bytes at offset
    // of data file dataFile with others (asks for more than its bytes,
    // including its first): such a request's connection stays open and
    // silent, each time it is asked. The block alone is answered, as is
    // every other request.
    void StallGatheredRequestsOf(int dataFile, uint64_t offset, uint64_t size)
    {
        std::lock_guard lock(m_lock);
        m_stallFile = dataFile >= 0 && static_cast<size_t>(dataFile) < m_dataFiles.size()
                          ? m_dataFiles[static_cast<size_t>(dataFile)]
                          : std::string();
        m_stallOffset = offset;
        m_stallSize = size;
    }
    // Requests left without an answer so.
    int StalledRequests() const { return m_stalled.load(); }
    // Leaves every request for data file dataFile unanswered, the open's
    // look at its first byte included: its connection stays open and
    // silent, as a server's that accepts and never answers.
    void SilenceDataFile(int dataFile)
    {
        std::lock_guard lock(m_lock);
        m_silentFile = m_dataFiles.at(static_cast<size_t>(dataFile));
    }
    // The ranges ("first-last") asked of the silenced data file, in turn.
    std::vector<std::string> SilencedRanges() const
    {
        std::lock_guard lock(m_lock);
        return m_silenced;
    }
    // Requests that asked for the rest of a reply cut short.
    int RestRequests() const { return m_restRequests.load(); }

private:
    static std::string Name(const std::string& path) { return std::filesystem::path(path).filename().string(); }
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
            const std::string path = Name(request.substr(s1 + 1, s2 - s1 - 1));
            const auto file = m_files.find(path);
            if (file == m_files.end()) {
                if (!c.Send(HttpReply("404 Not Found", "Content-Length: 0\r\n", "")))
                    return;
                continue;
            }
            const std::string& all = file->second;
            uint64_t first = 0, last = 0;
            if (!RequestedRange(request, first, last)) {
                if (!c.Send(HttpReply("200 OK", "Content-Length: " + std::to_string(all.size()) + "\r\n", all)))
                    return;
                continue;
            }
            if (Silenced(path, first, last)) {
                c.Stall(120000);
                return;
            }
            if (first >= all.size()) {
                if (!c.Send(HttpReply("416 Range Not Satisfiable",
                                      "Content-Length: 0\r\nContent-Range: bytes */" + std::to_string(all.size()) +
                                          "\r\n",
                                      "")))
                    return;
                continue;
            }
            last = std::min<uint64_t>(last, all.size() - 1);
            const std::string_view part = std::string_view(all).substr(first, last - first + 1);
            const bool block = (path != m_overviewFile || first != m_overviewOffset) && (first != 0 || last != 0);
            const BlockReplies replies = block ? m_replies.load() : BlockReplies::Honest;
            if (block) {
                std::chrono::steady_clock::rep none = 0;
                m_firstBlockRequest.compare_exchange_strong(none,
                                                            std::chrono::steady_clock::now().time_since_epoch().count());
                ++m_blockRequests;
            }
            if (Stalls(path, first, last)) {
                ++m_stalled;
                c.Stall(120000);
                return;
            }
            if (!Answer(c, replies, path, all, first, part))
                return;
        }
    }

    bool Silenced(const std::string& path, uint64_t first, uint64_t last)
    {
        std::lock_guard lock(m_lock);
        if (path != m_silentFile)
            return false;
        m_silenced.push_back(std::to_string(first) + "-" + std::to_string(last));
        return true;
    }

    bool Stalls(const std::string& path, uint64_t first, uint64_t last)
    {
        std::lock_guard lock(m_lock);
        return path == m_stallFile && first <= m_stallOffset && last >= m_stallOffset &&
               last - first + 1 > m_stallSize;
    }

    std::string RightReply(uint64_t first, std::string_view part, uint64_t total) const
    {
        return m_unknownTotals ? PartialReplyOfUnknownTotal(first, part) : PartialReply(first, part, total);
    }

    // False when the connection is to end.
    bool Answer(PeerConn& c, BlockReplies replies, const std::string& path, const std::string& all, uint64_t first,
                std::string_view part)
    {
        switch (replies) {
        case BlockReplies::Honest: return c.Send(RightReply(first, part, all.size()));
        case BlockReplies::NoContentRange: {
            // The bytes of the range this file was asked for before (its
            // start at first): a block, but another one.
            uint64_t from = 0;
            {
                std::lock_guard lock(m_lock);
                from = m_earlier.count(path) ? m_earlier[path] : 0;
                m_earlier[path] = first;
            }
            const std::string_view other = std::string_view(all).substr(from, part.size());
            return c.Send(
                HttpReply("206 Partial Content", "Content-Length: " + std::to_string(other.size()) + "\r\n", other));
        }
        case BlockReplies::TwoContentRanges:
            return c.Send(PartialReply(first, part, all.size(),
                                       "Content-Range: bytes 0-" + std::to_string(part.size() - 1) + "/" +
                                           std::to_string(all.size()) + "\r\n"));
        case BlockReplies::WholeFile:
            return c.Send(HttpReply("200 OK", "Content-Length: " + std::to_string(all.size()) + "\r\n", all));
        case BlockReplies::Silent: c.Stall(120000); return false;
        case BlockReplies::CutShort:
        case BlockReplies::CutShortRestRefused: {
            // A request that goes on from where a cut reply ended asks for
            // the rest.
            bool rest = false;
            {
                std::lock_guard lock(m_lock);
                rest = m_cutEnds.erase({path, first}) != 0;
            }
            if (rest) {
                ++m_restRequests;
                if (replies == BlockReplies::CutShortRestRefused)
                    return c.Send(
                        HttpReply("200 OK", "Content-Length: " + std::to_string(all.size()) + "\r\n", all));
            }
            const std::string_view half = part.substr(0, (part.size() + 1) / 2);
            if (half.size() < part.size()) {
                std::lock_guard lock(m_lock);
                m_cutEnds.insert({path, first + half.size()});
            }
            return c.Send(PartialReplyOfUnknownTotal(first, half));
        }
        case BlockReplies::Dripping: {
            const std::string reply = RightReply(first, part, all.size());
            for (char byte : reply)
                if (!c.Send(std::string_view(&byte, 1)) || c.Stall(1000))
                    return false;
            return true;
        }
        }
        return false;
    }

    std::atomic<BlockReplies> m_replies;
    std::atomic<bool> m_unknownTotals{false};
    std::string m_index;
    std::map<std::string, std::string> m_files;  // by name
    std::string m_overviewFile;
    uint64_t m_overviewOffset = 0;
    std::vector<std::string> m_dataFiles;  // names, by number
    std::string m_stallFile;               // "": no request stalls
    uint64_t m_stallOffset = 0;
    uint64_t m_stallSize = 0;
    std::atomic<std::chrono::steady_clock::rep> m_firstBlockRequest{0};
    std::atomic<int> m_stalled{0};
    std::atomic<int> m_blockRequests{0};
    std::atomic<int> m_restRequests{0};
    std::string m_silentFile;             // "": none is silenced
    std::vector<std::string> m_silenced;  // ranges asked of it
    std::set<std::pair<std::string, uint64_t>> m_cutEnds;  // file, first byte after a cut reply
    mutable std::mutex m_lock;
    std::map<std::string, uint64_t> m_earlier;  // file: the first byte its last block read asked for
    std::unique_ptr<ScriptedPeer> m_peer;       // last: its threads stop before the members above go
};

}  // namespace remotetest
