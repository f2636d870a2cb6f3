#pragma once
// Upload of a slide's mark-information file to an FTP server and its
// download from the web server the slide was opened from. Both act only
// for slides opened over HTTP and report the result through the
// document's host; the document's commands (CFarrowDoc::OnUploadMarkInfo,
// CFarrowDoc::OnDownloadMarkInfo) reach them through its annotation link.

#include "marks/MarkInfoFile.h"

#include <string>

class CFarrowDoc;

namespace markinfo {

inline constexpr const char* kUploadCaption = "Upload mark info";
inline constexpr const char* kUploadSucceeded = "Success to upload mark info.";
inline constexpr const char* kUploadFailed = "Fail to upload mark info.";
inline constexpr const char* kDownloadCaption = "Download mark info";
inline constexpr const char* kDownloadSucceeded = "Success to download mark info.";
inline constexpr const char* kDownloadFailed = "Fail to download mark info.";

// The path of a URL after its host, with "/" separators ("" when it has
// none): http://host:8080/image/c001.tmap gives /image/c001.tmap.
std::string UrlPath(const std::string& url);

// Where the upload puts a slide's file on the FTP server, relative to the
// login folder: the slide's path without its extension as the folder,
// and the file named after the slide in it (/image/c001.tmap gives the
// folder image/c001/ and the file image/c001/c001MarkInfo.txt). The path
// is taken as the server sees it from its root ("/a/./b//../c.tmap" gives
// a/c/); one that climbs above the root gives an empty place.
struct RemotePlace {
    std::string folder;
    std::string file;
};
RemotePlace UploadPlace(const std::string& slideUrl);

// The two places the download tries: in a folder named after the slide
// (…/image/c001/c001MarkInfo.txt), then beside it (…/image/c001MarkInfo.txt).
std::string MarkInfoUrl(const std::string& slideUrl);
std::string MarkInfoUrlFlat(const std::string& slideUrl);

// Both transfers run off the GUI thread while the host's transfer note is
// up and the window stays alive; the note's Cancel, the slide's close and
// a quit end them at once and report nothing. One runs at a time per
// document.
//
// "Upload Mark Info": saves the default file, then (for a slide opened
// over HTTP) asks the host for the server and stores the file there; a
// save that fails is reported (with its reason) and nothing is sent. A
// slide path that climbs above the server's root is refused before
// anything is asked or sent. A default file that could not be read
// completely is not saved first: once the server is chosen, the user is
// asked (ReplaceUnreadableQuestion) whether it is replaced; if not, the
// document's marks go to the server from a temporary file beside it and
// the local file stays as it was. A cancelled upload changes nothing of it;
// a comment question cancelled at the save first sends nothing and says
// nothing.
void UploadMarkInfo(CFarrowDoc& doc);
// "Download Mark Info": fetches the file into a temporary one beside the
// default file and, when it reads completely, joins it to the document by
// the three-way merge with nothing known in common (what the document
// lacks is added; a general value both set their own way is asked about);
// then the default file is replaced, in one step, by the merged marks. A
// default file that could not be read completely is replaced only when the
// user agrees (ReplaceUnreadableQuestion). When the file was not replaced
// (kept so, or its save failed) the success message goes on with why
// (SaveFailedText) and a warning icon. A failed or cancelled download
// leaves the file and the document as they were; so does a comment
// question cancelled, which says nothing. Returns the part shown
// the downloaded file stores (nothing when none joined), for the view to
// show.
StoredView DownloadMarkInfo(CFarrowDoc& doc);
// The question asked before a download (or, with downloaded false, an
// upload) replaces a default file that could not be read completely.
std::string ReplaceUnreadableQuestion(const std::string& localFile, bool downloaded = true);

}  // namespace markinfo
