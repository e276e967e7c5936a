#pragma once

#include "net/CHostNetworkSource.h"
#include "net/CUdpSock.h"

#include <functional>
#include <vector>

// What the window benchmarks share: a host without adapters (the server socket goes on a
// free loopback port, UdpEndpoints::Loopback(), so that nothing needs root).
class NoAdapters : public CHostNetworkSource {
public:
    std::vector<AdapterInfo> Adapters() override { return {}; }
    std::optional<NetworkParamsInfo> NetworkParams() override { return std::nullopt; }
};

// What a benchmark keeps across its runs and that holds widgets or sockets: WidgetBenchMain
// runs these after the last benchmark and before the application object goes, which the
// widgets need while they are destroyed (a function-local static would outlive it).
inline std::vector<std::function<void()>>& BenchTeardowns() {
    static std::vector<std::function<void()>> teardowns;
    return teardowns;
}
