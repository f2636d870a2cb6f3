#pragma once
// Plain file handles for the slide engine's data and index files.
//
// CDataFile is a move-only owner of one POSIX file descriptor. Reads are
// positional (pread), so two threads may read one open file at the same
// time without sharing a file position. Writes append at the current
// position, which Tell() reports; a JPEG block writer takes the offset
// before a write and the size from the position after it. Every size and
// offset is 64-bit.
//
// CSafeFile writes a whole file through a temporary file in the same
// folder that Commit() renames over the target, so a failed or interrupted
// write never leaves a half-written file in place of a good one. A file
// replaced keeps what its user set on it: a symbolic link stays a link (the
// file it leads to is replaced), and the new file has the old one's
// permission bits, and its owner and group as far as the process may give
// them.

#include <cstddef>
#include <cstdint>
#include <string>

class CDataFile {
public:
    CDataFile() = default;
    ~CDataFile();
    CDataFile(CDataFile&& other) noexcept;
    CDataFile& operator=(CDataFile&& other) noexcept;
    CDataFile(const CDataFile&) = delete;
    CDataFile& operator=(const CDataFile&) = delete;

    // Opens an existing regular file for reading. Closes what was open
    // before; false (and nothing open) when the file cannot be opened or is
    // not a regular file.
    bool OpenRead(const std::string& path);
    // Creates (or truncates) a file for writing and reading.
    bool Create(const std::string& path);
    // Creates a new file for writing and reading with the permission bits
    // mode (less the umask); fails (errno EEXIST) when the name exists
    // already.
    bool CreateNew(const std::string& path, unsigned mode = 0666);
    // Opens an existing file for writing and reading without truncating it.
    bool OpenReadWrite(const std::string& path);
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    int Handle() const { return m_fd; }

    // Reads up to size bytes at offset; returns the number of bytes read,
    // which is smaller than size only at the end of the file, and -1 on an
    // error. Never moves the file position.
    int64_t ReadAt(void* buffer, size_t size, uint64_t offset) const;
    // True when exactly size bytes were read at offset.
    bool ReadExactAt(void* buffer, size_t size, uint64_t offset) const;
    // Writes size bytes at offset without moving the file position.
    bool WriteAt(const void* buffer, size_t size, uint64_t offset);
    // Writes size bytes at the current position and advances it.
    bool Write(const void* buffer, size_t size);
    // Current position, or -1 on an error.
    int64_t Tell() const;
    // Size of the file in bytes, or -1 on an error.
    int64_t Size() const;

private:
    int m_fd = -1;
};

class CSafeFile {
public:
    CSafeFile() = default;
    ~CSafeFile();  // discards the temporary file unless committed
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    // Creates the temporary file beside the target: the file path names,
    // or when path is a symbolic link the file it leads to (which need not
    // exist yet). False when it cannot be made.
    bool Open(const std::string& path);
    // Appends size bytes; false on any short write (later writes then fail
    // as well and Commit refuses).
    bool Write(const void* buffer, size_t size);
    // Gives the new file the permission bits (owner and group) of the file
    // it replaces, flushes the data to disk and renames the temporary file
    // over the target. False when anything failed; the target is then
    // untouched.
    bool Commit();
    // Removes the temporary file; the target is untouched.
    void Discard();

    // The file written: the target after the links of path.
    const std::string& Target() const { return m_target; }
    // Why the write failed: the system error (errno) of the first step that
    // failed since Open; 0 while none has.
    int Error() const { return m_error; }

private:
    bool Fail(int error);

    CDataFile m_file;
    std::string m_target;
    std::string m_temp;
    bool m_failed = false;
    int m_error = 0;
    // What the file replaced had (m_replaces: there was one).
    bool m_replaces = false;
    unsigned m_mode = 0;
    unsigned m_owner = 0;
    unsigned m_group = 0;
};
