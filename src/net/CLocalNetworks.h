#pragma once

#include "common/Ipv4Address.h"

#include <QString>

#include <vector>

// The networks of the host's interfaces, each an address with its mask: what tells a device
// on one of the host's links from one the host reaches only through a router (or not at all,
// such as a device still on its factory address).
class CLocalNetworks {
public:
    struct Network {
        QString m_strInterface;
        Ipv4Address m_address;
        Ipv4Address m_mask = Ipv4Address::FromValue(0xFFFFFFFFu); // unknown: the address alone
    };

    CLocalNetworks() = default;
    explicit CLocalNetworks(std::vector<Network> networks) : m_networks(std::move(networks)) {}

    // Every IPv4 address of the host's up interfaces, loopback and point-to-point links
    // included.
    static CLocalNetworks Host();

    bool IsEmpty() const { return m_networks.empty(); }
    // Whether ip lies in a network of the interface named, or of any interface when the name
    // is empty.
    bool Holds(const Ipv4Address& ip, const QString& interfaceName = QString()) const;

private:
    std::vector<Network> m_networks;
};
