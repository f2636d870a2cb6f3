// tmaptool render SLIDE --level L --rect x,y,w,h [--layer Z] OUT.png
//
// SLIDE is a local file, an http:// URL or ftp://[user@]host[:port]/path,
// taken apart as the program takes its command line apart (the FTP
// password, if any, comes from the environment variable
// LUMAVO_FTP_PASSWORD, never from the command line; the user name is
// "anonymous" when the URL gives none). A remote slide is
// read the way the program reads it: the index copied into the per-user
// cache, the blocks by byte range.
//
// Opens the slide as a document does and renders the level-0 rectangle
// (x, y, w, h) at level L (focal layer Z, default 0) through the
// document's synchronous region rendering, loading every block it needs.
// Only the part of the rectangle on the slide is rendered: the picture is
// that part's width / f by its height / f pixels, f being the level's
// factor, and no more than kMaxRenderPixels; it is written as BMP, JPEG,
// PNG or TIFF by the extension of OUT.
//
// Blocks a remote slide's server did not deliver stay blank; the picture
// is written all the same, their count goes to stderr and the exit code is
// 3. Once the server has failed several transfers in a row (the blocks of
// one gathered request count once), or has answered nothing in time, the
// rest of the region is not asked of it.

#include "ToolSlide.h"

#include "net/SlideAddress.h"
#include "platform/ImageLoader.h"
#include "slide/FarrowDoc.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitRefused = 2;
constexpr int kExitIncomplete = 3;
// The largest picture one render makes (192 MB at 24 bits).
constexpr int64_t kMaxRenderPixels = int64_t{1} << 26;

// Messages of the document go to stderr.
class ConsoleHost final : public CNullDocumentHost {
public:
    void ShowMessage(int id, const std::string& text, DocMessageIcon) override
    {
        std::fprintf(stderr, "tmaptool: %s (message %d)\n", text.c_str(), id);
    }
};

bool ParseInt(std::string_view text, int& out)
{
    const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// "x,y,w,h"
bool ParseRect(std::string_view text, int v[4])
{
    for (int i = 0; i < 4; ++i) {
        const size_t comma = i < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos || !ParseInt(text.substr(0, comma), v[i]))
            return false;
        text = i < 3 ? text.substr(comma + 1) : std::string_view();
    }
    return true;
}

// Opens slide, local or remote, into doc. An address the tool does not
// take gets its reason in refused.
bool OpenSlide(CFarrowDoc& doc, const std::string& slide, std::string& refused)
{
    using lumavo::net::SlideAddress;
    const SlideAddress address = SlideAddress::Parse(slide);
    if (address.IsLocal()) {
        // The document takes local files by absolute path only.
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(slide, ec);
        return doc.OnOpenDocument(ec ? slide : absolute.string());
    }
    refused = address.Problem();
    // A password on the command line would be seen by every user of the
    // machine.
    if (refused.empty() && address.IsFtp() && !address.Password().empty())
        refused = "give the FTP password in LUMAVO_FTP_PASSWORD, not in the URL";
    if (!refused.empty())
        return false;
    // The index copy goes where the program keeps its own.
    QCoreApplication::setOrganizationName(QStringLiteral("Lumavo"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumavo"));
    doc.OnNewDocument();
    doc.m_bViaHttp = address.IsHttp();
    doc.m_bViaFtp = address.IsFtp();
    if (address.IsHttp()) {
        doc.m_strHttpUrl = address.Text();
    } else {
        const char* password = std::getenv("LUMAVO_FTP_PASSWORD");
        doc.m_strFtpHost = address.Host();
        doc.m_nFtpPort = address.Port();
        doc.m_strFtpUser = address.User().empty() ? "anonymous" : address.User();
        doc.m_strFtpPassword = password ? password : "";
    }
    return doc.OpenRemoteDocument(address.Name());
}

int RenderUsage()
{
    std::fprintf(stderr, "usage: tmaptool render SLIDE --level L --rect x,y,w,h [--layer Z] OUT.png\n");
    return kExitUsage;
}

}  // namespace

int RenderCommand(int argc, char** argv)
{
    std::string slide, out;
    int level = -1, layer = 0, rect[4] = {0, 0, 0, 0};
    bool haveRect = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--level" || arg == "--layer" || arg == "--rect") && i + 1 < argc) {
            const std::string_view val = argv[++i];
            const bool ok = arg == "--level"   ? ParseInt(val, level)
                            : arg == "--layer" ? ParseInt(val, layer)
                                               : (haveRect = ParseRect(val, rect));
            if (!ok) {
                std::fprintf(stderr, "tmaptool: bad value for %s: %s\n", argv[i - 1], argv[i]);
                return kExitUsage;
            }
        } else if (slide.empty()) {
            slide = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            return RenderUsage();
        }
    }
    if (slide.empty() || out.empty() || level < 0 || !haveRect || rect[2] < 1 || rect[3] < 1)
        return RenderUsage();

    ConsoleHost host;
    CFarrowDoc doc(&host);
    if (std::string refused; !OpenSlide(doc, slide, refused)) {
        ReportOpenFailure(slide, refused.empty() ? doc.OpenStatus() : SlideStatus::Fail(KV_INVALID, refused));
        return kExitRefused;
    }
    const int levels = doc.m_nOpenMode == CFarrowDoc::kPicture ? 1 : doc.m_nLevels;
    if (level >= levels) {
        std::fprintf(stderr, "tmaptool: the slide has %d level(s)\n", levels);
        return kExitRefused;
    }
    doc.m_nCurLayer = layer;
    doc.m_nCurLevel = level;
    // The rectangle is clipped to the slide before anything is allocated.
    const int64_t left = std::max(rect[0], 0), top = std::max(rect[1], 0);
    const int64_t right = std::min<int64_t>(int64_t{rect[0]} + rect[2], doc.m_nImageWidth);
    const int64_t bottom = std::min<int64_t>(int64_t{rect[1]} + rect[3], doc.m_nImageHeight);
    if (right <= left || bottom <= top) {
        std::fprintf(stderr, "tmaptool: the rectangle lies outside the slide of %d x %d\n", doc.m_nImageWidth,
                     doc.m_nImageHeight);
        return kExitRefused;
    }
    const int factor = doc.LevelFactor(level);
    const int64_t width = (right - left) / factor, height = (bottom - top) / factor;
    if (width < 1 || height < 1) {
        std::fprintf(stderr, "tmaptool: the rectangle is less than one pixel at level %d\n", level);
        return kExitRefused;
    }
    if (width * height > kMaxRenderPixels) {
        std::fprintf(stderr,
                     "tmaptool: %lld x %lld pixels at level %d are more than one render makes (%lld); render a "
                     "smaller rectangle or a coarser level\n",
                     static_cast<long long>(width), static_cast<long long>(height), level,
                     static_cast<long long>(kMaxRenderPixels));
        return kExitRefused;
    }
    CDib picture;
    if (picture.Create(static_cast<int>(width), static_cast<int>(height), doc.m_nBitCount) == nullptr) {
        std::fprintf(stderr, "tmaptool: no memory for a picture of %lld x %lld\n", static_cast<long long>(width),
                     static_cast<long long>(height));
        return kExitRefused;
    }
    std::string notice;
    {
        CFarrowDoc::BlockRequestScope request(doc);
        if (!doc.RenderRegionSync(picture, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                                  static_cast<int>(bottom), level)) {
            std::fprintf(stderr, "tmaptool: the region cannot be rendered\n");
            return kExitRefused;
        }
        notice = request.Request().Notice();
        if (const std::string why = doc.m_pBlockSource ? doc.m_pBlockSource->LastError() : std::string();
            !notice.empty() && !why.empty())
            notice += " Last failure: " + why;
    }
    doc.OnCloseDocument();
    CImageLoader saver;
    std::string why;
    if (!saver.SaveImg(out, picture, 90, &why)) {
        std::fprintf(stderr, "tmaptool: cannot write the picture to %s: %s\n", out.c_str(), why.c_str());
        return kExitRefused;
    }
    if (!notice.empty()) {
        std::fprintf(stderr, "tmaptool: %s\n", notice.c_str());
        return kExitIncomplete;
    }
    return 0;
}
