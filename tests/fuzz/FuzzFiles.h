#pragma once
// A scratch folder for fuzz targets that need real files: in /dev/shm when
// there is one, so no disk is touched.

#include "support/TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Made on first use, removed when the process ends.
inline const std::string& FuzzScratchDir()
{
    static const testsupport::TempDir scratch(
        "lumavo-fuzz", std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                            : std::filesystem::temp_directory_path());
    return scratch.Root();
}

inline std::string FuzzWriteFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = FuzzScratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}
