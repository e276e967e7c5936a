/*
 * Answers the host queries from public fields that a test fills in, so a change to a field shows
 * in the next call, and keeps each destination asked of RouteTo in call order.
 */
#pragma once

#include "net/CHostNetworkSource.h"

#include <cstdint>
#include <vector>

// A prepared host: the adapters, parameters and routes a test wants, changeable between
// calls.
class FakeHostNetwork : public CHostNetworkSource {
public:
    std::vector<AdapterInfo> Adapters() override { return adapters; }
    std::optional<NetworkParamsInfo> NetworkParams() override { return params; }
    // The most specific of routes that holds destination; Unreachable when none does.
    RouteKind RouteTo(Ipv4Address destination) override {
        routesAsked.push_back(destination);
        const Route* best = nullptr;
        for (const Route& r : routes) {
            // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined; prefix
            // 24 gives 0xFFFFFF00.
            const std::uint32_t mask = r.prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - r.prefix);
            // Both sides are masked, so a route's network may have host bits set. Of two matching
            // routes with equal prefixes the earlier one stays, since only a longer prefix
            // replaces it.
            if ((destination.value() & mask) == (r.network.value() & mask) &&
                (!best || r.prefix > best->prefix))
                best = &r;
        }
        return best ? best->kind : RouteKind::Unreachable;
    }

    static AdapterInfo adapter(const QString& name, int index, const QString& ip = QString(),
                               const QString& mask = QString(),
                               const QString& gateway = QString()) {
        AdapterInfo a;
        a.m_strName = name;
        a.m_strDescription = name + " (" + ip + ")";
        a.m_strIp = ip;
        a.m_strMask = mask;
        a.m_strGateway = gateway;
        a.m_nIndex = index;
        a.m_bUp = true;
        a.m_bBroadcast = true;
        return a;
    }

    struct Route {
        Ipv4Address network;
        int prefix = 0;
        RouteKind kind = RouteKind::Unicast;
    };
    std::vector<AdapterInfo> adapters;
    std::vector<Route> routes;
    std::vector<Ipv4Address> routesAsked;
    std::optional<NetworkParamsInfo> params = NetworkParamsInfo{"bench", "", {}};
};
