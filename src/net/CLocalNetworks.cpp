/*
 * Takes a snapshot of the IPv4 networks on the host's up interfaces and tests whether an address
 * lies in one of them; later changes to the interfaces show only in a new snapshot.
 */
#include "CLocalNetworks.h"

#include <QNetworkInterface>

CLocalNetworks CLocalNetworks::Host() {
    std::vector<Network> networks;
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        if (!(nif.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& e : nif.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                networks.push_back({nif.name(), Ipv4Address::FromValue(e.ip().toIPv4Address()),
                                    Ipv4Address::FromValue(e.netmask().toIPv4Address())});
    }
    return CLocalNetworks(std::move(networks));
}

bool CLocalNetworks::Holds(const Ipv4Address& ip, const QString& interfaceName) const {
    for (const Network& n : m_networks)
        if ((interfaceName.isEmpty() || n.m_strInterface == interfaceName) &&
            ((ip.value() ^ n.m_address.value()) & n.m_mask.value()) == 0)
            return true;
    return false;
}
