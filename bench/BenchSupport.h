#pragma once

#include "net/CHostNetworkSource.h"
#include "net/CUdpSock.h"

// What the window benchmarks share: a host without adapters (the server socket goes on a
// free loopback port, UdpEndpoints::Loopback(), so that nothing needs root).
class NoAdapters : public CHostNetworkSource {
public:
    std::vector<AdapterInfo> Adapters() override { return {}; }
    std::optional<NetworkParamsInfo> NetworkParams() override { return std::nullopt; }
};
