// Slide addresses: taking a slide's name apart, and the rules that follow
// from it.

#include "net/SlideAddress.h"

#include "net/HttpDownload.h"
#include "net/NetUtil.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace lumavo::net {

namespace {

// The six ASCII blanks that Trimmed strips from both ends of a text.
constexpr std::string_view kBlanks = " \t\n\v\f\r";
// Port that Parse keeps for an ftp address that writes no ":port".
constexpr int kFtpDefaultPort = 21;
// DataFileUrl gives "" for any k outside 0 to 31.
constexpr int kMaxDataFiles = 32;
// Cap on the readable folder text in CopyPlace's folder name. The hash suffix comes after it and
// is not counted.
constexpr size_t kMaxFolderTextBytes = 64;

// Folds only ASCII letters through LowerAscii, byte by byte, so bytes of a multi-byte UTF-8
// character must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// Names of files and folders, in any script, without regard to letter case.
bool SameTextNoCase(std::string_view a, std::string_view b)
{
    // Both sides are decoded as UTF-8 into QString, so letters of any script compare without
    // regard to case, unlike EqualsNoCase.
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    // For example, "a.tmap" ends with "TMAP". A suffix longer than the text is never matched.
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

size_t FindNoCase(std::string_view text, std::string_view what)
{
    // Returns the first match found scanning left to right. An empty what matches at 0.
    if (what.size() > text.size())
        return std::string_view::npos;
    for (size_t i = 0; i + what.size() <= text.size(); ++i)
        if (EqualsNoCase(text.substr(i, what.size()), what))
            return i;
    return std::string_view::npos;
}

std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    // A text made only of blanks gives an empty view. Otherwise "  ab \n" gives "ab".
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The written forms of the two schemes.
bool WrittenAs(std::string_view text, std::string_view scheme)
{
    if (!StartsWithNoCase(text, scheme))
        return false;
    const std::string_view rest = text.substr(scheme.size());
    // The scheme must be followed by two slashes or two backslashes, so "http:/x" is not written
    // as http, and Parse takes it as a local path.
    return rest.substr(0, 2) == "//" || rest.substr(0, 2) == "\\\\";
}

// A port as a decimal number: blanks around it and a sign allowed; false
// when it is no number an int holds.
bool ReadPort(std::string_view text, int& port)
{
    text = Trimmed(text);
    bool negative = false;
    // At most one sign is accepted. A sign with no digits after it fails at the empty check below.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        // The limit is INT_MAX + 1 so that "-2147483648" still fits once negated. Bailing out
        // early keeps a long digit run from overflowing int64.
        if (value > int64_t{std::numeric_limits<int>::max()} + 1)
            return false;
    }
    value = negative ? -value : value;
    // A positive INT_MAX + 1 is rejected here. Callers still check the port range 1 to 65535
    // themselves.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return false;
    port = static_cast<int>(value);
    return true;
}

// Length of text in UTF-16 code units, as the window's texts count
// characters (one for each character, two beyond U+FFFF).
size_t Utf16Length(std::string_view text)
{
    size_t units = 0;
    for (unsigned char c : text) {
        // Each byte that is not a continuation byte starts a character. A lead byte of 0xF0 or
        // above adds a second unit for the surrogate pair, so "é" counts 1 and a four-byte
        // character counts 2.
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    return units;
}

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there
// do not form one (overlong forms and surrogates included).
size_t Utf8SequenceLength(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    // The caller must ensure i < text.size().
    const uint8_t b0 = byte(i);
    size_t length = 0;
    uint32_t cp = 0;
    if (b0 < 0x80)
        return 1;
    // 0xC0 and 0xC1 would start only overlong two-byte forms, and bytes from 0xF5 up start no
    // valid sequence, so both fall to the else and give 0.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong three- and four-byte forms (E0 80 80 decodes to 0), UTF-16 surrogates, and
    // code points above U+10FFFF.
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return length;
}

bool IsUnsafeAscii(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Controls and path, quote, wildcard and bracket characters all become "_" in SafeComponent.
    if (u < 0x20 || u == 0x7F)
        return true;
    switch (c) {
    case '/':
    case '\\':
    case ';':
    case '"':
    case '\'':
    case '*':
    case '?':
    case '[':
    case ']': return true;
    default: return false;
    }
}

// Shared by Parse, for a port that does not read, and FtpProblem, for one out of range, so both
// give the same message.
constexpr const char* kBadPort = "the port is not a number from 1 to 65535";

// Why a web address the HTTP client reads names no slide it can open, or
// "": a slide's data files are named from its path, which a query or a
// fragment would end in.
std::string HttpSlideProblem(std::string_view url)
{
    const size_t scheme = url.find("://");
    // Without "://", as in a backslash form, the whole address is searched. Then a "?" or "#"
    // anywhere counts.
    const std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    if (rest.find('?') != std::string_view::npos)
        return "a slide's web address cannot carry a query (\"?\"): its data files are named from its path";
    if (rest.find('#') != std::string_view::npos)
        return "a slide's web address cannot carry a fragment (\"#\"): its data files are named from its path";
    return {};
}

// Where an FTP server's part splits into host and port: the colon after
// the host, which for an IPv6 address in brackets comes after "]".
size_t PortColon(std::string_view authority)
{
    // For "[::1]:2121" the search starts at "]", so the colons inside the brackets are skipped. A
    // "[" with no "]" gives npos, and the whole part becomes the host, which FtpProblem then
    // refuses.
    const size_t from = !authority.empty() && authority[0] == '[' ? authority.find(']') : 0;
    return from == std::string_view::npos ? std::string_view::npos : authority.find(':', from);
}

// Control characters as escapes ("\r", "\n", "\t", "\x1b"), so that a
// message names a text on one line and as it was written.
std::string EscapeControls(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 text survives. DEL (0x7f) is escaped as
        // "\x7f".
        if (u >= 0x20 && u != 0x7f) {
            out += c;
            continue;
        }
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0x0f];
        }
    }
    return out;
}

// Why the FTP client cannot use these parts, or "".
std::string FtpProblem(const std::string& host, int port, const std::string& user, const std::string& password,
                       const std::string& path)
{
    // The checks run in order and the first failure names the problem. host[0] below is reached
    // only once host is known to be non-empty.
    if (host.empty())
        return "the address names no server";
    if (port < 1 || port > 65535)
        return kBadPort;
    if (path.empty())
        return "the address names no file on the server";
    if (HasLineBreak(host) || HasLineBreak(user) || HasLineBreak(password) || HasLineBreak(path))
        return "the address holds a line break";
    if (host.find_first_of(" \t") != std::string::npos)
        return "the server's name holds a blank";
    // Active-mode transfers tell the server an IPv4 address to connect to.
    if (host[0] == '[' || host.find(':') != std::string::npos)
        return "an FTP server is reached over IPv4 only, not at an IPv6 address";
    return {};
}

std::string Sha256Hex16(const std::string& text)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha256);
    // Sixteen hex characters, that is the first 8 bytes of the SHA-256 digest.
    return digest.toHex().left(16).toStdString();
}

}  // namespace

SlideAddress SlideAddress::Parse(std::string_view text)
{
    const std::string_view url = Trimmed(text);
    // HTTP and FTP keep the trimmed text, while a local path keeps the text exactly as given,
    // blanks included.
    if (WrittenAs(url, "http:"))
        return Http(std::string(url));
    if (!WrittenAs(url, "ftp:"))
        return Local(std::string(text));

    SlideAddress a;
    a.m_scheme = SlideScheme::Ftp;
    a.m_valid = false;
    a.m_text = url;
    a.m_port = kFtpDefaultPort;
    std::string_view rest = url.substr(6);
    // The server's part ends at the first "/"; an "@" in it ends a login,
    // the last one, so a password may hold an "@". One after the "/" is
    // part of the path.
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view login = authority.substr(0, at);
        // The first ":" of the login splits it, so a user name cannot hold ":" but a password can.
        // A bare "@" still sets m_hasLogin, with an empty user.
        const size_t colon = login.find(':');
        a.m_user = login.substr(0, colon);
        a.m_password = colon == std::string_view::npos ? std::string_view() : login.substr(colon + 1);
        a.m_hasLogin = true;
        authority.remove_prefix(at + 1);
    }
    // The path excludes the "/" that ends the server's part.
    a.m_path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    const size_t colon = PortColon(authority);
    a.m_host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        int port = 0;
        // On a bad port, m_valid stays false and the host is already set, so Shown can still name
        // it.
        if (!ReadPort(authority.substr(colon + 1), port) || port < 1 || port > 65535) {
            a.m_problem = kBadPort;
            return a;
        }
        a.m_port = port;
    }
    a.m_problem = FtpProblem(a.m_host, a.m_port, a.m_user, a.m_password, a.m_path);
    // m_valid looks only at host and path. The other checks show up only in m_problem.
    a.m_valid = !a.m_host.empty() && !a.m_path.empty();
    return a;
}

SlideAddress SlideAddress::Local(std::string path)
{
    SlideAddress a;
    a.m_text = std::move(path);
    return a;
}

SlideAddress SlideAddress::Http(std::string url)
{
    SlideAddress a;
    a.m_scheme = SlideScheme::Http;
    a.m_text = std::move(url);
    std::uint16_t port = 0;
    // If ParseUrl fails, host, path and port stay at their defaults, and CopyPlace and SameSlide
    // treat the empty host as an unparsed address.
    if (CHttpDownload::ParseUrl(a.m_text, a.m_host, a.m_path, port))
        a.m_port = port;
    a.m_problem = CHttpDownload::UrlProblem(a.m_text);
    // HttpSlideProblem runs only once the client accepts the address, so the client's own message
    // comes first.
    if (a.m_problem.empty())
        a.m_problem = HttpSlideProblem(Trimmed(a.m_text));
    return a;
}

SlideAddress SlideAddress::Ftp(std::string host, int port, std::string user, std::string password, std::string path)
{
    SlideAddress a;
    a.m_scheme = SlideScheme::Ftp;
    a.m_host = std::move(host);
    a.m_port = port;
    a.m_user = std::move(user);
    a.m_password = std::move(password);
    a.m_path = std::move(path);
    // m_text is the canonical listed form, with the port always written and no login.
    a.m_text = a.Listed();
    a.m_problem = FtpProblem(a.m_host, a.m_port, a.m_user, a.m_password, a.m_path);
    return a;
}

SlideAddress SlideAddress::ParseEntry(std::string_view entry)
{
    if (SchemeOf(entry) == SlideScheme::Http)
        entry = entry.substr(0, FindNoCase(entry, ";tempdir="));
    return Parse(entry);
}

SlideScheme SlideAddress::SchemeOf(std::string_view text)
{
    const std::string_view t = Trimmed(text);
    // Only the prefix is checked, not the slashes WrittenAs needs, so "http:x" is Http here though
    // Parse takes it as local.
    if (StartsWithNoCase(t, "http:"))
        return SlideScheme::Http;
    if (StartsWithNoCase(t, "ftp:"))
        return SlideScheme::Ftp;
    return SlideScheme::Local;
}

size_t SlideAddress::FindIn(std::string_view text, bool oneBackslash)
{
    size_t at = FindNoCase(text, "http:\\\\");
    if (at == std::string_view::npos && oneBackslash)
        at = FindNoCase(text, "http:\\");
    if (at == std::string_view::npos)
        at = FindNoCase(text, "http://");
    if (at == std::string_view::npos)
        at = FindNoCase(text, "ftp:\\\\");
    if (at == std::string_view::npos)
        at = FindNoCase(text, "ftp://");
    return at;
}

std::string SlideAddress::Shown() const
{
    const auto shown = [this]() -> std::string {
        if (IsLocal())
            return m_text;
        if (m_problem.empty())
            return IsFtp() ? Listed() : m_text;
        // Where a text the clients cannot read holds a login is not sure:
        // everything from the scheme's "//" to its last "@" goes.
        const size_t at = m_text.rfind('@');
        if (at == std::string::npos)
            return m_text;
        size_t start = m_text.find("//");
        if (start == std::string::npos)
            start = m_text.find("\\\\");
        if (start == std::string::npos || start > at)
            return m_text.substr(at + 1);
        return m_text.substr(0, start + 2) + m_text.substr(at + 1);
    };
    return EscapeControls(shown());
}

bool SlideAddress::SameSlide(const SlideAddress& other) const
{
    if (m_scheme != other.m_scheme)
        return false;
    // Local paths compare whole, in any script without case. The user of an ftp address is never
    // compared.
    if (IsLocal())
        return SameTextNoCase(m_text, other.m_text);
    // Two HTTP addresses the client could not parse compare by trimmed text. An unparsed one never
    // equals a parsed one.
    if (IsHttp() && (m_host.empty() || other.m_host.empty()))
        return m_host.empty() && other.m_host.empty() && SameTextNoCase(Trimmed(m_text), Trimmed(other.m_text));
    return EqualsNoCase(m_host, other.m_host) && m_port == other.m_port && SameTextNoCase(m_path, other.m_path);
}

const std::string& SlideAddress::Name() const { return IsFtp() ? m_path : m_text; }

std::string SlideAddress::Listed() const
{
    if (!IsFtp())
        return m_text;
    // An IPv6 address is written in brackets, as URLs write one.
    const bool bare6 = m_host.find(':') != std::string::npos && m_host[0] != '[';
    return "ftp://" + (bare6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port) + "/" + m_path;
}

bool SlideAddress::IsSlideName(NameRule rule) const
{
    const std::string_view name = Name();
    switch (rule) {
    case NameRule::DataFiles: {
        // The extension is whatever follows the last "." after the last "/", as ExtensionDot finds
        // it.
        const size_t dot = ExtensionDot(name);
        const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
        return EqualsNoCase(extension, "TMAP") || EqualsNoCase(extension, "RAR");
    }
    case NameRule::Typed: {
        // A name of at least 8 UTF-16 units ending in "TMAP" counts without a dot. Otherwise the
        // text after the last "." must be "RAR", and that is the whole name when there is no dot.
        if (Utf16Length(name) >= 8 && EndsWithNoCase(name, "TMAP"))
            return true;
        const size_t dot = name.rfind('.');
        return EqualsNoCase(dot == std::string_view::npos ? name : name.substr(dot + 1), "RAR");
    }
    // FTP names also open by their data-file extension alone.
    case NameRule::Open: return IsSlideName(NameRule::Typed) || (IsFtp() && IsSlideName(NameRule::DataFiles));
    }
    return false;
}

std::string SlideAddress::DataFileUrl(std::string_view name, int k)
{
    const size_t dot = ExtensionDot(name);
    if (dot == std::string_view::npos || k < 0 || k >= kMaxDataFiles)
        return {};
    const std::string_view extension = name.substr(dot + 1);
    // "a/b.TMAP" with k 3 gives "a/b.DT3", and "a/b.rar" with k 0 gives "a/b-0.ZIP".
    if (EqualsNoCase(extension, "TMAP"))
        return std::string(name.substr(0, dot + 1)) + "DT" + std::to_string(k);
    if (EqualsNoCase(extension, "RAR"))
        return std::string(name.substr(0, dot)) + "-" + std::to_string(k) + ".ZIP";
    return {};
}

std::string SlideAddress::CopyPlace() const
{
    if (IsLocal())
        return {};
    const bool http = IsHttp();
    // An HTTP address that did not parse is stored under host "unknown", with its whole text as
    // the path.
    const bool known = !http || !m_host.empty();
    const std::string scheme = http ? "http" : "ftp";
    const std::string& host = known ? m_host : std::string("unknown");
    const std::string& path = known ? m_path : m_text;
    const std::string server = SafeComponent(scheme + "_" + host + "_" + std::to_string(m_port), kMaxComponentBytes);

    // The slide's folder on the server: its path up to the last separator.
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    // Leading separators are dropped from the readable part only. The hash still sees the folder
    // as written.
    std::string readable = folder;
    while (!readable.empty() && (readable.front() == '/' || readable.front() == '\\'))
        readable.erase(readable.begin());
    const std::string folderName =
        SafeComponent(readable, kMaxFolderTextBytes) + "-" + Sha256Hex16(scheme + '\n' + m_user + '\n' + folder);

    // Gives, for example, "http_h_80/dir-<16 hex>/a.TMAP".
    return server + "/" + folderName + "/" + SafeComponent(SlideName(path)) + ".TMAP";
}

size_t ExtensionDot(std::string_view path)
{
    // Only "/" separates here, so a dot before a backslash still counts as the extension's.
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::string_view::npos;
    return dot;
}

std::string SafeComponent(std::string_view text, size_t maxBytes)
{
    std::string out;
    out.reserve(std::min(text.size(), maxBytes));
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(text, i);
        // Each byte that starts no valid sequence becomes one "_" and is skipped alone.
        std::string_view piece = length == 0 ? std::string_view("_") : text.substr(i, length);
        if (length == 1 && IsUnsafeAscii(text[i]))
            piece = "_";
        // Stops before a piece that would pass maxBytes, so a multi-byte character is never split.
        if (out.size() + piece.size() > maxBytes)
            break;
        out += piece;
        i += length == 0 ? 1 : length;
    }
    if (out.empty())
        return "_";
    // A leading dot becomes "_", so no result is hidden or reads as "." or "..".
    if (out[0] == '.')
        out[0] = '_';
    return out;
}

std::string SlideName(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    // Name after the last "/" or "\", before its last dot: "x/a.b.tmap" gives "a.b".
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace lumavo::net
