/*
 * Makes a uniquely named folder with mkdtemp, removes it and all its contents when the object
 * goes, and lists its entries sorted.
 */
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir(const std::string& prefix, const std::filesystem::path& base)
{
    const std::filesystem::path parent = base.empty() ? std::filesystem::temp_directory_path() : base;
    // mkdtemp replaces the six X's in the buffer itself, so pattern then names the folder it
    // created.
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder below " + parent.string());
    m_root = pattern;
    m_path = pattern;
}

TempDir::~TempDir()
{
    // A test may have taken the owner's rights away.
    std::error_code ec;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_path, ec);
}

std::vector<std::string> TempDir::Files() const
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_path))
        names.push_back(e.path().filename().string());
    // directory_iterator gives entries in no fixed order, so sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
