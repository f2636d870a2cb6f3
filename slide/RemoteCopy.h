#pragma once
// The local copy of a remote slide's index file: where it lives, how names
// that come from a URL or a server become local file names, and how a copy
// recorded in "config.txt" is found again.
//
// Copies live below the folder "RemoteTemp" of the per-user cache folder
// (QStandardPaths::CacheLocation), each in a folder of its own named from
// the server and the slide's folder on it:
//
//     RemoteTemp/<scheme>_<host>_<port>/<folders>-<hash>/<name>.TMAP
//
// <folders> is the slide's folder on the server made into one readable
// component, <hash> the first 16 hex digits of a SHA-256 over the exact
// folder text (and the FTP user name, since two users of one FTP server may
// see different files under one path), <name> the slide's name. So two
// servers' slides of one name, or two folders' slides on one server, never
// share a copy or the mark file kept beside it.
//
// Every part taken from a URL or a server is reduced to one safe path
// component (SafeComponent): never "." or "..", never a "/" or a control
// character, and never a character that would cut the copy's path short
// where "config.txt" records it after ";tempdir=".

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace remotecopy {

// The longest component made from outside text, in bytes.
constexpr size_t kMaxComponentBytes = 96;

// What the place of a copy depends on.
struct RemoteSource {
    bool viaHttp = true;
    std::string host;
    int port = 0;
    std::string user;  // FTP only
    std::string path;  // the index file's path on the server
};

// An HTTP slide's source from its URL. A URL that cannot be taken apart
// still gets a source of its own (host "unknown", the whole URL as path).
RemoteSource HttpSource(const std::string& url);
// An FTP slide's source from the document's settings and server path.
RemoteSource FtpSource(const std::string& host, int port, const std::string& user, const std::string& path);

// "<per-user cache folder>/RemoteTemp" (not created).
std::string RemoteTempFolder();

// One safe path component made from text: "/", "\", control characters,
// bytes that are not UTF-8, the quote characters and ";" (which config.txt
// drops or cuts at) and the wildcard characters "*?[]" become "_"; a leading
// "." becomes "_" (so neither "." nor ".." nor a hidden name can result);
// an empty result becomes "_". Cut to maxBytes, never inside a character.
std::string SafeComponent(std::string_view text, size_t maxBytes = kMaxComponentBytes);

// The slide's name: the text after the last "/" (or "\") up to the last
// "." after it; everything after the separator when there is no ".".
std::string SlideName(std::string_view path);

// The default place of the copy of source's index file below base:
// base/<scheme>_<host>_<port>/<folders>-<hash>/<name>.TMAP.
std::string DefaultCopyPath(const RemoteSource& source, const std::string& base);

// A name a remote open accepts: its extension (any case) is "TMAP" or "RAR",
// the two forms that name their data files.
bool IsRemoteSlideName(const std::string& name);

// A copy arrives as "<copy>.down" beside its place and is renamed there
// when complete; a failed transfer removes it, but an open that was killed
// leaves it behind. A transfer under way writes to it at least every few
// seconds (its data must keep coming), so one nobody has written for
// kStaleDownloadAge belongs to no transfer.
constexpr std::chrono::seconds kStaleDownloadAge{120};
// Removes the ".down" files below folder (RemoteTemp) that nobody has
// written for olderThan. Returns how many were removed.
int RemoveStaleDownloads(const std::string& folder, std::chrono::seconds olderThan = kStaleDownloadAge);

// Whether the index copy at path is the file the server holds now: the
// server's first bytes of it (head, received of them) are the copy's, and
// the copy is as long as that header makes an index file. A slide replaced
// on its server differs there: its counts, record checksum and overview
// offset change with its blocks.
bool CopyMatchesHead(const std::string& path, const unsigned char* head, size_t received);

// Whether a "config.txt" entry of the form
//     url [";tempdir=" copy-path]
// is the entry of the HTTP slide at url: it must begin "http://" or
// "http:\\" and its URL part (before ";tempdir=") must be url, letter case
// and trailing blanks ignored. (Containing url is not enough: one server's
// copy must never stand in for another server's slide.) When it is, copy
// receives the recorded path after "tempdir=": the whole rest when it ends
// in ".TMAP", else up to and including the first ".TMAP"; "" when the entry
// records none.
bool RecordedCopyPath(const std::string& entry, const std::string& url, std::string& copy);

}  // namespace remotecopy
