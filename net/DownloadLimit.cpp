/*
 * Measures a whole-file download against its limit and writes it to a temporary file that takes
 * the destination's place only on commit. DownloadMeter starts its bound at the limit's maximum,
 * checks the announced length and each arriving chunk against it and the folder's free space, and
 * tightens it once the head bytes are judged. DownloadFile is used as AcceptLength (optional),
 * Create, Write per chunk, then Commit. Until Commit renames the file, the destructor removes it.
 */
#include "net/DownloadLimit.h"

#include "net/NetUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

// An empty folder means the current directory. A failed statvfs or a zero fragment size gives
// kUnlimited, so a file system that cannot tell refuses nothing.
std::uint64_t FreeBytesIn(const std::string& folder)
{
    struct statvfs st {};
    if (statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0 || st.f_frsize == 0)
        return DownloadLimit::kUnlimited;
    const std::uint64_t blocks = st.f_bavail;
    // The product f_bavail × f_frsize could wrap past UINT64_MAX, so a count above UINT64_MAX /
    // f_frsize is reported as kUnlimited.
    if (blocks > DownloadLimit::kUnlimited / st.f_frsize)
        return DownloadLimit::kUnlimited;
    return blocks * st.f_frsize;
}

DownloadMeter::DownloadMeter(const DownloadLimit& limit, const std::string& localPath)
    : m_limit(limit), m_bound(limit.MaxBytes())
{
    const std::size_t slash = localPath.find_last_of('/');
    // For example, "a/b/c" gives "a/b", "/c" gives "/" and "c" gives ".".
    m_folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : localPath.substr(0, slash));
    // Without a head ceiling, HeadBytes() is 0, so Take never buffers a head.
    m_headJudged = limit.HeadBytes() == 0;
}

bool DownloadMeter::Refuse(std::string why)
{
    m_why = std::move(why);
    return false;
}

bool DownloadMeter::AcceptLength(std::uint64_t announced)
{
    // It is kept even when refused; Take uses it to judge a head once a file shorter than the head
    // has fully arrived.
    m_announced = announced;
    if (announced > m_bound)
        return Refuse("the server's file is " + Bytes(announced) + " long, more than the " + Bytes(m_bound) +
                      " it may have");
    const std::uint64_t free = FreeBytesIn(m_folder);
    if (announced > free)
        return Refuse("the server's file is " + Bytes(announced) + " long, more than the " + Bytes(free) + " free in " +
                      m_folder);
    return true;
}

bool DownloadMeter::Take(const unsigned char* data, std::size_t length)
{
    // The subtraction cannot underflow. With bound 100, received 90 and length 20, the check is 20
    // > 10 and the chunk is refused with m_received unchanged.
    if (length > m_bound - std::min(m_received, m_bound))
        return Refuse("the server sent more than the " + Bytes(m_bound) + " the file may have");
    m_received += length;
    if (!m_headJudged) {
        // The head is never judged full here, so m_head.size() < HeadBytes() and want does not
        // wrap.
        const std::size_t want = m_limit.HeadBytes() - m_head.size();
        m_head.append(reinterpret_cast<const char*>(data), std::min(want, length));
        if (m_head.size() >= m_limit.HeadBytes() || m_received == m_announced)
            return JudgeHead();
    }
    return true;
}

bool DownloadMeter::JudgeHead()
{
    std::string why;
    const std::uint64_t ceiling =
        m_limit.Ceiling()(reinterpret_cast<const unsigned char*>(m_head.data()), m_head.size(), &why);
    if (ceiling == DownloadLimit::kNeedMore && m_head.size() < m_limit.HeadBytes())
        return true;  // the whole file is shorter than the head
    m_headJudged = true;
    if (ceiling == 0)
        return Refuse(why.empty() ? "the file's first bytes are not those of a file this program takes" : why);
    m_bound = std::min(m_bound, ceiling);
    // With no announced length, only what arrived counts. Example: announced 5000 and a ceiling of
    // 4096 refuse the file as soon as the head is judged.
    const std::uint64_t length = m_announced == DownloadLimit::kUnlimited ? m_received : m_announced;
    if (std::max(length, m_received) > m_bound)
        return Refuse("the server's file is " + Bytes(std::max(length, m_received)) + " long, more than the " +
                      Bytes(m_bound) + " its first bytes allow");
    return true;
}

// The meter keeps a reference to limit, so limit must outlive this object. m_path is declared
// before m_meter, so it is set by the time the meter reads it.
DownloadFile::DownloadFile(const DownloadLimit& limit, std::string localPath)
    : m_path(std::move(localPath)), m_temp(m_path + ".down"), m_meter(limit, m_path)
{
}

DownloadFile::~DownloadFile()
{
    if (m_fd >= 0)
        close(m_fd);
    if (m_created)
        unlink(m_temp.c_str());
}

bool DownloadFile::Fail(const std::string& what, const std::string& path, int error)
{
    m_why = what + " " + path + ": " + std::strerror(error);
    return false;
}

bool DownloadFile::AcceptLength(std::uint64_t announced) { return m_meter.AcceptLength(announced); }

bool DownloadFile::Create()
{
    m_fd = open(m_temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return Fail("cannot create", m_temp, errno);
    m_created = true;
    return true;
}

bool DownloadFile::Write(const unsigned char* data, std::size_t length)
{
    // The meter sees the bytes first, so a refused chunk never reaches the file.
    if (!m_meter.Take(data, length))
        return false;
    if (m_fd < 0 || !lumavo::net::WriteAll(m_fd, data, length))
        return Fail("cannot write", m_temp, m_fd < 0 ? EBADF : errno);
    return true;
}

bool DownloadFile::Commit()
{
    if (m_fd < 0)
        return Fail("cannot write", m_temp, EBADF);
    // The descriptor is cleared before the result is checked, so a failed close is never retried
    // by the destructor.
    const int closed = close(m_fd);
    m_fd = -1;
    if (closed != 0)
        return Fail("cannot write", m_temp, errno);
    if (rename(m_temp.c_str(), m_path.c_str()) != 0)
        return Fail("cannot put the download in place of", m_path, errno);
    // After the rename, the temporary name belongs to nobody, so the destructor must not unlink
    // it.
    m_created = false;
    return true;
}
