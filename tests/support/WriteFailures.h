#pragma once
// Writes that fail the way a full disk or an unwritable folder makes them
// fail, made by the test itself and for root as well (chmod stops no write
// of root's):
//
// - FileSizeLimit lowers the process's file size limit (RLIMIT_FSIZE) for
//   its life: a write that would make a file larger fails with EFBIG, as
//   one on a full disk fails with ENOSPC, after the file was created. The
//   signal such a write raises (SIGXFSZ) is ignored meanwhile, so the write
//   reports the error instead of ending the process.
// - A folder that cannot be written into: put a regular file where the
//   folder belongs (BlockFolder); what would be created in it fails with
//   ENOTDIR.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        if (m_set) {
            rlimit lowered = m_old;
            lowered.rlim_cur = bytes;
            m_set = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
        }
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit holds (a test asserts it before relying on it).
    bool Active() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set = false;
    void (*m_oldHandler)(int) = SIG_DFL;
};

// Puts a regular file at folder (which must not exist), so that nothing
// can be created inside it.
inline void BlockFolder(const std::string& folder)
{
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
    std::ofstream(folder, std::ios::binary) << "not a folder";
}

}  // namespace testsupport
