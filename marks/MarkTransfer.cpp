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

}  // namespace markinfo

std::string CFarrowDoc::GetMarkInfoUrl() const { return markinfo::MarkInfoUrl(m_strSlidePath); }

std::string CFarrowDoc::GetMarkInfoUrlFlat() const { return markinfo::MarkInfoUrlFlat(m_strSlidePath); }

void CFarrowDoc::OnUploadMarkInfo()
{
    // The file is saved first, whatever follows.
    OnSaveMarkInfo();
    if (!m_bViaHttp)
        return;
    const markinfo::RemotePlace place = markinfo::UploadPlace(m_strSlidePath);
    const std::string local = GetLocalMarkInfoPath();

    std::string host = m_strFtpHost, user = m_strFtpUser, password = m_strFtpPassword;
    int port = m_nFtpPort;
    if (!m_pHost->AskUploadServer(host, port, user, password))
        return;
    // Kept for later uploads of this slide, in memory only.
    m_strFtpHost = host;
    m_nFtpPort = port;
    m_strFtpUser = user;
    m_strFtpPassword = password;

    if (!m_ftpClient)
        m_ftpClient = std::make_shared<CFtpDownload>();
    m_ftpClient->SetHost(m_strFtpHost);
    m_ftpClient->SetPort(m_nFtpPort);
    m_ftpClient->SetUser(m_strFtpUser);
    m_ftpClient->SetPassword(m_strFtpPassword);
    const bool stored = !local.empty() && !place.file.empty() && m_ftpClient->Upload(place.file, local, place.folder);
    m_pHost->ShowCaptionedMessage(stored ? markinfo::kUploadSucceeded : markinfo::kUploadFailed,
                                  markinfo::kUploadCaption, DocMessageIcon::None);
}

void CFarrowDoc::OnDownloadMarkInfo()
{
    if (!m_bViaHttp)
        return;
    const std::string local = GetLocalMarkInfoPath();
    bool ok = false;
    if (!local.empty()) {
        if (!m_httpClient)
            m_httpClient = std::make_shared<CHttpDownload>();
        // The server's file lands beside the local one and replaces it only
        // once it reads completely as a mark-information file; anything else
        // (an error page sent as a success, a cut or foreign file) leaves the
        // local file and the document as they were.
        const std::string incoming = local + ".download";
        markinfo::MarkInfoData data;
        for (const std::string& url : {GetMarkInfoUrl(), GetMarkInfoUrlFlat()}) {
            std::error_code ec;
            fs::remove(incoming, ec);
            m_httpClient->SetConnected(0);
            if (m_httpClient->Download(url, incoming, 1) != CHttpDownload::kDone)
                continue;
            if (markinfo::ReadDownloadedMarkInfo(incoming, m_strUser, data)) {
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
            markinfo::ApplyMarkInfo(*this, data, markinfo::Merge::SkipHeld);
            // The default file is now one that was read completely.
            m_bMarkInfoUnreadable = false;
        }
    }
    m_pHost->ShowCaptionedMessage(ok ? markinfo::kDownloadSucceeded : markinfo::kDownloadFailed,
                                  markinfo::kDownloadCaption, DocMessageIcon::None);
}
