#include "net/ParallelRangeReader.h"

#include "net/HttpDownload.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <tuple>

namespace lumavo::net {

std::vector<RangeRun> PlanRangeRuns(const std::vector<ByteRange>& inOrder, uint32_t maxGap, uint32_t maxRequestBytes)
{
    // Ranges of each file, the first time each is named.
    std::map<std::string, std::vector<size_t>> byName;
    std::map<std::tuple<std::string, uint32_t, uint32_t>, bool> seen;
    for (size_t i = 0; i < inOrder.size(); ++i) {
        const ByteRange& r = inOrder[i];
        if (r.size == 0 || !seen.emplace(std::make_tuple(r.name, r.offset, r.size), true).second)
            continue;
        byName[r.name].push_back(i);
    }
    std::vector<std::pair<size_t, RangeRun>> runs;  // most wanted member, run
    for (auto& [name, members] : byName) {
        std::sort(members.begin(), members.end(), [&](size_t a, size_t b) {
            return std::tie(inOrder[a].offset, inOrder[a].size) < std::tie(inOrder[b].offset, inOrder[b].size);
        });
        uint64_t start = 0, end = 0;
        for (size_t k = 0; k < members.size(); ++k) {
            const ByteRange& r = inOrder[members[k]];
            const uint64_t rEnd = uint64_t{r.offset} + r.size;
            const bool joins = !runs.empty() && runs.back().second.name == name && k > 0 && r.offset <= end + maxGap &&
                               std::max(end, rEnd) - start <= maxRequestBytes;
            if (!joins) {
                runs.emplace_back(members[k], RangeRun{name, r.offset, r.size, {}});
                start = r.offset;
                end = rEnd;
            } else {
                end = std::max(end, rEnd);
                runs.back().second.length = static_cast<uint32_t>(end - start);
                runs.back().first = std::min(runs.back().first, members[k]);
            }
            runs.back().second.members.push_back(members[k]);
        }
    }
    std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RangeRun> out;
    out.reserve(runs.size());
    for (auto& run : runs)
        out.push_back(std::move(run.second));
    return out;
}

namespace {

using Key = std::tuple<std::string, uint32_t, uint32_t>;

class ParallelHttpReader final : public ParallelRangeReader {
public:
    ParallelHttpReader(std::shared_ptr<CHttpDownload> client, const ParallelReadOptions& options)
        : m_base(MakeHttpRangeReader(client)), m_options(options)
    {
        m_options.maxRequestBytes = std::max<uint32_t>(m_options.maxRequestBytes, 1);
        m_options.waitMs = std::max(m_options.waitMs, 1);
        for (unsigned i = 0; i < m_options.connections; ++i)
            m_clients.push_back(NewWorkerClient());
        m_connections.assign(m_clients.size(), 0);
    }

    ~ParallelHttpReader() override
    {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_cv.notify_all();
        for (const auto& c : ClientsSnapshot())
            c->Abort();
        for (auto& t : m_threads)
            if (t.joinable())
                t.join();
    }

    bool Download(const std::string& name, const std::string& localPath, const DownloadLimit& limit) override
    {
        const bool ok = m_base->Download(name, localPath, limit);
        SetError(m_base->LastError());
        return ok;
    }

    bool ReadRange(const std::string& name, uint8_t* buffer, uint32_t offset, uint32_t size,
                   uint32_t* received = nullptr, ReadFailure* failure = nullptr) override
    {
        if (received)
            *received = 0;
        // A read over the owner's client is a transfer of its own.
        if (failure)
            *failure = ReadFailure{};
        switch (TakeFetched(Key{name, offset, size}, buffer, received, failure)) {
        case Fetched::Taken: SetError({}); return true;
        case Fetched::NoAnswer:
            // Its request had every attempt a read makes, and the server
            // answered nothing else meanwhile: asking once more would cost
            // the same wait again.
            SetError("HTTP range " + std::to_string(offset) + "+" + std::to_string(size) + " of " + name +
                     " failed: no answer in time");
            return false;
        case Fetched::ReadDirectly: break;
        }
        uint64_t answersBefore = 0;
        {
            std::unique_lock lock(m_lock);
            if (m_aborted) {
                // Fails at once, as the owner's client does once aborted.
                SetError("HTTP range " + std::to_string(offset) + "+" + std::to_string(size) + " of " + name +
                         " failed");
                return false;
            }
            ++m_counts.direct;
            // Once fetching ahead has ended, the reads wait for the fetches
            // still under way: the server may allow one request at a time.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.waitMs);
            m_cv.wait_until(lock, deadline,
                            [this] { return !m_counts.fallenBack || m_inFlight == 0 || m_aborted || m_stop; });
            answersBefore = m_answers;
        }
        ReadFailure own;
        const bool ok = m_base->ReadRange(name, buffer, offset, size, received, &own);
        SetError(m_base->LastError());
        std::lock_guard lock(m_lock);
        // Unanswered when the server answered no other request of the
        // reader meanwhile either, or nothing of this file since it last
        // left one unanswered.
        if (!ok && failure)
            failure->unanswered = own.unanswered && (m_answers == answersBefore || m_silent.count(name) != 0);
        NoteAnswerLocked(name, ok, own.unanswered);
        return ok;
    }

    // A look at a file goes over the owner's client, as Download does.
    FilePresence Presence(const std::string& name, ReadFailure* failure) override
    {
        ReadFailure own;
        const FilePresence presence = m_base->Presence(name, &own);
        SetError(m_base->LastError());
        if (failure)
            *failure = own;
        std::lock_guard lock(m_lock);
        NoteAnswerLocked(name, presence != FilePresence::Unknown, own.unanswered);
        return presence;
    }

    void Prefetch(const std::vector<ByteRange>& inOrder) override
    {
        std::lock_guard lock(m_lock);
        if (m_clients.empty() || m_stop || m_aborted)
            return;
        // A new list: fetched ahead again, whatever became of the last.
        ++m_list;
        m_counts.fallenBack = false;
        DropQueuedLocked();
        std::vector<ByteRange> wanted;
        wanted.reserve(inOrder.size());
        for (const ByteRange& r : inOrder)
            if (m_entries.count(Key{r.name, r.offset, r.size}) == 0)
                wanted.push_back(r);
        for (RangeRun& run : PlanRangeRuns(wanted, m_options.maxGap, m_options.maxRequestBytes)) {
            Pending pending;
            pending.list = m_list;
            pending.name = run.name;
            pending.offset = run.offset;
            pending.length = run.length;
            for (size_t i : run.members) {
                const ByteRange& r = wanted[i];
                pending.members.push_back(Key{r.name, r.offset, r.size});
                m_entries[pending.members.back()] = Entry{};
            }
            m_pending.push_back(std::move(pending));
        }
        StartWorkersLocked();
        m_cv.notify_all();
    }

    void Prepare(const std::string& name) override
    {
        std::lock_guard lock(m_lock);
        if (m_clients.empty() || m_stop || m_aborted)
            return;
        m_prepareName = name;
        ++m_prepareSerial;
        StartWorkersLocked();
        m_cv.notify_all();
    }

    void Abort() override
    {
        {
            std::lock_guard lock(m_lock);
            m_aborted = true;
            ++m_abortCount;
        }
        m_base->Abort();
        for (const auto& c : ClientsSnapshot())
            c->Abort();
        // Only now do the waiting reads end.
        std::lock_guard lock(m_lock);
        DropQueuedLocked();
    }

    void ClearAbort() override
    {
        m_base->ClearAbort();
        for (const auto& c : ClientsSnapshot())
            c->ClearAbort();
        std::lock_guard lock(m_lock);
        m_aborted = false;
    }

    std::string LastError() const override
    {
        std::lock_guard lock(m_errorLock);
        return m_error;
    }

    ParallelReadCounts Counts() const override
    {
        std::lock_guard lock(m_lock);
        ParallelReadCounts counts = m_counts;
        counts.connections = m_closedConnections;
        for (uint64_t n : m_connections)
            counts.connections += n;
        return counts;
    }

private:
    // Failed ranges are read directly; a NoAnswer one fails its read,
    // unless the server answered other requests while its request waited.
    enum class State { Queued, Fetching, Ready, Failed, NoAnswer };
    enum class Fetched { Taken, ReadDirectly, NoAnswer };
    struct Entry {
        State state = State::Queued;
        std::vector<uint8_t> bytes;
        uint64_t stamp = 0;
        // NoAnswer: the request it waited for, the server's answers before
        // that request went out, and whether the server answered nothing
        // at all to it (rather than too slowly).
        uint64_t transfer = 0;
        uint64_t answersBefore = 0;
        bool unanswered = false;
    };
    // A run waiting for a worker.
    struct Pending {
        uint64_t list = 0;  // the Prefetch it came from
        std::string name;
        uint32_t offset = 0;
        uint32_t length = 0;
        std::vector<Key> members;
    };

    void SetError(std::string error)
    {
        std::lock_guard lock(m_errorLock);
        m_error = std::move(error);
    }

    std::vector<std::shared_ptr<CHttpDownload>> ClientsSnapshot()
    {
        std::lock_guard lock(m_lock);
        std::vector<std::shared_ptr<CHttpDownload>> out;
        for (const auto& c : m_clients)
            if (c)
                out.push_back(c);
        return out;
    }

    // A range that a worker has fetched, or is fetching, is copied from the
    // store (Taken); ReadDirectly when it must be read directly; NoAnswer
    // when its request found no answer in time while the server answered
    // no other (failure, when given, then names that request, and whether
    // the server answered nothing at all). When the server did answer
    // others, only that request's connection stalled: the range is read
    // directly.
    Fetched TakeFetched(const Key& key, uint8_t* buffer, uint32_t* received, ReadFailure* failure)
    {
        std::unique_lock lock(m_lock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.waitMs);
        for (;;) {
            const auto it = m_entries.find(key);
            if (it == m_entries.end())
                return Fetched::ReadDirectly;
            Entry& e = it->second;
            if (e.state == State::Ready) {
                if (!e.bytes.empty())
                    std::memcpy(buffer, e.bytes.data(), e.bytes.size());
                if (received)
                    *received = static_cast<uint32_t>(e.bytes.size());
                m_stored -= e.bytes.size();
                m_entries.erase(it);
                ++m_counts.taken;
                m_cv.notify_all();  // room in the store
                return Fetched::Taken;
            }
            if (e.state == State::Failed || e.state == State::NoAnswer) {
                // A file its server has answered nothing of since it last
                // left one of its requests unanswered is silent, not stalled.
                const bool stalledAlone = e.state == State::NoAnswer && m_answers > e.answersBefore &&
                                          !(e.unanswered && m_silent.count(std::get<0>(key)) != 0);
                const Fetched fetched =
                    e.state == State::Failed || stalledAlone ? Fetched::ReadDirectly : Fetched::NoAnswer;
                if (fetched == Fetched::NoAnswer && failure)
                    *failure = ReadFailure{e.transfer, e.unanswered};
                m_entries.erase(it);
                return fetched;
            }
            if (m_aborted || m_stop)
                return Fetched::ReadDirectly;
            if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout)
                return Fetched::ReadDirectly;
        }
    }

    // How a read over the owner's client of name ended: an answer counts,
    // and the file is silent from a read the server did not answer until
    // the next one it does.
    void NoteAnswerLocked(const std::string& name, bool answered, bool unanswered)
    {
        if (answered) {
            ++m_answers;
            m_silent.erase(name);
        } else if (unanswered) {
            m_silent.insert(name);
        }
    }

    void DropQueuedLocked()
    {
        m_pending.clear();
        std::erase_if(m_entries, [](const auto& e) { return e.second.state == State::Queued; });
        m_cv.notify_all();
    }

    // The rest of the current list is read one by one; the workers close
    // their connections, so that a server that allows one keeps it for the
    // owner's client.
    void FallBackLocked()
    {
        m_counts.fallenBack = true;
        ++m_counts.fallBacks;
        ++m_renew;
        DropQueuedLocked();
    }

    // Frees fetched ranges nobody has taken, oldest first, until length
    // more bytes fit; true when they do, or when nothing else is under way.
    bool MakeRoomLocked(uint64_t length)
    {
        while (m_stored + length > m_options.storeBytes) {
            auto oldest = m_entries.end();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->second.state == State::Ready &&
                    (oldest == m_entries.end() || it->second.stamp < oldest->second.stamp))
                    oldest = it;
            if (oldest == m_entries.end())
                break;
            m_stored -= oldest->second.bytes.size();
            m_entries.erase(oldest);
        }
        return m_stored + length <= m_options.storeBytes || m_inFlight == 0;
    }

    void StartWorkersLocked()
    {
        if (!m_threads.empty())
            return;
        for (size_t i = 0; i < m_clients.size(); ++i)
            m_threads.emplace_back([this, i] { WorkerMain(i); });
    }

    void WorkerMain(size_t index)
    {
        uint64_t prepared = 0;
        uint64_t renewed = 0;
        std::unique_lock lock(m_lock);
        for (;;) {
            m_cv.wait(lock, [&] {
                return m_stop || renewed != m_renew ||
                       (!m_aborted && ((!m_pending.empty() && MakeRoomLocked(m_pending.front().length)) ||
                                       prepared != m_prepareSerial));
            });
            if (m_stop)
                break;
            if (renewed != m_renew) {
                renewed = m_renew;
                std::shared_ptr<CHttpDownload> closed = RenewClientLocked(index);
                lock.unlock();
                closed.reset();
                lock.lock();
                continue;
            }
            const std::shared_ptr<CHttpDownload> client = m_clients[index];
            const uint64_t aborts = m_abortCount;
            if (m_pending.empty()) {
                // Open the connection ahead of the first requests.
                prepared = m_prepareSerial;
                const std::string name = m_prepareName;
                lock.unlock();
                client->OpenConnection(name);
                const unsigned opened = client->GetConnectCount();
                lock.lock();
                m_connections[index] = opened;
                continue;
            }
            prepared = m_prepareSerial;
            Pending run = std::move(m_pending.front());
            m_pending.pop_front();
            for (const Key& k : run.members) {
                const auto it = m_entries.find(k);
                if (it != m_entries.end())
                    it->second.state = State::Fetching;
            }
            m_stored += run.length;
            ++m_inFlight;
            const uint64_t transfer = ++m_counts.requests;
            const uint64_t answersBefore = m_answers;
            lock.unlock();

            std::vector<uint8_t> bytes;
            bool ok = true;
            try {
                bytes.assign(run.length, 0);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            const bool asked = ok;
            ok = ok && client->GetRange(run.name, bytes.data(), run.offset, run.length) == CHttpDownload::kDone;
            const bool timedOut = asked && !ok && client->TimedOut();
            const bool unanswered = timedOut && client->Unanswered();
            const uint64_t received = ok ? std::min<uint64_t>(client->GetReceived(), run.length) : 0;
            const unsigned opened = client->GetConnectCount();

            lock.lock();
            m_connections[index] = opened;
            m_stored -= run.length;
            --m_inFlight;
            if (ok) {
                ++m_answers;
                m_silent.erase(run.name);
            }
            for (const Key& k : run.members) {
                const auto it = m_entries.find(k);
                if (it == m_entries.end() || it->second.state != State::Fetching)
                    continue;
                Entry& e = it->second;
                // A range beyond the end of what arrived (the file ended
                // sooner) is read directly, to be judged as a read of its own.
                const uint64_t from = std::get<1>(k) - uint64_t{run.offset};
                if (!ok || from >= received) {
                    e.state = timedOut ? State::NoAnswer : State::Failed;
                    e.transfer = transfer;
                    e.answersBefore = answersBefore;
                    e.unanswered = unanswered;
                    continue;
                }
                const uint64_t count = std::min<uint64_t>(std::get<2>(k), received - from);
                e.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
                e.state = State::Ready;
                e.stamp = ++m_clock;
                m_stored += count;
            }
            // A refusal that no abort explains: the rest of its list is read
            // the way that worked before. A request that found no answer in
            // time is no refusal: the others go ahead, and its ranges fail
            // unless the server answers other requests meanwhile.
            if (!ok && !timedOut && !m_stop && !m_aborted && aborts == m_abortCount && run.list == m_list &&
                !m_counts.fallenBack)
                FallBackLocked();
            m_cv.notify_all();
        }
        std::shared_ptr<CHttpDownload> client = std::move(m_clients[index]);
        lock.unlock();
        client.reset();
    }

    std::shared_ptr<CHttpDownload> NewWorkerClient() const
    {
        auto client = std::make_shared<CHttpDownload>();
        client->SetTimeouts(m_options.connectTimeoutMs, m_options.receiveTimeoutMs, m_options.receiveTimeoutMs);
        return client;
    }

    // Gives worker index a new client and returns the old one, to be
    // destroyed (its connection closed) without the lock.
    std::shared_ptr<CHttpDownload> RenewClientLocked(size_t index)
    {
        std::shared_ptr<CHttpDownload> old = std::move(m_clients[index]);
        std::shared_ptr<CHttpDownload> fresh = NewWorkerClient();
        if (m_aborted)
            fresh->Abort();
        m_clients[index] = std::move(fresh);
        m_closedConnections += m_connections[index];
        m_connections[index] = 0;
        return old;
    }

    std::unique_ptr<IByteRangeReader> m_base;
    ParallelReadOptions m_options;

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<std::shared_ptr<CHttpDownload>> m_clients;  // one per worker; gone once it ends
    std::vector<uint64_t> m_connections;                    // opened by each worker's client
    std::vector<std::thread> m_threads;
    std::map<Key, Entry> m_entries;
    std::deque<Pending> m_pending;
    uint64_t m_stored = 0;  // bytes held and bytes under way
    unsigned m_inFlight = 0;
    uint64_t m_answers = 0;  // requests the server answered, the workers' and the owner's
    // Files whose last read over the owner's client the server did not
    // answer, and that it has answered nothing of since.
    std::set<std::string> m_silent;
    uint64_t m_clock = 0;
    std::string m_prepareName;
    uint64_t m_prepareSerial = 0;
    uint64_t m_list = 0;               // Prefetch calls so far
    uint64_t m_renew = 0;              // fall-backs: each closes the workers' connections
    uint64_t m_closedConnections = 0;  // opened by clients renewed since
    bool m_stop = false;
    bool m_aborted = false;
    uint64_t m_abortCount = 0;
    ParallelReadCounts m_counts;

    mutable std::mutex m_errorLock;
    std::string m_error;
};

}  // namespace

std::unique_ptr<ParallelRangeReader> MakeParallelHttpReader(std::shared_ptr<CHttpDownload> client,
                                                            const ParallelReadOptions& options)
{
    if (!client)
        return nullptr;
    return std::make_unique<ParallelHttpReader>(std::move(client), options);
}

}  // namespace lumavo::net
