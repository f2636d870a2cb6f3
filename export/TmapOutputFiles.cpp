#include "export/TmapOutputFiles.h"

#include "slide/QL_Interface.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

std::atomic<unsigned> g_tempCounter{0};
std::atomic<CTmapOutputFiles::CommitHook> g_commitHook{nullptr};

// The temporary files this process is writing now.
std::mutex g_liveMutex;
std::set<std::string>& LiveTemps()
{
    static std::set<std::string> live;
    return live;
}
void SetLive(const std::string& path, bool live)
{
    std::lock_guard lock(g_liveMutex);
    if (live)
        LiveTemps().insert(path);
    else
        LiveTemps().erase(path);
}
bool IsLive(const std::string& path)
{
    std::lock_guard lock(g_liveMutex);
    return LiveTemps().count(path) != 0;
}

constexpr const char* kPartMark = ".part-";

bool Allowed(CTmapOutputFiles::CommitStep step, int dataFile)
{
    const CTmapOutputFiles::CommitHook hook = g_commitHook.load();
    return hook == nullptr || hook(step, dataFile);
}

// The last path component.
std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replaces path with an empty file (a new inode: a reader that still has
// the old file open keeps its bytes).
bool ReplaceWithEmpty(const std::string& path)
{
    const std::string temp =
        path + kPartMark + std::to_string(::getpid()) + "-e" + std::to_string(g_tempCounter.fetch_add(1));
    CDataFile empty;
    if (!empty.CreateNew(temp))
        return false;
    const bool ok = ::fsync(empty.Handle()) == 0;
    empty.Close();
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Holds an exclusive lock on a folder while it lives, so two commits into
// one folder never interleave.
class CFolderLock {
public:
    explicit CFolderLock(const std::string& folder) : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~CFolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

private:
    int m_fd;
};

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

std::string CTmapOutputFiles::TempName(const std::string& final)
{
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%s%d-%u", kPartMark, static_cast<int>(::getpid()),
                  g_tempCounter.fetch_add(1));
    return final + suffix;
}

void CTmapOutputFiles::SetCommitHook(CommitHook hook) { g_commitHook.store(hook); }

void CTmapOutputFiles::NoteFailure(const char* what, const std::string& path)
{
    const int error = errno;
    m_error = std::string(what) + " " + path + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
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
        SetLive(temp, true);
        if (m_files[k].CreateNew(temp)) {
            // Held while this run writes it, so no other run takes it for
            // a file left behind.
            ::flock(m_files[k].Handle(), LOCK_EX | LOCK_NB);
            m_temps[k] = std::move(temp);
            m_sizes[k] = 0;
            m_writebackFrom[k] = 0;
            m_current = number;
            return KV_OK;
        }
        const int error = errno;
        SetLive(temp, false);
        if (error != EEXIST) {
            NoteFailure("cannot create", temp);
            break;
        }
    }
    return KV_FILE_ERROR;
}

namespace {

// Bytes appended to a data file between two starts of its writeback.
constexpr int64_t kWritebackStep = int64_t{8} << 20;

}  // namespace

bool CTmapOutputFiles::Append(const std::vector<uint8_t>& block, uint32_t* offset)
{
    if (m_current < 0 || block.empty())
        return false;
    const auto k = static_cast<size_t>(m_current);
    const int64_t start = m_sizes[k];
    if (start + static_cast<int64_t>(block.size()) > INT32_MAX) {
        errno = EFBIG;
        NoteFailure("cannot write", m_temps[k]);
        return false;
    }
    if (!m_files[k].Write(block.data(), block.size())) {
        NoteFailure("cannot write", m_temps[k]);
        return false;
    }
    m_sizes[k] = start + static_cast<int64_t>(block.size());
    if (offset)
        *offset = static_cast<uint32_t>(start);
    // Start writing the data to disk while the build goes on, so the sync
    // before the commit has little left to wait for. Only a hint: the
    // commit's fsync is what makes the data safe.
    if (m_sizes[k] - m_writebackFrom[k] >= kWritebackStep) {
        ::sync_file_range(m_files[k].Handle(), m_writebackFrom[k], m_sizes[k] - m_writebackFrom[k],
                          SYNC_FILE_RANGE_WRITE);
        m_writebackFrom[k] = m_sizes[k];
    }
    return true;
}

namespace {

// The data-file numbers an index at path reads blocks from (its records
// and its overview's file), and its data-file count; none when no index
// can be read there.
std::array<bool, tmap::kMaxDataFiles> NumbersInUse(const std::string& path, int& count)
{
    std::array<bool, tmap::kMaxDataFiles> used{};
    count = 0;
    TMAPInfo old;
    TMAPInfoGuard guard(old);
    CQL_Interface ql;
    if (ql.ReadTMAPInfo(path, &old, 0) != KV_OK)
        return used;
    const TMAPHeader& h = old.header;
    count = std::clamp(h.DataFileCount(), 0, tmap::kMaxDataFiles);
    const auto mark = [&used](int k) {
        if (k >= 0 && k < tmap::kMaxDataFiles)
            used[static_cast<size_t>(k)] = true;
    };
    for (int32_t i = 0; i < h.TileRecordCount(); ++i)
        if (!old.tileRecords[i].IsEmpty())
            mark(old.tileRecords[i].dataFile);
    for (int32_t i = 0; i < h.LevelRecordCount(); ++i)
        mark(old.levelRecords[i].dataFile);
    mark(count - 1);
    return used;
}

}  // namespace

KV_RV CTmapOutputFiles::Commit(TMAPInfo& info)
{
    if (m_current < 0)
        return KV_FILE_ERROR;
    const int count = m_current + 1;
    CFolderLock folderLock(FolderOf(m_target));

    // The numbers the new files take: the lowest run of them that the
    // set at the target (if any) reads no block from.
    int oldCount = 0;
    const std::array<bool, tmap::kMaxDataFiles> used = NumbersInUse(m_target, oldCount);
    int base = 0;
    const auto free = [&used, count](int from) {
        for (int k = from; k < from + count; ++k)
            if (used[static_cast<size_t>(k)])
                return false;
        return true;
    };
    while (base + count <= tmap::kMaxDataFiles && !free(base))
        ++base;
    if (base + count > tmap::kMaxDataFiles)
        return KV_TOO_MANY_FILES;
    if (base > 0) {
        TMAPHeader& h = info.header;
        for (int32_t i = 0; i < h.TileRecordCount(); ++i)
            if (!info.tileRecords[i].IsEmpty())
                info.tileRecords[i].dataFile = static_cast<uint8_t>(info.tileRecords[i].dataFile + base);
        for (int32_t i = 0; i < h.LevelRecordCount(); ++i)
            info.levelRecords[i].dataFile = static_cast<uint8_t>(info.levelRecords[i].dataFile + base);
    }
    info.header.SetDataFileCount(base + count);

    // Reserve a fresh temporary name for the index; the writer replaces it.
    CDataFile reserve;
    for (int attempt = 0; attempt < 100 && m_indexTemp.empty(); ++attempt) {
        std::string temp = TempName(m_target);
        SetLive(temp, true);
        if (reserve.CreateNew(temp)) {
            m_indexTemp = std::move(temp);
        } else {
            const int error = errno;
            SetLive(temp, false);
            if (error != EEXIST) {
                NoteFailure("cannot create", temp);
                break;
            }
        }
    }
    reserve.Close();
    if (m_indexTemp.empty())
        return KV_FILE_ERROR;
    CQL_Interface ql;
    errno = 0;
    if (ql.WriteTMAPInfo(m_indexTemp, &info) != KV_OK) {
        NoteFailure("cannot write the index", m_indexTemp);
        return KV_FILE_ERROR;
    }

    for (int k = 0; k < count; ++k) {
        CDataFile& file = m_files[static_cast<size_t>(k)];
        const bool synced = ::fsync(file.Handle()) == 0;
        if (!synced)
            NoteFailure("cannot write", m_temps[static_cast<size_t>(k)]);
        file.Close();
        if (!synced)
            return KV_FILE_ERROR;
    }

    // 1. The new data files under numbers the old set reads nothing from;
    //    the lower numbers exist.
    std::array<bool, tmap::kMaxDataFiles> existed{};
    for (int k = 0; k < base + count; ++k)
        existed[static_cast<size_t>(k)] = Exists(tmap::DataFileName(m_target, k));
    int placeholders = 0;
    for (int k = 0; k < base; ++k, ++placeholders) {
        if (existed[static_cast<size_t>(k)])
            continue;
        CDataFile empty;
        errno = 0;
        if (!Allowed(CommitStep::kPlaceholder, k) || !empty.CreateNew(tmap::DataFileName(m_target, k))) {
            NoteFailure("cannot create", tmap::DataFileName(m_target, k));
            RollBack(base, existed, placeholders);
            return KV_FILE_ERROR;
        }
    }
    for (int k = 0; k < count; ++k) {
        std::string& temp = m_temps[static_cast<size_t>(k)];
        errno = 0;
        if (!Allowed(CommitStep::kDataRename, base + k) ||
            ::rename(temp.c_str(), tmap::DataFileName(m_target, base + k).c_str()) != 0) {
            NoteFailure("cannot rename into place", tmap::DataFileName(m_target, base + k));
            RollBack(base, existed, placeholders);
            return KV_FILE_ERROR;
        }
        SetLive(temp, false);
        temp.clear();
    }
    SyncFolder(m_target);

    // 2. The new index over the old one.
    errno = 0;
    if (!Allowed(CommitStep::kIndexRename, -1) || ::rename(m_indexTemp.c_str(), m_target.c_str()) != 0) {
        NoteFailure("cannot rename into place", m_target);
        RollBack(base, existed, placeholders);
        return KV_FILE_ERROR;
    }
    SetLive(m_indexTemp, false);
    m_indexTemp.clear();
    SyncFolder(m_target);
    m_committed = true;

    // 3. The old data files the new set does not read: emptied below its
    //    numbers, removed above them. The new set is complete whatever
    //    happens here.
    for (int k = 0; k < base; ++k) {
        const std::string name = tmap::DataFileName(m_target, k);
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0 && st.st_size > 0 && Allowed(CommitStep::kRetireOld, k))
            ReplaceWithEmpty(name);
    }
    for (int k = base + count; k < oldCount; ++k)
        if (Allowed(CommitStep::kRetireOld, k))
            ::unlink(tmap::DataFileName(m_target, k).c_str());
    SyncFolder(m_target);
    return KV_OK;
}

void CTmapOutputFiles::RollBack(int base, const std::array<bool, tmap::kMaxDataFiles>& existed, int placeholders)
{
    // New data files already renamed: a number the old set counts keeps a
    // file (empty, as it held nothing the old set reads); any other goes.
    for (int k = 0; k < tmap::kMaxDataFiles; ++k) {
        if (!m_temps[static_cast<size_t>(k)].empty() || k > m_current)
            continue;
        const std::string name = tmap::DataFileName(m_target, base + k);
        if (existed[static_cast<size_t>(base + k)])
            ReplaceWithEmpty(name);
        else
            ::unlink(name.c_str());
    }
    for (int k = 0; k < placeholders && k < base; ++k)
        if (!existed[static_cast<size_t>(k)])
            ::unlink(tmap::DataFileName(m_target, k).c_str());
}

void CTmapOutputFiles::Discard()
{
    for (size_t k = 0; k < m_files.size(); ++k) {
        m_files[k].Close();
        if (!m_temps[k].empty()) {
            ::unlink(m_temps[k].c_str());
            SetLive(m_temps[k], false);
            m_temps[k].clear();
        }
    }
    if (!m_indexTemp.empty()) {
        ::unlink(m_indexTemp.c_str());
        SetLive(m_indexTemp, false);
        m_indexTemp.clear();
    }
    m_current = -1;
}

int CTmapOutputFiles::RemoveStaleParts(const std::string& target)
{
    namespace fs = std::filesystem;
    std::set<std::string> names{NameOf(target)};
    for (int k = 0; k < tmap::kMaxDataFiles; ++k) {
        const std::string name = tmap::DataFileName(target, k);
        if (!name.empty())
            names.insert(NameOf(name));
    }
    const std::string folder = FolderOf(target);
    std::vector<std::string> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const size_t mark = name.find(kPartMark);
        if (mark != std::string::npos && names.count(name.substr(0, mark)) != 0)
            candidates.push_back(folder + "/" + name);
    }
    int removed = 0;
    for (const std::string& path : candidates) {
        // "<name>.part-<pid>-...": the run that wrote it.
        const size_t at = path.rfind(kPartMark);
        char* end = nullptr;
        const long pid = std::strtol(path.c_str() + at + std::char_traits<char>::length(kPartMark), &end, 10);
        if (end == nullptr || *end != '-' || pid <= 0 || pid > INT_MAX)
            continue;
        if (pid == ::getpid()) {
            if (IsLive(path))
                continue;
            // An index temporary's own temporary is live with it.
            const size_t inner = path.find(".tmp-", at);
            if (inner != std::string::npos && IsLive(path.substr(0, inner)))
                continue;
        } else if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;  // that run may still be going
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Locked: some process (in another process space) still writes it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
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
