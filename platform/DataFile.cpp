#include "platform/DataFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool CDataFile::CreateNew(const std::string& path)
{
    Close();
    m_fd = OpenFd(path, O_RDWR | O_CREAT | O_EXCL, 0666);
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

bool CSafeFile::Open(const std::string& path)
{
    Discard();
    static std::atomic<unsigned> counter{0};
    m_target = path;
    m_failed = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u", static_cast<int>(::getpid()), counter.fetch_add(1));
        std::string temp = path + suffix;
        // A new name only: never write through a file someone else placed.
        if (m_file.CreateNew(temp)) {
            m_temp = temp;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool CSafeFile::Write(const void* buffer, size_t size)
{
    if (m_failed || !m_file.IsOpen() || !m_file.Write(buffer, size)) {
        m_failed = true;
        return false;
    }
    return true;
}

bool CSafeFile::Commit()
{
    if (m_failed || !m_file.IsOpen()) {
        Discard();
        return false;
    }
    bool ok = ::fsync(m_file.Handle()) == 0;
    m_file.Close();
    if (ok)
        ok = ::rename(m_temp.c_str(), m_target.c_str()) == 0;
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
