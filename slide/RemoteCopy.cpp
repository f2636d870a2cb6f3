// The place of a remote slide's local index copy and the safe names it is
// made of.

#include "slide/RemoteCopy.h"

#include "net/HttpDownload.h"
#include "platform/DataFile.h"
#include "slide/DocText.h"
#include "slide/TmapFormat.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QStandardPaths>
#include <QString>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace remotecopy {

namespace {

constexpr size_t kMaxFolderTextBytes = 64;

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there
// do not form one (overlong forms and surrogates included).
size_t Utf8SequenceLength(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t b0 = byte(i);
    size_t length = 0;
    uint32_t cp = 0;
    if (b0 < 0x80)
        return 1;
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
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return length;
}

bool IsUnsafeAscii(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F)
        return true;
    switch (c) {
    case '/': case '\\': case ';': case '"': case '\'': case '*': case '?': case '[': case ']':
        return true;
    default:
        return false;
    }
}

std::string Sha256Hex16(const std::string& text)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                                 QCryptographicHash::Sha256);
    return digest.toHex().left(16).toStdString();
}

std::string TrimTrailingBlanks(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// Position of the "tempdir=" that starts an entry's recorded copy: the
// first one after a ";", else the first one.
size_t TempdirPos(const std::string& entry)
{
    const size_t withSemicolon = doctext::FindNoCase(entry, ";tempdir=");
    return withSemicolon != std::string::npos ? withSemicolon + 1 : doctext::FindNoCase(entry, "tempdir=");
}

}  // namespace

RemoteSource HttpSource(const std::string& url)
{
    RemoteSource source;
    source.viaHttp = true;
    std::string host, path;
    uint16_t port = 80;
    if (CHttpDownload::ParseUrl(url, host, path, port)) {
        source.host = host;
        source.port = port;
        source.path = path;
    } else {
        source.host = "unknown";
        source.path = url;
    }
    return source;
}

RemoteSource FtpSource(const std::string& host, int port, const std::string& user, const std::string& path)
{
    RemoteSource source;
    source.viaHttp = false;
    source.host = host;
    source.port = port;
    source.user = user;
    source.path = path;
    return source;
}

std::string RemoteTempFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return {};
    return cache.toStdString() + "/RemoteTemp";
}

std::string SafeComponent(std::string_view text, size_t maxBytes)
{
    std::string out;
    out.reserve(std::min(text.size(), maxBytes));
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(text, i);
        std::string_view piece = length == 0 ? std::string_view("_") : text.substr(i, length);
        if (length == 1 && IsUnsafeAscii(text[i]))
            piece = "_";
        if (out.size() + piece.size() > maxBytes)
            break;
        out += piece;
        i += length == 0 ? 1 : length;
    }
    if (out.empty())
        return "_";
    if (out[0] == '.')
        out[0] = '_';
    return out;
}

std::string SlideName(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string DefaultCopyPath(const RemoteSource& source, const std::string& base)
{
    const std::string scheme = source.viaHttp ? "http" : "ftp";
    const std::string server =
        SafeComponent(scheme + "_" + source.host + "_" + std::to_string(source.port), kMaxComponentBytes);

    // The slide's folder on the server: its path up to the last separator.
    const size_t slash = source.path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : source.path.substr(0, slash);
    std::string readable = folder;
    while (!readable.empty() && (readable.front() == '/' || readable.front() == '\\'))
        readable.erase(readable.begin());
    const std::string folderName = SafeComponent(readable, kMaxFolderTextBytes) + "-" +
                                   Sha256Hex16(scheme + '\n' + source.user + '\n' + folder);

    return base + "/" + server + "/" + folderName + "/" + SafeComponent(SlideName(source.path)) + ".TMAP";
}

int RemoveStaleDownloads(const std::string& folder, std::chrono::seconds olderThan)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return 0;
    const auto now = fs::file_time_type::clock::now();
    std::vector<fs::path> stale;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".down") != 0)
            continue;
        std::error_code e;
        if (!fs::is_regular_file(fs::symlink_status(p, e)))
            continue;
        const auto written = fs::last_write_time(p, e);
        if (!e && now - written >= olderThan)
            stale.push_back(p);
    }
    int removed = 0;
    for (const fs::path& p : stale)
        if (fs::remove(p, ec))
            ++removed;
    return removed;
}

bool CopyMatchesHead(const std::string& path, const unsigned char* head, size_t received)
{
    if (head == nullptr || received < static_cast<size_t>(tmap::kOldHeaderSize))
        return false;
    CDataFile copy;
    if (!copy.OpenRead(path))
        return false;
    const int64_t size = copy.Size();
    std::vector<unsigned char> mine(received);
    if (size < static_cast<int64_t>(received) || !copy.ReadExactAt(mine.data(), received, 0) ||
        std::memcmp(mine.data(), head, received) != 0)
        return false;
    // Versions 3 to 5 are exactly as long as their header says; a version-2
    // file's records may begin at 60 or 120, so its header gives the most.
    const uint64_t most = tmap::MaxIndexFileSize(head, received);
    if (most == 0 || most == UINT64_MAX)
        return false;
    return head[tmap::kOffVersion] == '2' ? static_cast<uint64_t>(size) <= most
                                          : static_cast<uint64_t>(size) == most;
}

bool IsRemoteSlideName(const std::string& name)
{
    const std::string extension = doctext::Upper(tmap::Extension(name));
    return extension == "TMAP" || extension == "RAR";
}

bool RecordedCopyPath(const std::string& entry, const std::string& url, std::string& copy)
{
    if (url.empty() || !(doctext::StartsWithNoCase(entry, "http://") || doctext::StartsWithNoCase(entry, "http:\\\\")))
        return false;
    const size_t tempdir = TempdirPos(entry);
    const size_t urlEnd = tempdir == std::string::npos ? entry.size() : tempdir;
    std::string entryUrl = entry.substr(0, urlEnd);
    if (tempdir != std::string::npos && !entryUrl.empty() && entryUrl.back() == ';')
        entryUrl.pop_back();
    entryUrl = TrimTrailingBlanks(entryUrl);
    const std::string wanted = TrimTrailingBlanks(url);
    if (entryUrl.size() != wanted.size() || !doctext::StartsWithNoCase(entryUrl, wanted))
        return false;
    copy.clear();
    if (tempdir == std::string::npos)
        return true;
    const std::string rest = entry.substr(tempdir + 8);
    constexpr std::string_view kTmap = ".TMAP";
    if (rest.size() >= kTmap.size() && doctext::FindNoCase(rest, kTmap, rest.size() - kTmap.size()) != std::string::npos)
        copy = rest;
    else if (const size_t end = doctext::FindNoCase(rest, kTmap); end != std::string::npos)
        copy = rest.substr(0, end + kTmap.size());
    return true;
}

}  // namespace remotecopy
