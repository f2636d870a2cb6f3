#include "net/DownloadLimit.h"

#include <algorithm>

#include <sys/statvfs.h>

std::uint64_t FreeBytesIn(const std::string& folder)
{
    struct statvfs st {};
    if (statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0 || st.f_frsize == 0)
        return DownloadLimit::kUnlimited;
    const std::uint64_t blocks = st.f_bavail;
    if (blocks > DownloadLimit::kUnlimited / st.f_frsize)
        return DownloadLimit::kUnlimited;
    return blocks * st.f_frsize;
}

DownloadMeter::DownloadMeter(const DownloadLimit& limit, const std::string& localPath)
    : m_limit(limit), m_bound(limit.MaxBytes())
{
    const std::size_t slash = localPath.find_last_of('/');
    m_folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : localPath.substr(0, slash));
    m_headJudged = limit.HeadBytes() == 0;
}

bool DownloadMeter::AcceptLength(std::uint64_t announced)
{
    m_announced = announced;
    return announced <= m_bound && announced <= FreeBytesIn(m_folder);
}

bool DownloadMeter::Take(const unsigned char* data, std::size_t length)
{
    if (length > m_bound - std::min(m_received, m_bound))
        return false;
    m_received += length;
    if (!m_headJudged) {
        const std::size_t want = m_limit.HeadBytes() - m_head.size();
        m_head.append(reinterpret_cast<const char*>(data), std::min(want, length));
        if (m_head.size() >= m_limit.HeadBytes() || m_received == m_announced)
            return JudgeHead();
    }
    return true;
}

bool DownloadMeter::JudgeHead()
{
    const std::uint64_t ceiling =
        m_limit.Ceiling()(reinterpret_cast<const unsigned char*>(m_head.data()), m_head.size());
    if (ceiling == DownloadLimit::kNeedMore && m_head.size() < m_limit.HeadBytes())
        return true;  // the whole file is shorter than the head
    m_headJudged = true;
    m_bound = std::min(m_bound, ceiling);
    return m_received <= m_bound && (m_announced == DownloadLimit::kUnlimited || m_announced <= m_bound);
}
