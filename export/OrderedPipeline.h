#pragma once
// Runs numbered jobs on worker threads and hands their results to the
// calling thread strictly in order.
//
// produce(i, result) runs for i = 0, 1, ... count - 1 on up to `threads`
// workers, at most `window` results ahead of the consumer; consume(i,
// result) runs on the calling thread in the order of i and returns false
// to stop: jobs not yet consumed are then dropped and the workers end
// after the job they are on. With threads <= 1 everything runs on the
// calling thread, job by job. produce must not throw.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

template <typename Result, typename Produce, typename Consume>
void RunOrdered(size_t count, int threads, size_t window, Produce&& produce, Consume&& consume)
{
    window = std::max<size_t>(1, window);
    if (threads <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i) {
            Result result;
            produce(i, result);
            if (!consume(i, result))
                return;
        }
        return;
    }

    struct Slot {
        Result result;
        bool ready = false;
    };
    std::vector<Slot> slots(window);
    std::mutex mutex;
    std::condition_variable readyChanged, spaceChanged;
    size_t next = 0;      // next job to claim
    size_t consumed = 0;  // jobs handed to the consumer
    bool stop = false;

    const auto worker = [&] {
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(mutex);
                spaceChanged.wait(lock, [&] { return stop || next >= count || next < consumed + window; });
                if (stop || next >= count)
                    return;
                i = next++;
            }
            Result result;
            produce(i, result);
            std::lock_guard lock(mutex);
            Slot& slot = slots[i % window];
            slot.result = std::move(result);
            slot.ready = true;
            readyChanged.notify_all();
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // go on with the threads there are
        }
    }
    if (pool.empty()) {
        RunOrdered<Result>(count, 1, window, produce, consume);
        return;
    }

    for (size_t i = 0; i < count; ++i) {
        Result result;
        {
            std::unique_lock lock(mutex);
            Slot& slot = slots[i % window];
            readyChanged.wait(lock, [&] { return slot.ready; });
            result = std::move(slot.result);
            slot.result = Result();
            slot.ready = false;
            consumed = i + 1;
            spaceChanged.notify_all();
        }
        if (!consume(i, result))
            break;
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        spaceChanged.notify_all();
    }
    for (std::thread& t : pool)
        t.join();
}
