// Replies of an HTTP server, as the client reads and judges them on a kept
// connection: header after header through the socket reader, each judged
// as the answer to a whole-file request and to a block request, and its
// body taken as the client takes it. Nothing crashes, reads or writes out
// of bounds or waits; what is accepted is what the client may rely on.

#include "FuzzSocket.h"
#include "net/DownloadLimit.h"
#include "net/HttpDownload.h"
#include "net/NetUtil.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr const char* kUrl = "http://127.0.0.1:8080/slides/a/S.TMAP?x=1";
constexpr std::uint64_t kBlockOffset = 5000;
constexpr std::uint64_t kBlockSize = 4096;

// The values of a header field (name in lower case), as the lines give
// them: the status line is not searched.
std::vector<std::string> FieldValues(const std::string& header, const std::string& name)
{
    std::vector<std::string> values;
    std::size_t start = header.find("\r\n");
    while (start != std::string::npos && start + 2 < header.size()) {
        start += 2;
        const std::size_t end = header.find("\r\n", start);
        const std::string line = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (lumavo::net::AsciiLower(line.substr(0, name.size() + 1)) == name + ":")
            values.push_back(lumavo::net::Trim(line.substr(name.size() + 1)));
        start = end;
    }
    return values;
}

bool SafeRequestText(const std::string& text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

void CheckVerdict(int result, const CHttpDownload::Reply& reply, bool block, const std::string& header)
{
    using R = CHttpDownload;
    FuzzCheck(result == R::kAccepted || result == R::kAttemptFailed || result == R::kRedirected ||
              result == R::kFatal || result == R::kRetryable);
    if (result == R::kAccepted) {
        FuzzCheck(reply.status >= 200 && reply.status <= 299);
        // The body is the resource's bytes as stored.
        for (const std::string& coding : FieldValues(header, "content-encoding"))
            FuzzCheck(lumavo::net::AsciiLower(coding) == "identity");
        if (block) {
            // One Content-Range, naming the block's first byte and as many
            // bytes as the reply brings.
            FuzzCheck(reply.status == 206 && reply.contentLength <= kBlockSize && reply.contentLength > 0);
            const std::vector<std::string> ranges = FieldValues(header, "content-range");
            FuzzCheck(ranges.size() == 1);
            const std::string value = lumavo::net::AsciiLower(ranges[0]);
            FuzzCheck(value.compare(0, 6, "bytes ") == 0);
            const std::string span = lumavo::net::Trim(value.substr(6));
            const std::size_t dash = span.find('-'), slash = span.find('/');
            FuzzCheck(dash != std::string::npos && slash != std::string::npos && dash < slash);
            std::uint64_t first = 0, last = 0;
            FuzzCheck(lumavo::net::ParseDecimal(span.substr(0, dash), first) &&
                      lumavo::net::ParseDecimal(span.substr(dash + 1, slash - dash - 1), last));
            FuzzCheck(first == kBlockOffset && last - first + 1 == reply.contentLength);
            // A reply shorter than the block ends where the resource ends:
            // at its named length, or anywhere when the length is unknown.
            const std::string total = lumavo::net::Trim(span.substr(slash + 1));
            std::uint64_t length = 0;
            FuzzCheck(reply.contentLength == kBlockSize || total == "*" ||
                      (lumavo::net::ParseDecimal(total, length) && last + 1 == length));
        } else {
            FuzzCheck(reply.status != 206);
        }
    }
    if (result == R::kRedirected) {
        // The next request goes where the client can send it, on the line
        // it writes: an http URL with a host and a port of plain request
        // characters and a path, which the request line carries escaped.
        std::string host, path;
        std::uint16_t port = 0;
        FuzzCheck(R::ParseUrl(reply.redirect, host, path, port) == 1);
        FuzzCheck(host == reply.host && path == reply.path && port == reply.port);
        FuzzCheck(!reply.host.empty() && reply.port != 0 && !reply.path.empty() && reply.path[0] == '/');
        FuzzCheck(SafeRequestText(reply.host));
        const std::string request = R::BuildRequest(reply.host, reply.port, reply.path, "HttpDownload/2.0", kUrl,
                                                    block ? kBlockOffset : 0, block ? kBlockSize : 0);
        FuzzCheck(request.find("\r\n\r\n") == request.size() - 4);
        const std::string line = request.substr(0, request.find("\r\n"));
        FuzzCheck(line.compare(0, 4, "GET ") == 0 && line.size() > 13 &&
                  line.compare(line.size() - 9, 9, " HTTP/1.1") == 0);
        FuzzCheck(SafeRequestText(line.substr(4, line.size() - 13)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzPeerBytes peer(data, size);
    SockReader* reader = SockReaderCreate(peer.Fd(), CHttpDownload::kReaderSize);
    FuzzCheck(reader != nullptr);
    std::vector<unsigned char> body(64 * 1024);
    for (int replies = 0; replies < 16; ++replies) {
        std::string header;
        if (CHttpDownload::ReadReplyHeader(reader, header, 10) != CHttpDownload::kAccepted)
            break;
        FuzzCheck(header.size() <= 64 * 1024);
        CHttpDownload::Reply whole, block;
        const int wholeResult = CHttpDownload::JudgeReply(header, kUrl, 0, 0, 1000, whole);
        CheckVerdict(wholeResult, whole, false, header);
        const int blockResult = CHttpDownload::JudgeReply(header, kUrl, kBlockOffset, kBlockSize, 1000, block);
        CheckVerdict(blockResult, block, true, header);

        // The body as a whole-file download takes it, against a limit whose
        // head ceiling is read from the body's first bytes.
        if (wholeResult != CHttpDownload::kAccepted)
            continue;
        DownloadLimit limit(1u << 20, 2, [](const unsigned char* head, std::size_t length, std::string*) -> std::uint64_t {
            return length < 2 ? DownloadLimit::kNeedMore : std::uint64_t{head[0]} * 256 + head[1];
        });
        DownloadMeter meter(limit, "/nonexistent-folder/f");
        if (!meter.AcceptLength(whole.contentLength))
            continue;
        std::uint64_t received = 0;
        while (received < whole.contentLength) {
            const int want = static_cast<int>(std::min<std::uint64_t>(whole.contentLength - received, body.size()));
            const int n = SockReaderRead(reader, body.data(), want, 10);
            if (n <= 0)
                break;
            FuzzCheck(n <= want);
            if (!meter.Take(body.data(), static_cast<std::size_t>(n)))
                break;
            received += static_cast<std::uint64_t>(n);
            FuzzCheck(meter.Received() == received && received <= meter.Bound());
        }
    }
    SockReaderFree(reader, 0);
    return 0;
}
