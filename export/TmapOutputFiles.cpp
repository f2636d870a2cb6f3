#include "export/TmapOutputFiles.h"

#include "slide/QL_Interface.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

std::atomic<unsigned> g_tempCounter{0};

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& path)
{
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct FileId {
    std::string canonical;  // the path with links and ".." resolved, case kept
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

FileId Identify(const std::string& path)
{
    FileId id;
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    id.canonical = ec ? path : canonical.string();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    return id;
}

bool Same(const FileId& a, const FileId& b)
{
    if (a.canonical == b.canonical)
        return true;
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

}  // namespace

CTmapOutputFiles::CTmapOutputFiles(std::string target) : m_target(std::move(target)) {}

CTmapOutputFiles::~CTmapOutputFiles()
{
    if (!m_committed)
        Discard();
}

std::string CTmapOutputFiles::TempName(const std::string& final) const
{
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".part-%d-%u", static_cast<int>(::getpid()), g_tempCounter.fetch_add(1));
    return final + suffix;
}

KV_RV CTmapOutputFiles::OpenDataFile(int number)
{
    if (number < 0 || number >= tmap::kMaxDataFiles)
        return KV_TOO_MANY_FILES;
    const std::string final = tmap::DataFileName(m_target, number);
    if (final.empty())
        return KV_FILE_ERROR;
    const auto k = static_cast<size_t>(number);
    // A fresh name only (O_EXCL): never write through a file placed there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TempName(final);
        if (m_files[k].CreateNew(temp)) {
            m_temps[k] = std::move(temp);
            m_sizes[k] = 0;
            m_current = number;
            return KV_OK;
        }
        if (errno != EEXIST)
            break;
    }
    return KV_FILE_ERROR;
}

bool CTmapOutputFiles::Append(const std::vector<uint8_t>& block, uint32_t* offset)
{
    if (m_current < 0 || block.empty())
        return false;
    const auto k = static_cast<size_t>(m_current);
    const int64_t start = m_sizes[k];
    if (start + static_cast<int64_t>(block.size()) > INT32_MAX)
        return false;
    if (!m_files[k].Write(block.data(), block.size()))
        return false;
    m_sizes[k] = start + static_cast<int64_t>(block.size());
    if (offset)
        *offset = static_cast<uint32_t>(start);
    return true;
}

KV_RV CTmapOutputFiles::Commit(TMAPInfo& info)
{
    if (m_current < 0)
        return KV_FILE_ERROR;
    // Reserve a fresh temporary name for the index; the writer replaces it.
    CDataFile reserve;
    for (int attempt = 0; attempt < 100 && m_indexTemp.empty(); ++attempt) {
        std::string temp = TempName(m_target);
        if (reserve.CreateNew(temp))
            m_indexTemp = std::move(temp);
        else if (errno != EEXIST)
            break;
    }
    reserve.Close();
    if (m_indexTemp.empty())
        return KV_FILE_ERROR;
    CQL_Interface ql;
    if (ql.WriteTMAPInfo(m_indexTemp, &info) != KV_OK)
        return KV_FILE_ERROR;

    for (int k = 0; k <= m_current; ++k) {
        CDataFile& file = m_files[static_cast<size_t>(k)];
        const bool synced = ::fsync(file.Handle()) == 0;
        file.Close();
        if (!synced)
            return KV_FILE_ERROR;
    }
    // No moment shows the old index beside new data files: the old index
    // goes first, the new one comes last.
    if (::unlink(m_target.c_str()) != 0 && errno != ENOENT)
        return KV_FILE_ERROR;
    for (int k = 0; k <= m_current; ++k) {
        std::string& temp = m_temps[static_cast<size_t>(k)];
        if (::rename(temp.c_str(), tmap::DataFileName(m_target, k).c_str()) != 0)
            return KV_FILE_ERROR;
        temp.clear();
    }
    if (::rename(m_indexTemp.c_str(), m_target.c_str()) != 0)
        return KV_FILE_ERROR;
    m_indexTemp.clear();
    SyncFolder(m_target);
    m_committed = true;
    return KV_OK;
}

void CTmapOutputFiles::Discard()
{
    for (size_t k = 0; k < m_files.size(); ++k) {
        m_files[k].Close();
        if (!m_temps[k].empty()) {
            ::unlink(m_temps[k].c_str());
            m_temps[k].clear();
        }
    }
    if (!m_indexTemp.empty()) {
        ::unlink(m_indexTemp.c_str());
        m_indexTemp.clear();
    }
    m_current = -1;
}

bool CTmapOutputFiles::SameFileSet(const std::string& source, int dataFileCount, const std::string& target)
{
    std::vector<FileId> sourceFiles{Identify(source)};
    for (int k = 0; k < dataFileCount; ++k) {
        const std::string name = tmap::DataFileName(source, k);
        if (!name.empty())
            sourceFiles.push_back(Identify(name));
    }
    std::vector<std::string> targetNames{target};
    for (int k = 0; k < tmap::kMaxDataFiles; ++k)
        targetNames.push_back(tmap::DataFileName(target, k));
    for (const std::string& name : targetNames) {
        if (name.empty())
            continue;
        const FileId id = Identify(name);
        for (const FileId& src : sourceFiles)
            if (Same(id, src))
                return true;
    }
    return false;
}
