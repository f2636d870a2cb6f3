/*
 * Shares decoded source blocks among the threads of a build. Each key's record keeps counted uses
 * and current holders and moves from none to loading to ready or failed under one mutex. Acquire
 * or Prefetch claims a record by marking it loading, DecodeInto then decodes with the mutex
 * released while other acquirers wait on the condition variable, and Release erases the record
 * once both counts reach zero. m_held counts the bytes of kept buffers against the budget.
 */
#include "export/SourceBlockCache.h"

namespace {

// Free buffers kept for reuse at most.
constexpr size_t kPoolLimit = 256;

}  // namespace

CSourceBlockCache::CSourceBlockCache(size_t blockBytes, int64_t budgetBytes)
    : m_blockBytes(blockBytes), m_budget(budgetBytes)
{
}

void CSourceBlockCache::AddUse(const Key& key)
{
    std::lock_guard lock(m_mutex);
    // operator[] creates the record on the first counted use.
    ++m_records[key].remaining;
}

bool CSourceBlockCache::DecodeInto(Record& rec, const Decode& decode, std::unique_lock<std::mutex>& lock)
{
    const auto bytes = static_cast<int64_t>(m_blockBytes);
    try {
        if (!m_pool.empty()) {
            rec.pixels = std::move(m_pool.back());
            m_pool.pop_back();
        }
        rec.pixels.resize(m_blockBytes);
    } catch (...) {
        // A failed allocation resets the record to none and wakes the waiters so one of them
        // claims the decode.
        rec.state = State::kNone;
        m_decoded.notify_all();
        throw;
    }
    // The bytes are counted before unlocking, so Fits in other threads already sees this block.
    m_held += bytes;
    ++m_decodes;
    lock.unlock();

    // No other thread touches the pixels while the record is loading.
    bool ok = false;
    try {
        ok = decode(rec.pixels.data());
    } catch (...) {
        lock.lock();
        // State none lets a waiting thread retry the decode.
        rec.state = State::kNone;
        m_held -= bytes;
        rec.pixels = {};
        m_decoded.notify_all();
        throw;
    }
    lock.lock();
    rec.state = ok ? State::kReady : State::kFailed;
    m_decoded.notify_all();
    return ok;
}

const uint8_t* CSourceBlockCache::Acquire(const Key& key, const Decode& decode, uint8_t* own)
{
    std::unique_lock lock(m_mutex);
    Record& rec = m_records[key];
    // The holder is counted before waiting, so a concurrent Release cannot erase the record; an
    // uncounted key ends at remaining -1 and is erased on its one Release.
    ++rec.holders;
    m_decoded.wait(lock, [&] { return rec.state != State::kLoading; });
    if (rec.state == State::kReady)
        return rec.pixels.data();
    if (rec.state == State::kFailed)
        return nullptr;

    // The record stays none and holds no bytes, but the caller still calls Release.
    if (!Fits()) {
        // Over budget: this paste decodes for itself.
        ++m_decodes;
        lock.unlock();
        return decode(own) ? own : nullptr;
    }
    rec.state = State::kLoading;
    try {
        return DecodeInto(rec, decode, lock) ? rec.pixels.data() : nullptr;
    } catch (...) {
        // The caller gets no pixels and does not Release, so the holder is undone here.
        --rec.holders;
        throw;
    }
}

void CSourceBlockCache::Prefetch(const Key& key, const Decode& decode)
{
    std::unique_lock lock(m_mutex);
    const auto it = m_records.find(key);
    // Only counted records are prefetched; none are created.
    if (it == m_records.end() || it->second.state != State::kNone || !Fits())
        return;
    it->second.state = State::kLoading;
    DecodeInto(it->second, decode, lock);
}

void CSourceBlockCache::Release(const Key& key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_records.find(key);
    if (it == m_records.end())
        return;
    Record& rec = it->second;
    --rec.holders;
    --rec.remaining;
    if (rec.remaining > 0 || rec.holders > 0)
        return;
    if (rec.state == State::kReady || rec.state == State::kFailed) {
        m_held -= static_cast<int64_t>(m_blockBytes);
        if (m_pool.size() < kPoolLimit) {
            try {
                m_pool.push_back(std::move(rec.pixels));
            } catch (...) {
                // The buffer is simply freed.
            }
        }
    }
    m_records.erase(it);
}

int64_t CSourceBlockCache::Decodes() const
{
    std::lock_guard lock(m_mutex);
    return m_decodes;
}

int64_t CSourceBlockCache::Blocks() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int64_t>(m_records.size());
}

int64_t CSourceBlockCache::HeldBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}
