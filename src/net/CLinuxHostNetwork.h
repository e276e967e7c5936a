#pragma once

#include "net/CHostNetworkSource.h"

#include <QHash>

// The host's adapters and resolver settings on Linux: interfaces from the kernel, gateways
// from the routing table, DNS servers and domain from the resolver configuration, routes
// from the kernel's routing decision.
class CLinuxHostNetwork : public CHostNetworkSource {
public:
    struct Paths {
        QString m_strRouteTable = QStringLiteral("/proc/net/route");
        QString m_strResolvConf = QStringLiteral("/etc/resolv.conf");
        // Written by systemd-resolved: the real upstream servers behind its local stub.
        QString m_strUpstreamResolvConf = QStringLiteral("/run/systemd/resolve/resolv.conf");
    };

    CLinuxHostNetwork() = default;
    explicit CLinuxHostNetwork(Paths paths) : m_paths(std::move(paths)) {}

    std::vector<AdapterInfo> Adapters() override;
    std::optional<NetworkParamsInfo> NetworkParams() override;
    // The kernel's routing decision for the calling thread's network namespace.
    RouteKind RouteTo(Ipv4Address destination) override;

    // What a resolver configuration says.
    struct ResolverConfig {
        QStringList m_nameServers; // IPv4 only: replies have room for IPv4 servers alone
        QString m_strDomain;
        QString m_strFirstSearch;
    };
    static ResolverConfig ParseResolvConf(const QString& text);
    // Interface name -> gateway of its default route (the lowest metric wins).
    static QHash<QString, QString> ParseDefaultGateways(const QString& routeTable);
    // The DNS servers and domain from the resolver files, and the host name.
    static NetworkParamsInfo ResolveNetworkParams(const QString& resolvConf,
                                                  const std::optional<QString>& upstreamConf,
                                                  const QString& hostName);
    static QString AdapterDescription(const QString& name, const QString& ip);

private:
    Paths m_paths;
};
