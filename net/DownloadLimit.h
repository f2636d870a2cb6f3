#pragma once
// How large a downloaded file may grow. A server chooses the length it
// announces (Content-Length, the reply to SIZE) and the bytes it sends, so
// each whole-file download is bounded by what the file can be:
//
//   - a fixed ceiling (a mark-information file: the reader's own limit);
//   - optionally a ceiling that the file's first bytes give (an index file:
//     its header's counts fix its size), which replaces the fixed one once
//     that many bytes have arrived;
//   - and never more than the free space of the folder the file goes to.
//
// A download that announces more, or sends more, stops, and its temporary
// file is removed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class DownloadLimit {
public:
    static constexpr std::uint64_t kUnlimited = UINT64_MAX;
    // What a head ceiling answers when the head is too short to tell.
    static constexpr std::uint64_t kNeedMore = UINT64_MAX;
    // The ceiling the file's first bytes allow; 0 refuses the file.
    using HeadCeiling = std::function<std::uint64_t(const unsigned char* head, std::size_t length)>;

    // No bound but the free space.
    DownloadLimit() = default;
    explicit DownloadLimit(std::uint64_t maxBytes) : m_maxBytes(maxBytes) {}
    // maxBytes holds until headBytes bytes have arrived; from then on the
    // smaller of it and ceiling(head).
    DownloadLimit(std::uint64_t maxBytes, std::size_t headBytes, HeadCeiling ceiling)
        : m_maxBytes(maxBytes), m_headBytes(headBytes), m_ceiling(std::move(ceiling))
    {
    }

    std::uint64_t MaxBytes() const { return m_maxBytes; }
    std::size_t HeadBytes() const { return m_ceiling ? m_headBytes : 0; }
    const HeadCeiling& Ceiling() const { return m_ceiling; }

private:
    std::uint64_t m_maxBytes = kUnlimited;
    std::size_t m_headBytes = 0;
    HeadCeiling m_ceiling;
};

// Follows one download against its limit.
class DownloadMeter {
public:
    // localPath is the file the download makes; its folder's free space
    // bounds the download too.
    DownloadMeter(const DownloadLimit& limit, const std::string& localPath);

    // The length the server announced; false when the file cannot be that
    // long (beyond the limit or the free space), so nothing is written.
    bool AcceptLength(std::uint64_t announced);
    // Bytes as they arrive, before they are written; false once the file
    // has gone beyond what it can be (nothing of data should then be kept).
    bool Take(const unsigned char* data, std::size_t length);

    std::uint64_t Received() const { return m_received; }
    // The bound now in force.
    std::uint64_t Bound() const { return m_bound; }

private:
    bool JudgeHead();

    const DownloadLimit& m_limit;
    std::string m_folder;
    std::uint64_t m_bound;
    std::uint64_t m_received = 0;
    std::uint64_t m_announced = DownloadLimit::kUnlimited;
    std::string m_head;
    bool m_headJudged = false;
};

// Free bytes for an unprivileged writer in folder; kUnlimited when the
// file system cannot tell.
std::uint64_t FreeBytesIn(const std::string& folder);
