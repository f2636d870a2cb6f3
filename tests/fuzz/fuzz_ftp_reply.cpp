// Replies of an FTP server on the control connection, as the client reads
// them one after another through the socket reader, each also read as the
// answer to SIZE and to PASV. Nothing crashes, reads out of bounds or
// waits; a reply that is taken is well formed.

#include "FuzzSocket.h"
#include "net/FtpDownload.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzPeerBytes peer(data, size);
    SockReader* reader = SockReaderCreate(peer.Fd(), 4096);
    FuzzCheck(reader != nullptr);
    for (int replies = 0; replies < 256; ++replies) {
        std::string text;
        int replyClass = 0;
        if (!CFtpDownload::ReadReplyFrom(reader, 10, text, replyClass))
            break;
        // "ddd text" or "ddd-..." closed by the line "ddd ": the code's
        // first digit is the class, and the text begins with the code.
        FuzzCheck(replyClass >= 1 && replyClass <= 5);
        FuzzCheck(text.size() >= 3 && text[0] == '0' + replyClass && text.size() <= 64 * 1024);
        const std::string code = text.substr(0, 3);
        const std::size_t lastLine = text.rfind('\n');
        if (lastLine != std::string::npos)
            FuzzCheck(text.compare(lastLine + 1, 3, code) == 0);
        const long long fileSize = CFtpDownload::ParseSizeReply(text);
        FuzzCheck(fileSize >= -1);
        std::uint16_t port = 0;
        if (CFtpDownload::ParsePassiveReply(text, port))
            FuzzCheck(port != 0);
    }
    SockReaderFree(reader, 0);
    return 0;
}
