#pragma once
// The files of a TMAP being built: numbered data files and the index,
// each written under a temporary name ("<final name>.part-<pid>-<n>")
// beside its final name. Commit puts the whole set in place; anything else
// (a failure, destruction without Commit) removes every temporary file, so
// no half-written set is ever left under the target's names.
//
// Replacing an earlier set at the target: the names of a set's data files
// follow from its index's name, so the new data files cannot simply take
// the old ones' names while the old index still reads them. Commit
// therefore numbers the new data files after the numbers the old index
// reads blocks from (its records and its overview's file), as the format
// allows: every record names its data file. In this order, at every
// instant either the old set or the new one is complete on disk:
//   1. the new data files are renamed to numbers the old index reads no
//      block from (their earlier files there, if any, hold nothing the old
//      set needs); lower numbers the new index counts but does not use are
//      made to exist (empty) if they did not;
//   2. the new index is renamed over the old one: the one moment the set
//      changes;
//   3. the old data files the new set does not use are emptied (below the
//      new numbers) or removed (above them).
// A fresh target is numbered from 0 as always; only a rebuild over an
// earlier set shifts the numbers, and a set that leaves no room for the
// new files among the 32 numbers is refused (KV_TOO_MANY_FILES) with the
// earlier set untouched.
//
// Temporary files that a killed run left behind are removed by the next
// run of the same target (RemoveStaleParts): a ".part-" file of one of the
// target's names whose process has ended (and which no process holds
// locked), or of this process but no longer in use by it.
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

    // Puts the set in place as described above: numbers the data files
    // (adding the shift to the records' data-file numbers and setting the
    // header's data-file count in info), writes the index (through
    // CQL_Interface::WriteTMAPInfo under a temporary name), flushes every
    // file to disk and renames. KV_OK, KV_FILE_ERROR or KV_TOO_MANY_FILES;
    // on failure the temporary files are removed and the earlier set is
    // complete as it was.
    KV_RV Commit(TMAPInfo& info);
    // Removes every temporary file.
    void Discard();
    // What the last failure was and where ("cannot create /x/B.DT0.part-…:
    // No such file or directory"); "" while nothing has failed.
    const std::string& LastError() const { return m_error; }

    // Removes the temporary files of the target's names that no running
    // build owns any more. Returns how many were removed.
    static int RemoveStaleParts(const std::string& target);

    // True when one of the names the target set may use (the index or any
    // of its 32 data-file names) is one of the source set's files (its
    // index and its dataFileCount data files).
    static bool SameFileSet(const std::string& source, int dataFileCount, const std::string& target);

    // Steps of Commit that change the target's names, for tests: a hook
    // sees each before it happens (with the data-file number, -1 for the
    // index) and makes it fail by returning false.
    enum class CommitStep { kPlaceholder, kDataRename, kIndexRename, kRetireOld };
    using CommitHook = bool (*)(CommitStep step, int dataFile);
    static void SetCommitHook(CommitHook hook);

private:
    std::string TempName(const std::string& final);
    // Keeps what failed on path, with the system's reason (errno).
    void NoteFailure(const char* what, const std::string& path);
    // Undoes steps 1 of a commit that did not reach the index.
    void RollBack(int base, const std::array<bool, tmap::kMaxDataFiles>& existed, int placeholders);

    std::string m_target;
    std::array<CDataFile, tmap::kMaxDataFiles> m_files;
    std::array<int64_t, tmap::kMaxDataFiles> m_sizes{};
    std::array<int64_t, tmap::kMaxDataFiles> m_writebackFrom{};  // bytes handed to writeback so far
    std::array<std::string, tmap::kMaxDataFiles> m_temps;
    std::string m_indexTemp;
    int m_current = -1;
    bool m_committed = false;
    std::string m_error;
};
