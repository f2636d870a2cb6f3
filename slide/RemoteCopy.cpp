// The place of a remote slide's local index copy, and the copies recorded
// in "config.txt".

#include "slide/RemoteCopy.h"

#include "platform/DataFile.h"
#include "slide/DocText.h"
#include "slide/TmapFormat.h"

#include <QStandardPaths>
#include <QString>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace remotecopy {

namespace {

std::string TrimTrailingBlanks(std::string text)
{
    // Only the end is trimmed, of spaces, tabs, CRs and LFs; leading blanks stay, and an all-blank
    // text becomes "".
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// Position of the "tempdir=" that starts an entry's recorded copy: the
// first one after a ";", else the first one.
size_t TempdirPos(const std::string& entry)
{
    // Adding 1 skips the semicolon, so both cases give the position of the "t" of "tempdir=".
    const size_t withSemicolon = doctext::FindNoCase(entry, ";tempdir=");
    return withSemicolon != std::string::npos ? withSemicolon + 1 : doctext::FindNoCase(entry, "tempdir=");
}

}  // namespace

std::string RemoteTempFolder()
{
    // An empty location gives "", which callers take as no folder at all.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return {};
    return cache.toStdString() + "/RemoteTemp";
}

std::string DefaultCopyPath(const lumavo::net::SlideAddress& address, const std::string& base)
{
    return base + "/" + address.CopyPlace();
}

int RemoveStaleDownloads(const std::string& folder, std::chrono::seconds olderThan)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return 0;
    // Stale files are only collected during the walk and removed after it, so no file is removed
    // while the walk is under way.
    const auto now = fs::file_time_type::clock::now();
    std::vector<fs::path> stale;
    // An iteration error ends the walk, but what was collected by then is still removed.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        // The name needs at least one character before ".down"; a file named just ".down" is
        // skipped.
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".down") != 0)
            continue;
        std::error_code e;
        // symlink_status does not follow links, so a link named "x.down" is left alone.
        if (!fs::is_regular_file(fs::symlink_status(p, e)))
            continue;
        const auto written = fs::last_write_time(p, e);
        // A file whose write time cannot be read is kept.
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
    // Only the first received bytes are compared, so a copy shorter than them cannot match.
    if (size < static_cast<int64_t>(received) || !copy.ReadExactAt(mine.data(), received, 0) ||
        std::memcmp(mine.data(), head, received) != 0)
        return false;
    // Versions 3 to 5 are exactly as long as their header says; a version-2
    // file's records may begin at 60 or 120, so its header gives the most.
    const uint64_t most = tmap::MaxIndexFileSize(head, received);
    if (most == 0 || most == UINT64_MAX)
        return false;
    return head[tmap::kOffVersion] == '2' ? static_cast<uint64_t>(size) <= most : static_cast<uint64_t>(size) == most;
}

namespace {

// A validator longer than this is no reply header value this program keeps.
constexpr size_t kMaxValidator = 1024;

bool IsValidatorText(const std::string& text)
{
    if (text.empty() || text.size() > kMaxValidator)
        return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

}  // namespace

std::string ReplyValidator(const std::string& etag, const std::string& lastModified)
{
    // "W/" or "w/" marks a weak ETag, and then Last-Modified is used: W/"abc" with a Last-Modified
    // of Mon gives "Last-Modified: Mon".
    const bool weak = etag.size() >= 2 && (etag[0] == 'W' || etag[0] == 'w') && etag[1] == '/';
    std::string validator;
    if (!etag.empty() && !weak)
        validator = "ETag: " + etag;
    else if (!lastModified.empty())
        validator = "Last-Modified: " + lastModified;
    // A validator that is too long or has control characters gives "" and is not shortened.
    return IsValidatorText(validator) ? validator : std::string();
}

std::string ValidatorPath(const std::string& copy) { return copy + ".validator"; }

std::string RecordedValidator(const std::string& copy)
{
    CDataFile file;
    if (copy.empty() || !file.OpenRead(ValidatorPath(copy)))
        return {};
    const int64_t size = file.Size();
    // The size must be 2 to 1025 bytes: at least one character plus the newline, and at most
    // kMaxValidator plus it.
    if (size <= 1 || size > static_cast<int64_t>(kMaxValidator) + 1)
        return {};
    std::string text(static_cast<size_t>(size), '\0');
    // The final newline that RecordValidator writes must be there, and it is dropped.
    if (!file.ReadExactAt(text.data(), text.size(), 0) || text.back() != '\n')
        return {};
    text.pop_back();
    return IsValidatorText(text) ? text : std::string();
}

bool RecordValidator(const std::string& copy, const std::string& validator)
{
    if (copy.empty())
        return false;
    const std::string path = ValidatorPath(copy);
    if (validator.empty()) {
        std::error_code ec;
        // std::filesystem::remove sets no error for a file that is not there, so removing nothing
        // counts as success.
        std::filesystem::remove(path, ec);
        return !ec;
    }
    if (!IsValidatorText(validator))
        return false;
    // The newline ending is what RecordedValidator checks for and strips.
    const std::string line = validator + "\n";
    CSafeFile file;
    return file.Open(path) && file.Write(line.data(), line.size()) && file.Commit();
}

bool RecordedCopyPath(const std::string& entry, const std::string& url, std::string& copy)
{
    // An empty url never matches, and the entry itself must parse as HTTP.
    if (url.empty() || !lumavo::net::SlideAddress::Parse(entry).IsHttp())
        return false;
    const size_t tempdir = TempdirPos(entry);
    const size_t urlEnd = tempdir == std::string::npos ? entry.size() : tempdir;
    std::string entryUrl = entry.substr(0, urlEnd);
    if (tempdir != std::string::npos && !entryUrl.empty() && entryUrl.back() == ';')
        entryUrl.pop_back();
    entryUrl = TrimTrailingBlanks(entryUrl);
    const std::string wanted = TrimTrailingBlanks(url);
    // Equal length plus a case-blind prefix means the two are equal, letter case ignored.
    if (entryUrl.size() != wanted.size() || !doctext::StartsWithNoCase(entryUrl, wanted))
        return false;
    copy.clear();
    // An entry without "tempdir=" still matches, with copy left as "".
    if (tempdir == std::string::npos)
        return true;
    // The 8 skips the characters of "tempdir=".
    const std::string rest = entry.substr(tempdir + 8);
    constexpr std::string_view kTmap = ".TMAP";
    // If the rest ends in ".TMAP", all of it is taken; otherwise "D:/c/s.TMAP.bak" gives
    // "D:/c/s.TMAP"; with no ".TMAP" at all, copy stays "" and the entry still matches.
    if (rest.size() >= kTmap.size() &&
        doctext::FindNoCase(rest, kTmap, rest.size() - kTmap.size()) != std::string::npos)
        copy = rest;
    else if (const size_t end = doctext::FindNoCase(rest, kTmap); end != std::string::npos)
        copy = rest.substr(0, end + kTmap.size());
    return true;
}

}  // namespace remotecopy
