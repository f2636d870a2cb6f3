#pragma once
// A fresh folder below the system's temporary folder (or below a folder of
// the caller's choice), removed with everything in it when the object
// goes. Every test program makes its temporary folders with it.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
public:
    // Throws std::runtime_error when no folder can be made.
    explicit TempDir(const std::string& prefix = "lumavo-test", const std::filesystem::path& base = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder itself.
    const std::string& Root() const { return m_root; }
    const std::filesystem::path& Path() const { return m_path; }
    // A name inside the folder.
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    std::string operator/(const std::string& name) const { return Path(name); }
    // Names of the files in the folder, sorted.
    std::vector<std::string> Files() const;

private:
    std::filesystem::path m_path;
    std::string m_root;
};

}  // namespace testsupport
