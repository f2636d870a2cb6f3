#pragma once
// A web server for one slide that answers the index and the overview but
// never answers a block read: the connection stays open and silent until
// the server goes (HostileSlideServer.h, BlockReplies::Silent).

#include "HostileSlideServer.h"

#include <string>

class SilentBlockServer : public remotetest::HostileSlideServer {
public:
    explicit SilentBlockServer(const std::string& index)
        : HostileSlideServer(index, remotetest::BlockReplies::Silent)
    {
    }
    // Block reads that have begun (and wait).
    int Stalled() const { return BlockRequests(); }
};
