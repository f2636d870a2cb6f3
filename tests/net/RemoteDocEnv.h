#pragma once
// What the remote-document tests share: per-process cache and
// configuration folders, sample slides served by nginx and the FTP server,
// a host whose recent-path list is config.txt itself, and a remote
// document opened the way the main window opens one.

#include "DocTestSupport.h"
#include "NetTestEnv.h"
#include "net/FtpDownload.h"
#include "net/HttpDownload.h"
#include "platform/ConfigFile.h"
#include "platform/DataFile.h"
#include "platform/ImageLoader.h"
#include "slide/FarrowDoc.h"
#include "slide/RemoteCopy.h"
#include "slide/SampleSlide.h"
#include "support/SampleSlides.h"
#include "support/TempEnvironment.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace remotetest {

namespace fs = std::filesystem;

inline const NetServers& Servers() { return NetServers::Get(); }

// The per-user cache and configuration folders of this test process point
// into a temporary folder, as the program's own would (organisation and
// application "Lumavo").
class UserFolders {
public:
    fs::path Root() const { return fs::path(m_env.root().toStdString()); }
    fs::path Cache() const { return fs::path(m_env.cacheHome().toStdString()); }
    fs::path ConfigFile() const { return fs::path(lumavo::platform::ConfigFilePath().toStdString()); }

private:
    TempEnvironment m_env;
};

// The small slide the tests serve: four levels, blocks of 160 x 120,
// spread over several data files.
inline sample::SampleOptions SmallSlideOptions()
{
    sample::SampleOptions o;
    o.width = 2600;
    o.height = 1900;
    o.levels = 4;
    o.frameWidth = 640;
    o.frameHeight = 480;
    o.dataFileMaxBytes = 200000;
    return o;
}

// A sample slide written into a folder of its own in nginx's www/ and the
// FTP server's root ("slides/<tag>-<pid>/<name>.TMAP" in both), removed
// again when the object goes.
class ServedSlide {
public:
    explicit ServedSlide(const std::string& tag, const sample::SampleOptions& options = SmallSlideOptions(),
                         const std::string& name = "S")
        : m_folder("slides/" + tag + "-" + std::to_string(::getpid())), m_name(name)
    {
        const fs::path www = fs::path(Servers().root) / "www" / m_folder;
        fs::create_directories(www);
        std::string why;
        EXPECT_EQ(testsupport::ProvideSampleSlide((www / (name + ".TMAP")).string(), options, &m_result, &why), KV_OK)
            << why;
        const fs::path ftp = fs::path(Servers().root) / "ftp" / m_folder;
        fs::create_directories(ftp);
        for (const auto& e : fs::directory_iterator(www))
            fs::copy_file(e.path(), ftp / e.path().filename(), fs::copy_options::overwrite_existing);
    }
    ~ServedSlide()
    {
        std::error_code ec;
        fs::remove_all(fs::path(Servers().root) / "www" / m_folder, ec);
        fs::remove_all(fs::path(Servers().root) / "ftp" / m_folder, ec);
    }
    ServedSlide(const ServedSlide&) = delete;
    ServedSlide& operator=(const ServedSlide&) = delete;

    const std::string& Folder() const { return m_folder; }
    const sample::SampleResult& Result() const { return m_result; }
    // The index file as served (nginx's copy), and as a local open reads it.
    std::string LocalIndex() const { return WwwPath(m_name + ".TMAP"); }
    std::string WwwPath(const std::string& file) const
    {
        return (fs::path(Servers().root) / "www" / m_folder / file).string();
    }
    std::string FtpFile(const std::string& file) const
    {
        return (fs::path(Servers().root) / "ftp" / m_folder / file).string();
    }
    // Paths the servers answer to.
    std::string UrlPath(const std::string& ext = ".TMAP") const { return "/" + m_folder + "/" + m_name + ext; }
    std::string HttpUrl(const std::string& ext = ".TMAP") const { return Servers().HttpUrl(UrlPath(ext)); }
    std::string FtpPath(const std::string& ext = ".TMAP") const { return m_folder + "/" + m_name + ext; }

    // Serves the slide also as name.RAR with data files name-k.ZIP (both
    // servers), beside the TMAP form.
    void AddRarForm() const
    {
        for (const auto& place : {fs::path(Servers().root) / "www" / m_folder, fs::path(Servers().root) / "ftp" / m_folder}) {
            fs::copy_file(place / (m_name + ".TMAP"), place / (m_name + ".RAR"), fs::copy_options::overwrite_existing);
            for (int k = 0; k < m_result.dataFiles; ++k)
                fs::copy_file(place / (m_name + ".DT" + std::to_string(k)),
                              place / (m_name + "-" + std::to_string(k) + ".ZIP"), fs::copy_options::overwrite_existing);
        }
    }

private:
    std::string m_folder;
    std::string m_name;
    sample::SampleResult m_result;
};

// The main window and application as far as a document uses them, with the
// recent-path list kept in config.txt: read from the file, written back to
// it, as the application does at start-up and when a slide closes.
class ConfigHost : public doctest::RecordingHost {
public:
    std::vector<std::string> GetRecentPaths() override
    {
        QStringList list;
        lumavo::platform::ReadConfigFile(QString::fromStdString(configPath), list, nullptr);
        std::vector<std::string> out;
        for (const QString& s : list)
            out.push_back(s.toStdString());
        return out;
    }
    void SetRecentPathsAndWriteConfig(const std::vector<std::string>& paths) override
    {
        RecordingHost::SetRecentPathsAndWriteConfig(paths);
        QStringList list;
        for (const std::string& p : paths)
            list << QString::fromStdString(p);
        lumavo::platform::WriteConfigFile(QString::fromStdString(configPath), list, false);
    }
    std::string GetConfigFilePath() override { return configPath; }
    // The notes of transfers the document asked for; with cancelWhen set,
    // each note reports a cancel once it holds.
    std::unique_ptr<ITransferNote> BeginTransferNote(const std::string& text) override
    {
        noteTexts.push_back(text);
        if (!cancelWhen)
            return nullptr;
        struct Note final : ITransferNote {
            std::function<bool()> when;
            bool Cancelled() override { return when(); }
        };
        auto note = std::make_unique<Note>();
        note->when = cancelWhen;
        return note;
    }

    std::string configPath;  // empty: the one in the configuration folder
    std::vector<std::string> noteTexts;
    std::function<bool()> cancelWhen;
};

// A document opened from a server the way the main window opens one: an
// empty document with its view, the server settings, OpenRemoteDocument;
// closed and destroyed as the window's owner does.
struct RemoteDoc {
    ConfigHost host;
    doctest::RecordingView view;
    doctest::FakeAnnotations annotations;
    std::unique_ptr<CFarrowDoc> doc;
    bool opened = false;

    RemoteDoc()
    {
        doc = std::make_unique<CFarrowDoc>(&host, annotations.Link());
        doc->AttachView(&view);
        doc->OnNewDocument();
    }
    ~RemoteDoc() { Close(); }
    RemoteDoc(const RemoteDoc&) = delete;
    RemoteDoc& operator=(const RemoteDoc&) = delete;

    bool OpenHttp(const std::string& url)
    {
        doc->m_bViaHttp = true;
        doc->m_bViaFtp = false;
        doc->m_strHttpUrl = url;
        opened = doc->OpenRemoteDocument(url);
        return opened;
    }
    bool OpenFtp(const std::string& path, int port = 0)
    {
        doc->m_bViaHttp = false;
        doc->m_bViaFtp = true;
        doc->m_strFtpHost = "127.0.0.1";
        doc->m_nFtpPort = port ? port : Servers().ftpPort;
        doc->m_strFtpUser = Servers().ftpUser;
        doc->m_strFtpPassword = Servers().ftpPassword;
        opened = doc->OpenRemoteDocument(path);
        return opened;
    }
    void Close()
    {
        if (!doc)
            return;
        // The main window closes a document whose open failed, too.
        doc->OnCloseDocument();
        doc->DetachView(&view);
        doc.reset();
    }
    CFarrowDoc& operator*() const { return *doc; }
    CFarrowDoc* operator->() const { return doc.get(); }
};

// Opens url over HTTP as a slide of the main window's file list and closes
// it, so that config.txt records its copy; the copy's path, or "" when the
// open failed.
inline std::string OpenAndRecord(const std::string& url)
{
    RemoteDoc r;
    r.host.openFiles = {url};
    return r.OpenHttp(url) ? r->m_strLocalCopy : std::string();
}

enum class Way { Http, Ftp };
inline const char* WayName(Way way) { return way == Way::Http ? "HTTP" : "FTP"; }

// Opens the served slide (ext ".TMAP" or ".RAR") the given way.
inline bool OpenServed(RemoteDoc& r, const ServedSlide& slide, Way way, const std::string& ext = ".TMAP")
{
    return way == Way::Http ? r.OpenHttp(slide.HttpUrl(ext)) : r.OpenFtp(slide.FtpPath(ext));
}

// One slide opened from local files and from a server, side by side.
struct LocalAndRemote {
    doctest::OpenedDoc local;
    RemoteDoc remote;
    bool opened = false;

    LocalAndRemote(const std::string& localIndex, const ServedSlide& slide, Way way, const std::string& ext = ".TMAP")
        : local(localIndex)
    {
        opened = local.opened && OpenServed(remote, slide, way, ext);
    }
};

inline bool SamePixels(const CDib& a, const CDib& b)
{
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() && a.GetDataSize() == b.GetDataSize() &&
           std::memcmp(a.GetDIBData(), b.GetDIBData(), a.GetDataSize()) == 0;
}

// Whether every ready slot of doc holds exactly the pixels its block
// decodes to from the local data files of the slide at localIndex; count
// receives the number of ready slots.
inline bool SlotsMatchLocalBlocks(CFarrowDoc& doc, const std::string& localIndex, int& count)
{
    count = 0;
    std::vector<CDataFile> files(static_cast<size_t>(doc.m_nDataFiles));
    for (int k = 0; k < doc.m_nDataFiles; ++k)
        if (!files[static_cast<size_t>(k)].OpenRead(tmap::DataFileName(localIndex, k)))
            return false;
    const size_t bytes = static_cast<size_t>(doc.m_nBlockWidth) * static_cast<size_t>(doc.m_nBlockHeight) *
                         static_cast<size_t>(doc.m_nBitCount / 8);
    std::vector<uint8_t> expected(bytes);
    std::shared_lock lock = doc.LockTileCache();
    for (const TileSlot& slot : doc.m_arrTileSlots) {
        if (!slot.HoldsTile())
            continue;
        ++count;
        CImageLoader loader;
        if (slot.node.dataFile >= files.size() ||
            !loader.LoadJpgBlock(files[slot.node.dataFile], slot.node.offset, slot.node.size, expected.data(),
                                 doc.m_nBlockWidth, doc.m_nBlockHeight, doc.m_nBitCount, doc.m_nCodingOption,
                                 doc.m_byRedBlueSwap & 1) ||
            std::memcmp(expected.data(), slot.pPixels, bytes) != 0)
            return false;
    }
    return true;
}

// Whether path lies inside folder (both made absolute and normal; no ".."
// is left to climb out).
inline bool IsInside(const fs::path& path, const fs::path& folder)
{
    const fs::path p = fs::absolute(path).lexically_normal();
    const fs::path f = fs::absolute(folder).lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty())
            continue;  // a trailing separator
        if (pi == p.end() || *pi != *fi)
            return false;
    }
    return pi != p.end();
}

// "GET <path> " requests of the main nginx server's access log.
inline int CountGets(const std::string& urlPath)
{
    std::ifstream in(fs::path(Servers().root) / "logs" / "nginx-access.log");
    const std::string needle = "\"GET " + urlPath + " ";
    int count = 0;
    std::string line;
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos)
            ++count;
    return count;
}

// Requests for urlPath that asked for the whole file (no Range header): the
// downloads of an index copy.
inline int CountWholeGets(const std::string& urlPath)
{
    const std::string needle = " \"" + urlPath + "\" \"-\" ";
    int count = 0;
    for (const std::string& line : Servers().RangeLog())
        if (line.find(needle) != std::string::npos)
            ++count;
    return count;
}

}  // namespace remotetest
