#include "net/HttpDownload.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/NetUtil.h"

using lumavo::net::AsciiLower;
using lumavo::net::ParseDecimal;
using lumavo::net::StartsWithNoCase;
using lumavo::net::Trim;

namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kBodyChunk = 64 * 1024;

// A control character would end or split a request line or a header.
bool HasControlByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// A URL as it may stand in a request line or a header: a blank, a byte
// beyond ASCII and the characters a URL never holds as they are become
// "%" and two hex digits; everything else, "%" included, stays as written,
// so a URL typed with its escapes is sent as typed.
std::string EncodedForRequest(std::string_view url)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

// Every value of the header field name (matched whole and without regard to
// case at the start of a line); the status line is not searched.
std::vector<std::string> HeaderValues(const std::vector<std::string>& lines, std::string_view name)
{
    std::vector<std::string> values;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon != name.size())
            continue;
        if (!StartsWithNoCase(line, name))
            continue;
        values.push_back(Trim(line.substr(colon + 1)));
    }
    return values;
}

// The one value of a field whose repetitions must agree; false when the
// field is missing or its values differ.
bool SingleValue(const std::vector<std::string>& lines, std::string_view name, std::string& value)
{
    auto values = HeaderValues(lines, name);
    if (values.empty())
        return false;
    for (const auto& v : values)
        if (v != values.front())
            return false;
    value = values.front();
    return true;
}

// "bytes first-last/total", total a number or "*" (unknown); nothing else.
// total is UINT64_MAX when it is unknown.
bool ParseContentRange(const std::string& value, std::uint64_t& first, std::uint64_t& last, std::uint64_t& total)
{
    std::string v = AsciiLower(value);
    if (v.compare(0, 6, "bytes ") != 0)
        return false;
    std::string rest = Trim(v.substr(6));
    std::size_t dash = rest.find('-');
    std::size_t slash = rest.find('/');
    if (dash == std::string::npos || slash == std::string::npos || slash < dash)
        return false;
    const std::string totalText = rest.substr(slash + 1);
    total = UINT64_MAX;
    if (totalText != "*" && (!ParseDecimal(totalText, total) || total == UINT64_MAX))
        return false;
    return ParseDecimal(rest.substr(0, dash), first) && ParseDecimal(rest.substr(dash + 1, slash - dash - 1), last) &&
           last >= first && (total == UINT64_MAX || last < total);
}

// Whether a 206 reply names exactly the range asked for: one Content-Range
// whose first byte is the offset and whose bytes are the reply's length,
// reaching the range's last byte, or ending before it only where the
// resource ends. A server that does not know the resource's length ("/*")
// may end a range short anywhere: endsShort then tells that the rest is
// still to be asked for. A reply without one, with several, or naming any
// other range carries bytes of an unknown place.
bool NamesRangeAskedFor(const std::vector<std::string>& ranges, std::uint64_t rangeOffset, std::uint64_t rangeSize,
                        std::uint64_t contentLength, bool& endsShort)
{
    endsShort = false;
    std::uint64_t first = 0, last = 0, total = 0;
    if (ranges.size() != 1 || !ParseContentRange(ranges[0], first, last, total))
        return false;
    const std::uint64_t askedLast = rangeOffset + rangeSize - 1;
    if (first != rangeOffset || last - first + 1 != contentLength || last > askedLast)
        return false;
    endsShort = last < askedLast && total == UINT64_MAX;
    return last == askedLast || total == UINT64_MAX || last + 1 == total;
}

// Reads url, or "http://" + url when it names no scheme at all; why, when
// given, gets the reason when it cannot be read.
int ParseAnyUrl(const std::string& url, std::string& normalized, std::string& host, std::string& path,
                std::uint16_t& port, std::string* why = nullptr)
{
    normalized = Trim(url);
    std::string reason = CHttpDownload::ReadUrl(normalized, host, path, port);
    if (!reason.empty() && normalized.find("://") == std::string::npos && !StartsWithNoCase(normalized, "http:")) {
        normalized = "http://" + normalized;
        reason = CHttpDownload::ReadUrl(normalized, host, path, port);
    }
    if (why)
        *why = reason;
    return reason.empty() ? 1 : 0;
}

}  // namespace

CHttpDownload::CHttpDownload() : m_lastModified(std::time(nullptr)) {}

CHttpDownload::~CHttpDownload() { CloseSocket(); }

void CHttpDownload::SetConnected(int flag)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_connected = flag ? 1 : 0;
}

void CHttpDownload::Abort() { m_cancel.Trigger(); }

void CHttpDownload::ClearAbort()
{
    if (!m_cancel.IsSet())
        return;
    // The transfer the abort ended must not take the lifted abort for leave
    // to try again: it ends first (at once: every wait of it sees the
    // abort), and only then is the abort lifted.
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancel.Reset();
}

void CHttpDownload::SetTimeouts(int connectMs, int receiveMs, int sendMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_connectTimeout = std::max(connectMs, 1);
    m_receiveTimeout = std::max(receiveMs, 1);
    m_sendTimeout = std::max(sendMs, 1);
}

void CHttpDownload::SetTransferBounds(int headerMs, int rateWindowMs, unsigned rateBytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_headerTimeout = std::max(headerMs, 1);
    m_rateWindow = std::max(rateWindowMs, 1);
    m_rateBytes = rateBytes;
}

void CHttpDownload::SetRetries(unsigned maxRetryCount, unsigned retryDelayMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_maxRetryCount = maxRetryCount;
    m_retryDelay = retryDelayMs;
}

int CHttpDownload::ParseUrl(const std::string& url, std::string& host, std::string& path, std::uint16_t& port)
{
    return ReadUrl(url, host, path, port).empty() ? 1 : 0;
}

std::string CHttpDownload::ReadUrl(const std::string& url, std::string& host, std::string& path, std::uint16_t& port)
{
    const std::string u = Trim(url);
    if (u.empty())
        return "no address is given";
    if (HasControlByte(u))
        return "the address holds a control character";
    const std::size_t scheme = u.find("://");
    if (scheme == std::string::npos || AsciiLower(u.substr(0, scheme + 3)) != "http://")
        return "a web address begins with \"http://\"";
    const std::string rest = u.substr(scheme + 3);
    const std::size_t slash = rest.find('/');
    std::string hostPart = rest.substr(0, slash);
    // Nothing in this client sends a login, so a URL that needs one is
    // refused rather than sent to a server that would turn it away.
    if (hostPart.find('@') != std::string::npos)
        return "a web address cannot carry a user name or password";
    if (slash == std::string::npos)
        return "the address names no file on the server";
    std::uint16_t p = 80;
    // An IPv6 address stands in brackets: its colons are no port's.
    std::size_t hostEnd = 0;
    if (!hostPart.empty() && hostPart[0] == '[') {
        hostEnd = hostPart.find(']');
        if (hostEnd == std::string::npos || !ParseIPv6Literal(hostPart.substr(0, hostEnd + 1).c_str(), nullptr))
            return "the server's address in brackets is no IPv6 address";
        ++hostEnd;
        if (hostEnd < hostPart.size() && hostPart[hostEnd] != ':')
            return "the server's IPv6 address is followed by more than a port";
    }
    const std::size_t colon = hostPart.find(':', hostEnd);
    if (colon != std::string::npos) {
        std::uint64_t value = 0;
        if (!ParseDecimal(hostPart.substr(colon + 1), value) || value == 0 || value > 65535)
            return "the port is not a number from 1 to 65535";
        p = static_cast<std::uint16_t>(value);
        hostPart.resize(colon);
    }
    if (hostPart.empty())
        return "the address names no server";
    if (hostPart.find(' ') != std::string::npos)
        return "the server's name holds a blank";
    host = hostPart;
    // A fragment ("#" on) names a place inside the resource for whoever
    // shows it; it is never part of the request.
    path = rest.substr(slash, rest.find('#', slash) - slash);
    port = p;
    return {};
}

std::string CHttpDownload::UrlProblem(const std::string& url)
{
    std::string normalized, host, path, why;
    std::uint16_t port = 80;
    ParseAnyUrl(url, normalized, host, path, port, &why);
    return why;
}

std::string CHttpDownload::BuildRequest(const std::string& host, std::uint16_t port, const std::string& path,
                                        const std::string& userAgent, const std::string& referer,
                                        std::uint64_t rangeOffset, std::uint64_t rangeSize)
{
    std::string r;
    r.reserve(256 + path.size() + referer.size());
    r += "GET " + EncodedForRequest(path) + " HTTP/1.1\r\n";
    r += "Host: " + host;
    if (port != 80)
        r += ":" + std::to_string(port);
    r += "\r\n";
    r += "Accept: */*\r\n";
    // The bytes as stored: a block read by range is a range of the file.
    r += "Accept-Encoding: identity\r\n";
    r += "Pragma: no-cache\r\n";
    r += "Cache-Control: no-cache\r\n";
    r += "User-Agent: " + userAgent + "\r\n";
    if (!referer.empty())
        r += "Referer: " + EncodedForRequest(referer) + "\r\n";
    r += "Connection: Keep-Alive\r\n";
    if (rangeSize > 0)
        r += "Range: bytes=" + std::to_string(rangeOffset) + "-" + std::to_string(rangeOffset + rangeSize - 1) + "\r\n";
    r += "\r\n";
    return r;
}

std::time_t CHttpDownload::ParseHttpDate(std::string_view value, std::time_t now)
{
    static const char* const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string v(value);
    std::size_t p = v.find(',');
    if (p == std::string::npos)
        return now;
    ++p;
    while (p < v.size() && v[p] == ' ')
        ++p;
    auto number = [&](std::size_t at, std::size_t len, std::uint64_t& out) {
        return at + len <= v.size() && ParseDecimal(v.substr(at, len), out);
    };
    std::uint64_t day = 0, year = 2000, hour = 0, minute = 0, second = 0;
    if (!number(p, 2, day))
        return now;
    std::size_t blank = v.find(' ', p);
    if (blank == std::string::npos || blank + 4 > v.size())
        return now;
    int month = 1;
    std::string name = AsciiLower(v.substr(blank + 1, 3));
    for (int m = 0; m < 12; ++m)
        if (name == kMonths[m])
            month = m + 1;
    p = blank + 4;
    while (p < v.size() && v[p] == ' ')
        ++p;
    std::size_t end = v.find_first_of(" \t", p);
    if (end != std::string::npos) {
        if (!ParseDecimal(v.substr(p, end - p), year))
            return now;
        std::size_t t = end + 1;
        if (!number(t, 2, hour) || !number(t + 3, 2, minute) || !number(t + 6, 2, second))
            return now;
    }
    if (day < 1 || day > 31 || year < 1970 || year > 9999 || hour > 23 || minute > 59 || second > 60)
        return now;
    std::tm tm{};
    tm.tm_year = static_cast<int>(year) - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    std::time_t t = timegm(&tm);
    return t == static_cast<std::time_t>(-1) ? now : t;
}

std::string CHttpDownload::ResolveLocation(const std::string& currentUrl, std::string location)
{
    location = Trim(location);
    if (location.empty())
        return {};
    if (StartsWithNoCase(location, "http://"))
        return location;
    // Any other scheme is refused rather than taken for a relative path.
    std::size_t colon = location.find(':');
    if (colon != std::string::npos && location.find_first_of("/?#") > colon)
        return {};
    std::replace(location.begin(), location.end(), '\\', '/');
    std::size_t schemeEnd = currentUrl.find("://");
    if (schemeEnd == std::string::npos)
        return {};
    std::size_t pathStart = currentUrl.find('/', schemeEnd + 3);
    if (pathStart == std::string::npos)
        return {};
    if (location.compare(0, 2, "//") == 0)
        return currentUrl.substr(0, schemeEnd + 1) + location;
    std::string origin = currentUrl.substr(0, pathStart);
    if (location[0] == '/')
        return origin + location;
    // Relative: drop the last segment of the current path (its query first),
    // then one more for each "../", never going above the root.
    std::string path = currentUrl.substr(pathStart);
    std::size_t query = path.find_first_of("?#");
    if (query != std::string::npos)
        path.resize(query);
    int up = 0;
    for (std::size_t at; (at = location.find("../")) != std::string::npos;) {
        location.erase(0, at + 3);
        ++up;
    }
    while (location.compare(0, 2, "./") == 0)
        location.erase(0, 2);
    for (int i = 0; i <= up; ++i) {
        std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            path.clear();
            break;
        }
        path.resize(slash);
    }
    return origin + path + "/" + location;
}

void CHttpDownload::CloseSocket()
{
    if (m_reader) {
        SockReaderFree(m_reader, 0);
        m_reader = nullptr;
    }
    if (m_socket >= 0) {
        SockClose(m_socket, 1);
        m_socket = -1;
    }
    m_connected = 0;
}

int CHttpDownload::OpenSocket(int family)
{
    CloseSocket();
    m_socket = SockCreate(family, SOCK_STREAM, 0);
    if (m_socket < 0)
        return 0;
    m_reader = SockReaderCreate(m_socket, kReaderSize);
    if (!m_reader) {
        SockClose(m_socket, 1);
        m_socket = -1;
        return 0;
    }
    return 1;
}

int CHttpDownload::Connect(const std::string& url)
{
    m_connected = 0;
    std::string normalized;
    if (!ParseAnyUrl(url, normalized, m_host, m_path, m_port))
        return kFatal;
    m_url = normalized;
    if (!OpenSocket(SockHostFamily(m_host.c_str())))
        return kFatal;
    ++m_connectCount;
    if (SockConnectHost(m_socket, m_host.c_str(), m_port, m_connectTimeout, 1) < 0) {
        m_unanswered = SockGetLastError() == ETIMEDOUT;
        return kAttemptFailed;
    }
    m_connected = 1;
    m_connHost = m_host;
    m_connPort = m_port;
    return kAccepted;
}

int CHttpDownload::ReadReplyHeader(SockReader* reader, std::string& header, int timeoutMs)
{
    header.clear();
    std::string line;
    for (;;) {
        int r = SockReaderReadString(reader, line, kMaxHeaderBytes - header.size(), timeoutMs);
        if (r == -1)
            return kAttemptFailed;
        if (r < 0 || header.size() + line.size() + 2 > kMaxHeaderBytes)
            return kFatal;
        if (line.empty())
            return header.empty() ? kRetryable : kAccepted;
        header += line;
        header += "\r\n";
    }
}

int CHttpDownload::ParseResponse(const std::string& header, std::uint64_t rangeOffset, std::uint64_t rangeSize,
                                 Reply& reply)
{
    const int r = JudgeReply(header, m_url, rangeOffset, rangeSize, std::time(nullptr), reply);
    m_lastModified = reply.lastModified;
    m_status = reply.status;
    m_etag = reply.etag;
    m_lastModifiedText = reply.lastModifiedText;
    if (r == kRedirected) {
        m_referer = m_url;
        m_url = reply.redirect;
        m_host = reply.host;
        m_path = reply.path;
        m_port = reply.port;
    }
    return r;
}

int CHttpDownload::JudgeReply(const std::string& header, const std::string& currentUrl, std::uint64_t rangeOffset,
                              std::uint64_t rangeSize, std::time_t now, Reply& reply)
{
    reply = Reply{};
    reply.lastModified = now;
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        std::size_t end = header.find("\r\n", start);
        if (end == std::string::npos)
            break;
        lines.push_back(header.substr(start, end - start));
        start = end + 2;
    }
    if (lines.empty())
        return kRetryable;

    // "HTTP/x.y ddd reason"
    std::string statusLine = Trim(lines[0]);
    std::size_t blank = statusLine.find(' ');
    if (!StartsWithNoCase(statusLine, "HTTP/") || blank == std::string::npos || blank + 4 > statusLine.size() ||
        (blank + 4 < statusLine.size() && statusLine[blank + 4] != ' '))
        return kRetryable;
    std::uint64_t status = 0;
    if (!ParseDecimal(statusLine.substr(blank + 1, 3), status) || status < 100)
        return kRetryable;
    reply.status = static_cast<int>(status);

    if (status >= 300 && status <= 399) {
        std::string location;
        if (!SingleValue(lines, "location", location))
            return kRetryable;
        std::string next = ResolveLocation(currentUrl, location);
        if (next.empty() || !ParseUrl(next, reply.host, reply.path, reply.port))
            return kRetryable;
        reply.redirect = Trim(next);
        return kRedirected;
    }
    if (status >= 500)
        return kAttemptFailed;
    if (status >= 400 || status < 200)
        return kFatal;

    // A body this client cannot delimit by its length is refused, and so
    // is one still coded (compressed) after identity was asked for: its
    // bytes are not the resource's.
    for (const auto& te : HeaderValues(lines, "transfer-encoding"))
        if (AsciiLower(te) != "identity")
            return kFatal;
    for (const auto& ce : HeaderValues(lines, "content-encoding"))
        if (AsciiLower(ce) != "identity")
            return kFatal;
    std::string lengthText;
    if (!SingleValue(lines, "content-length", lengthText) || !ParseDecimal(lengthText, reply.contentLength))
        return kRetryable;
    if (rangeSize > 0) {
        // Only the block asked for is taken: a server that sends the whole
        // resource (200) or more than the block has not answered the range.
        if (status != 206 || reply.contentLength > rangeSize ||
            !NamesRangeAskedFor(HeaderValues(lines, "content-range"), rangeOffset, rangeSize, reply.contentLength,
                                reply.endsShort))
            return kFatal;
    } else if (status == 206) {
        return kFatal;  // part of a resource that was asked for whole
    }

    auto dates = HeaderValues(lines, "last-modified");
    if (!dates.empty())
        reply.lastModified = ParseHttpDate(dates.front(), now);
    // Validators given twice, and differently, name nothing.
    SingleValue(lines, "etag", reply.etag);
    SingleValue(lines, "last-modified", reply.lastModifiedText);

    bool http10 = StartsWithNoCase(statusLine, "HTTP/1.0");
    bool keepAlive = !http10;
    for (const auto& c : HeaderValues(lines, "connection")) {
        std::string v = AsciiLower(c);
        if (v.find("close") != std::string::npos)
            keepAlive = false;
        else if (v.find("keep-alive") != std::string::npos)
            keepAlive = true;
    }
    reply.closeAfter = !keepAlive;
    return kAccepted;
}

int CHttpDownload::SendRequest(std::uint64_t rangeOffset, std::uint64_t rangeSize, Reply& reply)
{
    std::string request = BuildRequest(m_host, m_port, m_path, m_userAgent, m_referer, rangeOffset, rangeSize);
    if (request.size() > static_cast<std::size_t>(INT_MAX))
        return kFatal;
    int length = static_cast<int>(request.size());
    if (!m_connected || SockSendAll(m_socket, request.data(), length, m_sendTimeout) < length)
        return kAttemptFailed;
    std::string header;
    int r;
    {
        // The whole header arrives in time, not only each line of it.
        SockDeadlineScope whole(m_headerTimeout);
        // A reply whose first byte does not come in time was never begun:
        // the server answers nothing.
        if (m_reader->count == 0 && SockReaderFill(m_reader, m_receiveTimeout) < 0) {
            m_unanswered = SockGetLastError() == ETIMEDOUT;
            return kAttemptFailed;
        }
        r = ReadReplyHeader(m_reader, header, m_receiveTimeout);
    }
    if (r != kAccepted)
        return r;
    return ParseResponse(header, rangeOffset, rangeSize, reply);
}

bool CHttpDownload::NextAttempt()
{
    CloseSocket();
    if (m_cancel.IsSet() || m_attempt > m_maxRetryCount)
        return false;
    ++m_attempt;
    if (m_retryDelay && SockSleep(static_cast<int>(std::min<unsigned>(m_retryDelay, INT_MAX))) < 0)
        return false;
    return true;
}

int CHttpDownload::ReadBody(unsigned char* out, std::uint64_t length, SockRateFloor& rate)
{
    int want = static_cast<int>(std::min<std::uint64_t>(length, kBodyChunk));
    if (want <= 0)
        return 0;
    int n;
    if (m_reader->count == 0 && want >= kReaderSize)
        n = std::max(SockRecvTimeout(m_socket, out, want, m_receiveTimeout), 0);
    else
        n = SockReaderRead(m_reader, out, want, m_receiveTimeout);
    if (n <= 0)
        return 0;
    if (!rate.Add(static_cast<std::uint64_t>(n))) {
        SockSetLastError(ETIMEDOUT);  // too slow counts as no answer in time
        return 0;
    }
    return n;
}

int CHttpDownload::Download(const std::string& url, const std::string& localPath, int whole, const DownloadLimit& limit)
{
    (void)whole;  // a download always fetches the whole resource afresh
    std::lock_guard<std::mutex> lock(m_lock);
    SockCancelScope scope(&m_cancel);
    m_timedOut = false;
    if (m_cancel.IsSet())
        return kFailed;
    return DownloadLocked(url, localPath, limit);
}

int CHttpDownload::GetRange(const std::string& url, unsigned char* buffer, std::uint32_t offset, std::uint32_t size,
                            int whole, std::uint32_t* received)
{
    (void)whole;
    if (received)
        *received = 0;
    std::lock_guard<std::mutex> lock(m_lock);
    SockCancelScope scope(&m_cancel);
    m_timedOut = false;
    if (m_cancel.IsSet())
        return kFailed;
    const int result = GetRangeLocked(url, buffer, offset, size);
    if (result == kDone && received)
        *received = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_received, size));
    return result;
}

int CHttpDownload::OpenConnection(const std::string& url)
{
    std::lock_guard<std::mutex> lock(m_lock);
    SockCancelScope scope(&m_cancel);
    if (m_cancel.IsSet())
        return kFailed;
    std::string normalized, host, path;
    std::uint16_t port = 80;
    if (!ParseAnyUrl(url, normalized, host, path, port))
        return kFailed;
    if (KeptConnectionLeadsTo(host, port))
        return kDone;
    if (Connect(normalized) == kAccepted)
        return kDone;
    CloseSocket();
    return kFailed;
}

bool CHttpDownload::KeptConnectionLeadsTo(const std::string& host, std::uint16_t port)
{
    // Nothing may have arrived on it since the last reply.
    return m_connected && m_socket >= 0 && host == m_connHost && port == m_connPort && m_reader->count == 0 &&
           SockIsIdleAlive(m_socket);
}

int CHttpDownload::Transfer(const std::string& url, std::uint64_t rangeOffset, std::uint64_t rangeSize,
                            const std::function<int(const Reply&)>& body)
{
    std::string normalized, host, path;
    std::uint16_t port = 80;
    m_timedOut = false;
    m_unanswered = false;
    m_failure.clear();
    m_status = 0;
    m_etag.clear();
    m_lastModifiedText.clear();
    if (std::string why; !ParseAnyUrl(url, normalized, host, path, port, &why)) {
        m_failure = why;
        return kFailed;
    }
    m_attempt = 0;
    int redirects = 0;
    // The kept connection serves the request only when it leads to the same
    // server and nothing has arrived on it since the last reply.
    bool connect = !KeptConnectionLeadsTo(host, port);
    if (!connect) {
        m_url = normalized;
        m_host = host;
        m_path = path;
        m_port = port;
    }
    std::string target = normalized;
    for (;;) {
        SockSetLastError(0);
        m_unanswered = false;
        int r = kAccepted;
        if (connect) {
            connect = false;
            r = Connect(target);
        }
        Reply reply;
        if (r == kAccepted)
            r = SendRequest(rangeOffset, rangeSize, reply);
        if (r == kRedirected) {
            if (++redirects > kMaxRedirects) {
                m_timedOut = false;
                m_failure = "the server redirected the request more than " + std::to_string(kMaxRedirects) + " times";
                CloseSocket();
                return kFailed;
            }
            target = m_url;
            connect = true;
            continue;
        }
        if (r == kAccepted) {
            r = body(reply);
            if (r == kAccepted) {
                m_timedOut = false;
                if (reply.closeAfter)
                    CloseSocket();
                return kDone;
            }
        }
        if (r == kAttemptFailed || (r == kRetryable && rangeSize > 0)) {
            m_timedOut = r == kAttemptFailed && SockGetLastError() == ETIMEDOUT;
            // A server that answered nothing in time is not asked again:
            // another attempt would cost the same wait.
            if (m_unanswered || !NextAttempt()) {
                CloseSocket();
                NoteFailure(r);
                return kFailed;
            }
            target = normalized;  // a retry forgets the redirect
            connect = true;
            continue;
        }
        m_timedOut = false;
        m_unanswered = false;
        CloseSocket();
        NoteFailure(r);
        return kFailed;
    }
}

void CHttpDownload::NoteFailure(int result)
{
    if (!m_failure.empty())
        return;
    const int error = SockGetLastError();
    if (m_cancel.IsSet())
        m_failure = "cancelled";
    else if (m_unanswered)
        m_failure = "no answer from " + m_host + " in time";
    else if (m_timedOut)
        m_failure = "the reply came too slowly";
    else if (m_status >= 300)
        m_failure = "the server answered with status " + std::to_string(m_status);
    else if (result == kAttemptFailed && m_status == 0 && error != 0)
        m_failure = "no reply from " + m_host + ": " + std::strerror(error);
    else
        m_failure = "the server's reply does not answer the request";
}

int CHttpDownload::DownloadLocked(const std::string& url, const std::string& localPath, const DownloadLimit& limit)
{
    std::string local = Trim(localPath);
    if (local.empty())
        return kFailed;
    m_localPath = local;
    m_contentLength = 0;
    m_received = 0;
    std::vector<unsigned char> chunk(kBodyChunk);
    return Transfer(url, 0, 0, [&](const Reply& reply) {
        if (reply.contentLength == 0)
            return static_cast<int>(kFatal);
        m_contentLength = reply.contentLength;
        m_received = 0;
        // A length the file cannot have is refused before anything is
        // written; a failed attempt leaves nothing of its file.
        DownloadFile file(limit, m_localPath);
        const auto refused = [&] {
            m_failure = file.Why();
            return static_cast<int>(kFatal);
        };
        if (!file.AcceptLength(m_contentLength) || !file.Create())
            return refused();
        SockRateFloor rate = BodyRate();
        while (m_received < m_contentLength) {
            int n = ReadBody(chunk.data(), m_contentLength - m_received, rate);
            if (n <= 0)
                return static_cast<int>(kAttemptFailed);
            if (!file.Write(chunk.data(), static_cast<std::size_t>(n)))
                return refused();
            m_received += static_cast<std::uint64_t>(n);
        }
        if (!file.Commit())
            return refused();
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_NOW;
        times[1].tv_sec = m_lastModified;
        times[1].tv_nsec = 0;
        utimensat(AT_FDCWD, m_localPath.c_str(), times, 0);
        return static_cast<int>(kAccepted);
    });
}

int CHttpDownload::GetRangeLocked(const std::string& url, unsigned char* buffer, std::uint32_t offset,
                                  std::uint32_t size)
{
    if (!buffer || size == 0)
        return kFailed;
    m_contentLength = size;
    m_received = 0;
    // The bytes arrived in earlier replies of this read: a server that does
    // not know where the resource ends may end a reply short anywhere, and
    // the rest is asked for.
    std::uint64_t have = 0;
    for (int piece = 1;; ++piece) {
        bool endsShort = false;
        const int result = Transfer(url, offset + have, size - have, [&](const Reply& reply) {
            // The reply's length was checked against what is asked: nothing
            // lands past size.
            if (reply.contentLength == 0)
                return static_cast<int>(kFatal);
            m_contentLength = reply.contentLength;
            m_received = 0;
            SockRateFloor rate = BodyRate();
            while (m_received < m_contentLength) {
                int n = ReadBody(buffer + have + m_received, m_contentLength - m_received, rate);
                if (n <= 0)
                    return static_cast<int>(kAttemptFailed);
                m_received += static_cast<std::uint64_t>(n);
            }
            endsShort = reply.endsShort;
            return static_cast<int>(kAccepted);
        });
        if (result != kDone) {
            // Asked on from where the last reply ended, the server says
            // nothing is there: the resource ends there.
            if (piece == 1 || m_status != 416)
                return kFailed;
            m_failure.clear();
            break;
        }
        have += m_received;
        if (!endsShort || have >= size)
            break;
        if (piece == kMaxRangePieces) {
            m_failure = "the server ended " + std::to_string(piece) + " replies short of the range asked for";
            return kFailed;
        }
    }
    m_received = have;
    m_contentLength = have;
    return kDone;
}
