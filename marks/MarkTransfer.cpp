// Upload and download of the mark-information file, and the document's
// commands that run them.

#include "marks/MarkTransfer.h"

#include "marks/MarkInfoFile.h"
#include "net/FtpDownload.h"
#include "net/HttpDownload.h"
#include "platform/BackgroundWork.h"
#include "slide/FarrowDoc.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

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
    // The slide's path without its extension, as the server's root sees it:
    // empty and "." segments go, ".." takes back the segment before it. A
    // path that climbs above the root names no place on the server; "%2e"
    // and the like are no dots to the FTP server and stay as they are.
    const std::string cut = CutUrlExtension(UrlPath(slideUrl));
    std::vector<std::string> segments;
    for (size_t start = 0; start <= cut.size();) {
        size_t end = cut.find('/', start);
        if (end == std::string::npos)
            end = cut.size();
        const std::string segment = cut.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            if (segments.empty())
                return {};
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    if (segments.empty())
        return {};
    RemotePlace place;
    for (const std::string& segment : segments)
        place.folder += segment + "/";
    place.file = place.folder + segments.back() + kFileSuffix;
    return place;
}

std::string MarkInfoUrl(const std::string& slideUrl)
{
    const std::string cut = CutUrlExtension(slideUrl);
    return cut + "/" + LastSegment(cut) + kFileSuffix;
}

std::string MarkInfoUrlFlat(const std::string& slideUrl) { return CutUrlExtension(slideUrl) + kFileSuffix; }

namespace {

enum class TransferEnd { Done, Failed, Stopped };

// Runs a transfer of the mark-information file on the document's client
// off the GUI thread, with the host's note (and its Cancel) up and the
// window alive meanwhile. work runs on the transfer's thread and must not
// touch the document. Stopped when another transfer of the document runs,
// when the user cancelled, the document closed or the program is quitting:
// then the document may be gone, and the caller touches it no more.
template <class Client>
TransferEnd RunTransfer(CFarrowDoc& doc, const char* what, const std::shared_ptr<Client>& client,
                        const std::function<bool()>& work)
{
    const std::weak_ptr<const void> life = doc.Lifetime();
    bool closing = false;
    if (!doc.BeginUserTransfer([&closing, client] {
            closing = true;
            client->Abort();
        }))
        return TransferEnd::Stopped;
    std::unique_ptr<ITransferNote> note = doc.GetHost()->BeginTransferNote(what);
    ITransferNote* shown = note.get();
    bool done = false;
    BackgroundStop control;
    control.requested = [&closing, shown] { return closing || (shown && shown->Cancelled()); };
    control.stop = [client] { client->Abort(); };
    const bool whole = RunInBackground([&] { done = work(); }, control);
    // The next transfer on the client starts afresh.
    client->ClearAbort();
    note.reset();
    if (life.expired())
        return TransferEnd::Stopped;
    doc.EndUserTransfer();
    if (!whole || closing)
        return TransferEnd::Stopped;
    return done ? TransferEnd::Done : TransferEnd::Failed;
}

void RemoveFile(const std::string& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

namespace {

enum class Replace { Declined, Replaced, Failed };

// Asks before a default file that could not be read completely is
// replaced, and replaces it when the user agrees.
Replace ReplaceProtectedFile(CFarrowDoc& doc, const std::string& local, bool downloaded, const char* caption)
{
    if (!doc.GetHost()->AskCaptionedQuestion(ReplaceUnreadableQuestion(local, downloaded), caption))
        return Replace::Declined;
    return SaveOnRequest(doc, std::string()) ? Replace::Replaced : Replace::Failed;
}

// Why the upload's save of the local file wrote nothing; nothing is sent.
// A question the user cancelled was the user's own choice: nothing to tell.
void TellUploadSaveFailed(CFarrowDoc& doc)
{
    if (LastSaveFailure(doc).cancelled)
        return;
    doc.GetHost()->ShowCaptionedMessage(SaveFailedText(LastSaveFailure(doc)) + " Nothing was uploaded.", kUploadCaption,
                                        DocMessageIcon::Stop);
}

}  // namespace

void UploadMarkInfo(CFarrowDoc& doc)
{
    if (doc.IsUserTransferRunning())
        return;
    // A local file that could not be read completely holds what the
    // document never read: it is replaced only after the question, never
    // by an upload the user cancels. Any other is saved first, whatever
    // follows; one that could not be saved is not sent.
    const bool keepLocal = DefaultFileProtected(doc);
    if (!keepLocal && !SaveOnRequest(doc, std::string(), "save nothing and upload nothing")) {
        TellUploadSaveFailed(doc);
        return;
    }
    if (!doc.m_bViaHttp) {
        // Nothing is sent for such a slide: the save is all there is.
        if (keepLocal && ReplaceProtectedFile(doc, DefaultFileOf(doc), false, kUploadCaption) == Replace::Failed)
            TellUploadSaveFailed(doc);
        return;
    }
    const RemotePlace place = UploadPlace(doc.m_strSlidePath);
    const std::string local = LocalMarkInfoPath(doc);
    if (place.file.empty() || local.empty()) {
        // No place on the server (a path above its root) or no file here:
        // nothing is sent anywhere.
        doc.GetHost()->ShowCaptionedMessage(kUploadFailed, kUploadCaption, DocMessageIcon::None);
        return;
    }

    std::string host = doc.m_strFtpHost, user = doc.m_strFtpUser, password = doc.m_strFtpPassword;
    int port = doc.m_nFtpPort;
    if (!doc.GetHost()->AskUploadServer(host, port, user, password))
        return;
    // Kept for later uploads of this slide, in memory only.
    doc.m_strFtpHost = host;
    doc.m_nFtpPort = port;
    doc.m_strFtpUser = user;
    doc.m_strFtpPassword = password;

    // The document's marks are what the server gets: from the local file
    // once it holds them, else from a file of their own beside it.
    std::string source = local;
    std::string temporary;
    const Replace replaced = keepLocal ? ReplaceProtectedFile(doc, local, false, kUploadCaption) : Replace::Replaced;
    if (replaced == Replace::Failed) {
        TellUploadSaveFailed(doc);
        return;
    }
    if (replaced == Replace::Declined) {
        temporary = local + ".upload";
        if (!WriteMarkInfoFile(doc, temporary)) {
            RemoveFile(temporary);
            doc.GetHost()->ShowCaptionedMessage(kUploadFailed, kUploadCaption, DocMessageIcon::None);
            return;
        }
        source = temporary;
    }

    if (!doc.m_ftpClient)
        doc.m_ftpClient = std::make_shared<CFtpDownload>();
    const std::shared_ptr<CFtpDownload> client = doc.m_ftpClient;
    client->SetHost(doc.m_strFtpHost);
    client->SetPort(doc.m_nFtpPort);
    client->SetUser(doc.m_strFtpUser);
    client->SetPassword(doc.m_strFtpPassword);
    const TransferEnd end = RunTransfer(doc, kUploadCaption, client, [client, place, source] {
        return client->Upload(place.file, source, place.folder);
    });
    if (!temporary.empty())
        RemoveFile(temporary);
    // A cancelled upload was the user's own choice: nothing to report.
    if (end == TransferEnd::Stopped)
        return;
    doc.GetHost()->ShowCaptionedMessage(end == TransferEnd::Done ? kUploadSucceeded : kUploadFailed, kUploadCaption,
                                        DocMessageIcon::None);
}

StoredView DownloadMarkInfo(CFarrowDoc& doc)
{
    if (!doc.m_bViaHttp || doc.IsUserTransferRunning())
        return {};
    const std::string local = LocalMarkInfoPath(doc);
    if (local.empty()) {
        doc.GetHost()->ShowCaptionedMessage(kDownloadFailed, kDownloadCaption, DocMessageIcon::None);
        return {};
    }
    if (!doc.m_httpClient)
        doc.m_httpClient = std::make_shared<CHttpDownload>();
    const std::shared_ptr<CHttpDownload> client = doc.m_httpClient;
    // The server's file lands beside the local one and is read there; the
    // local file stays as it is until the merged marks replace it. Anything
    // else (an error page sent as a success, a cut or foreign file, a
    // cancel) leaves the local file and the document as they were.
    const std::string incoming = local + ".download";
    const std::vector<std::string> urls = {MarkInfoUrl(doc.m_strSlidePath), MarkInfoUrlFlat(doc.m_strSlidePath)};
    const std::string user = doc.m_strUser;
    auto data = std::make_shared<MarkInfoData>();
    const TransferEnd end = RunTransfer(doc, kDownloadCaption, client, [client, urls, incoming, user, data] {
        for (const std::string& url : urls) {
            RemoveFile(incoming);
            client->SetConnected(0);
            // Never more than the reader would take.
            if (client->Download(url, incoming, 1, DownloadLimit(kMaxFileBytes)) != CHttpDownload::kDone)
                continue;
            if (ReadDownloadedMarkInfo(incoming, user, *data))
                return true;
        }
        return false;
    });
    RemoveFile(incoming);
    RemoveFile(incoming + ".down");
    if (end == TransferEnd::Stopped)
        return {};
    const bool ok = end == TransferEnd::Done;
    StoredView view;
    if (ok) {
        // A local file that cannot be read completely (at the open, or
        // since another writer changed it) holds marks the document lacks:
        // it is replaced only when the user says so.
        const bool replace = !DefaultFileProtected(doc) ||
                             doc.GetHost()->AskCaptionedQuestion(ReplaceUnreadableQuestion(local), kDownloadCaption);
        // The server's copy shares no known past with this document: the
        // document keeps what it holds and gains what it lacks (a second
        // download of the same file adds nothing), and a general value that
        // both set their own way, the slide comment above all, is asked
        // about.
        MergeQuestions questions;
        questions.ask = true;
        questions.other = "the server's file";
        questions.caption = kDownloadCaption;
        questions.cancel = "take nothing of the server's file";
        const ReadResult merged = MergeMarkInfo(doc, nullptr, *data, questions);
        // Cancelled: the user's own choice; nothing changed, nothing to tell.
        if (merged.status == ReadStatus::Cancelled)
            return {};
        view = merged.view;
        // The local file becomes the whole merged result in one step (with
        // what another writer saved to it meanwhile), never the server's
        // file alone. A save that writes nothing, or a file kept as it is,
        // is said with its reason: the marks shown are not in the file.
        if (!replace || !SaveOnRequest(doc, std::string())) {
            const SaveFailure failure = replace ? LastSaveFailure(doc) : ProtectedFileFailure(doc);
            doc.GetHost()->ShowCaptionedMessage(std::string(kDownloadSucceeded) + " " + SaveFailedText(failure),
                                                kDownloadCaption, DocMessageIcon::Exclamation);
            return view;
        }
    }
    doc.GetHost()->ShowCaptionedMessage(ok ? kDownloadSucceeded : kDownloadFailed, kDownloadCaption,
                                        DocMessageIcon::None);
    return view;
}

std::string ReplaceUnreadableQuestion(const std::string& localFile, bool downloaded)
{
    return "The mark information file " + localFile + " could not be read completely. Replace it with the marks shown" +
           (downloaded ? " and those downloaded?" : "?");
}

}  // namespace markinfo
