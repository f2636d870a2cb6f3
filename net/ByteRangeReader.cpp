#include "net/ByteRangeReader.h"

#include "net/FtpDownload.h"
#include "net/HttpDownload.h"

#include <functional>
#include <mutex>

namespace lumavo::net {

namespace {

// FTP transfers of a slide run in active mode; block reads pause 1 ms
// before each receive.
constexpr int kActiveMode = 0;

// What both readers share: the client, its abort and the last failure.
template <typename Client>
class ClientReader : public IByteRangeReader {
public:
    explicit ClientReader(std::shared_ptr<Client> client) : m_client(std::move(client)) {}
    void Abort() override { m_client->Abort(); }
    void ClearAbort() override { m_client->ClearAbort(); }
    std::string LastError() const override
    {
        std::lock_guard lock(m_errorLock);
        return m_error;
    }
    bool ReadRange(const std::string& name, uint8_t* buffer, uint32_t offset, uint32_t size,
                   uint32_t* received = nullptr, ReadFailure* failure = nullptr) final
    {
        std::lock_guard turn(m_turn);
        const bool ok = ReadRangeLocked(name, buffer, offset, size, received);
        NoteFailure(ok, failure);
        return ok;
    }

protected:
    // The last reply of a look at name's first byte, turned into its answer.
    FilePresence Look(const std::string& name, ReadFailure* failure, const std::function<FilePresence()>& fromLastReply)
    {
        // The last reply is read while no other transfer of this reader runs.
        std::lock_guard turn(m_turn);
        uint8_t first = 0;
        const bool ok = ReadRangeLocked(name, &first, 0, 1, nullptr);
        NoteFailure(ok, failure);
        return ok ? FilePresence::Present : fromLastReply();
    }
    // How a read that has just ended failed; the caller holds m_turn. Every
    // read of this reader is a transfer of its own, and the only one of the
    // reader while it waits.
    void NoteFailure(bool ok, ReadFailure* failure) const
    {
        if (failure)
            *failure = ReadFailure{0, !ok && m_client->Unanswered()};
    }
    // One range read; the caller holds m_turn.
    virtual bool ReadRangeLocked(const std::string& name, uint8_t* buffer, uint32_t offset, uint32_t size,
                                 uint32_t* received) = 0;
    bool Done(bool ok, const std::string& what)
    {
        const std::string& why = m_client->LastFailure();
        std::string error = ok ? std::string() : what + " failed" + (why.empty() ? std::string() : ": " + why);
        std::lock_guard lock(m_errorLock);
        m_error = std::move(error);
        return ok;
    }
    static std::string RangeText(const std::string& name, uint32_t offset, uint32_t size)
    {
        return "range " + std::to_string(offset) + "+" + std::to_string(size) + " of " + name;
    }
    std::shared_ptr<Client> m_client;
    // One transfer of this reader at a time (the client holds its own lock
    // too); a look reads the client's last reply under it.
    std::mutex m_turn;

private:
    mutable std::mutex m_errorLock;
    std::string m_error;  // of the transfer that ended last, whichever thread ran it
};

class HttpRangeReader final : public ClientReader<CHttpDownload> {
public:
    using ClientReader::ClientReader;
    bool Download(const std::string& name, const std::string& localPath, const DownloadLimit& limit) override
    {
        std::lock_guard turn(m_turn);
        // A whole file always comes over a fresh connection.
        m_client->SetConnected(0);
        return Done(m_client->Download(name, localPath, 1, limit) == CHttpDownload::kDone, "HTTP download of " + name);
    }
    FilePresence Presence(const std::string& name, ReadFailure* failure) override
    {
        return Look(name, failure, [this] {
            const int status = m_client->GetStatus();
            if (status == 404 || status == 410)
                return FilePresence::Missing;
            // A reply that is the file, or says where it ends (416: it is
            // shorter than its first byte), comes from a file that is there.
            if ((status >= 200 && status <= 299) || status == 416)
                return FilePresence::Present;
            return FilePresence::Unknown;
        });
    }

private:
    bool ReadRangeLocked(const std::string& name, uint8_t* buffer, uint32_t offset, uint32_t size,
                         uint32_t* received) override
    {
        return Done(m_client->GetRange(name, buffer, offset, size, 1, received) == CHttpDownload::kDone,
                    "HTTP " + RangeText(name, offset, size));
    }
};

class FtpRangeReader final : public ClientReader<CFtpDownload> {
public:
    using ClientReader::ClientReader;
    bool Download(const std::string& name, const std::string& localPath, const DownloadLimit& limit) override
    {
        std::lock_guard turn(m_turn);
        return Done(m_client->Download(name, localPath, kActiveMode, 1, limit) != 0, "FTP download of " + name);
    }
    FilePresence Presence(const std::string& name, ReadFailure* failure) override
    {
        // 550: the server cannot give the file (no such file).
        return Look(name, failure, [this] {
            return m_client->GetLastReply().rfind("550", 0) == 0 ? FilePresence::Missing : FilePresence::Unknown;
        });
    }

private:
    bool ReadRangeLocked(const std::string& name, uint8_t* buffer, uint32_t offset, uint32_t size,
                         uint32_t* received) override
    {
        return Done(m_client->DownloadRange(name, buffer, offset, size, kActiveMode, 1, received) != 0,
                    "FTP " + RangeText(name, offset, size));
    }
};

}  // namespace

std::unique_ptr<IByteRangeReader> MakeHttpRangeReader(std::shared_ptr<CHttpDownload> client)
{
    return client ? std::make_unique<HttpRangeReader>(std::move(client)) : nullptr;
}

std::unique_ptr<IByteRangeReader> MakeFtpRangeReader(std::shared_ptr<CFtpDownload> client)
{
    return client ? std::make_unique<FtpRangeReader>(std::move(client)) : nullptr;
}

std::unique_ptr<IByteRangeReader> MakeHttpRangeReader(CHttpDownload& client)
{
    return MakeHttpRangeReader(std::shared_ptr<CHttpDownload>(&client, [](CHttpDownload*) {}));
}

std::unique_ptr<IByteRangeReader> MakeFtpRangeReader(CFtpDownload& client)
{
    return MakeFtpRangeReader(std::shared_ptr<CFtpDownload>(&client, [](CFtpDownload*) {}));
}

std::unique_ptr<IByteRangeReader> MakeByteRangeReader(const SlideAddress& address)
{
    if (address.IsHttp())
        return MakeHttpRangeReader(std::make_shared<CHttpDownload>());
    auto ftp = std::make_shared<CFtpDownload>();
    ftp->SetHost(address.Host());
    ftp->SetPort(address.Port());
    ftp->SetUser(address.User());
    ftp->SetPassword(address.Password());
    return MakeFtpRangeReader(std::move(ftp));
}

}  // namespace lumavo::net
