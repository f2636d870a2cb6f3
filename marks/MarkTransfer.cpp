// Upload and download of the mark-information file, and the document's
// commands that run them.

#include "marks/MarkTransfer.h"

#include "marks/MarkInfoFile.h"
#include "net/FtpDownload.h"
#include "net/HttpDownload.h"
#include "slide/FarrowDoc.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace markinfo {

namespace {

// URLs of slides may use "\" as well as "/".
constexpr const char* kSeparators = "/\\";

// The URL without the extension of its last segment.
std::string CutUrlExtension(const std::string& url)
{
    const size_t sep = url.find_last_of(kSeparators);
    const size_t dot = url.rfind('.');
    const size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
    return dot == std::string::npos || dot <= nameStart ? url : url.substr(0, dot);
}

std::string LastSegment(const std::string& url)
{
    const size_t sep = url.find_last_of(kSeparators);
    return sep == std::string::npos ? url : url.substr(sep + 1);
}

}  // namespace

std::string UrlPath(const std::string& url)
{
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        return {};
    size_t i = colon + 1;
    while (i < url.size() && (url[i] == '/' || url[i] == '\\'))
        ++i;
    const size_t hostEnd = url.find_first_of(kSeparators, i);
    if (hostEnd == std::string::npos)
        return {};
    std::string path = url.substr(hostEnd);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

RemotePlace UploadPlace(const std::string& slideUrl)
{
    std::string path = UrlPath(slideUrl);
    const size_t start = path.find_first_not_of('/');
    path = start == std::string::npos ? std::string() : path.substr(start);
    if (path.empty())
        return {};
    const std::string cut = CutUrlExtension(path);
    RemotePlace place;
    place.folder = cut + "/";
    place.file = place.folder + LastSegment(cut) + kFileSuffix;
    return place;
}

std::string MarkInfoUrl(const std::string& slideUrl)
{
    const std::string cut = CutUrlExtension(slideUrl);
    return cut + "/" + LastSegment(cut) + kFileSuffix;
}

std::string MarkInfoUrlFlat(const std::string& slideUrl) { return CutUrlExtension(slideUrl) + kFileSuffix; }


void UploadMarkInfo(CFarrowDoc& doc)
{
    // The file is saved first, whatever follows.
    SaveOnRequest(doc, std::string());
    if (!doc.m_bViaHttp)
        return;
    const RemotePlace place = UploadPlace(doc.m_strSlidePath);
    const std::string local = LocalMarkInfoPath(doc);

    std::string host = doc.m_strFtpHost, user = doc.m_strFtpUser, password = doc.m_strFtpPassword;
    int port = doc.m_nFtpPort;
    if (!doc.GetHost()->AskUploadServer(host, port, user, password))
        return;
    // Kept for later uploads of this slide, in memory only.
    doc.m_strFtpHost = host;
    doc.m_nFtpPort = port;
    doc.m_strFtpUser = user;
    doc.m_strFtpPassword = password;

    if (!doc.m_ftpClient)
        doc.m_ftpClient = std::make_shared<CFtpDownload>();
    doc.m_ftpClient->SetHost(doc.m_strFtpHost);
    doc.m_ftpClient->SetPort(doc.m_nFtpPort);
    doc.m_ftpClient->SetUser(doc.m_strFtpUser);
    doc.m_ftpClient->SetPassword(doc.m_strFtpPassword);
    const bool stored =
        !local.empty() && !place.file.empty() && doc.m_ftpClient->Upload(place.file, local, place.folder);
    doc.GetHost()->ShowCaptionedMessage(stored ? kUploadSucceeded : kUploadFailed, kUploadCaption,
                                        DocMessageIcon::None);
}

void DownloadMarkInfo(CFarrowDoc& doc)
{
    if (!doc.m_bViaHttp)
        return;
    const std::string local = LocalMarkInfoPath(doc);
    bool ok = false;
    if (!local.empty()) {
        if (!doc.m_httpClient)
            doc.m_httpClient = std::make_shared<CHttpDownload>();
        // The server's file lands beside the local one and replaces it only
        // once it reads completely as a mark-information file; anything else
        // (an error page sent as a success, a cut or foreign file) leaves the
        // local file and the document as they were.
        const std::string incoming = local + ".download";
        MarkInfoData data;
        for (const std::string& url : {MarkInfoUrl(doc.m_strSlidePath), MarkInfoUrlFlat(doc.m_strSlidePath)}) {
            std::error_code ec;
            fs::remove(incoming, ec);
            doc.m_httpClient->SetConnected(0);
            // Never more than the reader would take.
            if (doc.m_httpClient->Download(url, incoming, 1, DownloadLimit(kMaxFileBytes)) != CHttpDownload::kDone)
                continue;
            if (ReadDownloadedMarkInfo(incoming, doc.m_strUser, data)) {
                ok = true;
                break;
            }
        }
        if (ok)
            ok = ::rename(incoming.c_str(), local.c_str()) == 0;
        std::error_code ec;
        fs::remove(incoming, ec);
        if (ok) {
            // The document keeps what it holds and gains what it lacks: a
            // second download of the same file adds nothing.
            ApplyMarkInfo(doc, data, Merge::SkipHeld);
            // The default file is now one that was read completely.
            doc.SetMarkInfoUnreadable(false);
        }
    }
    doc.GetHost()->ShowCaptionedMessage(ok ? kDownloadSucceeded : kDownloadFailed, kDownloadCaption,
                                        DocMessageIcon::None);
}

}  // namespace markinfo
