#pragma once

#include "common/Ipv4Address.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One network interface of the host, as the adapter chooser needs it.
struct AdapterInfo {
    QString m_strName;        // the interface name, e.g. enp3s0
    QString m_strDescription; // what the chooser shows, e.g. "enp3s0 (192.168.0.5)"
    QString m_strIp;          // first IPv4 address, empty when it has none
    QString m_strMask;        // mask of that address, empty when it has none
    QString m_strGateway;     // default route's gateway through it, empty when none
    int m_nIndex = 0;         // the system's interface index
    bool m_bUp = false;
    bool m_bBroadcast = false;
};

// The host's resolver settings and name.
struct NetworkParamsInfo {
    QString m_strHostName;
    QString m_strDomainName;
    QStringList m_dnsServers; // IPv4 addresses in the resolver's order
};

// What the host's routing does with a datagram to an address, as it decides now.
enum class RouteKind {
    Unknown,     // the routing could not be asked
    Unicast,     // out to a neighbour on a link, or through a gateway (the default one too)
    Local,       // one of the host's own addresses
    Broadcast,   // a broadcast address of one of the host's networks
    Multicast,   // a multicast group
    Unreachable, // no route, or a route that refuses (unreachable, prohibit, blackhole)
};

// Where the host's adapters and network parameters come from. The running program reads the
// system; tests hand in a prepared host.
class CHostNetworkSource {
public:
    virtual ~CHostNetworkSource() = default;
    // Non-loopback interfaces in the system's order.
    virtual std::vector<AdapterInfo> Adapters() = 0;
    // Empty when the parameters cannot be read at all.
    virtual std::optional<NetworkParamsInfo> NetworkParams() = 0;
    // How a datagram to destination would leave the host. A source that cannot tell says
    // Unknown, and nothing is sent where only a route would make it safe.
    virtual RouteKind RouteTo(Ipv4Address destination) {
        (void)destination;
        return RouteKind::Unknown;
    }
};
