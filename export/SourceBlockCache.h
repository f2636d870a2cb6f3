#pragma once
// CSourceBlockCache: decoded source blocks shared by the threads of a build,
// so a block that several output tiles overlap is decoded once.
//
// A build first counts, block by block, how many pastes will read it
// (AddUse). During the build every paste takes the block with Acquire and
// hands it back with Release; the first Acquire decodes it (the others
// wait for that decode instead of decoding again), and the Release of the
// last counted use frees its pixels into a pool that later blocks reuse,
// so buffers already touched serve again instead of fresh pages. A block
// whose uses were not counted lives for one use.
//
// When the decoded blocks held would pass the byte budget, a new block is
// decoded into the caller's own buffer without being kept (the next paste
// that needs it decodes it again): memory stays bounded whatever order the
// pastes come in. All members are safe to call from several threads.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

class CSourceBlockCache {
public:
    // Where a block is read: data file, offset and recorded size.
    struct Key {
        int file = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
        bool operator==(const Key&) const = default;
    };
    // Decodes the block into pixels (blockBytes bytes); false when it cannot
    // be read or decoded.
    using Decode = std::function<bool(uint8_t* pixels)>;

    CSourceBlockCache(size_t blockBytes, int64_t budgetBytes);
    CSourceBlockCache(const CSourceBlockCache&) = delete;
    CSourceBlockCache& operator=(const CSourceBlockCache&) = delete;

    // Counts one future Acquire of the block.
    void AddUse(const Key& key);

    // The decoded pixels of the block, or null when it does not decode.
    // own is the caller's buffer of blockBytes bytes, used when the budget
    // is spent. Every Acquire is followed by one Release of the same key
    // once the pixels are no longer read.
    const uint8_t* Acquire(const Key& key, const Decode& decode, uint8_t* own);
    void Release(const Key& key);
    // Decodes the block now when no thread has yet and the budget allows;
    // returns at once otherwise, never waiting for another thread's decode.
    // A caller that prefetches the blocks of a render before pasting them
    // in order decodes the blocks no one else is on while another thread
    // finishes the ones they share. Every prefetched block is acquired and
    // released afterwards.
    void Prefetch(const Key& key, const Decode& decode);

    // Decodes done, for tests and benchmarks.
    int64_t Decodes() const;
    // Blocks with counted uses not yet released.
    int64_t Blocks() const;
    // Bytes of decoded blocks held now.
    int64_t HeldBytes() const;

private:
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            return std::hash<uint64_t>()((uint64_t{static_cast<uint32_t>(k.file)} << 32 | k.offset) * 31 + k.size);
        }
    };
    enum class State { kNone, kLoading, kReady, kFailed };
    struct Record {
        int remaining = 0;  // counted uses not yet released
        int holders = 0;    // acquired and not yet released
        State state = State::kNone;
        std::vector<uint8_t> pixels;
    };

    const size_t m_blockBytes;
    const int64_t m_budget;
    mutable std::mutex m_mutex;
    std::condition_variable m_decoded;
    std::unordered_map<Key, Record, KeyHash> m_records;
    std::vector<std::vector<uint8_t>> m_pool;
    int64_t m_held = 0;
    int64_t m_decodes = 0;

    // Decodes into rec (state loading, set by the caller with the lock
    // held, which lock still holds); the lock is let go during the decode.
    bool DecodeInto(Record& rec, const Decode& decode, std::unique_lock<std::mutex>& lock);
    // Whether a block decoded into the cache now stays within the budget.
    bool Fits() const { return m_held + static_cast<int64_t>(m_blockBytes) <= m_budget; }
};
