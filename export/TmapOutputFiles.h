#pragma once
// The files of a TMAP being built: numbered data files and the index,
// each written under a temporary name beside its final name. Commit puts
// the whole set in place; anything else (a failure, a cancel, destruction
// without Commit) removes every temporary file, so no half-written set is
// ever left under the target's names.
//
// SameFileSet checks a target against a source before anything is
// written: a target whose index or data-file names are the source's index
// or data files (the same canonical path, or an existing file of the same
// device and inode, as a hard link would be) is refused.

#include "platform/DataFile.h"
#include "slide/KvTypes.h"
#include "slide/TmapFormat.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CTmapOutputFiles {
public:
    explicit CTmapOutputFiles(std::string target);
    ~CTmapOutputFiles();  // Discard unless committed
    CTmapOutputFiles(const CTmapOutputFiles&) = delete;
    CTmapOutputFiles& operator=(const CTmapOutputFiles&) = delete;

    // Creates data file number (under its temporary name) and makes it the
    // current one. KV_TOO_MANY_FILES for a number outside 0 to 31,
    // KV_FILE_ERROR when it cannot be created.
    KV_RV OpenDataFile(int number);
    // Number of the current data file, and how many were opened.
    int Current() const { return m_current; }
    int Count() const { return m_current + 1; }
    int64_t CurrentSize() const { return m_current < 0 ? 0 : m_sizes[static_cast<size_t>(m_current)]; }
    // Appends one block to the current data file; offset receives where it
    // starts. False when it cannot be written or would not be addressable
    // by a 32-bit offset and size below 2^31.
    bool Append(const std::vector<uint8_t>& block, uint32_t* offset);
    // A data file opened so far (for reading blocks back).
    const CDataFile& DataFile(int number) const { return m_files[static_cast<size_t>(number)]; }

    // Writes the index (through CQL_Interface::WriteTMAPInfo under a
    // temporary name), flushes every file to disk, removes an index left at
    // the target by an earlier set, and renames the data files and then the
    // index into place. KV_OK or KV_FILE_ERROR (the temporary files are
    // then removed).
    KV_RV Commit(TMAPInfo& info);
    // Removes every temporary file.
    void Discard();

    // True when one of the names the target set may use (the index or any
    // of its 32 data-file names) is one of the source set's files (its
    // index and its dataFileCount data files).
    static bool SameFileSet(const std::string& source, int dataFileCount, const std::string& target);

private:
    std::string TempName(const std::string& final) const;

    std::string m_target;
    std::array<CDataFile, tmap::kMaxDataFiles> m_files;
    std::array<int64_t, tmap::kMaxDataFiles> m_sizes{};
    std::array<std::string, tmap::kMaxDataFiles> m_temps;
    std::string m_indexTemp;
    int m_current = -1;
    bool m_committed = false;
};
