#pragma once

#include "net/CHostNetworkSource.h"
#include "net/CUdpSock.h"

// What the window benchmarks share: a host without adapters, and the server socket on a
// free loopback port so that nothing needs root.
class NoAdapters : public CHostNetworkSource {
public:
    std::vector<AdapterInfo> Adapters() override { return {}; }
    std::optional<NetworkParamsInfo> NetworkParams() override { return std::nullopt; }
};

inline UdpEndpoints LoopbackEndpoints() {
    UdpEndpoints e;
    e.localAddress = QHostAddress(QHostAddress::LocalHost);
    e.localPort = 0;
    e.destination = QHostAddress(QHostAddress::LocalHost);
    e.destinationPort = 9;
    return e;
}
