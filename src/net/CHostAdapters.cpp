/*
 * Keeps a table of the host's adapters, taken by ListAdapterNames as three parallel lists, and
 * turns a position in it into the address and resolver texts of the host parameters. Later calls
 * ask the source again and match an adapter by its interface name, so a position keeps its meaning
 * even when the source lists the adapters in another order. The address and network lookups by
 * interface do not use the table: they share a separate cache that ReadInterfacesWhenOld
 * refreshes.
 */
#include "CHostAdapters.h"

int CHostAdapters::ListAdapterNames() {
    m_strAdapterNames.clear();
    m_interfaceNames.clear();
    m_hasIpv4.clear();
    for (const AdapterInfo& adapter : m_source.Adapters()) {
        m_strAdapterNames << adapter.m_strDescription;
        m_interfaceNames << adapter.m_strName;
        m_hasIpv4 << !adapter.m_strIp.isEmpty();
    }
    m_nAdapterCount = int(m_strAdapterNames.size());
    return m_nAdapterCount;
}

int CHostAdapters::AdapterPosition(const QString& name) const {
    // One index serves both lists because ListAdapterNames fills them together.
    for (int i = 0; i < m_interfaceNames.size(); ++i)
        if (m_interfaceNames[i] == name || m_strAdapterNames[i] == name)
            return i;
    return -1;
}

int CHostAdapters::PositionOfInterfaceIndex(int interfaceIndex) {
    // 0 is what an AdapterInfo holds before an index is set, so it must not match an adapter.
    if (interfaceIndex <= 0)
        return -1;
    // An adapter that appeared after the table was read is found here, but its name is not in the
    // table, so indexOf gives -1.
    for (const AdapterInfo& adapter : m_source.Adapters())
        if (adapter.m_nIndex == interfaceIndex)
            return int(m_interfaceNames.indexOf(adapter.m_strName));
    return -1;
}

void CHostAdapters::LoadAdapterParams(int index, HostNetworkParams& params) {
    params.m_strHostIp.clear();
    params.m_strHostMask.clear();
    params.m_strHostGateway.clear();
    // Reset before the search, so that an adapter no longer found leaves 0 and not the index of
    // the previous choice. The position is stored even then.
    m_nChosenIndex = 0;
    m_nChosenPosition = index;
    if (index >= 0 && index < m_interfaceNames.size()) {
        for (const AdapterInfo& adapter : m_source.Adapters()) {
            if (adapter.m_strName != m_interfaceNames[index])
                continue;
            params.m_strHostIp =
                adapter.m_strIp.isEmpty() ? QString::fromLatin1(kMissingAddress) : adapter.m_strIp;
            params.m_strHostMask =
                adapter.m_strMask.isEmpty() ? QString::fromLatin1(kDefaultMask) : adapter.m_strMask;
            params.m_strHostGateway = adapter.m_strGateway.isEmpty()
                                          ? QString::fromLatin1(kDefaultGateway)
                                          : adapter.m_strGateway;
            m_nChosenIndex = adapter.m_nIndex;
            break;
        }
    }

    const std::optional<NetworkParamsInfo> info = m_source.NetworkParams();
    if (!info) {
        params.m_strDnsServer.clear();
        params.m_strSecondDns.clear();
        params.m_strHostName.clear();
        params.m_strDomainName.clear();
        return;
    }
    const QStringList& dns = info->m_dnsServers;
    params.m_strDnsServer =
        dns.isEmpty() || dns[0].isEmpty() ? QString::fromLatin1(kMissingAddress) : dns[0];
    params.m_strSecondDns = dns.size() < 2 ? QString::fromLatin1(kMissingAddress) : dns[1];
    params.m_strHostName = info->m_strHostName.left(HostNetworkParams::kMaxHostNameLength);
    params.m_strDomainName = info->m_strDomainName.left(HostNetworkParams::kMaxDomainNameLength);
}

std::vector<int> CHostAdapters::BroadcastInterfaceIndexes() {
    std::vector<int> indexes;
    for (const AdapterInfo& adapter : m_source.Adapters())
        if (adapter.m_bUp && adapter.m_bBroadcast && !adapter.m_strIp.isEmpty())
            indexes.push_back(adapter.m_nIndex);
    return indexes;
}

void CHostAdapters::ReadInterfacesWhenOld() {
    constexpr auto kReadAgainAfter = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    // The flag covers the first call, when m_addressesRead holds no real time yet. After a read at
    // 0 ms, a call at 400 ms uses the cache and one at 1000 ms reads again.
    if (m_bAddressesRead && now - m_addressesRead < kReadAgainAfter)
        return;
    m_interfaces.clear();
    for (const AdapterInfo& adapter : m_source.Adapters())
        m_interfaces.push_back({adapter.m_nIndex,
                                {Ipv4Address::Parse(adapter.m_strIp).value_or(Ipv4Address()),
                                 Ipv4Address::Parse(adapter.m_strMask).value_or(Ipv4Address())}});
    m_addressesRead = now;
    m_bAddressesRead = true;
}

Ipv4Address CHostAdapters::InterfaceAddress(int interfaceIndex) {
    ReadInterfacesWhenOld();
    for (const InterfaceEntry& entry : m_interfaces)
        if (entry.m_nIndex == interfaceIndex)
            return entry.m_network.m_address;
    return Ipv4Address();
}

std::vector<CHostAdapters::Network> CHostAdapters::HostNetworks() {
    ReadInterfacesWhenOld();
    std::vector<Network> networks;
    // The cache also holds adapters without a usable address, stored as a zero address; they are
    // no network of the host.
    for (const InterfaceEntry& entry : m_interfaces)
        if (!entry.m_network.m_address.isZero())
            networks.push_back(entry.m_network);
    return networks;
}

QList<int> CHostAdapters::ListedPositions() const {
    QList<int> positions;
    // With the flags no, yes, yes this gives 1 and 2; with no flag set the second loop gives 0, 1
    // and 2.
    for (int i = 0; i < m_strAdapterNames.size(); ++i)
        if (i < m_hasIpv4.size() && m_hasIpv4[i])
            positions << i;
    if (positions.isEmpty())
        for (int i = 0; i < m_strAdapterNames.size(); ++i)
            positions << i;
    return positions;
}
