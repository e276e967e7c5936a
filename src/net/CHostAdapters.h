#pragma once

#include "net/CHostNetworkSource.h"
#include "net/HostNetworkParams.h"

#include "common/Ipv4Address.h"

#include <QStringList>

#include <chrono>
#include <vector>

// The adapter name table read at start-up and the choice of one adapter, which fills the
// host parameters that every reply carries.
class CHostAdapters {
public:
    static constexpr char kMissingAddress[] = "0000000000000000";
    static constexpr char kDefaultMask[] = "255.255.255.0";
    static constexpr char kDefaultGateway[] = "0.0.0.0";

    explicit CHostAdapters(CHostNetworkSource& source) : m_source(source) {}

    // Reads the adapters' display names once. Every adapter is kept, however many there are:
    // hiding the eleventh would hide the one a technician may need.
    int ListAdapterNames();
    const QStringList& AdapterNames() const { return m_strAdapterNames; }
    int AdapterCount() const { return m_nAdapterCount; }
    // The name table positions the interface choosers offer, in table order: the adapters
    // that had an IPv4 address when the table was read. One without cannot serve a device
    // (a bridge's port, a link that is down). A host with no IPv4 address at all gets every
    // adapter, so there is still something to choose.
    QList<int> ListedPositions() const;
    // The position in the name table of the adapter with this interface name (or this
    // display name), or -1 when the table has none.
    int AdapterPosition(const QString& name) const;

    // Fills params from the adapter at this position of the name table, read afresh. An
    // adapter that is gone since start-up (or a position beyond the table) gives empty
    // address texts; the resolver fields are filled all the same.
    void LoadAdapterParams(int index, HostNetworkParams& params);

    // The system's index of the adapter chosen last; 0 before a choice or when it was gone.
    int ChosenInterfaceIndex() const { return m_nChosenIndex; }
    // The name table position chosen last, or -1 before the first choice.
    int ChosenAdapterPosition() const { return m_nChosenPosition; }
    // The interface name (e.g. enp3s0) of the adapter chosen last; empty before a choice.
    QString ChosenInterfaceName() const {
        return m_nChosenPosition >= 0 && m_nChosenPosition < m_interfaceNames.size()
                   ? m_interfaceNames[m_nChosenPosition]
                   : QString();
    }
    // The name table position of the interface with this system index (as a request's
    // arrival names it), or -1 when the table has no such adapter.
    int PositionOfInterfaceIndex(int interfaceIndex);
    // Every up, broadcast-capable interface with an IPv4 address, read afresh.
    std::vector<int> BroadcastInterfaceIndexes();
    // The IPv4 address of the interface with this system index; 0.0.0.0 when it has none or
    // is not known. It is asked for every DHCP request, so the host's adapters are read
    // afresh at most once a second.
    Ipv4Address InterfaceAddress(int interfaceIndex);

    // An address of the host and the mask of its network.
    struct Network {
        Ipv4Address m_address;
        Ipv4Address m_mask;
    };
    // The IPv4 address and mask of every adapter that has one, read afresh at most once a
    // second as InterfaceAddress reads them.
    std::vector<Network> HostNetworks();
    // How the host would send to destination, asked afresh each time.
    RouteKind RouteTo(Ipv4Address destination) { return m_source.RouteTo(destination); }

private:
    struct InterfaceEntry {
        int m_nIndex = 0;
        Network m_network;
    };
    void ReadInterfacesWhenOld();

    CHostNetworkSource& m_source;
    QStringList m_strAdapterNames;
    QStringList m_interfaceNames; // matched on each choice, so positions never drift
    QList<bool> m_hasIpv4;
    int m_nAdapterCount = 0;
    int m_nChosenIndex = 0;
    int m_nChosenPosition = -1;
    std::vector<InterfaceEntry> m_interfaces;
    std::chrono::steady_clock::time_point m_addressesRead;
    bool m_bAddressesRead = false;
};
