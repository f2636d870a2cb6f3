#include "platform/DataFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

int OpenFd(const std::string& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

CDataFile::~CDataFile() { Close(); }

CDataFile::CDataFile(CDataFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

CDataFile& CDataFile::operator=(CDataFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool CDataFile::OpenRead(const std::string& path)
{
    Close();
    // Non-blocking open: a FIFO or device named as a data file must not
    // stall the open; anything but a regular file is refused below.
    int fd = OpenFd(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool CDataFile::Create(const std::string& path)
{
    Close();
    m_fd = OpenFd(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
    return m_fd >= 0;
}

bool CDataFile::CreateNew(const std::string& path, unsigned mode)
{
    Close();
    m_fd = OpenFd(path, O_RDWR | O_CREAT | O_EXCL, static_cast<mode_t>(mode & 07777));
    return m_fd >= 0;
}

bool CDataFile::OpenReadWrite(const std::string& path)
{
    Close();
    m_fd = OpenFd(path, O_RDWR);
    return m_fd >= 0;
}

void CDataFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int64_t CDataFile::ReadAt(void* buffer, size_t size, uint64_t offset) const
{
    if (m_fd < 0 || offset > static_cast<uint64_t>(INT64_MAX))
        return -1;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(m_fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool CDataFile::ReadExactAt(void* buffer, size_t size, uint64_t offset) const
{
    return ReadAt(buffer, size, offset) == static_cast<int64_t>(size);
}

namespace {

// Writes all of size bytes, at offset, or at the current position when
// offset is negative.
bool WriteAll(int fd, const void* buffer, size_t size, int64_t offset)
{
    const auto* in = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t n = offset < 0 ? ::write(fd, in + done, size - done)
                               : ::pwrite(fd, in + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool CDataFile::WriteAt(const void* buffer, size_t size, uint64_t offset)
{
    if (m_fd < 0 || offset > static_cast<uint64_t>(INT64_MAX))
        return false;
    return WriteAll(m_fd, buffer, size, static_cast<int64_t>(offset));
}

bool CDataFile::Write(const void* buffer, size_t size) { return m_fd >= 0 && WriteAll(m_fd, buffer, size, -1); }

int64_t CDataFile::Tell() const
{
    if (m_fd < 0)
        return -1;
    return static_cast<int64_t>(::lseek(m_fd, 0, SEEK_CUR));
}

int64_t CDataFile::Size() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

CSafeFile::~CSafeFile() { Discard(); }

namespace {

// Links followed before a path counts as a loop, as the system counts them.
constexpr int kMaxLinks = 40;

// The file path names once the symbolic links it is are followed (the
// folders on the way stay as they are written); path itself when it is no
// link, also when it does not exist. 0, or the error that stopped it.
int FollowLinks(const std::string& path, std::string& out)
{
    std::string at = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = at;
            return 0;
        }
        std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n;
        while ((n = ::readlink(at.c_str(), text.data(), text.size())) == static_cast<ssize_t>(text.size()))
            text.resize(text.size() * 2);
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOENT;
        const std::string link(text.data(), static_cast<size_t>(n));
        const size_t slash = at.rfind('/');
        // A relative link is read from the folder the link lies in.
        at = link[0] == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
    }
    return ELOOP;
}

}  // namespace

bool CSafeFile::Fail(int error)
{
    if (!m_failed)
        m_error = error != 0 ? error : EIO;
    m_failed = true;
    return false;
}

bool CSafeFile::Open(const std::string& path)
{
    Discard();
    static std::atomic<unsigned> counter{0};
    m_failed = false;
    m_error = 0;
    m_replaces = false;
    m_target = path;
    if (const int error = FollowLinks(path, m_target))
        return Fail(error);
    struct stat old {};
    if (::stat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        m_replaces = true;
        m_mode = old.st_mode & 07777;
        m_owner = old.st_uid;
        m_group = old.st_gid;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u", static_cast<int>(::getpid()), counter.fetch_add(1));
        std::string temp = m_target + suffix;
        // A new name only: never write through a file someone else placed.
        // While it is written only its owner may read it: the file it
        // replaces may be kept from others.
        if (m_file.CreateNew(temp, m_replaces ? 0600 : 0666)) {
            m_temp = temp;
            return true;
        }
        if (errno != EEXIST)
            return Fail(errno);
    }
    return Fail(EEXIST);
}

bool CSafeFile::Write(const void* buffer, size_t size)
{
    if (m_failed || !m_file.IsOpen())
        return Fail(EBADF);
    errno = 0;
    if (!m_file.Write(buffer, size))
        return Fail(errno);
    return true;
}

bool CSafeFile::Commit()
{
    if (m_failed || !m_file.IsOpen()) {
        Fail(EBADF);
        Discard();
        return false;
    }
    const int fd = m_file.Handle();
    bool ok = true;
    if (m_replaces) {
        // The owner and group may be given only by a process allowed to;
        // otherwise the group alone, when the process is one of it.
        const auto owner = static_cast<uid_t>(m_owner);
        const auto group = static_cast<gid_t>(m_group);
        if (::fchown(fd, owner, group) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), group);
        // After the owner: a change of owner clears the set-id bits.
        ok = ::fchmod(fd, static_cast<mode_t>(m_mode)) == 0 || Fail(errno);
    }
    if (ok)
        ok = ::fsync(fd) == 0 || Fail(errno);
    m_file.Close();
    if (ok)
        ok = ::rename(m_temp.c_str(), m_target.c_str()) == 0 || Fail(errno);
    if (!ok) {
        ::unlink(m_temp.c_str());
    }
    m_temp.clear();
    return ok;
}

void CSafeFile::Discard()
{
    m_file.Close();
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}
