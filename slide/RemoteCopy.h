#pragma once
// The local copy of a remote slide's index file: where it lives, and how a
// copy recorded in "config.txt" is found again.
//
// Copies live below the folder "RemoteTemp" of the per-user cache folder
// (QStandardPaths::CacheLocation), each in a folder of its own that the
// slide's address names (lumavo::net::SlideAddress::CopyPlace), so two
// servers' slides of one name, or two folders' slides on one server, never
// share a copy or the mark file kept beside it.

#include "net/SlideAddress.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace remotecopy {

// "<per-user cache folder>/RemoteTemp" (not created).
std::string RemoteTempFolder();

// The default place of the copy of address's index file below base:
// base/<scheme>_<host>_<port>/<folders>-<hash>/<name>.TMAP.
std::string DefaultCopyPath(const lumavo::net::SlideAddress& address, const std::string& base);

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

// What tells whether a copy is still the server's file: the validator of
// the reply it came with, kept in a small file beside the copy and compared
// with the one the server gives when the copy is to be used again.
//
// The validator of a reply: its strong ETag (as "ETag: " and the value),
// else its Last-Modified ("Last-Modified: " and the value); "" when it had
// neither (a weak ETag tells of like content, not of the same bytes).
std::string ReplyValidator(const std::string& etag, const std::string& lastModified);
// The validator recorded beside the copy at path, "" when none is (or what
// is there is no validator this program writes).
std::string RecordedValidator(const std::string& copy);
// Records validator beside the copy at path in one step; an empty one
// removes what was recorded. False when it could not be written.
bool RecordValidator(const std::string& copy, const std::string& validator);
// Where the validator of the copy at path is kept.
std::string ValidatorPath(const std::string& copy);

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
