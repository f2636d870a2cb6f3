#include "net/ByteRangeReader.h"

#include "net/FtpDownload.h"
#include "net/HttpDownload.h"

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

protected:
    bool Done(bool ok, const std::string& what)
    {
        std::string error = ok ? std::string() : what + " failed";
        std::lock_guard lock(m_errorLock);
        m_error = std::move(error);
        return ok;
    }
    // Every read of this reader is a transfer of its own.
    static void OwnTransfer(uint64_t* failedTransfer)
    {
        if (failedTransfer)
            *failedTransfer = 0;
    }
    static std::string RangeText(const std::string& name, uint32_t offset, uint32_t size)
    {
        return "range " + std::to_string(offset) + "+" + std::to_string(size) + " of " + name;
    }
    std::shared_ptr<Client> m_client;

private:
    mutable std::mutex m_errorLock;
    std::string m_error;  // of the transfer that ended last, whichever thread ran it
};

class HttpRangeReader final : public ClientReader<CHttpDownload> {
public:
    using ClientReader::ClientReader;
    bool Download(const std::string& name, const std::string& localPath, const DownloadLimit& limit) override
    {
        // A whole file always comes over a fresh connection.
        m_client->SetConnected(0);
        return Done(m_client->Download(name, localPath, 1, limit) == CHttpDownload::kDone, "HTTP download of " + name);
    }
    bool ReadRange(const std::string& name, uint8_t* buffer, uint32_t offset, uint32_t size,
                   uint32_t* received = nullptr, uint64_t* failedTransfer = nullptr) override
    {
        OwnTransfer(failedTransfer);
        return Done(m_client->GetRange(name, buffer, offset, size, 1, received) == CHttpDownload::kDone,
                    "HTTP " + RangeText(name, offset, size));
    }
};

class FtpRangeReader final : public ClientReader<CFtpDownload> {
public:
    using ClientReader::ClientReader;
    bool Download(const std::string& name, const std::string& localPath, const DownloadLimit& limit) override
    {
        return Done(m_client->Download(name, localPath, kActiveMode, 1, limit) != 0, "FTP download of " + name);
    }
    bool ReadRange(const std::string& name, uint8_t* buffer, uint32_t offset, uint32_t size,
                   uint32_t* received = nullptr, uint64_t* failedTransfer = nullptr) override
    {
        OwnTransfer(failedTransfer);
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
