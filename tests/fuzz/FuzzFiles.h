#pragma once
// A scratch folder for fuzz targets that need real files: in /dev/shm when
// there is one, so no disk is touched.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Made on first use, removed when the process ends.
class FuzzScratch {
public:
    FuzzScratch()
    {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "lumavo-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_path = pattern;
    }
    ~FuzzScratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

inline const std::string& FuzzScratchDir()
{
    static const FuzzScratch scratch;
    return scratch.Path();
}

inline std::string FuzzWriteFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = FuzzScratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}
