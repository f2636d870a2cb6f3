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
// file is removed. Each refusal says why.
//
// DownloadFile is the local side of a download: the temporary file it
// arrives in, measured against the limit and put in place when complete.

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
    // The ceiling the file's first bytes allow; 0 refuses the file, and
    // then why (when given) may receive the reason.
    using HeadCeiling = std::function<std::uint64_t(const unsigned char* head, std::size_t length, std::string* why)>;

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
    // Why the download was refused ("" while it was not).
    const std::string& Why() const { return m_why; }

private:
    bool JudgeHead();
    bool Refuse(std::string why);

    const DownloadLimit& m_limit;
    std::string m_folder;
    std::uint64_t m_bound;
    std::uint64_t m_received = 0;
    std::uint64_t m_announced = DownloadLimit::kUnlimited;
    std::string m_head;
    bool m_headJudged = false;
    std::string m_why;
};

// The local side of one whole-file download to localPath: the bytes arrive
// in "<localPath>.down" beside it, within limit (DownloadMeter), and
// replace the file at localPath only once complete. Nothing of a download
// that is not committed stays behind: the destructor removes its temporary
// file. Each step that fails says why (Why()): the limit it passed, or the
// file and the system's reason.
class DownloadFile {
public:
    DownloadFile(const DownloadLimit& limit, std::string localPath);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // The length the server announced (DownloadMeter::AcceptLength).
    bool AcceptLength(std::uint64_t announced);
    // Creates the temporary file empty (an old one of that name is emptied).
    bool Create();
    // Bytes as they arrive: measured against the limit, then written.
    bool Write(const unsigned char* data, std::size_t length);
    // Closes the temporary file and puts it in place of localPath.
    bool Commit();

    std::uint64_t Received() const { return m_meter.Received(); }
    const std::string& Why() const { return m_why.empty() ? m_meter.Why() : m_why; }

private:
    bool Fail(const std::string& what, const std::string& path, int error);

    std::string m_path;
    std::string m_temp;
    DownloadMeter m_meter;
    int m_fd = -1;
    bool m_created = false;
    std::string m_why;
};

// Free bytes for an unprivileged writer in folder; kUnlimited when the
// file system cannot tell.
std::uint64_t FreeBytesIn(const std::string& folder);
